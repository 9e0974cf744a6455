#include "app/frame.h"

#include "app/app.h"
#include "app/dialogs.h"
#include "app/main_page.h"
#include "app/settings_page.h"
#include "app/version.h"
#include "ui/input.h"
#include "ui/job_display.h"
#include "ui/look.h"
#include "ui/widgets.h"

#include <raylib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

namespace {

bool sameWidgets(const std::vector<DrawnWidget>& a, const std::vector<DrawnWidget>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const DrawnWidget& x, const DrawnWidget& y) {
            return x.label == y.label && x.rect.x == y.rect.x && x.rect.y == y.rect.y &&
                   x.rect.width == y.rect.width && x.rect.height == y.rect.height &&
                   x.enabled == y.enabled && x.selected == y.selected;
        });
}

std::string wholePixels(float value) {
    return std::to_string(std::lround(value));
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

// Where the status panel puts a running job's bar and figures (below the first
// line of the status text, which for a job is its short label) and its Cancel button
// (at the right, clear of that label).
constexpr float jobBarX = 47, jobBarY = 692, jobBarWidth = 800;
constexpr float cancelX = 867, cancelY = 668, cancelWidth = 124, cancelHeight = 43;

void drawStatus(App& app) {
    Ui& ui = app.ui;
    ui.panel(25, 641, 990, 96);
    ui.wrappedText(app.status, 47, 662, 944, 19, app.busy ? palette::amber : palette::muted);
    followJob(ui.jobDisplay, app.busy ? app.jobProgress : nullptr, ui.input.time,
              ui.input.frameTime);
    if (!app.busy) {
        return;
    }
    if (ui.jobDisplay.followed) {
        drawJobDisplay(ui, ui.jobDisplay, jobBarX, jobBarY, jobBarWidth);
    }
    // Disabled once asked, and in the final step, which is never interrupted.
    if (ui.button("Cancel", cancelX, cancelY, cancelWidth, cancelHeight,
                  enabledIf(app.canCancelJob()))) {
        app.cancelJob();
    }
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
}

bool frameTraceWanted() {
    const char* setting = std::getenv("VOSTREL_TRACE_STATUS");
    return setting != nullptr && std::string_view(setting) == "1";
}

std::string frameTraceLines(FrameTrace& trace, const std::string& status, const FrameInput& input,
                            const FrameOutput& output) {
    std::string lines;
    if (trace.screenWidth != input.screenWidth || trace.screenHeight != input.screenHeight ||
        !sameWidgets(trace.widgets, output.widgets)) {
        trace.screenWidth = input.screenWidth;
        trace.screenHeight = input.screenHeight;
        trace.widgets = output.widgets;
        lines += "widgets: " + std::to_string(input.screenWidth) + "x" +
                 std::to_string(input.screenHeight) + " " + std::to_string(output.widgets.size()) +
                 "\n";
        for (const DrawnWidget& widget : output.widgets) {
            lines += "widget: " + wholePixels(widget.rect.x) + " " + wholePixels(widget.rect.y) +
                     " " + wholePixels(widget.rect.width) + " " + wholePixels(widget.rect.height) +
                     (widget.enabled ? " enabled" : " disabled") +
                     (widget.selected ? "+selected " : " ") + widget.label + "\n";
        }
    }
    if (trace.status != status) {
        trace.status = status;
        lines += "status: " + status + "\n";
    }
    return lines;
}

void drawFrame(App& app) {
    Ui& ui = app.ui;
    ui.input = readFrameInput(ui.heldKeys);
    composeFrame(app);
    applyFrameOutput(ui.output);
    // One write per frame, so a reader never sees the widgets of one frame mixed
    // with another's.
    if (ui.trace.on) {
        const std::string lines = frameTraceLines(ui.trace, app.status, ui.input, ui.output);
        if (!lines.empty()) {
            std::fputs(lines.c_str(), stderr);
            std::fflush(stderr);
        }
    }
}

} // namespace vostrel
