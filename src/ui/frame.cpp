#include "ui/frame.h"

#include "app/app.h"
#include "app/version.h"

#include <raylib.h>

#include <algorithm>
#include <string>

namespace vostrel {

namespace {

constexpr float canvasWidth = 1040.0f;
constexpr float canvasHeight = 760.0f;
constexpr float letterSpacing = 0.3f;

constexpr Color cream{237, 224, 198, 255};
constexpr Color muted{169, 169, 149, 255};
constexpr Color background{13, 19, 20, 255};
constexpr Color gradientTop{39, 47, 43, 255};
constexpr Color gradientBottom{12, 17, 17, 255};

void text(const Ui& ui, const Font& font, const std::string& line, float x, float y, float size,
          Color colour) {
    DrawTextEx(font, line.c_str(), Vector2{x * ui.scale + ui.originX, y * ui.scale + ui.originY},
               size * ui.scale, letterSpacing * ui.scale, colour);
}

} // namespace

void drawFrame(App& app) {
    Ui& ui = app.ui;
    const float width = static_cast<float>(GetScreenWidth());
    const float height = static_cast<float>(GetScreenHeight());
    ui.scale = std::min(height / canvasHeight, width / canvasWidth);
    ui.originX = (width - canvasWidth * ui.scale) * 0.5f;
    ui.originY = (height - canvasHeight * ui.scale) * 0.5f;

    ClearBackground(background);
    DrawRectangleGradientV(0, 0, GetScreenWidth(), GetScreenHeight(), gradientTop, gradientBottom);

    text(ui, ui.displayFont, "VOSTREL", 34, 23, 48, cream);
    text(ui, ui.bodyFont, std::string("LAUNCHER  ") + launcherVersion(), 38, 80, 17, muted);
    text(ui, ui.bodyFont, app.settingsOpen ? "Back" : "Settings", 868, 44, 21, cream);
}

} // namespace vostrel
