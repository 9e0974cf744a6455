/*
 * Checks how a job's outcome travels from the body to the handle. One test runs bodies directly
 * and compares the Result made from a return value or a thrown object; the others start a worker
 * and watch the shared channel through the handle. Where a job has to stay unfinished, its body
 * waits on a Gate until the test sets the promise, so those checks don't depend on how fast the
 * worker runs.
 */
#include "app/jobs.h"
#include "platform/launcher_error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using vostrel::JobBody;
using vostrel::JobHandle;
using vostrel::Result;

namespace {

// A job body that runs until the test lets it go.
struct Gate {
    std::promise<void> open;
    // Built from `open`, so it has to stay declared after it: members are initialised in
    // declaration order.
    std::shared_future<void> opened = open.get_future().share();

    JobBody body(const std::string& message) const {
        // Captures copies of the shared future and the text, so the body holds no reference to the
        // Gate.
        return [opened = opened, message] {
            opened.wait();
            return Result{message, std::nullopt};
        };
    }
};

} // namespace

TEST(Jobs, EveryWayABodyEndsBecomesOneSentence) {
    const std::string unexplained = vostrel::unexplainedJobFailure;
    struct Case {
        const char* name;
        JobBody body;
        std::string message;
    };
    // An int has no what() and an empty what() says nothing, so both expect the fallback text.
    const Case cases[] = {
        {"returns",
         [] {
             return Result{"Done.", std::nullopt};
         },
         "Done."},
        {"launcher error",
         []() -> Result { throw vostrel::LauncherError("Download exceeds the supported size."); },
         "Download exceeds the supported size."},
        {"other error with a text", []() -> Result { throw std::runtime_error("disk full"); },
         "disk full"},
        {"error with an empty text", []() -> Result { throw std::runtime_error(""); }, unexplained},
        {"not an error at all", []() -> Result { throw 42; }, unexplained},
    };
    for (const Case& c : cases) {
        const Result result = vostrel::runJobBody(c.body);
        EXPECT_EQ(result.message, c.message) << c.name;
        EXPECT_FALSE(result.manifest) << c.name;
    }
}

TEST(Jobs, ChannelIsPendingUntilTheWorkerStoresItsResult) {
    Gate gate;
    JobHandle job = vostrel::startJob(gate.body("finished"));
    EXPECT_FALSE(vostrel::isResultReady(job));
    EXPECT_FALSE(vostrel::waitForResult(job, 50ms));
    EXPECT_FALSE(vostrel::isResultReady(job));

    gate.open.set_value();
    ASSERT_TRUE(vostrel::waitForResult(job, 10s));
    EXPECT_TRUE(vostrel::isResultReady(job));
    EXPECT_EQ(vostrel::takeResult(job).message, "finished");
    EXPECT_EQ(job, nullptr) << "taking the result empties the handle";
    EXPECT_FALSE(vostrel::isResultReady(job));
}

TEST(Jobs, ReadinessTestNeverWaitsForTheChannelLock) {
    JobHandle job = vostrel::startJob([] { return Result{"stored", std::nullopt}; });
    ASSERT_TRUE(vostrel::waitForResult(job, 10s));

    // While someone else holds the channel's lock the answer is "not yet", at once.
    std::unique_lock held(job->mutex);
    // Asked from a second thread, because trying to lock a std::mutex the same thread already
    // holds is undefined.
    auto asked = std::async(std::launch::async, [&] { return vostrel::isResultReady(job); });
    const bool answered = asked.wait_for(5s) == std::future_status::ready;
    // Unlock before the assertion can return: the destructor of `asked` waits for its thread,
    // which would hang if that thread were blocked on this lock.
    held.unlock();
    ASSERT_TRUE(answered) << "the readiness test blocked on the lock";
    EXPECT_FALSE(asked.get());
    EXPECT_TRUE(vostrel::isResultReady(job));
}

TEST(Jobs, WorkerKeepsTheChannelAliveAfterTheHandleIsDropped) {
    Gate gate;
    JobHandle job = vostrel::startJob(gate.body("nobody collects this"));
    // A weak pointer watches the channel without keeping it alive.
    const std::weak_ptr<vostrel::ResultChannel> channel = job;
    job.reset();
    ASSERT_FALSE(channel.expired()) << "the running worker holds its own reference";

    gate.open.set_value();
    // The worker stores into the channel it still owns, then lets go of it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!channel.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(channel.expired());
}
