#include "ui/frame.h"

#include "app/app.h"
#include "app/version.h"
#include "ui/input.h"
#include "ui/look.h"
#include "ui/widgets.h"

#include <raylib.h>

#include <string>

namespace vostrel {

void drawFrame(App& app) {
    // A background job that finished since the last frame is applied before anything
    // is drawn, so this frame already shows its outcome.
    app.collectFinishedJob();

    Ui& ui = app.ui;
    ui.input = readFrameInput();
    ui.output = FrameOutput{};
    fitCanvas(ui);
    ui.modal = app.dialog != DialogKind::None;

    ClearBackground(palette::background);
    DrawRectangleGradientV(0, 0, GetScreenWidth(), GetScreenHeight(), palette::gradientTop,
                           palette::gradientBottom);

    styledText(ui, style::title, "VOSTREL", 34, 23);
    styledText(ui, style::versionLine, std::string("LAUNCHER  ") + launcherVersion(), 38, 80);
    if (ui.button(app.settingsOpen ? "Back" : "Settings", 855, 33, 150, 43, true, false)) {
        app.settingsOpen = !app.settingsOpen;
    }

    ui.panel(25, 116, 990, 511);
    ui.panel(25, 641, 990, 96);
    ui.wrappedText(app.status, 47, 662, 944, 19, palette::muted);

    applyFrameOutput(ui.output);
}

} // namespace vostrel
