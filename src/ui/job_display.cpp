#include "ui/job_display.h"

#include "ui/look.h"
#include "ui/ui.h"
#include "ui/widgets.h"

#include <raylib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vostrel {

namespace {

// How quickly the drawn share closes on the real one: the gap shrinks by this share
// per second's worth of frames (a rate, not a step, so the bar looks the same at any
// frame rate), and closes at once when it is below a pixel's worth.
constexpr float easingPerSecond = 10.0f;
constexpr float easingSnap = 0.0005f;
// A frame slower than this (the window was dragged, the machine stalled) eases no
// further than one this long would.
constexpr float longestEasedFrame = 0.1f;

// Width of the disc's place between two figures, and the disc's radius.
constexpr float separatorWidth = 16.0f;
constexpr float separatorRadius = 1.6f;

// The sweeping fill of a download of unknown length: its share of the bar and the
// seconds one sweep across takes.
constexpr float sweepShare = 0.2f;
constexpr double sweepSeconds = 1.6;

// Colours of the bar: the track in the text fields' fill with the divider's
// outline, the done part in the busy status's amber.
constexpr Color barTrack = palette::fieldFill;
constexpr Color barOutline = palette::divider;
constexpr Color barFill = palette::amber;

// The window's fonts hold ASCII only: an ellipsis is drawn as three full stops.
std::string withAsciiEllipsis(std::string text) {
    constexpr std::string_view ellipsis = "\u2026";
    for (std::size_t at = text.find(ellipsis); at != std::string::npos;
         at = text.find(ellipsis, at)) {
        text.replace(at, ellipsis.size(), "...");
    }
    return text;
}

// The figures line: the parts with a small disc between each two. The fonts hold
// only printable ASCII, so the separating dot is drawn rather than written.
void drawFigures(Ui& ui, const std::vector<std::string>& figures, float x, float y) {
    float at = x;
    for (std::size_t i = 0; i < figures.size(); ++i) {
        if (i > 0) {
            const Rectangle centre =
                screenRect(ui, at + separatorWidth * 0.5f, y + jobFiguresSize * 0.55f, 0, 0);
            DrawCircleV(Vector2{centre.x, centre.y}, separatorRadius * ui.scale, palette::muted);
            at += separatorWidth;
        }
        const std::string part = withAsciiEllipsis(figures[i]);
        ui.textLine(ui.bodyFont, part, at, y, jobFiguresSize, palette::muted);
        at += textWidth(ui.bodyFont, part, jobFiguresSize);
    }
}

} // namespace

void followJob(JobDisplay& display, const std::shared_ptr<JobProgress>& progress, double time,
               float frameTime) {
    if (!progress) {
        if (display.followed) {
            display = JobDisplay{};
        }
        return;
    }
    if (display.followed != progress) {
        display = JobDisplay{};
        display.followed = progress;
    }
    const ProgressSnapshot reading = readProgress(*progress, display.reading);
    if (!display.phaseSeen || reading.phase != display.reading.phase) {
        // A new phase measures something else: its bar starts again from the left.
        display.phaseSeen = true;
        display.target = 0;
        display.shown = 0;
    }
    display.reading = reading;
    display.target = std::max(display.target, static_cast<float>(shareDone(reading).value_or(0.0)));

    const float step = std::clamp(frameTime, 0.0f, longestEasedFrame) * easingPerSecond;
    display.shown += (display.target - display.shown) * std::min(step, 1.0f);
    if (display.target - display.shown < easingSnap) {
        display.shown = display.target;
    }

    // The rate starts afresh with each phase.
    noteReading(display.rate, reading.phase, static_cast<std::int64_t>(time * 1e9),
                reading.bytesDone);
    display.figures = progressFigures(reading, bytesPerSecond(display.rate));
}

void drawJobDisplay(Ui& ui, const JobDisplay& display, float x, float y, float width) {
    const Rectangle track = screenRect(ui, x, y, width, jobBarHeight);
    ui.output.widgets.push_back(DrawnWidget{"progress bar", track});
    DrawRectangleRec(track, barTrack);
    const bool sweeping =
        display.reading.phase == JobPhase::Downloading && display.reading.bytesTotal == 0;
    if (sweeping) {
        // Out at the right and in again at the left: the fill's left edge runs from
        // one fill width before the bar to its end, and is cut to the bar.
        const float position =
            static_cast<float>(std::fmod(ui.input.time, sweepSeconds) / sweepSeconds);
        const float left = x - width * sweepShare + position * width * (1.0f + sweepShare);
        const float from = std::max(left, x);
        const float to = std::min(left + width * sweepShare, x + width);
        if (to > from) {
            DrawRectangleRec(screenRect(ui, from, y, to - from, jobBarHeight), barFill);
        }
    } else if (display.shown > 0) {
        DrawRectangleRec(screenRect(ui, x, y, width * display.shown, jobBarHeight), barFill);
    }
    DrawRectangleLinesEx(track, ui.scale, barOutline);
    if (!display.figures.empty()) {
        drawFigures(ui, display.figures, x, y + jobBarHeight + jobFiguresGap);
    }
}

} // namespace vostrel
