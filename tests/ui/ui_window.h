#pragma once

// What the tests that draw share (the widgets' and the pages'): one hidden raylib window on a
// private X server with the launcher's real fonts (so every measured width is the real one), a Ui
// fitted to any window size, input records filled by hand, and an off-screen canvas whose pixels a
// test can read back.

#include "ui/input.h"
#include "ui/ui.h"

#include <raylib.h>

#include <filesystem>
#include <functional>

namespace vostrel::test {

// Opens the one window of the test program (raylib has a single window per process)
// on a private X server, with the launcher's fonts, unless it is open already. The
// first test that draws opens it (makeUi and Canvas do), so that the tests of a
// program that draw nothing start no display.
void openWindow();

// A Ui with the launcher's fonts and no atlas, its canvas fitted to a window of the
// given size, and an idle input at time 100 s.
Ui makeUi(int screenWidth = 1040, int screenHeight = 760);

// An input with nothing happening: the pointer parked far outside every widget.
FrameInput idleInput(const Ui& ui, double time);

void pressKey(FrameInput& input, int key);  // goes down this frame
void repeatKey(FrameInput& input, int key); // held and repeating
void holdKey(FrameInput& input, int key);   // held (modifiers)

// The screen pixel of a design point.
Vector2 screenPoint(const Ui& ui, float x, float y);

// An off-screen picture the size of the window, drawn by `paint` over black.
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void draw(const std::function<void()>& paint);
    Color pixel(int x, int y) const;
    // Writes the last picture drawn as a PNG file, creating its folder.
    bool save(const std::filesystem::path& file) const;

private:
    RenderTexture2D target_{};
    Image pixels_{};
};

// True when two colours differ by at most `tolerance` in each of R, G and B.
bool near(Color a, Color b, int tolerance = 2);

// Pixels in the rectangle [x0, x1) x [y0, y1) within `tolerance` of a colour.
int countNear(const Canvas& canvas, int x0, int y0, int x1, int y1, Color colour,
              int tolerance = 12);

} // namespace vostrel::test
