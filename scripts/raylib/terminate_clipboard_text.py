#!/usr/bin/env python3
"""Mends raylib 6.0's RGFW clipboard read before the build.

RGFW_readClipboard allocates exactly as many bytes as the clipboard text holds, but
the X11 reader writes a terminating zero after them (one byte past the buffer), and
reading back the launcher's own copy leaves the text unterminated (GetClipboardText
then returns stray bytes after the pasted text). The mended reader allocates one
more byte and terminates the text itself.

Usage: terminate_clipboard_text.py RAYLIB_SOURCE_DIR
"""
import pathlib
import sys

header = pathlib.Path(sys.argv[1]) / "src" / "external" / "RGFW" / "RGFW.h"
# The header has CR LF line ends; work on bytes so nothing else changes.
text = header.read_bytes().decode("utf-8").replace("\r\n", "\n")

old_alloc = "char* str = (char*)RGFW_ALLOC((size_t)size);"
new_alloc = "size_t capacity = (size_t)size; char* str = (char*)RGFW_ALLOC(capacity + 1);"
old_read = "size = RGFW_readClipboardPtr(str, (size_t)size);\n\n    RGFW_CHECK_CLIPBOARD();\n"
new_read = (
    "size = RGFW_readClipboardPtr(str, (size_t)size);\n\n    RGFW_CHECK_CLIPBOARD();\n"
    "    str[(size_t)size < capacity ? (size_t)size : capacity] = '\\0';\n"
)

if new_alloc in text:
    sys.exit(0)  # already mended
if text.count(old_alloc) != 1 or text.count(old_read) != 1:
    sys.exit(f"{header}: the clipboard reader is not the one this mend expects")
text = text.replace(old_alloc, new_alloc).replace(old_read, new_read)
header.write_bytes(text.replace("\n", "\r\n").encode("utf-8"))
