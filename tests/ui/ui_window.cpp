/*
 * Supplies the drawing tests with a window, hand-filled input and pixel read-back. Both makeUi and
 * the Canvas constructor go through openWindow first, because fonts and render textures need a
 * live OpenGL context. The fonts loaded there stay in two shared variables, which makeUi copies
 * into each Ui. A test paints through Canvas::draw, which brings the picture into main memory for
 * pixel, save and countNear to read.
 */
#include "ui_window.h"

#include "support/virtual_display.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace vostrel::test {

namespace {

Font bodyFont{};
Font displayFont{};

Font loadFont(const char* name, int size) {
    const auto path = std::filesystem::path(VOSTREL_SOURCE_DIR) / "assets" / "fonts" / name;
    if (!std::filesystem::exists(path)) {
        ADD_FAILURE() << "missing " << path << " (scripts/bootstrap.sh installs the fonts)";
        // The failure is not fatal, so the test runs on with raylib's built-in font and its
        // different text widths.
        return GetFontDefault();
    }
    Font font = LoadFontEx(path.string().c_str(), size, nullptr, 0);
    SetTextureFilter(font.texture, TEXTURE_FILTER_BILINEAR);
    return font;
}

} // namespace

// The window stays open until the process ends: closing it unloads the system's
// OpenGL driver, whose memory would then show up in a sanitizer build as leaks that
// can be neither attributed nor suppressed. While it is loaded, its memory is still
// reachable and nothing is reported.
void openWindow() {
    // The static initializer runs on the first call only. A failed start is not retried either:
    // later calls return at once and both fonts stay zeroed.
    static const std::unique_ptr<VirtualDisplay> display = [] {
        auto started = std::make_unique<VirtualDisplay>();
        SetTraceLogLevel(LOG_WARNING);
        // raylib reads these flags while creating the window, so they must be set before
        // InitWindow.
        SetConfigFlags(FLAG_WINDOW_HIDDEN);
        InitWindow(1040, 760, "vostrel ui tests");
        if (!IsWindowReady()) {
            ADD_FAILURE() << "no window on " << started->name();
            return started;
        }
        bodyFont = loadFont("Barlow-Regular.ttf", 32);
        displayFont = loadFont("BarlowCondensed-SemiBold.ttf", 64);
        return started;
    }();
}

Ui makeUi(int screenWidth, int screenHeight) {
    openWindow();
    Ui ui;
    ui.bodyFont = bodyFont;
    ui.displayFont = displayFont;
    ui.input.screenWidth = screenWidth;
    ui.input.screenHeight = screenHeight;
    fitCanvas(ui);
    // idleInput copies the screen size out of ui.input, so the size must already be set when this
    // replaces the whole record.
    ui.input = idleInput(ui, 100.0);
    return ui;
}

FrameInput idleInput(const Ui& ui, double time) {
    FrameInput input;
    input.screenWidth = ui.input.screenWidth;
    input.screenHeight = ui.input.screenHeight;
    input.mouse = Vector2{-1000.0f, -1000.0f};
    input.time = time;
    input.frameTime = 1.0f / 60.0f;
    return input;
}

void pressKey(FrameInput& input, int key) {
    input.keysPressed.set(static_cast<std::size_t>(key));
    input.keysDown.set(static_cast<std::size_t>(key));
}

void repeatKey(FrameInput& input, int key) {
    input.keysRepeated.set(static_cast<std::size_t>(key));
    input.keysDown.set(static_cast<std::size_t>(key));
}

void holdKey(FrameInput& input, int key) {
    input.keysDown.set(static_cast<std::size_t>(key));
}

Vector2 screenPoint(const Ui& ui, float x, float y) {
    // At scale 2 with origin 0, design point (350, 130) becomes pixel (700, 260).
    return Vector2{x * ui.scale + ui.originX, y * ui.scale + ui.originY};
}

Canvas::Canvas(int width, int height) {
    openWindow();
    target_ = LoadRenderTexture(width, height);
}

Canvas::~Canvas() {
    UnloadImage(pixels_);
    UnloadRenderTexture(target_);
}

void Canvas::draw(const std::function<void()>& paint) {
    BeginTextureMode(target_);
    ClearBackground(BLACK);
    paint();
    EndTextureMode();
    // Frees the previous picture before it is replaced; on the first draw pixels_ is still zeroed
    // and there is nothing to free.
    UnloadImage(pixels_);
    pixels_ = LoadImageFromTexture(target_.texture);
    ImageFlipVertical(&pixels_); // render textures are stored bottom row first
}

Color Canvas::pixel(int x, int y) const {
    // Outside the picture, or before the first draw, raylib returns transparent black, which
    // near() takes for black since it ignores alpha.
    return GetImageColor(pixels_, x, y);
}

bool Canvas::save(const std::filesystem::path& file) const {
    std::filesystem::create_directories(file.parent_path());
    return ExportImage(pixels_, file.string().c_str());
}

bool near(Color a, Color b, int tolerance) {
    // The channels are promoted to int before subtracting, so 10 - 12 gives -2 and not 254.
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

int countNear(const Canvas& canvas, int x0, int y0, int x1, int y1, Color colour, int tolerance) {
    int count = 0;
    // An empty or reversed rectangle skips the loops and counts 0.
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (near(canvas.pixel(x, y), colour, tolerance)) {
                ++count;
            }
        }
    }
    return count;
}

} // namespace vostrel::test
