#include "store/flushes_behind.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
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

struct FlushQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Waiting> waiting;
    bool busy = false;       // the thread holds a file it took from the queue
    bool discarding = false; // close what is left without flushing it, then end
    bool ended = false;      // the thread has closed everything and returns
    FlushFailure failure;
    std::thread thread;
};

namespace {

void flushAsHanded(const std::shared_ptr<FlushQueue>& shared) {
    FlushQueue& queue = *shared;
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
    queue.ended = true;
    queue.changed.notify_all();
}

} // namespace

FlushesBehind::~FlushesBehind() {
    if (!queue) {
        return;
    }
    std::unique_lock lock(queue->mutex);
    queue->discarding = true;
    queue->changed.notify_all();
    const bool ended =
        queue->changed.wait_for(lock, stuckThreadGrace, [this] { return queue->ended; });
    lock.unlock();
    if (ended) {
        queue->thread.join();
    } else {
        queue->thread.detach(); // the shared queue stays alive with it
    }
}

void flushBehind(FlushesBehind& flushes, platform::NewFile& file, const fs::path& path,
                 const JobProgress* progress) {
    if (!flushes.queue) {
        flushes.queue = std::make_shared<FlushQueue>();
        flushes.queue->thread = std::thread([shared = flushes.queue] { flushAsHanded(shared); });
    }
    FlushQueue& queue = *flushes.queue;
    std::unique_lock lock(queue.mutex);
    queue.waiting.push_back({file, path});
    file.handle = -1;
    queue.changed.notify_all();
    waitObeyingStop(queue.changed, lock, progress, installCancelled,
                    [&] { return queue.waiting.size() < mostWaiting; });
}

FlushFailure finishFlushesBehind(FlushesBehind& flushes, const JobProgress* progress) {
    if (!flushes.queue) {
        return {};
    }
    FlushQueue& queue = *flushes.queue;
    std::unique_lock lock(queue.mutex);
    waitObeyingStop(queue.changed, lock, progress, installCancelled,
                    [&] { return queue.waiting.empty() && !queue.busy; });
    return queue.failure;
}

} // namespace vostrel
