#include "support/host_tools.h"

#include "base/unique_token.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vostrel::test {

namespace {

constexpr auto hostCommandTimeout = std::chrono::minutes(5);

} // namespace

std::string shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    return quoted + "'";
}

int runHostCommand(const std::string& command, const std::filesystem::path& workingDirectory,
                   const std::function<void()>& whileWaiting) {
    // The status travels through a file, which is renamed into place once written:
    // under Wine that file is the only sign that the command has ended, since Wine
    // neither waits for a Unix process nor reports its status.
    // A plain file of its own, not a TempDir: removing a TempDir runs a host command.
    const std::filesystem::path statusFile =
        std::filesystem::temp_directory_path() / ("vostrel-host-status-" + uniqueToken());
    const std::string target = shellQuoted(hostPath(statusFile));
    const std::string wrapped =
        "(" + command + "\n); echo $? > " + target + ".part && mv " + target + ".part " + target;
    std::uint32_t exitStatus = 0;
    if (platform::startProcess({"/bin/sh", "-c", wrapped}, workingDirectory,
                               platform::Wait::ForExit, exitStatus)) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + hostCommandTimeout;
    while (!std::filesystem::exists(statusFile)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "host command did not finish: " << command;
            return -1;
        }
        if (whileWaiting) {
            whileWaiting();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string status = readFile(statusFile);
    std::error_code ignored;
    std::filesystem::remove(statusFile, ignored);
    return std::stoi(status);
}

void makeHostLink(const std::filesystem::path& target, const std::filesystem::path& link) {
    // Only ever into a test's own folders: under Wine, removing a link to a file
    // removes the file it leads to.
    std::string temporary = hostPath(std::filesystem::temp_directory_path());
    if (temporary.empty() || temporary.back() != '/') {
        temporary += '/';
    }
    ASSERT_EQ(hostPath(target).rfind(temporary, 0), 0u)
        << "links lead into temporary folders only: " << target;
    const std::string command =
        "ln -s " + shellQuoted(hostPath(target)) + " " + shellQuoted(hostPath(link));
    ASSERT_EQ(runHostCommand(command), 0) << command;
}

} // namespace vostrel::test
