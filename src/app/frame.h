#pragma once

// One frame of the launcher window as a whole: the input read, the header, the open
// page, the status panel and any dialog composed over it, the effects handed back to
// the window. Also the optional trace on standard error of what each frame changed,
// the status line and the widgets, by which end-to-end tests follow the window.

#include "ui/input.h"

#include <string>

namespace vostrel {

class App;

// True when VOSTREL_TRACE_STATUS=1 is set: then every frame that changes the status
// line or the widgets drawn writes the change to standard error (frameTraceLines).
bool frameTraceWanted();

// The trace lines a frame adds, and `trace` brought up to date. A status that
// differs from the last one written gives "status: TEXT"; widgets that differ in
// any label, rectangle or state, or a new window size, give "widgets: WxH N" and
// then one line per widget in drawing order, "widget: X Y WIDTH HEIGHT STATE LABEL",
// the rectangle in whole window pixels and STATE "enabled" or "disabled", with
// "+selected" for the highlighted row. The label is the rest of the line. Nothing
// when nothing changed.
std::string frameTraceLines(FrameTrace& trace, const std::string& status, const FrameInput& input,
                            const FrameOutput& output);

// Draws one whole frame of the launcher window; called between raylib's
// BeginDrawing and EndDrawing. Reads the window's input, composes the frame and
// hands the frame's effects (cursor, clipboard, taken drops) back to the window.
void drawFrame(App& app);

// The frame itself, on the input already in app.ui.input; the effects are left in
// app.ui.output. In order: collect a finished job, fit the canvas, background,
// header with the page switch, content panel with the current page, status panel
// (with a running job's progress and its Cancel button), and the open dialog over
// everything.
void composeFrame(App& app);

} // namespace vostrel
