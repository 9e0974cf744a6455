#include "platform/launcher_error.h"
#include "store/launch.h"
#include "support/failure.h"
#include "support/fake_game.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

namespace fs = std::filesystem;
using vostrel::LauncherError;
using vostrel::test::failureOf;
using vostrel::test::readFile;
using vostrel::test::TempDir;
using vostrel::test::writeFile;

namespace {

// True when the kernel hands "MZ" programs to an interpreter (binfmt_misc), so a
// fake Windows executable might really start here.
bool systemRunsWindowsPrograms() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/sys/fs/binfmt_misc", error)) {
        const std::string rule = readFile(entry.path());
        if (rule.find("enabled") == 0 && rule.find("magic 4d5a") != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string startFailure(const fs::path& program) {
    return "Could not start " + program.string() +
           ". For downloads, install curl or use manual installation.";
}

} // namespace

TEST(Launch, AWindowsProgramThatCannotRunHereGivesTheStartFailure) {
    if (systemRunsWindowsPrograms()) {
        GTEST_SKIP() << "this system runs Windows programs through binfmt_misc";
    }
    TempDir root;
    const fs::path game = root / "launcher-data/releases/1.2.3";
    vostrel::test::makeGame(game, "1.2.3");
    const fs::path executable = game / "vostrel.exe";
    // Not executable at all, then executable but in a format this system lacks.
    EXPECT_EQ(failureOf([&] { vostrel::launchGame(game); }), startFailure(executable));
    fs::permissions(executable, fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_EQ(failureOf([&] { vostrel::launchGame(game); }), startFailure(executable));
    // Any spelling of the folder starts the same, normalised program path.
    EXPECT_EQ(failureOf([&] { vostrel::launchGame(game / "../1.2.3/"); }),
              startFailure(executable));
}

TEST(Launch, ChecksTheInstallationAgainBeforeStarting) {
    TempDir root;
    writeFile(root / "vostrel.exe", "#!/bin/sh\ntouch started\n");
    writeFile(root / "VERSION.txt", "1.2.3\n");
    fs::permissions(root / "vostrel.exe", fs::perms::owner_all);
    EXPECT_EQ(failureOf([&] { vostrel::launchGame(root.path()); }),
              "This package does not contain a Windows executable.");
    fs::remove(root / "VERSION.txt");
    EXPECT_EQ(failureOf([&] { vostrel::launchGame(root.path()); }),
              "Package needs vostrel.exe and VERSION.txt.");
    ::usleep(100000);
    EXPECT_FALSE(fs::exists(root / "started"));
}

TEST(ReleaseNotes, RefusesEverythingButHttps) {
    struct Case {
        std::string address;
        std::string message;
    };
    const std::string onlyHttps = "Only HTTPS release-note pages can be opened.";
    const Case cases[] = {
        {"http://example.com/notes", onlyHttps},
        {"https://", onlyHttps},
        {"HTTPS://example.com/notes", onlyHttps},
        {"file:///etc/passwd", onlyHttps},
        {"https://example.com/a b", onlyHttps},
        {"https://user@example.com/", onlyHttps},
        {"", onlyHttps},
        // Passes the address rule, but is no UTF-8 text the browser could be given.
        {"https://example.com/\xFF", "Invalid UTF-8 process argument."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf([&] { vostrel::openReleaseNotes(c.address); }), c.message) << c.address;
    }
}

TEST(ReleaseNotes, ReportsAMissingBrowser) {
    for (const char* opener : {"/usr/bin/xdg-open", "/usr/local/bin/xdg-open"}) {
        if (::access(opener, X_OK) == 0) {
            GTEST_SKIP() << "a desktop opener is installed; not starting a browser from a test";
        }
    }
    EXPECT_EQ(failureOf([] { vostrel::openReleaseNotes("https://example.com/notes"); }),
              "Could not open the web browser.");
}
