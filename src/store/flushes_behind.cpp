#include "store/flushes_behind.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <utility>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

// Files handed over and not yet closed: enough to keep the thread busy, few enough
// to stay far from any limit on open files.
constexpr std::size_t mostWaiting = 64;
// How long a thread stuck in a flush is waited for before it is let go.
constexpr std::chrono::milliseconds stuckThreadGrace{100};

struct Waiting {
    platform::NewFile file;
    fs::path path;
};

} // namespace

struct FlushQueue : WorkerShared {
    std::deque<Waiting> waiting;
    bool busy = false;       // the thread holds a file it took from the queue
    bool discarding = false; // close what is left without flushing it, then end
    FlushFailure failure;
};

namespace {

void flushAsHanded(FlushQueue& queue) {
    std::unique_lock lock(queue.mutex);
    for (;;) {
        queue.changed.wait(lock, [&] { return !queue.waiting.empty() || queue.discarding; });
        if (queue.waiting.empty()) {
            break;
        }
        Waiting next = std::move(queue.waiting.front());
        queue.waiting.pop_front();
        queue.busy = true;
        const bool flush = !queue.discarding && !queue.failure.error;
        lock.unlock();
        std::error_code error = flush ? platform::flushNewFile(next.file) : std::error_code{};
        const std::error_code closed = platform::closeNewFile(next.file);
        if (!error) {
            error = closed;
        }
        lock.lock();
        queue.busy = false;
        if (error && !queue.failure.error) {
            queue.failure = {error, next.path};
        }
        queue.changed.notify_all();
    }
}

} // namespace

void flushBehind(FlushesBehind& flushes, platform::NewFile& file, const fs::path& path,
                 const JobProgress* progress) {
    if (!flushes.queue) {
        flushes.queue = std::make_shared<FlushQueue>();
        FlushQueue& queue = *flushes.queue;
        // When it goes, the thread closes what is left without flushing it; stuck in
        // a flush, it is let go after a moment, whatever the job did.
        startWorker(
            flushes.worker, flushes.queue, {stuckThreadGrace, false},
            [&queue] { flushAsHanded(queue); }, [&queue] { queue.discarding = true; });
    }
    FlushQueue& queue = *flushes.queue;
    std::unique_lock lock(queue.mutex);
    queue.waiting.push_back({file, path});
    file.handle = -1;
    queue.changed.notify_all();
    waitForWorker(flushes.worker, lock, progress, installCancelled,
                  [&] { return queue.waiting.size() < mostWaiting; });
}

FlushFailure finishFlushesBehind(FlushesBehind& flushes, const JobProgress* progress) {
    if (!flushes.queue) {
        return {};
    }
    FlushQueue& queue = *flushes.queue;
    std::unique_lock lock(queue.mutex);
    waitForWorker(flushes.worker, lock, progress, installCancelled,
                  [&] { return queue.waiting.empty() && !queue.busy; });
    return queue.failure;
}

} // namespace vostrel
