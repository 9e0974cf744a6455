// The tool asked to end by a signal in the middle of its work: SIGTERM (kill, a
// CI time-out) and SIGHUP (a closed terminal) stop it the way Ctrl-C does, with the
// cancel sentence, status 1 and nothing of the work left behind; killed outright
// (SIGKILL), it can clean up nothing, but its curl does not outlive it either.

#include "store/settings.h"
#include "support/game_package.h"
#include "support/host_tools.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "tool/tool_packages.h"
#include "tool/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>

#ifndef _WIN32
#include <csignal>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vostrel;
using namespace vostrel::test;
namespace fs = std::filesystem;

namespace {

// Every file and folder below `folder`, by its path inside it.
std::vector<std::string> namesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
        names.push_back(entry.path().lexically_relative(folder).generic_string());
    }
    return names;
}

// Process ids of running processes whose command line mentions `text` (curl names
// its output file below the root in its arguments). A zombie has no command line.
std::vector<std::string> processesMentioning(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string commandLine = readFile(entry.path() / "cmdline");
        if (commandLine.find(text) != std::string::npos) {
            found.push_back(pid + ": " + commandLine);
        }
    }
    return found;
}

// Waits a little for processes that were just sent their end.
std::vector<std::string> processesLeftMentioning(const std::string& text) {
    std::vector<std::string> found;
    for (int i = 0; i < 40; ++i) {
        found = processesMentioning(text);
        if (found.empty()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return found;
}

class ToolSignals : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<HttpsServer>();
        packages = std::make_unique<TempDir>();
        // Large enough that an install is still unpacking when the signal comes.
        bigPackage = packages->path() / "game.zip";
        packGameWith(bigPackage, "2.0.0", {"--enclosed", "--data", "64"});
        bigSha256 = fileSha256(bigPackage);
        // A package body that takes forty seconds to arrive.
        writeFile(server->root() / "launcher.json",
                  R"({"schema": 1, "latest": "2.0.0", "releases": [{"version": "2.0.0", )"
                  R"("windows": {"url": ")" +
                      server->url("/bytes/4000000?rate=100000") + R"(", "sha256": ")" +
                      std::string(64, 'a') + R"("}}]})");
    }
    static void TearDownTestSuite() {
        server.reset();
        packages.reset();
    }

    // Starts the tool in the background with TMPDIR set to `temporary`, waits until
    // something matches the shell pattern `busy` (the work is under way), sends the
    // signal and collects the tool's end.
    static ProgramRun signalWhenBusy(const std::vector<std::string>& arguments,
                                     const fs::path& temporary, const std::string& busy,
                                     const char* signal) {
        std::string command = "TMPDIR=" + shellQuoted(temporary.string()) + " " +
                              shellQuoted(VOSTREL_TOOL_PATH);
        for (const std::string& argument : arguments) {
            command += " " + shellQuoted(argument);
        }
        command += " & tool=$!; tries=0; until ls -d " + busy +
                   " >/dev/null 2>&1 || [ $tries -gt 3000 ]; do tries=$((tries + 1)); sleep "
                   "0.01; done; kill -" +
                   std::string(signal) + " $tool; wait $tool";
        return runProgram({"sh", "-c", command});
    }

    static std::unique_ptr<HttpsServer> server;
    static std::unique_ptr<TempDir> packages;
    static fs::path bigPackage;
    static std::string bigSha256;
};

std::unique_ptr<HttpsServer> ToolSignals::server;
std::unique_ptr<TempDir> ToolSignals::packages;
fs::path ToolSignals::bigPackage;
std::string ToolSignals::bigSha256;

TEST_F(ToolSignals, TermAndHangUpStopTheWorkLikeCtrlCAndLeaveNothing) {
    enum class Work { Download, Install, Package };
    struct Case {
        Work work;
        const char* name;
    };
    const Case works[] = {{Work::Download, "download mid-transfer"},
                          {Work::Install, "install mid-unpack"},
                          {Work::Package, "package mid-unpack"}};
    for (const Case& work : works) {
        for (const char* signal : {"TERM", "HUP"}) {
            SCOPED_TRACE(std::string(work.name) + ", SIG" + signal);
            TempDir dir;
            const fs::path root = dir / "Vostrel";
            const fs::path temporary = dir / "tmp";
            fs::create_directories(temporary);
            saveSettings(root, {server->url("/launcher.json"), "", ""});
            const std::string data = shellQuoted((root / "launcher-data").string());
            ProgramRun run;
            std::string sentence = "Installation cancelled. Nothing was changed.";
            switch (work.work) {
            case Work::Download:
                run = signalWhenBusy({"download", "--root", root.string(), "2.0.0"}, temporary,
                                     data + "/resume-*.package", signal);
                sentence = "Download cancelled. Play remains available.";
                break;
            case Work::Install:
                run = signalWhenBusy({"install", "--root", root.string(), "--sha256", bigSha256,
                                      bigPackage.string()},
                                     temporary, data + "/stage-*/*", signal);
                break;
            case Work::Package:
                run = signalWhenBusy({"package", "--sha256", bigSha256, bigPackage.string()},
                                     temporary,
                                     shellQuoted(temporary.string()) +
                                         "/vostrel-tool-*/launcher-data/stage-*/*",
                                     signal);
                break;
            }
            expectRefusal(run, sentence);
            EXPECT_EQ(processesLeftMentioning(root.string()), std::vector<std::string>{});
            EXPECT_EQ(processesLeftMentioning(temporary.string()), std::vector<std::string>{});
            // Only the settings, once an install took the lock the lock file, and
            // the bytes of a download kept for the next try: no .part-*, .headers or
            // stage-*.
            std::vector<std::string> left = namesBelow(root / "launcher-data");
            std::erase(left, "update.lock");
            std::vector<std::string> expected{"settings.txt"};
            if (work.work == Work::Download) {
                const std::string kept = "resume-" + std::string(64, 'a');
                expected = {kept + ".package", kept + ".txt", "settings.txt"};
            }
            std::sort(left.begin(), left.end());
            EXPECT_EQ(left, expected) << run.err;
            EXPECT_EQ(namesBelow(temporary), std::vector<std::string>{}) << "throwaway root";
        }
    }
}

TEST_F(ToolSignals, CurlDoesNotOutliveAToolKilledOutright) {
    TempDir dir;
    const fs::path root = dir / "Vostrel";
    saveSettings(root, {server->url("/launcher.json"), "", ""});
    const ProgramRun run = signalWhenBusy(
        {"download", "--root", root.string(), "2.0.0"}, dir / "tmp",
        shellQuoted((root / "launcher-data").string()) + "/resume-*.package", "KILL");
    EXPECT_EQ(run.exitCode, 128 + SIGKILL); // as the shell reports it
    EXPECT_EQ(processesLeftMentioning(root.string()), std::vector<std::string>{});
}

} // namespace
#endif
