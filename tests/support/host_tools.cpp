#include "support/host_tools.h"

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

int runHostCommand(const std::string& command, const std::filesystem::path& workingDirectory) {
    // The status travels through a file, which is renamed into place once written:
    // under Wine that file is the only sign that the command has ended, since Wine
    // neither waits for a Unix process nor reports its status.
    const TempDir statusDir;
    const std::filesystem::path statusFile = statusDir / "status";
    const std::string status = shellQuoted(hostPath(statusFile));
    const std::string wrapped =
        "(" + command + "\n); echo $? > " + status + ".part && mv " + status + ".part " + status;
    if (!platform::startProcess({"/bin/sh", "-c", wrapped}, workingDirectory, true).started) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + hostCommandTimeout;
    while (!std::filesystem::exists(statusFile)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "host command did not finish: " << command;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::stoi(readFile(statusFile));
}

void makeHostLink(const std::filesystem::path& target, const std::filesystem::path& link) {
    const std::string command =
        "ln -s " + shellQuoted(hostPath(target)) + " " + shellQuoted(hostPath(link));
    ASSERT_EQ(runHostCommand(command), 0) << command;
}

} // namespace vostrel::test
