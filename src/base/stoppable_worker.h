#pragma once

// A thread that does part of a job's work beside it. Every wait for it looks at the
// job's stop request, so work stuck in a call that never returns (a read of a hung
// share, a flush of a slow disk) holds the worker's thread, never the job, which
// ends with its cancel sentence. The state the two threads share is kept alive by
// both: a thread let go by the end of its worker finds it still there and ends by
// itself whenever its call returns.

#include "base/job_progress.h"
#include "platform/launcher_error.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vostrel {

// What a worker's thread shares with the thread that waits for it. The state of a
// worker's own work derives from it and is guarded by the same mutex.
struct WorkerShared {
    std::mutex mutex;
    std::condition_variable changed; // notified whenever the shared state changes
    bool returned = false;           // the work returned or threw: its thread ends
    std::exception_ptr thrown;       // what the work threw, for the waiting side
};

// How long the end of a worker waits for its thread before it lets the thread go.
struct WorkerGrace {
    std::chrono::milliseconds wait{0};
    // True: only a thread a wait gave up on for a stop is let go after `wait`; any
    // other is waited for until it returns. False: any thread still busy after
    // `wait` is let go (its work may hang whatever the job does).
    bool onlyAfterStop = true;
};

// The thread and what it shares, started by startWorker. When it goes, the work is
// asked to end and its thread joined, or let go as the grace says.
struct StoppableWorker {
    std::shared_ptr<WorkerShared> shared;
    std::thread thread;
    std::function<void()> askToEnd; // run with the lock held when the worker ends
    WorkerGrace grace;
    bool abandoned = false; // a wait gave up on the thread because of a stop request

    StoppableWorker() = default;
    StoppableWorker(const StoppableWorker&) = delete;
    StoppableWorker& operator=(const StoppableWorker&) = delete;
    ~StoppableWorker();
};

// Starts the thread, which runs `work` while it keeps `shared` alive, then sets
// `returned` (and `thrown`, when the work threw) and notifies. `askToEnd` tells the
// work to return, when the worker ends before it has (may be empty).
void startWorker(StoppableWorker& worker, std::shared_ptr<WorkerShared> shared, WorkerGrace grace,
                 std::function<void()> work, std::function<void()> askToEnd = {});

// Waits (with `lock` held on the shared mutex) until `done` holds, looking at the
// job's stop request meanwhile (`progress` may be null): a stop gives up on the
// thread and throws LauncherError(sentence).
template <typename Done>
void waitForWorker(StoppableWorker& worker, std::unique_lock<std::mutex>& lock,
                   const JobProgress* progress, const std::string& sentence, Done done) {
    try {
        waitObeyingStop(worker.shared->changed, lock, progress, sentence, done);
    } catch (const LauncherError&) {
        worker.abandoned = true;
        throw;
    }
}

// Asks the work to end and waits for its thread as the grace says, then joins it or
// lets it go. Nothing when no thread runs; the worker's end does it.
void endWorker(StoppableWorker& worker) noexcept;

} // namespace vostrel
