/*
 * Runs a job body on a detached thread and hands its Result back under the channel's mutex. The
 * worker feeds runJobBody into storeResult; the caller polls isResultReady or blocks in
 * waitForResult before takeResult empties the channel.
 */
#include "app/jobs.h"

#include <exception>
#include <thread>
#include <utility>

namespace vostrel {

Result runJobBody(const JobBody& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        const std::string text = error.what();
        if (!text.empty()) {
            return Result{text, std::nullopt};
        }
    } catch (...) {
        // Not an error type with a text: still a failure the status line must report.
    }
    // Reached by exceptions of foreign types and by errors whose text is empty, which would leave
    // a blank status line.
    return Result{unexplainedJobFailure, std::nullopt};
}

void storeResult(ResultChannel& channel, Result result) {
    {
        const std::lock_guard lock(channel.mutex);
        channel.result = std::move(result);
    }
    channel.stored.notify_all();
}

bool isResultReady(const JobHandle& job) {
    if (!job) {
        return false;
    }
    const std::unique_lock lock(job->mutex, std::try_to_lock);
    return lock.owns_lock() && job->result.has_value();
}

Result takeResult(JobHandle& job) {
    Result result;
    {
        const std::lock_guard lock(job->mutex);
        result = std::move(*job->result);
        job->result.reset();
    }
    // Outside the lock's scope, since dropping the last reference destroys the mutex, which must
    // not be held then.
    job.reset();
    return result;
}

bool waitForResult(const JobHandle& job, std::chrono::milliseconds timeout) {
    if (!job) {
        return false;
    }
    std::unique_lock lock(job->mutex);
    // The predicate is tested before sleeping, so a Result stored earlier returns at once, and a
    // spurious wake-up does not end the wait.
    return job->stored.wait_for(lock, timeout, [&] { return job->result.has_value(); });
}

JobHandle startJob(JobBody body) {
    JobHandle job = std::make_shared<ResultChannel>();
    // The worker owns the body and a reference of its own to the channel.
    std::thread workerThread(
        [channel = job, work = std::move(body)]() { storeResult(*channel, runJobBody(work)); });
    workerThread.detach();
    return job;
}

} // namespace vostrel
