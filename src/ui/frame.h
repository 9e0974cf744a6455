#pragma once

namespace vostrel {

class App;

// Draws one whole frame of the launcher window; called between raylib's
// BeginDrawing and EndDrawing. Reads the window's input, composes the frame and
// hands the frame's effects (cursor, clipboard, taken drops) back to the window.
void drawFrame(App& app);

// The frame itself, on the input already in app.ui.input; the effects are left in
// app.ui.output. In order: collect a finished job, fit the canvas, background,
// header with the page switch, content panel with the current page, status line,
// and the open dialog over everything.
void composeFrame(App& app);

} // namespace vostrel
