/*
 * Checks how launchGame starts an installed game folder and how openReleaseNotes treats a page
 * address. Refusals are compared as text: failureOf runs the call and its result must equal the
 * whole expected message, so the wording is under test too. The one successful start uses a test
 * child that leaves report files, which the test waits for and then reads. Tests that depend on
 * what the host can run or open ask first and skip themselves.
 */
#include "platform/launcher_error.h"
#include "store/launch.h"
#include "store/path_text.h"
#include "support/failure.h"
#include "support/fake_game.h"
#include "support/system_traits.h"
#include "support/temp_dir.h"
#include "support/test_child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using vostrel::LauncherError;
using vostrel::test::failureOf;
using vostrel::test::readFile;
using vostrel::test::TempDir;
using vostrel::test::writeFile;

namespace {

std::string startFailure(const fs::path& program) {
    return "Could not start " + vostrel::pathText(program) +
           ". For downloads, install curl or use manual installation.";
}

} // namespace

TEST(Launch, AFakeWindowsProgramGivesTheStartFailure) {
    // Where the system hands such files to an interpreter, the fake could start and there would be
    // no failure to compare.
    if (vostrel::test::startsAnyFileBeginningWithMz()) {
        GTEST_SKIP() << "this system runs Windows programs through binfmt_misc";
    }
    TempDir root;
    const fs::path game = root / "launcher-data/releases/1.2.3";
    vostrel::test::makeGame(game, "1.2.3");
    const fs::path executable = game / "vostrel.exe";
    // Not executable at all, then executable but no program this system can load.
    EXPECT_EQ(failureOf([&] { vostrel::launchGame(game); }), startFailure(executable));
    fs::permissions(executable, fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_EQ(failureOf([&] { vostrel::launchGame(game); }), startFailure(executable));
    // Any spelling of the folder starts the same, normalised program path.
    EXPECT_EQ(failureOf([&] { vostrel::launchGame(game / "../1.2.3/"); }),
              startFailure(executable));
}

TEST(Launch, StartsTheGameInItsFolderWithItsPathAsTheOnlyArgument) {
    TempDir root;
    const fs::path game = root / "launcher-data/releases/1.2.3";
    const std::string report = vostrel::pathText(root / "report");
    // The done file is touched last, so once it exists the other two reports are taken as written.
    vostrel::test::placeTestChild(game / "vostrel.exe", "record " + report + "-arguments\ncwd " +
                                                            report + "-folder\ntouch " + report +
                                                            "-done\n");
    writeFile(game / "VERSION.txt", "1.2.3\n");
    // launchGame refuses a vostrel.exe that is no Windows program, so such a test child could
    // never reach the start.
    if (!readFile(game / "vostrel.exe").starts_with("MZ")) {
        GTEST_SKIP() << "the test child is no Windows program on this system";
    }
    vostrel::launchGame(game / "../1.2.3/");
    bool done = false;
    // Up to 1000 rounds of 10 ms give the child about ten seconds; the loop ends early once the
    // file appears.
    for (int i = 0; i < 1000 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        done = fs::exists(root / "report-done");
    }
    ASSERT_TRUE(done);
    // The folder was passed as "1.2.3/../1.2.3/", yet both reports must show the plain path.
    EXPECT_EQ(readFile(root / "report-arguments"), vostrel::pathText(game / "vostrel.exe") + "\n");
    EXPECT_EQ(readFile(root / "report-folder"), vostrel::pathText(game));
    // Let the game end before its folder is removed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST(Launch, ChecksTheInstallationAgainBeforeStarting) {
    TempDir root;
    // A script that a Unix system could really run: if it were started in its folder, it would
    // leave "started" there as evidence.
    writeFile(root / "vostrel.exe", "#!/bin/sh\ntouch started\n");
    writeFile(root / "VERSION.txt", "1.2.3\n");
    fs::permissions(root / "vostrel.exe", fs::perms::owner_all);
    EXPECT_EQ(failureOf([&] { vostrel::launchGame(root.path()); }),
              "This package does not contain a Windows executable.");
    // The program is still no Windows executable, but the missing file is now what gets reported.
    fs::remove(root / "VERSION.txt");
    EXPECT_EQ(failureOf([&] { vostrel::launchGame(root.path()); }),
              "Package needs vostrel.exe and VERSION.txt.");
    // A script started by mistake runs on its own, so give it time to leave its file before
    // checking that there is none.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(root / "started"));
}

TEST(ReleaseNotes, RefusesEverythingButHttps) {
    struct Case {
        std::string address;
        std::string message;
    };
    const std::string onlyHttps = "Only HTTPS release-note pages can be opened.";
    // The first seven fail the address rule: another scheme, no host, the scheme in capitals, a
    // space, a user name before the host, or no text at all.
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
    if (vostrel::test::hasBrowserOpener()) {
        GTEST_SKIP() << "a web address opener is present; not starting a browser from a test";
    }
    EXPECT_EQ(failureOf([] { vostrel::openReleaseNotes("https://example.com/notes"); }),
              "Could not open the web browser.");
}
