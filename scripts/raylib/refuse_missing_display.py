#!/usr/bin/env python3
"""Mends raylib 6.0 so that a display it cannot connect to fails InitWindow, not the program.

RGFW opens its own connection to the X display and goes on without looking whether it
got one: with none, its next call (XUniqueContext, then XCreateWindow on the display's
root window) reads through a null pointer and the program dies with SIGSEGV. The
launcher connects first to see that there is a display, but a server may still
refuse the second connection: one that resets when its last client leaves dropped
it while the launcher closed its first connection early (it now holds that one
until the window is open), and one whose client limit is reached refuses it. raylib,
for its part, reads the size of a window that was never made before it checks for
one, and then ends the program (a fatal trace message calls exit) instead of
returning from InitWindow.

The mended source:
- RGFW_initPlatform_X11 returns -1 (RGFW's failure, as its Wayland start has it)
  when XOpenDisplay gives no display;
- RGFW_init_ptr then leaves RGFW uninitialised (the next RGFW_init tries again)
  instead of going on to poll the monitors of that display; the Windows start, which
  answers 1, is unaffected: only a negative answer is a failure. raylib starts RGFW
  through RGFW_getGlobalHints_OpenGL and then RGFW_createWindow, so a refused
  connection is tried once more;
- RGFW_createWindowPtr gives no window while RGFW could not be initialised;
- raylib's InitPlatform returns its failure at once when it got no window, with a
  warning instead of the fatal message, so InitWindow returns and IsWindowReady says
  false (the launcher then ends with a sentence and status 1).

Usage: refuse_missing_display.py RAYLIB_SOURCE_DIR
"""
import pathlib
import sys

source = pathlib.Path(sys.argv[1]) / "src"

# Each file: its path and its (old, new) replacements. Both files have CR LF line
# ends; the texts here are written with LF and compared on text with LF.
mends = {
    source / "external" / "RGFW" / "RGFW.h": [
        (
            "    _RGFW->display = XOpenDisplay(0);\n"
            "\t_RGFW->context = XUniqueContext();\n",
            "    _RGFW->display = XOpenDisplay(0);\n"
            "    if (_RGFW->display == NULL) {\n"
            '        RGFW_sendDebugInfo(RGFW_typeError, RGFW_errX11, "Failed to open the X display");\n'
            "        return -1;\n"
            "    }\n"
            "\t_RGFW->context = XUniqueContext();\n",
        ),
        (
            "    i32 out = RGFW_initPlatform();\n"
            "\n"
            "\tRGFW_pollMonitors();\n",
            "    i32 out = RGFW_initPlatform();\n"
            "    if (out < 0) {\n"
            "        RGFW_setInfo(NULL);\n"
            "        return out;\n"
            "    }\n"
            "\n"
            "\tRGFW_pollMonitors();\n",
        ),
        (
            "\tif (_RGFW == NULL) RGFW_init();\n"
            "\t_RGFW->windowCount++;\n",
            "\tif (_RGFW == NULL) RGFW_init();\n"
            "\tif (_RGFW == NULL) return NULL;\n"
            "\t_RGFW->windowCount++;\n",
        ),
    ],
    source / "platforms" / "rcore_desktop_rgfw.c": [
        (
            "    platform.window = RGFW_createWindow((CORE.Window.title != 0)? CORE.Window.title : \" \", 0, 0, CORE.Window.screen.width, CORE.Window.screen.height, flags | RGFW_windowOpenGL);\n",
            "    platform.window = RGFW_createWindow((CORE.Window.title != 0)? CORE.Window.title : \" \", 0, 0, CORE.Window.screen.width, CORE.Window.screen.height, flags | RGFW_windowOpenGL);\n"
            "    if (platform.window == NULL)\n"
            "    {\n"
            '        TRACELOG(LOG_WARNING, "PLATFORM: Failed to open the window");\n'
            "        return -1;\n"
            "    }\n",
        ),
    ],
}

texts = {}
for path, replacements in mends.items():
    raw = path.read_bytes().decode("utf-8")
    if "\r\n" not in raw:
        sys.exit(f"{path}: expected CR LF line ends")
    texts[path] = raw.replace("\r\n", "\n")

mended = [new in texts[path] for path, replacements in mends.items() for _, new in replacements]
if all(mended):
    sys.exit(0)  # already mended
if any(mended):
    sys.exit(f"{source}: partly mended already; start again from the unpacked source")
for path, replacements in mends.items():
    for old, _ in replacements:
        if texts[path].count(old) != 1:
            sys.exit(f"{path}: expected exactly one of these lines, which the display mend changes:\n{old}")

for path, replacements in mends.items():
    text = texts[path]
    for old, new in replacements:
        text = text.replace(old, new)
    path.write_bytes(text.replace("\n", "\r\n").encode("utf-8"))
