#pragma once

#include "platform/launcher_error.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <thread>

namespace vostrel::test {

// Runs `work` on a thread of its own, as a launcher job runs, and calls `look` on
// the calling thread about every millisecond while it runs and once after it has
// ended. Returns the sentence `work` failed with, "" when it succeeded, or a text
// naming any other exception. `look` sees only what the two threads may share:
// atomics and the file system.
inline std::string failureWhileWatching(const std::function<void()>& work,
                                        const std::function<void()>& look) {
    std::atomic<bool> ended{false};
    std::string failure;
    std::thread worker([&] {
        try {
            work();
        } catch (const LauncherError& error) {
            failure = error.what();
        } catch (const std::exception& error) {
            failure = std::string("unexpected exception: ") + error.what();
        }
        ended.store(true);
    });
    while (!ended.load()) {
        look();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    look();
    return failure;
}

} // namespace vostrel::test
