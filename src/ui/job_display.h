#pragma once

// What the status panel shows of a running job beneath its sentence: a thin bar and
// one line of figures (worded as the command-line tool words them, progress_text.h).
// The worker publishes its progress as atomics (JobProgress); the frame reads them
// once per frame without waiting and keeps here what it needs from frame to frame:
// the drawn share, which eases toward the real one and never goes back within a
// phase, and a few recent byte counts for the transfer rate.

#include "base/job_progress.h"
#include "base/progress_text.h"

#include <memory>
#include <string>
#include <vector>

namespace vostrel {

class Ui;

struct JobDisplay {
    // The record of the job being followed, held so that a new job, even one whose
    // record lands at the same address, starts its display afresh. Empty when no job
    // publishes progress.
    std::shared_ptr<const JobProgress> followed;
    ProgressSnapshot reading;         // the last whole reading
    bool phaseSeen = false;           // `reading` is of the current phase (false: none yet)
    float target = 0;                 // share done in this phase, the highest reached
    float shown = 0;                  // share drawn, eased toward target
    TransferRate rate;                // recent byte counts of the transfer, on the frame clock
    std::vector<std::string> figures; // the parts of the line beneath the bar
};

// Brings the display up to this frame: reads `progress` (never waiting), keeps the
// share from going back, eases the drawn share toward it over `frameTime` seconds,
// samples the rate on the frame clock `time` and composes the figures line. A null
// `progress` empties the display.
void followJob(JobDisplay& display, const std::shared_ptr<JobProgress>& progress, double time,
               float frameTime);

// Draws the bar, `width` wide with its top-left corner at design point (x, y), and
// the figures line beneath it. A short fill runs across the bar again and again,
// rather than filling, while a download's length is not known.
void drawJobDisplay(Ui& ui, const JobDisplay& display, float x, float y, float width);

// Design sizes of the bar and of the figures line below it.
constexpr float jobBarHeight = 6.0f;
constexpr float jobFiguresGap = 7.0f; // between the bar's bottom and the figures' top
constexpr float jobFiguresSize = 17.0f;

} // namespace vostrel
