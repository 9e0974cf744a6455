#pragma once

// Files flushed to the disk behind the writing, on a thread of its own, for a
// system that can only flush file by file (Windows, where flushing a whole volume
// takes administrator rights). A file is handed over open, as soon as it is
// written: the thread flushes and closes it while the next ones are written, so
// that the end waits for the last few rather than for every file at once.

#include "base/job_progress.h"
#include "base/stoppable_worker.h"
#include "platform/platform.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace vostrel {

struct FlushQueue; // shared with the thread; outlives a thread given up on

// The thread and its queue, started by the first file handed over. When it goes,
// the files still waiting are closed without being flushed (the work they belong
// to failed or was stopped), and a thread stuck in a flush that never returns is
// let go after a moment.
struct FlushesBehind {
    std::shared_ptr<FlushQueue> queue;
    StoppableWorker worker; // goes first: the thread is ended or let go
};

// What went wrong with a file handed over: the first failed flush or close.
struct FlushFailure {
    std::error_code error;
    std::filesystem::path file;
};

// Takes the open file (`file` is left closed) to be flushed and closed behind the
// writing. Waits while many files are waiting already, so the open handles stay
// few, with the job's stop request in view (`progress` may be null): a stop ends
// the wait with the install's cancel sentence.
void flushBehind(FlushesBehind& flushes, platform::NewFile& file, const std::filesystem::path& path,
                 const JobProgress* progress);

// Waits until every file handed over is flushed and closed, with the stop request
// in view as above, and returns the first failure, if any.
FlushFailure finishFlushesBehind(FlushesBehind& flushes, const JobProgress* progress);

} // namespace vostrel
