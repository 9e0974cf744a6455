#include "tool/tool_progress.h"

#include "base/progress_text.h"
#include "platform/platform.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace vostrel {

namespace {

constexpr int barWidth = 24;
constexpr auto redrawPeriod = std::chrono::milliseconds(200);
constexpr auto napPeriod = std::chrono::milliseconds(20);

// "[#########---------------] " followed by the figures; an unknown share shows an
// empty bar.
std::string progressLine(const ProgressSnapshot& snapshot, const TransferRate& rate) {
    const std::optional<double> share = shareDone(snapshot);
    const int filled = share ? static_cast<int>(std::floor(*share * barWidth)) : 0;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(barWidth - filled), '-') + "] " +
           joinedFigures(progressFigures(snapshot, bytesPerSecond(rate)));
}

// Overwrites the line drawn before with `line`; spaces cover a longer earlier one.
void redraw(const std::string& line, std::size_t& drawnLength) {
    std::string text = "\r" + line;
    if (line.size() < drawnLength) {
        text += std::string(drawnLength - line.size(), ' ') + "\r" + line;
    }
    drawnLength = line.size();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void drawUntilDone(const JobProgress& progress, const std::atomic<bool>& done) {
    TransferRate rate;
    ProgressSnapshot last;
    std::size_t drawnLength = 0;
    while (!done.load()) {
        last = readProgress(progress, last);
        noteReading(rate, last.phase, platform::monotonicNanoseconds(), last.bytesDone);
        if (last.phase != JobPhase::Starting) {
            redraw(progressLine(last, rate), drawnLength);
        }
        // Short naps, so the line is cleared soon after the work ends.
        for (auto slept = std::chrono::milliseconds(0); slept < redrawPeriod && !done.load();
             slept += napPeriod) {
            std::this_thread::sleep_for(napPeriod);
        }
    }
    if (drawnLength > 0) {
        redraw("", drawnLength); // the line is blank again for what follows
    }
}

} // namespace

ToolProgressLine::ToolProgressLine(const JobProgress& progress, bool show) {
    if (show) {
        drawer_ = std::thread([this, &progress] { drawUntilDone(progress, done_); });
    }
}

ToolProgressLine::~ToolProgressLine() {
    done_.store(true);
    if (drawer_.joinable()) {
        drawer_.join();
    }
}

} // namespace vostrel
