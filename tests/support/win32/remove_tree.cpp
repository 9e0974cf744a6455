#include "support/host_tools.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace vostrel::test {

namespace {

constexpr auto removeTimeout = std::chrono::seconds(10);

} // namespace

void removeTree(const std::filesystem::path& folder) {
    // The build machine's rm removes links as links. Windows keeps a running
    // program's file, and the folder it runs in, until the program has ended; one
    // a test started without waiting may still be ending, so try again a while.
    const std::string command = "rm -rf " + shellQuoted(hostPath(folder));
    const auto deadline = std::chrono::steady_clock::now() + removeTimeout;
    for (;;) {
        runHostCommand(command);
        // Gone shows as not_found; this library also sets the error code for it.
        std::error_code error;
        if (std::filesystem::symlink_status(folder, error).type() ==
            std::filesystem::file_type::not_found) {
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace vostrel::test
