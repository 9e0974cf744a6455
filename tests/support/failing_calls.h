#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vostrel::test {

// One call of a file or process service, as the system-call table saw it.
struct RecordedCall {
    std::string service;         // the table's field: "renamePath", "flushNewFile", ...
    std::filesystem::path path;  // what it acted on: the path it was given, a name joined
                                 // to its folder, or the path an open file was made from
    std::filesystem::path other; // a rename's destination
    std::error_code answer;      // what the service answered
};

// While one lives, every file and process service of the launcher goes through it:
// each call is recorded in order, from any thread, and the call numbered `failAt`
// (1 is the first; 0 fails none) returns `error` without reaching the system, the
// way the system itself reports a failure of that service. One at a time.
class FailingCalls {
public:
    explicit FailingCalls(std::size_t failAt,
                          std::error_code error = std::make_error_code(std::errc::io_error));
    ~FailingCalls();
    FailingCalls(const FailingCalls&) = delete;
    FailingCalls& operator=(const FailingCalls&) = delete;

    std::vector<RecordedCall> calls() const;
    // The call that was failed; nothing when fewer than `failAt` calls were made.
    std::optional<RecordedCall> failed() const;
};

// The position of the first call at or after `from` that matches, or npos.
std::size_t findCall(const std::vector<RecordedCall>& calls, const std::string& service,
                     const std::filesystem::path& path, std::size_t from = 0);

} // namespace vostrel::test
