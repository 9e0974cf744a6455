/*
 * Drives an App by calling its actions directly, with no frame loop, and compares its state, its
 * status sentence and the disk with what is expected. Most tests build a throwaway installation,
 * load it with refresh() and then call an action. Actions such as check() and installSelected()
 * start a background job, and its result reaches the App only when collectFinishedJob() runs, so
 * finishJob() has to come between such an action and the checks on its outcome. Selecting, rolling
 * back and changing the source take effect before the call returns. Settings written before the
 * App exists reach it through refresh().
 */
#include "app/app.h"
#include "package/sha256.h"
#include "platform/launcher_error.h"
#include "store/official_source.h"
#include "store/selection.h"
#include "store/settings.h"
#include "store/update_lock.h"
#include "support/failing_calls.h"
#include "support/failure.h"
#include "support/fake_game.h"
#include "support/game_package.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vostrel::App;
using vostrel::ReleaseManifest;
using vostrel::Result;
using vostrel::test::TempDir;
using vostrel::test::writeFile;

namespace {

// The sentence a new App shows before anything has happened. Tests compare against it after an
// action that should do nothing, so a stray message would be noticed.
const std::string initialStatus = "Play works offline. Updates are always optional.";
const std::string badSettings = "Invalid launcher settings. Your game and saves are unaffected.";
const std::string missingGame = "Package needs vostrel.exe and VERSION.txt.";

// A root shipped with game 1.0.0 and releases 2.0.0 (A) and 3.0.0 (B) beside it.
using Installation = vostrel::test::FakeInstallation;

// Waits for the running job and collects it as the next frame would.
void finishJob(App& app) {
    // busy stays set until the result is collected, so this holds even when the job has already
    // ended. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(app.busy);
    // The limit turns a job that hangs into a test failure. Collecting without this wait could
    // find the job still running and would then change nothing.
    ASSERT_TRUE(vostrel::waitForResult(app.job, 30s)) << "the job did not finish";
    app.collectFinishedJob();
}

// A manifest of `count` releases 1.0.0, 1.0.1, ... whose latest one is at `latest`.
ReleaseManifest manifestWithLatestAt(int count, int latest) {
    // `latest` is an index and must lie in 0..count-1, otherwise at() throws. With count 9 and
    // latest 7 the versions run from 1.0.0 to 1.0.8 and the latest is 1.0.7.
    ReleaseManifest manifest;
    for (int i = 0; i < count; ++i) {
        vostrel::ReleaseEntry entry;
        entry.version = "1.0." + std::to_string(i);
        // The checksum has the right length but belongs to no real package, so these entries are
        // good for listing and highlighting. A test that installs one must replace the address and
        // the checksum first.
        entry.windows = {"https://127.0.0.1/p.zip", std::string(64, 'a')};
        manifest.releases.push_back(entry);
    }
    manifest.latest = manifest.releases.at(static_cast<std::size_t>(latest)).version;
    return manifest;
}

// The result is captured by value because the body runs on another thread, possibly after the
// caller's temporary is gone.
vostrel::JobBody returning(Result result) {
    return [result] { return result; };
}

} // namespace

// --- reloading the installation state ----------------------------------------------

TEST(AppRefresh, FreshRootWithTheShippedGame) {
    Installation install;
    App app(install.root.path());
    app.refresh();
    EXPECT_EQ(app.source, vostrel::officialManifestAddress());
    // Nothing has been selected yet, and still there is a current game below: with an empty
    // selection the App falls back to the game in the root folder.
    EXPECT_EQ(app.selected, "");
    EXPECT_EQ(app.previous, "");
    ASSERT_EQ(app.installed.size(), 3u);
    ASSERT_TRUE(app.current);
    EXPECT_EQ(app.current->directory, install.root.path());
    EXPECT_EQ(app.current->version, "1.0.0");
    EXPECT_EQ(app.installedChoice, 0);
    EXPECT_EQ(app.status, initialStatus) << "a successful refresh leaves the status alone";
    EXPECT_FALSE(fs::exists(install.settingsFile())) << "reading creates nothing";
}

TEST(AppRefresh, FreshRootWithoutAGame) {
    TempDir root;
    App app(root.path());
    app.refresh();
    EXPECT_EQ(app.source, vostrel::officialManifestAddress());
    EXPECT_TRUE(app.installed.empty());
    EXPECT_FALSE(app.current);
    EXPECT_EQ(app.status, missingGame);
}

TEST(AppRefresh, BadSettingsHeaderAtStartLeavesTheInitialState) {
    Installation install;
    // The address in this file differs from the official one, so the check on the source below
    // shows that nothing is taken over from a refused file.
    writeFile(install.settingsFile(),
              "VOSTREL_LAUNCHER 2\n\"https://example.com/m.json\"\n\"\"\n\"\"\n");
    App app(install.root.path());
    app.refresh();
    EXPECT_EQ(app.status, badSettings);
    EXPECT_EQ(app.source, vostrel::officialManifestAddress());
    // Three games are on disk, yet the list stays empty: when the settings cannot be read, the
    // reload stops before it shows any installation.
    EXPECT_TRUE(app.installed.empty());
    EXPECT_FALSE(app.current);
}

TEST(AppRefresh, HighlightsTheCurrentInstallationAndKeepsStateWhenSettingsBreak) {
    Installation install;
    // The selection is stored before the App exists, so refresh() can only learn of it from the
    // disk. Selections are kept relative to the root, which is why the shipped game appears as "."
    // in `previous`.
    vostrel::selectVersion(vostrel::installPaths(install.root.path()), install.releaseB);
    App app(install.root.path());
    app.refresh();
    ASSERT_TRUE(app.current);
    EXPECT_EQ(app.current->version, "3.0.0");
    EXPECT_EQ(app.selected, "releases/3.0.0-b");
    EXPECT_EQ(app.previous, ".");
    // Both bounds are asserted before the index is used: a choice of -1 cast to size_t would
    // become a huge number and read far outside the list.
    ASSERT_GE(app.installedChoice, 0);
    ASSERT_LT(static_cast<std::size_t>(app.installedChoice), app.installed.size());
    EXPECT_EQ(app.installed[static_cast<std::size_t>(app.installedChoice)].directory,
              install.releaseB);

    // A reload that cannot read the settings keeps what was shown before.
    writeFile(install.settingsFile(), "garbage");
    app.refresh();
    EXPECT_EQ(app.status, badSettings);
    EXPECT_EQ(app.selected, "releases/3.0.0-b");
    EXPECT_EQ(app.installed.size(), 3u);
    ASSERT_TRUE(app.current);
    EXPECT_EQ(app.current->version, "3.0.0");
}

TEST(AppRefresh, VanishedSelectionLeavesNoCurrentInstallation) {
    Installation install;
    vostrel::selectVersion(vostrel::installPaths(install.root.path()), install.releaseB);
    // A folder without VERSION.txt no longer counts as a game, so the list drops from three to two
    // while the settings still name the removed release. The App reports this and does not quietly
    // make another version current.
    fs::remove(install.releaseB / "VERSION.txt");
    App app(install.root.path());
    app.refresh();
    EXPECT_EQ(app.status, missingGame);
    EXPECT_FALSE(app.current);
    EXPECT_EQ(app.installed.size(), 2u);
    EXPECT_EQ(app.installedChoice, 0);
}

// --- starting and collecting background jobs ---------------------------------------

TEST(AppJobs, SecondStartWhileOneRunsIsDropped) {
    Installation install;
    App app(install.root.path());
    app.refresh();
    // The promise keeps the first job running for as long as the test needs. A shared_future is
    // used because it can be copied into the job's lambda, which a plain future cannot.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool secondRan = false;

    app.work("Installing...", [released] {
        released.wait();
        return Result{"Installed.", std::nullopt};
    });
    EXPECT_TRUE(app.busy);
    EXPECT_EQ(app.status, "Installing...");

    app.work("Second job...", [&secondRan] {
        secondRan = true;
        return Result{"Second.", std::nullopt};
    });
    // check() starts its job through the same gate as work(), so it is dropped as well and its own
    // label must not replace the running job's.
    app.check();
    EXPECT_EQ(app.status, "Installing...") << "a dropped start shows no label";

    // This call must return at once. If it waited for the job, the test would hang, because the
    // job is let go only further down.
    app.collectFinishedJob();
    EXPECT_TRUE(app.busy) << "nothing to collect while the job runs";
    EXPECT_EQ(app.status, "Installing...");

    // Has to come before finishJob(), which would otherwise wait its full 30 seconds and fail.
    release.set_value();
    finishJob(app);
    EXPECT_FALSE(app.busy);
    EXPECT_EQ(app.job, nullptr);
    EXPECT_EQ(app.status, "Installed.");
    EXPECT_FALSE(secondRan);

    app.collectFinishedJob();
    EXPECT_EQ(app.status, "Installed.") << "a result is applied once";
}

TEST(AppJobs, CheckOfANonHttpsSourceFailsAndKeepsTheEarlierReleaseList) {
    Installation install;
    App app(install.root.path());
    app.refresh();
    // Fills the list through a job, so that the highlight and scroll are set by collection: nine
    // releases with the latest at row 7 give choice 7 and first row 7 - 3 = 4.
    app.work("Checking...", returning({"Listed.", manifestWithLatestAt(9, 7)}));
    finishJob(app);
    ASSERT_TRUE(app.manifest);

    // Meanwhile the wheel took the list back to its top, away from the highlight.
    app.releaseScroll = 0;
    // Assigned straight to the App and not through a source change, so no settings file is written
    // and the folder check at the end can expect nothing but "releases".
    app.source = "http://127.0.0.1/vostrel/launcher.json";
    app.check();
    // The usual label appears even for an address that will be refused: the scheme is judged
    // within the job, and the refusal arrives as its result.
    EXPECT_EQ(app.status, "Checking release source... Play is still available.");
    finishJob(app);
    EXPECT_FALSE(app.busy);
    EXPECT_EQ(app.status, "Update sources and package downloads must use HTTPS.");
    ASSERT_TRUE(app.manifest) << "a failed check keeps the earlier list";
    EXPECT_EQ(app.manifest->releases.size(), 9u);
    EXPECT_EQ(app.releaseChoice, 7);
    EXPECT_EQ(app.releaseScroll, 4) << "the highlighted release is in sight again";
    for (const auto& entry : fs::directory_iterator(install.root / "launcher-data")) {
        EXPECT_EQ(entry.path().filename(), "releases") << "nothing was written";
    }
}

TEST(AppJobs, CheckAgainstTheConfiguredSourceListsItsReleases) {
    vostrel::test::HttpsServer server;
    std::string releases;
    // Builds the JSON entries, with a comma before each one but the first. They offer only a Linux
    // package, and the check below still expects all seven in the list.
    for (int i = 0; i < 7; ++i) {
        releases += std::string(i ? "," : "") + R"({"version":"2.0.)" + std::to_string(i) +
                    R"(","linux":{"url":"https://127.0.0.1/p.tar.gz","sha256":")" +
                    std::string(64, 'e') + R"("}})";
    }
    writeFile(server.root() / "vostrel/launcher.json",
              R"({"schema":1,"latest":"2.0.6","releases":[)" + releases + "]}");
    Installation install;
    vostrel::changeSource(vostrel::installPaths(install.root.path()),
                          server.url("/vostrel/launcher.json"));
    App app(install.root.path());
    app.refresh();
    // An ASSERT, so that the test ends here and check() is not sent to some other address if the
    // local server's was not loaded.
    ASSERT_EQ(app.source, server.url("/vostrel/launcher.json"));

    app.check();
    finishJob(app);
    EXPECT_EQ(app.status,
              "Release list refreshed. Choose a version, or keep playing the installed version.");
    ASSERT_TRUE(app.manifest);
    EXPECT_EQ(app.manifest->releases.size(), 7u);
    // Row 6 is the last of seven, so the first visible row is 6 - 3 = 3, which is also the last
    // full page, 7 - 4.
    EXPECT_EQ(app.releaseChoice, 6);
    EXPECT_EQ(app.releaseScroll, 3);
    // Exactly one request: checking fetches the manifest and downloads no package.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /vostrel/launcher.json"});
}

// The list starts at its top and scrolls only as far as the highlighted latest
// release needs to be one of the four rows shown.
TEST(AppJobs, ReleaseListHighlightsTheLatestReleaseInSight) {
    struct Case {
        int count, latest, choice, scroll;
    };
    // With four rows in view, row 3 shows without scrolling, row 4 needs first row 1 and row 5
    // needs 2. Ten releases with the latest at 9 reach the last full page, 10 - 4 = 6.
    for (const Case c : {Case{3, 0, 0, 0}, Case{6, 3, 3, 0}, Case{6, 4, 4, 1}, Case{6, 5, 5, 2},
                         Case{10, 7, 7, 4}, Case{10, 9, 9, 6}}) {
        Installation install;
        App app(install.root.path());
        // Both start far outside the list to show that old values are dropped. Scrolling on from
        // 99 would stop at row 6 for ten releases with the latest at 7, since row 7 is in view
        // there too; starting again from the top gives 4.
        app.releaseChoice = 99;
        app.releaseScroll = 99;
        app.work("Checking...", returning({"Listed.", manifestWithLatestAt(c.count, c.latest)}));
        finishJob(app);
        EXPECT_EQ(app.status, "Listed.");
        ASSERT_TRUE(app.manifest);
        EXPECT_EQ(app.releaseChoice, c.choice) << "latest at " << c.latest;
        EXPECT_EQ(app.releaseScroll, c.scroll) << "latest at " << c.latest;
        EXPECT_LE(app.releaseScroll, app.releaseChoice);
        EXPECT_LT(app.releaseChoice, app.releaseScroll + 4);
    }
}

TEST(AppJobs, CollectionReloadsBeforeShowingTheJobsSentence) {
    Installation install;
    App app(install.root.path());
    app.refresh();
    ASSERT_EQ(app.current->version, "1.0.0");

    // The job changes the selection on disk, as an install does.
    const fs::path root = install.root.path();
    const fs::path release = install.releaseB;
    const std::string installed =
        "Version 3.0.0 installed and selected. Previous versions remain available.";
    // Everything is captured by value because the body runs on the worker. It changes only the
    // disk; the App's own members follow when finishJob() collects the result.
    app.work("Installing...", [root, release, installed] {
        vostrel::selectVersion(vostrel::installPaths(root), release);
        return Result{installed, std::nullopt};
    });
    finishJob(app);
    EXPECT_EQ(app.status, installed);
    ASSERT_TRUE(app.current) << "the new version is current in the same frame";
    EXPECT_EQ(app.current->version, "3.0.0");
    EXPECT_EQ(app.installed[static_cast<std::size_t>(app.installedChoice)].directory, release);

    // When the reload itself has something to say, the job's sentence still wins.
    const fs::path settings = install.settingsFile();
    // The damaged file makes the reload during collection set its own error sentence. The job's
    // sentence survives only because it is written after the reload.
    app.work("Working...", [settings] {
        writeFile(settings, "damaged");
        return Result{"Job done.", std::nullopt};
    });
    finishJob(app);
    EXPECT_EQ(app.status, "Job done.");
}

TEST(AppJobs, BodyThatThrowsWithoutAMessageStillEndsTheJob) {
    Installation install;
    App app(install.root.path());
    // An int is no std::exception, so only a catch-all handler stops it; one that escaped the
    // worker thread would end the whole process. The return type is spelled out because a lambda
    // without a return statement would be deduced as void.
    app.work("Working...", []() -> Result { throw 7; });
    finishJob(app);
    EXPECT_FALSE(app.busy);
    EXPECT_EQ(app.status, vostrel::unexplainedJobFailure);
}

// With no thread to be had, the job never starts and busy must not stick. Runs in a
// child process that gives up root and may start no further thread or process;
// returns that child's exit code.
int workWithoutThreads() {
    // Root has to go first, since the kernel does not hold root to the process limit and the
    // thread would start after all. Codes 3 and 4 mean the setup failed, 1 that the App behaved
    // wrongly.
    if (::geteuid() == 0 && ::setuid(65534) != 0) {
        return 3;
    }
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) {
        return 4;
    }
    App app(fs::path("/nonexistent-root"));
    bool ran = false;
    app.work("Checking...", [&ran] {
        ran = true;
        return Result{"Done.", std::nullopt};
    });
    const bool idle = !app.busy && app.job == nullptr && !ran;
    // Only the two ends of the sentence are compared, because the reason in the parentheses
    // depends on the system.
    const bool told = app.status.starts_with("Could not start a background task (") &&
                      app.status.ends_with("). Play is still available.");
    return idle && told ? 0 : 1;
}

TEST(AppJobsDeathTest, WorkerThatCannotStartLeavesTheAppIdle) {
    // This style runs the test program afresh for the child instead of only forking it. The
    // lowered limit and the changed user stay in that child and do not touch the tests that
    // follow.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _exit: no exit-time work (a leak check would want a thread of its own).
    EXPECT_EXIT(::_exit(workWithoutThreads()), ::testing::ExitedWithCode(0), "");
}

// --- installing releases -------------------------------------------------------------

TEST(AppInstall, SelectedReleaseIsDownloadedInstalledAndCurrentInTheSameFrame) {
    vostrel::test::HttpsServer server;
    const fs::path package = server.root() / "2.1.0.zip";
    vostrel::test::packGame(package, "2.1.0", vostrel::test::GameAt::Top);
    Installation install;
    App app(install.root.path());
    app.refresh();
    // The latest release is at row 2 but row 1 is highlighted and given the real package, so the
    // test also shows that the highlight decides what is installed, not `latest`.
    ReleaseManifest manifest = manifestWithLatestAt(3, 2);
    manifest.releases[1].version = "2.1.0";
    manifest.releases[1].windows = {server.url("/2.1.0.zip"),
                                    vostrel::sha256Hex(vostrel::test::readFile(package))};
    app.manifest = manifest;
    app.releaseChoice = 1;

    app.installSelected();
    EXPECT_EQ(app.status, "Downloading and verifying 2.1.0... The current game stays intact.");
    finishJob(app);
    EXPECT_EQ(app.status,
              "Version 2.1.0 installed and selected. Previous versions remain available.");
    ASSERT_TRUE(app.current);
    EXPECT_EQ(app.current->version, "2.1.0");
    EXPECT_EQ(app.installed.size(), 4u);
    EXPECT_EQ(app.installed[static_cast<std::size_t>(app.installedChoice)].version, "2.1.0");
    // Nothing had been selected before, yet the game in the root is recorded as the previous
    // version, so the player can roll back to it.
    EXPECT_EQ(app.previous, ".");
    EXPECT_TRUE(app.manifest) << "an install keeps the release list";
}

TEST(AppInstall, NothingStartsWithoutAHighlightedRelease) {
    Installation install;
    App app(install.root.path());
    app.installSelected();
    EXPECT_FALSE(app.busy);
    EXPECT_EQ(app.status, initialStatus);

    app.manifest = manifestWithLatestAt(2, 0);
    // With two releases, 2 is one past the end and -1 lies before the start. Both must be turned
    // away before the list is indexed.
    for (const std::int32_t choice : {2, -1}) {
        app.releaseChoice = choice;
        app.installSelected();
        EXPECT_FALSE(app.busy) << choice;
        EXPECT_EQ(app.status, initialStatus) << choice;
    }
}

TEST(AppInstall, LocalPackageWithItsChecksum) {
    TempDir work;
    // The folder name contains a space, and the package lies outside the installation, as a
    // player's own download would.
    const fs::path package = work / "my download" / "vostrel-1.4.0.tar.gz";
    vostrel::test::packGame(package, "1.4.0", vostrel::test::GameAt::InOneFolder);
    Installation install;
    App app(install.root.path());
    app.refresh();

    app.packageField.text = package.string();
    // A malformed checksum does not stop the job from starting; it is refused inside the job, so
    // the label shows first and the sentence about the checksum only after collection.
    app.shaField.text = "not a checksum";
    app.installManual();
    EXPECT_EQ(app.status, "Verifying and installing the trusted local package...");
    finishJob(app);
    EXPECT_EQ(app.status, "Enter the package's 64-character SHA256 checksum.");
    EXPECT_EQ(app.current->version, "1.0.0");

    app.shaField.text = vostrel::sha256Hex(vostrel::test::readFile(package));
    app.installManual();
    finishJob(app);
    EXPECT_EQ(app.status, "Version 1.4.0 installed and selected. Your saves were not changed.");
    EXPECT_EQ(app.current->version, "1.4.0");
}

TEST(AppInstall, LocalPackagePathThatIsNotTextStartsNothing) {
    Installation install;
    App app(install.root.path());
    // The byte 0xff occurs in no valid UTF-8 text, so the conversion to a path fails before any
    // job starts. The checksum below is well formed, which leaves the path as the only obstacle.
    app.packageField.text = "package-\xff.zip";
    app.shaField.text = std::string(64, 'a');
    app.installManual();
    EXPECT_FALSE(app.busy);
    EXPECT_NE(app.status.find("Cannot convert character sequence"), std::string::npos)
        << app.status;
}

// --- the player's direct actions -----------------------------------------------------

TEST(AppActions, UseSelectedVersionThenRollBack) {
    Installation install;
    App app(install.root.path());
    app.refresh();

    app.installedChoice = 1; // release A
    app.useSelectedVersion();
    EXPECT_EQ(app.status, "Version selected. Older game versions may not understand newer saves.");
    ASSERT_TRUE(app.current);
    EXPECT_EQ(app.current->directory, install.releaseA);
    EXPECT_EQ(app.installedChoice, 1);
    EXPECT_EQ(app.previous, ".");

    // Rolling back swaps the two entries: the root becomes selected again and release A, just
    // left, becomes the previous version.
    app.rollBack();
    EXPECT_EQ(app.status, "Previous version selected. Saves were not rolled back.");
    EXPECT_EQ(app.current->directory, install.root.path());
    EXPECT_EQ(app.selected, ".");
    EXPECT_EQ(app.previous, "releases/2.0.0-a");
}

// The frame thread never waits for the removal of what a killed install left (a
// staging folder of 50,000 files took seconds): selecting, rolling back and
// changing the source set it aside in one rename, and the next job removes it.
TEST(AppActions, FrameThreadActionsSetLeftoversAsideForTheNextJob) {
    const std::vector<std::pair<std::string, std::function<void(App&)>>> actions = {
        {"select", [](App& app) { app.useSelectedVersion(); }},
        {"roll back", [](App& app) { app.rollBack(); }},
        {"change source",
         [](App& app) {
             app.sourceField.text = "https://127.0.0.1:1/launcher.json";
             app.confirmSourceChange();
         }},
    };
    for (const auto& [name, action] : actions) {
        SCOPED_TRACE(name);
        Installation install;
        App app(install.root.path());
        app.refresh();
        app.installedChoice = 1;
        // Must run before the stage folder is created. This call would otherwise set the leftovers
        // aside itself, and the recorded action would find nothing to do.
        app.useSelectedVersion(); // a previous selection to roll back to
        const fs::path data = install.root / "launcher-data";
        for (int i = 0; i < 200; ++i) {
            writeFile(data / "stage-1/Vostrel/data" / (std::to_string(i) + ".bin"), "x");
        }
        std::vector<vostrel::test::RecordedCall> calls;
        {
            // The inner block limits recording to the action alone, so the removal done by the
            // later job is not counted. The calls are copied out because the recorder ends with
            // the block.
            vostrel::test::FailingCalls recording(0);
            action(app);
            calls = recording.calls();
        }
        for (const auto& call : calls) {
            EXPECT_NE(call.service, "removeTree") << call.path;
        }
        std::vector<std::string> aside;
        for (const auto& item : fs::directory_iterator(data)) {
            const std::string leftover = item.path().filename().string();
            EXPECT_FALSE(leftover.starts_with("stage-")) << leftover;
            if (leftover.starts_with("discarded-")) {
                aside.push_back(leftover);
            }
        }
        // One entry for 200 files: the folder was renamed as a whole, not file by file.
        EXPECT_EQ(aside.size(), 1u);

        app.sourceField.text.clear();
        app.check(); // any job; this one fails at once, which is fine
        finishJob(app);
        for (const auto& item : fs::directory_iterator(data)) {
            EXPECT_FALSE(item.path().filename().string().starts_with("discarded-"));
        }
    }
}

TEST(AppActions, FailedStepShowsItsSentenceAndSkipsTheRest) {
    Installation install;
    App app(install.root.path());
    app.refresh();

    app.rollBack();
    EXPECT_EQ(app.status, "No previous selected version is recorded.");

    {
        // The lock is held for this block only, standing in for a second launcher. Row 2 is a
        // valid release, so the lock is the only thing that can make the selection fail.
        const vostrel::UpdateLock held =
            vostrel::acquireUpdateLock(vostrel::installPaths(install.root.path()));
        app.installedChoice = 2;
        app.useSelectedVersion();
        EXPECT_EQ(app.status,
                  "Another launcher is changing this installation. Try again when it finishes.");
        EXPECT_EQ(app.current->directory, install.root.path());
    }

    // A marker of its own, because the sentence left from the step before could not show whether
    // the next call wrote one. The list has three entries, so choice 3 is the first one outside
    // it.
    app.status = "unchanged";
    app.installedChoice = 3; // beyond the list
    app.useSelectedVersion();
    EXPECT_EQ(app.status, "unchanged");
    EXPECT_EQ(app.selected, "");
}

TEST(AppActions, ConfirmedSourceChangeDropsTheReleaseList) {
    Installation install;
    App app(install.root.path());
    app.refresh();
    app.work("Checking...", returning({"Listed.", manifestWithLatestAt(2, 1)}));
    finishJob(app);
    ASSERT_TRUE(app.manifest);

    // The typed text and the source in use are separate: a refused address leaves the source, the
    // release list and the disk as they were.
    app.sourceField.text = "http://127.0.0.1/vostrel/launcher.json";
    app.confirmSourceChange();
    EXPECT_EQ(app.status, "Invalid launcher settings.");
    EXPECT_EQ(app.source, vostrel::officialManifestAddress());
    EXPECT_TRUE(app.manifest) << "a refused address changes nothing";
    EXPECT_FALSE(fs::exists(install.settingsFile()));

    app.sourceField.text = "https://mirror.example.net/vostrel/launcher.json";
    app.confirmSourceChange();
    EXPECT_EQ(app.status, "Source changed. Use Check for updates when ready.");
    EXPECT_EQ(app.source, "https://mirror.example.net/vostrel/launcher.json");
    // Read back from disk, to show that the new address was stored and not only kept in memory.
    EXPECT_EQ(vostrel::loadSettings(vostrel::installPaths(install.root.path())).source, app.source);
    EXPECT_FALSE(app.manifest);
    ASSERT_TRUE(app.current);
    EXPECT_EQ(app.current->version, "1.0.0") << "the selection stays";
}

TEST(AppActions, PlayAndReleaseNotesRefuseWhatTheyCannotOpen) {
    Installation install;
    App app(install.root.path());
    app.play();
    EXPECT_EQ(app.status, initialStatus) << "no current installation, nothing to start";
    app.showReleaseNotes();
    EXPECT_EQ(app.status, initialStatus) << "no release list, no notes";

    app.refresh();
    // The file keeps its .exe name but holds a shell script, so play() has to look at the content
    // to refuse it. It is written after refresh(), when the installation is already current.
    writeFile(install.root / "vostrel.exe", "#!/bin/sh\n");
    app.play();
    EXPECT_EQ(app.status, "This package does not contain a Windows executable.");

    app.manifest = manifestWithLatestAt(2, 0);
    // Only the highlighted entry gets notes, and it is not the latest one, so this sentence can
    // appear only if the highlight chooses whose notes are opened.
    app.manifest->releases[1].notes = "http://127.0.0.1/notes";
    app.releaseChoice = 1;
    app.showReleaseNotes();
    EXPECT_EQ(app.status, "Only HTTPS release-note pages can be opened.");
}
