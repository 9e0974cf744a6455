#pragma once

// Background jobs: long work (update check, download and install, local install)
// runs on one detached worker thread while the frame loop keeps drawing. A job
// works on copies of its inputs and hands back one Result through a one-shot
// channel, the only memory the worker and the frame thread share.

#include "source/manifest.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vostrel {

// What a finished job hands back.
struct Result {
    std::string message;                     // the status line once the job is collected
    std::optional<ReleaseManifest> manifest; // only from a release check that succeeded
};

// The work of one job: owns copies of everything it needs.
using JobBody = std::function<Result()>;

// The one-shot channel between the worker and the frame thread: pending until the
// worker stores its Result, then ready until the frame thread takes it.
struct ResultChannel {
    std::mutex mutex;
    std::condition_variable stored; // signalled once the result is in
    std::optional<Result> result;
};

// The frame thread's handle on a job; empty when no job is pending. The worker
// keeps its own reference, so the channel outlives whichever side ends first.
using JobHandle = std::shared_ptr<ResultChannel>;

// Sentence for a job that failed without saying why.
inline constexpr char unexplainedJobFailure[] =
    "The background task failed without a reason. Play is still available.";

// Runs a job body and turns every failure into its Result: an error's own text
// when it has one, the plain sentence above otherwise. Never throws.
Result runJobBody(const JobBody& body) noexcept;

// Stores the worker's Result and wakes anyone waiting for it.
void storeResult(ResultChannel& channel, Result result);

// True when the job has stored its Result. Never waits, not even for the channel's
// lock: while the worker holds it, the answer is simply "not yet".
bool isResultReady(const JobHandle& job);

// Moves the Result out and empties the handle. Only after isResultReady said yes.
Result takeResult(JobHandle& job);

// Waits up to `timeout` for the Result; true once it is there. The frame loop never
// calls this; it serves callers that have nothing else to do meanwhile.
bool waitForResult(const JobHandle& job, std::chrono::milliseconds timeout);

// Starts `body` on a new detached thread (workerThread) and returns its handle.
// Throws std::system_error when the system cannot start a thread.
JobHandle startJob(JobBody body);

} // namespace vostrel
