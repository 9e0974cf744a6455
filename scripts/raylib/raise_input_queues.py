#!/usr/bin/env python3
"""Raises raylib 6.0's per-frame input queues before the build.

Keyboard input waits between two frames in fixed-size queues, and whatever does not
fit is thrown away:
- RGFW collects every window event read from the display in a ring of 32 events and
  empties it completely when it is full (a typed character costs three events: key
  down, character, key up, so about eleven characters vanish at once);
- raylib keeps at most 16 typed characters and 16 keys that went down per frame.
A frame that takes a few hundred milliseconds (a loaded machine) while someone types
fast, or pastes through a typing tool, overflows all three. The mended config.h sets
room for several seconds of fast typing in one frame; the memory is a few hundred
kilobytes, and only what actually arrived is ever looked at.

Usage: raise_input_queues.py RAYLIB_SOURCE_DIR
"""
import pathlib
import sys

source = pathlib.Path(sys.argv[1]) / "src"
config = source / "config.h"

# The settings as config.h ships them (commented out, so rcore.c's defaults of 16
# apply) and what the mend puts in their place.
old_settings = (
    "//#define MAX_KEY_PRESSED_QUEUE          16       // Maximum number of keys in the key input queue\n"
    "//#define MAX_CHAR_PRESSED_QUEUE         16       // Maximum number of characters in the char input queue\n"
)
new_settings = (
    "#define MAX_KEY_PRESSED_QUEUE        1024       // Maximum number of keys in the key input queue\n"
    "#define MAX_CHAR_PRESSED_QUEUE       1024       // Maximum number of characters in the char input queue\n"
    "#define RGFW_MAX_EVENTS              4096       // Window events held by RGFW between two frames\n"
)

# Each raised bound must still be one that the code takes from outside, or the new
# value would be ignored (or clash) without anybody noticing.
overridable = {
    source / "rcore.c": ["#ifndef MAX_KEY_PRESSED_QUEUE", "#ifndef MAX_CHAR_PRESSED_QUEUE"],
    source / "external" / "RGFW" / "RGFW.h": ["#ifndef RGFW_MAX_EVENTS"],
}
for path, guards in overridable.items():
    text = path.read_bytes().decode("utf-8")
    for guard in guards:
        if text.count(guard) != 1:
            sys.exit(f"{path}: expected exactly one '{guard}'; the queue mend does not fit")

# RGFW is compiled inside rcore.c, after config.h, so the RGFW bound set there holds
# for the only translation unit that sees RGFW's structures.
rcore = (source / "rcore.c").read_bytes().decode("utf-8")
if rcore.count('#include "config.h"') < 1 or rcore.count("platforms/rcore_desktop_rgfw.c") < 1:
    sys.exit(f"{source / 'rcore.c'}: config.h and the RGFW platform are not where the mend expects")

text = config.read_bytes().decode("utf-8")
if "\r\n" in text:
    sys.exit(f"{config}: unexpected CR LF line ends")
if new_settings in text:
    sys.exit(0)  # already mended
if text.count(old_settings) != 1:
    sys.exit(f"{config}: the input queue settings are not the ones this mend expects")
config.write_bytes(text.replace(old_settings, new_settings).encode("utf-8"))
