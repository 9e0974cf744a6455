/*
 * Runs work on a thread of its own and ends it without hanging on it for longer than the grace
 * allows. startWorker fills the worker and launches the thread, which reports through the shared
 * state; endWorker, also run by the destructor, reads that report to choose between join and
 * detach.
 */
#include "base/stoppable_worker.h"

#include <utility>

namespace vostrel {

StoppableWorker::~StoppableWorker() {
    endWorker(*this);
}

void startWorker(StoppableWorker& worker, std::shared_ptr<WorkerShared> shared, WorkerGrace grace,
                 std::function<void()> work, std::function<void()> askToEnd) {
    worker.shared = shared;
    worker.grace = grace;
    worker.askToEnd = std::move(askToEnd);
    worker.abandoned = false;
    worker.thread = std::thread([shared = std::move(shared), work = std::move(work)] {
        std::exception_ptr thrown;
        try {
            work();
        } catch (...) {
            // An exception leaving the thread's function would terminate the program.
            thrown = std::current_exception();
        }
        const std::lock_guard lock(shared->mutex);
        shared->thrown = thrown;
        shared->returned = true;
        shared->changed.notify_all();
    });
}

void endWorker(StoppableWorker& worker) noexcept {
    if (!worker.thread.joinable()) {
        return;
    }
    WorkerShared& shared = *worker.shared;
    std::unique_lock lock(shared.mutex);
    if (worker.askToEnd) {
        worker.askToEnd();
    }
    shared.changed.notify_all();
    // A thread stuck in a call that never returns keeps the shared state alive by
    // itself and ends whenever that call does.
    const bool graced = worker.abandoned || !worker.grace.onlyAfterStop;
    const bool returned = !graced || shared.changed.wait_for(lock, worker.grace.wait,
                                                             [&] { return shared.returned; });
    // The thread needs this mutex to report its return, so joining with it held would deadlock.
    lock.unlock();
    if (returned) {
        worker.thread.join();
    } else {
        worker.thread.detach();
    }
}

} // namespace vostrel
