#include "app/startup.h"

#include "app/frame.h"
#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "platform/window_system.h"
#include "store/path_text.h"
#include "ui/look.h"

#include <raylib.h>

#include <system_error>

namespace vostrel {

namespace {

// The window opens at the design canvas size, where the layout is drawn at scale 1.
constexpr int designWidth = static_cast<int>(canvasWidth);
constexpr int designHeight = static_cast<int>(canvasHeight);
constexpr int minimumWidth = 780;
constexpr int minimumHeight = 570;
constexpr int framesPerSecond = 60;
constexpr int bodyFontPixels = 32;
constexpr int displayFontPixels = 64;
// The screenshot is taken once this many frames have been presented, so every
// texture and the first layout have settled.
constexpr int screenshotFrame = 4;

// raylib's default font stands in for a font file that is missing or unreadable.
Font loadFontOrDefault(const std::filesystem::path& file, int pixels) {
    const Font font = LoadFontEx(pathText(file).c_str(), pixels, nullptr, 0);
    return font.texture.id == 0 ? GetFontDefault() : font;
}

} // namespace

void openLauncherWindow() {
    // Without a display the window library fails deep inside its set-up; the player
    // gets a sentence instead. The connection that proves the display is there stays
    // open until the window library has its own (see WindowSystemConnection).
    const platform::WindowSystemConnection windowSystem;
    if (!windowSystem.open()) {
        throw LauncherError("No display is available to show the launcher window.");
    }
    SetConfigFlags(FLAG_WINDOW_RESIZABLE | FLAG_VSYNC_HINT);
    // A display that let our connection in but refuses the window library's own (its
    // client limit reached in between, say) leaves our build of the window library
    // with a window that is not ready (scripts/raylib/refuse_missing_display.py).
    InitWindow(designWidth, designHeight, "Vostrel Launcher");
    if (!IsWindowReady()) {
        throw LauncherError("The launcher window could not be opened.");
    }
    SetWindowMinSize(minimumWidth, minimumHeight);
    SetExitKey(KEY_NULL);
    SetTargetFPS(framesPerSecond);
}

std::filesystem::path assetsDirectory(const std::filesystem::path& root) {
    const std::filesystem::path beside = root / "assets";
    // Anything at all counts, a dangling link or a plain file included: the fonts
    // are then looked for below it and fall back to the default font.
    std::filesystem::file_status status;
    (void)platform::pathStatus(beside, status);
    if (status.type() != std::filesystem::file_type::not_found &&
        status.type() != std::filesystem::file_type::none) {
        return beside;
    }
    return std::filesystem::current_path() / "assets";
}

void loadLook(Ui& ui, const std::filesystem::path& assets) {
    ui.bodyFont = loadFontOrDefault(assets / "fonts" / "Barlow-Regular.ttf", bodyFontPixels);
    ui.displayFont =
        loadFontOrDefault(assets / "fonts" / "BarlowCondensed-SemiBold.ttf", displayFontPixels);
    ui.atlas = LoadTexture(pathText(assets / "hud" / "survival-atlas.png").c_str());
    SetTextureFilter(ui.bodyFont.texture, TEXTURE_FILTER_BILINEAR);
    SetTextureFilter(ui.displayFont.texture, TEXTURE_FILTER_BILINEAR);
}

void runFrameLoop(App& app, const std::string& screenshot, const std::atomic<bool>& endRequested) {
    const bool takingScreenshot = !screenshot.empty();
    int presented = 0;
    while (!WindowShouldClose() && !endRequested.load()) {
        BeginDrawing();
        drawFrame(app);
        EndDrawing();
        if (takingScreenshot && ++presented >= screenshotFrame) {
            // raylib picks the image format from the file name's extension. A file
            // that cannot be written still ends the run normally.
            Image image = LoadImageFromScreen();
            ExportImage(image, screenshot.c_str());
            UnloadImage(image);
            break;
        }
    }
}

} // namespace vostrel
