// A worker whose work never returns (a read of a hung share, a flush of a slow
// disk): the wait for it ends on a stop, the worker's end lets the thread go after
// its grace, and the thread, once its call returns, ends by itself in the state it
// shares, which outlives every other holder.

#include "base/job_progress.h"
#include "base/stoppable_worker.h"
#include "support/failure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

using namespace vostrel;

TEST(StoppableWorker, AStuckThreadIsLetGoAfterItsGraceAndEndsByItself) {
    const struct {
        const char* what;
        bool stop;          // the wait for the work is given up on by a stop
        bool onlyAfterStop; // the grace applies to such a thread only
    } cases[] = {
        {"a stop gave up on it", true, true},
        {"a thread that may hang whatever the job does", false, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        const auto released = std::make_shared<std::atomic<bool>>(false);
        auto shared = std::make_shared<WorkerShared>();
        const std::weak_ptr<WorkerShared> kept = shared;
        {
            StoppableWorker worker;
            startWorker(worker, shared, {std::chrono::milliseconds{20}, each.onlyAfterStop},
                        [released] {
                            while (!released->load()) {
                                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                            }
                        });
            if (each.stop) {
                JobProgress progress;
                progress.cancelRequested.store(true);
                std::unique_lock lock(shared->mutex);
                EXPECT_EQ(test::failureOf([&] {
                              waitForWorker(worker, lock, &progress, installCancelled,
                                            [&] { return shared->returned; });
                          }),
                          installCancelled);
            }
        } // the worker's end returns while its work is still stuck
        {
            const std::lock_guard lock(shared->mutex);
            EXPECT_FALSE(shared->returned);
        }
        shared.reset();
        EXPECT_FALSE(kept.expired()) << "the thread let go still holds the state";
        released->store(true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!kept.expired() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(kept.expired()) << "the thread ended once its call returned";
    }
}
