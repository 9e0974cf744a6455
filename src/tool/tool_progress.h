#pragma once

// The tool's progress bar on standard error: one line redrawn in place while a
// command runs, and only when standard error is a terminal, so scripts and files
// that capture it see exactly what they saw before.

#include "base/job_progress.h"

#include <atomic>
#include <thread>

namespace vostrel {

// Draws `progress` from a thread of its own for as long as it lives, and clears the
// line when it ends, before the command's result or refusal is printed. Draws
// nothing at all when `show` is false.
class ToolProgressLine {
public:
    ToolProgressLine(const JobProgress& progress, bool show);
    ~ToolProgressLine();
    ToolProgressLine(const ToolProgressLine&) = delete;
    ToolProgressLine& operator=(const ToolProgressLine&) = delete;

private:
    std::atomic<bool> done_{false};
    std::thread drawer_;
};

} // namespace vostrel
