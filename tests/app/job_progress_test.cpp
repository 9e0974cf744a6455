// The status panel while a job runs: the bar and the figures beneath the job's
// sentence, and the Cancel button. How the panel draws a given state is checked with
// progress the test publishes itself; what a real download shows, and what Cancel
// does to it, with the system's curl against the loopback HTTPS server.

#include "base/job_progress.h"
#include "base/progress_text.h"
#include "page_driver.h"
#include "store/settings.h"
#include "support/fake_game.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"
#include "ui/look.h"
#include "ui/ui_window.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace vostrel;
using namespace vostrel::test;

namespace {

struct BarPixels {
    Color left;
    Color right;
};

// Where the job's progress bar is drawn now, found by its name.
Rectangle barArea(PageDriver& driver) {
    const std::optional<DrawnWidget> bar = driver.find("progress bar");
    if (!bar) {
        ADD_FAILURE() << "no progress bar is drawn";
        return {};
    }
    return bar->rect;
}

// Two pixels of the window in the bar's area `at`, on its middle row: near its left
// end (filled as soon as anything is done) and near its right end (filled only when
// nearly all is).
BarPixels drawnBar(PageDriver& driver, const Rectangle& at) {
    Canvas canvas(1040, 760);
    canvas.draw([&] { driver.idle(); });
    const int middle = static_cast<int>(at.y + at.height * 0.5f);
    return {canvas.pixel(static_cast<int>(at.x + at.width * 0.006f), middle),
            canvas.pixel(static_cast<int>(at.x + at.width * 0.99f), middle)};
}

// Frames for about a second of the window's clock: long enough for the drawn share
// to reach the real one.
void settle(PageDriver& driver) {
    for (int i = 0; i < 60; ++i) {
        driver.idle();
    }
}

} // namespace

// Each phase as the panel shows it, and whether it may still be cancelled; the
// figures are the command-line tool's wording, the bar is filled as far as the
// share done and no farther.
TEST(JobProgressPanel, EachPhaseShowsItsShareAndWhetherItCanStop) {
    struct Case {
        const char* name;
        JobPhase phase;
        std::uint64_t bytesDone, bytesTotal, entriesDone, entriesTotal;
        const char* figures; // how they begin
        bool cancellable;
        bool barFull; // the right end of the bar is filled
    };
    const Case cases[] = {
        {"download of known length", JobPhase::Downloading, 10u << 20, 40u << 20, 0, 0,
         "10.0 of 40.0 MB", true, false},
        {"download of unknown length", JobPhase::Downloading, 5u << 20, 0, 0, 0, "5.0 MB", true,
         false},
        {"length announced too short", JobPhase::Downloading, 50u << 20, 40u << 20, 0, 0,
         "40.0 of 40.0 MB", true, true},
        {"unpacking", JobPhase::Unpacking, 370, 1000, 412, 2000,
         "Unpacking \u00b7 412 of 2000 files \u00b7 37 %", true, false},
        {"finishing", JobPhase::Finishing, 0, 0, 0, 0, "Finishing", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageDriver driver;
        App& app = driver.app();
        const auto progress = std::make_shared<JobProgress>();
        driver.startBlockedJob("Working on a package.", "Done.", progress);
        startPhase(progress.get(), c.phase, c.bytesTotal, c.entriesTotal);
        if (c.phase == JobPhase::Unpacking) {
            reportEntries(progress.get(), c.entriesDone, c.bytesDone);
        } else {
            reportBytes(progress.get(), c.bytesDone, c.bytesTotal);
        }
        settle(driver);

        // A download's figures go on with its rate (nothing moves here: 0.0 MB/s).
        EXPECT_EQ(joinedFigures(app.ui.jobDisplay.figures).rfind(c.figures, 0), 0u)
            << joinedFigures(app.ui.jobDisplay.figures);
        EXPECT_LE(app.ui.jobDisplay.shown, 1.0f);
        EXPECT_EQ(app.status, "Working on a package.") << "the job's sentence stays as it is";
        const Rectangle area = barArea(driver);
        const BarPixels bar = drawnBar(driver, area);
        const bool lengthKnown = !(c.phase == JobPhase::Downloading && c.bytesTotal == 0);
        if (lengthKnown) {
            EXPECT_EQ(near(bar.left, palette::amber, 12), c.bytesDone != 0 || c.barFull);
            EXPECT_EQ(near(bar.right, palette::amber, 12), c.barFull);
        }
        const std::optional<DrawnWidget> cancel = driver.find("Cancel");
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->enabled, c.cancellable);

        driver.click("Cancel");
        EXPECT_EQ(progress->cancelRequested.load(), c.cancellable);
        if (const std::optional<DrawnWidget> again = driver.find("Cancel")) {
            // Asked once (or never): the button is inert until the job has ended.
            EXPECT_FALSE(again->enabled);
        }
        driver.release();
        EXPECT_EQ(app.status, "Done.");
        EXPECT_FALSE(driver.find("Cancel"));
        EXPECT_FALSE(app.ui.jobDisplay.followed);
        EXPECT_FALSE(driver.find("progress bar"));
        const BarPixels after = drawnBar(driver, area);
        EXPECT_FALSE(near(after.left, palette::amber, 12));
        EXPECT_FALSE(near(after.left, palette::fieldFill, 2)) << "no empty bar is left either";
    }
}

// The drawn share eases toward the real one over several frames, never goes back
// within a phase (a reading lower than an earlier one does not pull it back), and
// starts again from the left with the next phase.
TEST(JobProgressPanel, TheBarMovesSmoothlyAndOnlyForwardWithinAPhase) {
    PageDriver driver;
    App& app = driver.app();
    const auto progress = std::make_shared<JobProgress>();
    driver.startBlockedJob("Working on a package.", "Done.", progress);
    const JobDisplay& display = app.ui.jobDisplay;

    startPhase(progress.get(), JobPhase::Downloading, 1000);
    reportBytes(progress.get(), 600, 1000);
    driver.idle();
    EXPECT_GT(display.shown, 0.0f);
    EXPECT_LT(display.shown, 0.3f) << "one frame moves the bar part of the way";
    float before = display.shown;
    for (int i = 0; i < 60; ++i) {
        driver.idle();
        EXPECT_GE(display.shown, before);
        before = display.shown;
    }
    EXPECT_FLOAT_EQ(display.shown, 0.6f);

    reportBytes(progress.get(), 400, 1000);
    settle(driver);
    EXPECT_FLOAT_EQ(display.shown, 0.6f);

    startPhase(progress.get(), JobPhase::Unpacking, 1000, 10);
    driver.idle();
    EXPECT_FLOAT_EQ(display.shown, 0.0f);
    reportEntries(progress.get(), 5, 250);
    settle(driver);
    EXPECT_FLOAT_EQ(display.shown, 0.25f);
    driver.release();
}

// The rate is measured on the window's clock over the last few seconds: bytes that
// arrive at 5.3 MB/s read as such, with the time the rest will take at that rate.
TEST(JobProgressPanel, ADownloadShowsItsRateAndTheTimeLeft) {
    PageDriver driver;
    const auto progress = std::make_shared<JobProgress>();
    driver.startBlockedJob("Downloading.", "Done.", progress);
    constexpr double megabyte = 1048576.0;
    const std::uint64_t total = static_cast<std::uint64_t>(212.0 * megabyte);
    startPhase(progress.get(), JobPhase::Downloading, total);
    double done = 40.0 * megabyte;
    for (int frame = 0; frame < 240; ++frame) { // four seconds of frames
        done += 5.3 * megabyte / 60.0;
        reportBytes(progress.get(), static_cast<std::uint64_t>(done), total);
        driver.idle();
    }
    // (212.0 - 61.2) MB at 5.3 MB/s: 28.5 s.
    EXPECT_EQ(joinedFigures(driver.app().ui.jobDisplay.figures),
              "61.2 of 212.0 MB \u00b7 5.3 MB/s \u00b7 about 29 s left");
    driver.release();
}

// Cancel sits at the right of the status panel, clear of each job's sentence, which
// keeps its place.
TEST(JobProgressPanel, CancelLeavesTheJobSentencesClear) {
    PageDriver driver;
    App& app = driver.app();
    driver.startBlockedJob("Working.", "Done.", std::make_shared<JobProgress>());
    const std::optional<DrawnWidget> cancel = driver.find("Cancel");
    ASSERT_TRUE(cancel);
    for (const std::string label :
         {"Checking release source... Play is still available.",
          "Downloading and verifying 100.200.300... The current game stays intact.",
          "Verifying and installing the trusted local package..."}) {
        SCOPED_TRACE(label);
        const float textEnd =
            (47 + textWidth(app.ui.bodyFont, label, 19)) * app.ui.scale + app.ui.originX;
        EXPECT_LT(textEnd + 8, cancel->rect.x);
    }
    driver.release();
}

// A real package download, throttled by the server: its bytes show as they arrive,
// Cancel ends it and keeps only the bytes that arrived, and the next start resumes
// from them and says so.
TEST(JobProgressPanel, CancellingARealDownloadKeepsItsBytesForTheNextStart) {
    HttpsServer server;
    std::string body(3u << 20, '\0');
    std::mt19937 random(7);
    for (char& byte : body) {
        byte = static_cast<char>(random());
    }
    writeFile(server.root() / "vostrel-2.0.0.zip", body);

    PageDriver driver;
    App& app = driver.app();
    makeGame(driver.root(), "1.0.0");
    saveSettings(installPaths(driver.root()), {server.url("/launcher.json"), "", ""});
    app.refresh();
    ReleaseEntry entry;
    entry.version = "2.0.0";
    entry.windows = {server.url("/vostrel-2.0.0.zip?rate=300000"), std::string(64, 'a')};
    app.manifest = ReleaseManifest{"2.0.0", {entry}};
    const LauncherSettings settingsBefore = loadSettings(installPaths(driver.root()));
    const std::set<std::string> filesBefore = namesIn(driver.root() / "launcher-data");

    driver.click("Install selected");
    driver.click("Install");
    ASSERT_TRUE(app.busy);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (app.ui.jobDisplay.reading.phase != JobPhase::Downloading ||
           app.ui.jobDisplay.reading.bytesDone < (256u << 10)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << joinedFigures(app.ui.jobDisplay.figures);
        ASSERT_TRUE(app.busy) << app.status;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        driver.idle();
    }
    EXPECT_EQ(app.ui.jobDisplay.reading.bytesTotal, body.size());
    EXPECT_NE(joinedFigures(app.ui.jobDisplay.figures).find(" of 3.0 MB"), std::string::npos)
        << joinedFigures(app.ui.jobDisplay.figures);
    EXPECT_TRUE(near(drawnBar(driver, barArea(driver)).left, palette::amber, 12));

    driver.click("Cancel");
    while (app.busy) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        driver.idle();
    }
    EXPECT_EQ(app.status, "Download cancelled. Play remains available.");
    EXPECT_FALSE(driver.find("Cancel"));
    EXPECT_TRUE(app.ui.jobDisplay.figures.empty());
    EXPECT_EQ(loadSettings(installPaths(driver.root())), settingsBefore);
    const std::string kept = "resume-" + std::string(64, 'a');
    std::set<std::string> filesAfter = namesIn(driver.root() / "launcher-data");
    filesAfter.erase("update.lock");
    filesAfter.erase(kept + ".package");
    filesAfter.erase(kept + ".txt");
    filesAfter.insert(filesBefore.begin(), filesBefore.end());
    EXPECT_EQ(filesAfter, filesBefore) << "only the lock file and the kept bytes may be new";
    EXPECT_FALSE(fs::exists(driver.root() / "launcher-data/releases"));
    const std::uintmax_t keptBytes =
        fs::file_size(driver.root() / "launcher-data" / (kept + ".package"));
    EXPECT_GE(keptBytes, 256u << 10);

    // The next job may start at once, and continues the kept bytes.
    ASSERT_TRUE(driver.find("Install selected")->enabled);
    driver.click("Install selected");
    driver.click("Install");
    std::string resumed;
    while (resumed.empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << joinedFigures(app.ui.jobDisplay.figures);
        ASSERT_TRUE(app.busy) << app.status;
        if (joinedFigures(app.ui.jobDisplay.figures).starts_with("Resuming at ")) {
            resumed = joinedFigures(app.ui.jobDisplay.figures);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        driver.idle();
    }
    char expected[32];
    std::snprintf(expected, sizeof expected, "Resuming at %.1f",
                  static_cast<double>(keptBytes) / (1024.0 * 1024.0));
    EXPECT_TRUE(resumed.starts_with(expected)) << resumed;
    // The figures say so before curl has asked; the request itself comes next.
    const auto askedForTheRest = [&] {
        const std::vector<std::string> asked = server.requests();
        return !asked.empty() && asked.back().find(" bytes=") != std::string::npos;
    };
    while (!askedForTheRest() && app.busy) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        driver.idle();
    }
    driver.click("Cancel");
    while (app.busy) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        driver.idle();
    }
    const std::vector<std::string> requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().find(" bytes=" + std::to_string(keptBytes) + "-"), std::string::npos)
        << requests.back();
}
