#pragma once

#include "platform/system_calls.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

namespace vostrel::test {

// While it lives, the launcher's free-space query answers `freeBytes` for every
// volume (nothing: "the system cannot tell", an error) and remembers the folder it
// was last asked about; afterwards the system's own answer is back. One at a time.
class FreeDiskDouble {
public:
    explicit FreeDiskDouble(std::optional<std::uint64_t> freeBytes) {
        state().answer = freeBytes;
        state().asked.clear();
        calls_.freeDiskBytes = &answer;
        platform::replaceSystemCalls(&calls_);
    }
    ~FreeDiskDouble() { platform::replaceSystemCalls(nullptr); }
    FreeDiskDouble(const FreeDiskDouble&) = delete;
    FreeDiskDouble& operator=(const FreeDiskDouble&) = delete;

    // The folder of the last query; empty when there was none.
    std::filesystem::path asked() const {
        const std::lock_guard<std::mutex> hold(state().mutex);
        return state().asked;
    }

private:
    platform::SystemCalls calls_ = platform::systemCalls();
    struct State {
        std::mutex mutex; // the query may come from a job's thread
        std::optional<std::uint64_t> answer;
        std::filesystem::path asked;
    };
    static State& state() {
        static State shared;
        return shared;
    }
    static std::error_code answer(const std::filesystem::path& folder, std::uint64_t& bytes) {
        const std::lock_guard<std::mutex> hold(state().mutex);
        state().asked = folder;
        if (!state().answer) {
            return std::make_error_code(std::errc::function_not_supported);
        }
        bytes = *state().answer;
        return {};
    }
};

} // namespace vostrel::test
