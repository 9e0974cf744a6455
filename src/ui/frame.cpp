#include "ui/frame.h"

#include "app/app.h"
#include "app/version.h"
#include "ui/dialogs.h"
#include "ui/input.h"
#include "ui/look.h"
#include "ui/main_page.h"
#include "ui/settings_page.h"
#include "ui/widgets.h"

#include <raylib.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace vostrel {

namespace {

// With VOSTREL_TRACE_STATUS=1 in the environment, every new status line is also
// written to standard error as "status: TEXT", so that scripts driving the window
// can follow what the player reads. Off otherwise; there is no log file.
bool statusTraceWanted() {
    static const bool wanted = [] {
        const char* setting = std::getenv("VOSTREL_TRACE_STATUS");
        return setting != nullptr && std::string_view(setting) == "1";
    }();
    return wanted;
}

// Once per frame, after everything that may set the status has run: a status that
// differs from the last frame's is traced (the first frame's always is).
void traceStatus(const std::string& status) {
    static std::optional<std::string> lastTraced;
    if (!statusTraceWanted() || lastTraced == status) {
        return;
    }
    lastTraced = status;
    std::fprintf(stderr, "status: %s\n", status.c_str());
    std::fflush(stderr);
}

void drawBackground(const Ui& ui) {
    ClearBackground(palette::background);
    DrawRectangleGradientV(0, 0, ui.input.screenWidth, ui.input.screenHeight, palette::gradientTop,
                           palette::gradientBottom);
}

void drawHeader(App& app) {
    Ui& ui = app.ui;
    styledText(ui, style::title, "VOSTREL", 34, 23);
    styledText(ui, style::versionLine, std::string("LAUNCHER  ") + launcherVersion(), 38, 80);
    // Blocked only by an open dialog; the new page is drawn in this same frame.
    if (ui.button(app.settingsOpen ? "Back" : "Settings", 855, 33, 150, 43)) {
        app.settingsOpen = !app.settingsOpen;
    }
}

void drawStatus(App& app) {
    Ui& ui = app.ui;
    ui.panel(25, 641, 990, 96);
    ui.wrappedText(app.status, 47, 662, 944, 19, app.busy ? palette::amber : palette::muted);
}

} // namespace

void composeFrame(App& app) {
    Ui& ui = app.ui;
    // A job that finished since the last frame is applied before anything is drawn,
    // so this frame already shows its outcome.
    app.collectFinishedJob();

    ui.output = FrameOutput{}; // the default cursor unless a hovered widget asks otherwise
    fitCanvas(ui);
    ui.modal = app.dialog != DialogKind::None;

    drawBackground(ui);
    drawHeader(app);
    ui.panel(25, 116, 990, 511);
    if (app.settingsOpen) {
        drawSettingsPage(app);
    } else {
        drawMainPage(app);
    }
    // After the page, so a status an action set in this frame shows in this frame.
    drawStatus(app);

    // Also when the page opened it in this frame. Only the dialog's own buttons and
    // Escape act while it is open.
    if (app.dialog != DialogKind::None) {
        ui.modal = false;
        drawDialog(app);
    }
    traceStatus(app.status);
}

void drawFrame(App& app) {
    app.ui.input = readFrameInput(app.ui.heldKeys);
    composeFrame(app);
    applyFrameOutput(app.ui.output);
}

} // namespace vostrel
