// The tool asked to end by a signal in the middle of its work: SIGINT (Ctrl-C),
// SIGTERM (kill, a CI time-out) and SIGHUP (a closed terminal) stop it within
// seconds, also while it waits for a secret key on a standard input that never
// comes, with the cancel sentence, status 1 and nothing of the work left behind;
// killed outright (SIGKILL), it can clean up nothing, but its curl does not outlive
// it either.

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

    // Starts the tool in the background with TMPDIR set to `temporary` and, as its
    // standard input, a pipe whose writer the shell holds open without ever writing;
    // waits until the shell condition `busy` holds (the work is under way; $tool is
    // the tool's process id), sends the signal and collects the tool's end. A tool
    // still running 300 looks 10 ms apart after the signal is killed (status 128 +
    // 9): a stop takes moments, not seconds. (The shell may collect the tool's end
    // before `wait` asks for it: then its /proc folder is gone, not a zombie's.)
    static ProgramRun signalWhenBusy(const std::vector<std::string>& arguments,
                                     const fs::path& temporary, const std::string& busy,
                                     const char* signal) {
        const TempDir pipeFolder;
        const std::string input = shellQuoted((pipeFolder / "stdin").string());
        std::string command = "mkfifo " + input + "; TMPDIR=" + shellQuoted(temporary.string()) +
                              " " + shellQuoted(VOSTREL_TOOL_PATH);
        for (const std::string& argument : arguments) {
            command += " " + shellQuoted(argument);
        }
        command += " <" + input + " & tool=$!; exec 3>" + input + "; tries=0; until { " + busy +
                   "; } || [ $tries -gt 3000 ]; do tries=$((tries + 1)); sleep 0.01; done; kill -" +
                   std::string(signal) +
                   " $tool; tries=0; until [ ! -e /proc/$tool ] || grep -qs "
                   "'^State:[[:space:]]*Z' /proc/$tool/status; do tries=$((tries + 1)); "
                   "[ $tries -lt 300 ] || { kill -KILL $tool; break; }; sleep 0.01; done; "
                   "wait $tool";
        return runProgram({"sh", "-c", command});
    }

    // The shell condition of signalWhenBusy that a file or folder matches the shell
    // pattern `pattern`.
    static std::string anyPathMatches(const std::string& pattern) {
        return "ls -d " + pattern + " >/dev/null 2>&1";
    }

    // The shell condition of signalWhenBusy that the tool has taken SIGINT, SIGTERM
    // and SIGHUP (bits 1, 2 and 15 of the caught signals) and sleeps: it waits.
    static std::string waitsWithItsHandlers() {
        return "[ \"$(cat /proc/$tool/comm 2>/dev/null)\" = vostrel-tool ] && "
               "caught=$(awk '/^SigCgt:/ { print $2 }' /proc/$tool/status 2>/dev/null) && "
               "[ -n \"$caught\" ] && [ $((0x$caught & 0x4003)) -eq $((0x4003)) ] && "
               "grep -qs '^State:[[:space:]]*S' /proc/$tool/status";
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

TEST_F(ToolSignals, EndSignalsStopTheWorkPromptlyAndLeaveNothing) {
    enum class Work { Download, Install, Package, Sign };
    struct Case {
        Work work;
        const char* name;
    };
    const Case works[] = {{Work::Download, "download mid-transfer"},
                          {Work::Install, "install mid-unpack"},
                          {Work::Package, "package mid-unpack"},
                          {Work::Sign, "sign waiting for its key on standard input"}};
    for (const Case& work : works) {
        for (const char* signal : {"INT", "TERM", "HUP"}) {
            SCOPED_TRACE(std::string(work.name) + ", SIG" + signal);
            TempDir dir;
            const fs::path root = dir / "Vostrel";
            const fs::path temporary = dir / "tmp";
            fs::create_directories(temporary);
            saveSettings(installPaths(root), {server->url("/launcher.json"), "", ""});
            const std::string data = shellQuoted((root / "launcher-data").string());
            ProgramRun run;
            std::string sentence = "Installation cancelled. Nothing was changed.";
            switch (work.work) {
            case Work::Download:
                run = signalWhenBusy({"download", "--root", root.string(), "2.0.0"}, temporary,
                                     anyPathMatches(data + "/resume-*.package"), signal);
                sentence = "Download cancelled. Play remains available.";
                break;
            case Work::Install:
                run = signalWhenBusy({"install", "--root", root.string(), "--sha256", bigSha256,
                                      bigPackage.string()},
                                     temporary, anyPathMatches(data + "/stage-*/*"), signal);
                break;
            case Work::Package:
                run = signalWhenBusy({"package", "--sha256", bigSha256, bigPackage.string()},
                                     temporary,
                                     anyPathMatches(shellQuoted(temporary.string()) +
                                                    "/vostrel-tool-*/launcher-data/stage-*/*"),
                                     signal);
                break;
            case Work::Sign:
                // The writer of its standard input (a secret store, say) neither writes
                // nor closes.
                writeFile(dir / "launcher.json", readFile(server->root() / "launcher.json"));
                run = signalWhenBusy(
                    {"sign", (dir / "launcher.json").string(), "--key", "-", "--serial", "1"},
                    temporary, waitsWithItsHandlers(), signal);
                sentence = "Signing cancelled. No signature was written.";
                EXPECT_FALSE(fs::exists(dir / "launcher.json.minisig"));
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
    saveSettings(installPaths(root), {server->url("/launcher.json"), "", ""});
    const ProgramRun run = signalWhenBusy(
        {"download", "--root", root.string(), "2.0.0"}, dir / "tmp",
        anyPathMatches(shellQuoted((root / "launcher-data").string()) + "/resume-*.package"),
        "KILL");
    EXPECT_EQ(run.exitCode, 128 + SIGKILL); // as the shell reports it
    EXPECT_EQ(processesLeftMentioning(root.string()), std::vector<std::string>{});
}

} // namespace
#endif
