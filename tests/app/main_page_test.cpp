// The main page driven frame by frame through the input record: list scrolling,
// row choice, which controls act while a background job runs, and row labels.

#include "app/main_page.h"
#include "page_driver.h"
#include "store/selection.h"
#include "store/settings.h"
#include "support/fake_game.h"
#include "ui/ui_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vostrel;
using namespace vostrel::test;

namespace {

// The areas in which the wheel scrolls each list, found by name like the buttons
// and rows.
const std::string installedList = "INSTALLED list";
const std::string releaseList = "UPDATES list";

// Installs the root game 1.0.0 and releases 2.0.0 ... so that `count` installations
// exist in all.
void installGames(const fs::path& root, int count) {
    makeGame(root, "1.0.0");
    for (int i = 1; i < count; ++i) {
        const std::string version = std::to_string(i + 1) + ".0.0";
        makeGame(root / "launcher-data/releases" / version, version);
    }
}

// Releases 1.0.0, 1.0.1, ... each for both platforms, the last one latest.
ReleaseManifest manifestOf(int count) {
    ReleaseManifest manifest;
    for (int i = 0; i < count; ++i) {
        ReleaseEntry entry;
        entry.version = "1.0." + std::to_string(i);
        entry.windows = {"https://127.0.0.1/" + entry.version + ".zip", std::string(64, 'a')};
        entry.linux = {"https://127.0.0.1/" + entry.version + ".tar.gz", std::string(64, 'b')};
        manifest.releases.push_back(entry);
    }
    manifest.latest = manifest.releases.back().version;
    return manifest;
}

struct WheelStep {
    float movement;
    bool overList; // else the pointer is over the other column
    bool dialogOpen;
    std::int32_t scroll; // first visible row afterwards
};

// Notches move the list, parts of a notch do not, the ends hold, and the wheel
// does nothing beside the list or under a dialog.
const std::vector<WheelStep> sixRowSteps = {
    {-1, true, false, 1},    {-1, true, false, 2},     {-1, true, false, 2},
    {-0.5, true, false, 2},  {0.9, true, false, 2},    {1, false, false, 2},
    {1, true, true, 2},      {1, true, false, 1},      {5, true, false, 0},
    {-3.7f, true, false, 2}, {-1.2f, false, false, 2},
};
const std::vector<WheelStep> threeRowSteps = {
    {-1, true, false, 0}, {-5, true, false, 0}, {1, true, false, 0}, {-2, false, false, 0}};

void runWheelSteps(PageDriver& driver, const std::vector<WheelStep>& steps, const std::string& list,
                   const std::string& other, const std::int32_t& scroll) {
    App& app = driver.app();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const WheelStep& step = steps[i];
        app.dialog = step.dialogOpen ? DialogKind::InstallSelected : DialogKind::None;
        driver.wheel(step.overList ? list : other, step.movement);
        app.dialog = DialogKind::None;
        EXPECT_EQ(scroll, step.scroll);
    }
}

} // namespace

TEST(MainPageLists, InstalledListScrollsWithinItsRows) {
    for (const auto& [count, steps] : {std::pair{6, sixRowSteps}, std::pair{3, threeRowSteps}}) {
        SCOPED_TRACE(std::to_string(count) + " installations");
        PageDriver driver;
        installGames(driver.root(), count);
        driver.app().refresh();
        ASSERT_EQ(driver.app().installed.size(), static_cast<std::size_t>(count));
        // No release list is drawn before a check: the pointer's other place is the
        // button above where it would be.
        runWheelSteps(driver, steps, installedList, "Check for updates",
                      driver.app().installedScroll);
    }
}

TEST(MainPageLists, ReleaseListScrollsWithinItsRows) {
    for (const auto& [count, steps] : {std::pair{6, sixRowSteps}, std::pair{3, threeRowSteps}}) {
        SCOPED_TRACE(std::to_string(count) + " releases");
        PageDriver driver;
        driver.app().manifest = manifestOf(count);
        runWheelSteps(driver, steps, releaseList, installedList, driver.app().releaseScroll);
    }
}

// A row click chooses the row as it is shown, scrolled or not; the choice is
// remembered while the row scrolls out of sight.
TEST(MainPageLists, RowsChooseTheEntryTheyShow) {
    PageDriver driver;
    App& app = driver.app();
    installGames(driver.root(), 6);
    app.refresh();
    app.manifest = manifestOf(6);

    const auto installedRow = [&](std::size_t index) {
        return installedRowLabel(app, app.installed[index]);
    };
    driver.click(installedRow(1));
    EXPECT_EQ(app.installedChoice, 1);
    driver.click("1.0.3");
    EXPECT_EQ(app.releaseChoice, 3);

    // Scrolled two rows down, the last visible rows are the lists' last entries.
    driver.wheel(installedList, -2);
    driver.wheel(releaseList, -2);
    EXPECT_FALSE(driver.find(installedRow(1)));
    driver.click(installedRow(5));
    EXPECT_EQ(app.installedChoice, 5);
    driver.click("1.0.2");
    EXPECT_EQ(app.releaseChoice, 2);

    // Below the last row and between the lists nothing is chosen (design points:
    // there is no widget there to name).
    driver.click(100, 357 + 44 * 4 + 19);
    driver.click(480, 357 + 19);
    EXPECT_EQ(app.installedChoice, 5);
    EXPECT_EQ(app.releaseChoice, 2);
}

// After a check the highlighted release (the latest) is one of the four rows drawn,
// wherever it sits in the list; a later check that fails keeps the highlight and
// brings it back into sight when the wheel moved the list away meanwhile. Read from
// the picture: the one row with the highlight's outline, and its label.
TEST(MainPageLists, TheHighlightedReleaseIsDrawnAfterACheck) {
    constexpr Color highlightOutline{140, 193, 174, 255};
    const auto highlightedRows = [](const Canvas& canvas) {
        std::vector<int> rows;
        for (int row = 0; row < 4; ++row) {
            if (near(canvas.pixel(500, 326 + 44 * row + 19), highlightOutline)) {
                rows.push_back(row);
            }
        }
        return rows;
    };
    for (const int latest : {9, 4, 7, 0}) {
        SCOPED_TRACE("ten releases, the latest at " + std::to_string(latest));
        PageDriver driver;
        App& app = driver.app();
        ReleaseManifest manifest = manifestOf(10);
        manifest.latest = manifest.releases[static_cast<std::size_t>(latest)].version;
        Canvas canvas(1040, 760);
        const auto collect = [&](std::optional<ReleaseManifest> result) {
            app.work("Checking...", [result] { return Result{"Checked.", result}; });
            ASSERT_TRUE(waitForResult(app.job, std::chrono::seconds(30)));
            canvas.draw([&] { driver.idle(); });
            ASSERT_FALSE(app.busy);
        };

        collect(manifest);
        ASSERT_EQ(app.releaseChoice, latest);
        std::vector<int> rows = highlightedRows(canvas);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(app.releaseScroll + rows.front(), latest);

        // The list wheeled as far from the highlight as it goes, then a failed check.
        driver.wheel(releaseList, latest < 5 ? -10.0f : 10.0f);
        canvas.draw([&] { driver.idle(); });
        EXPECT_TRUE(highlightedRows(canvas).empty());
        collect(std::nullopt);
        EXPECT_EQ(app.releaseChoice, latest);
        rows = highlightedRows(canvas);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(app.releaseScroll + rows.front(), latest);

        // The row drawn highlighted is the one "Install selected" acts on.
        const std::optional<DrawnWidget> highlighted = driver.find(manifest.latest + "   latest");
        ASSERT_TRUE(highlighted);
        EXPECT_TRUE(highlighted->selected);
        driver.click(manifest.latest + "   latest");
        EXPECT_EQ(app.releaseChoice, latest);
    }
}

// While a job runs, everything that would change the installation or start another
// job is inert; PLAY, Release notes and the page switch still act. Once the job is
// collected the same controls act again.
TEST(MainPageWhileBusy, OnlyPlayNotesAndPagesAct) {
    PageDriver driver;
    App& app = driver.app();
    installGames(driver.root(), 3);
    selectVersion(installPaths(driver.root()), driver.root() / "launcher-data/releases/2.0.0");
    selectVersion(installPaths(driver.root()), driver.root() / "launcher-data/releases/3.0.0");
    app.refresh();
    app.manifest = manifestOf(2);
    app.manifest->releases[0].notes = "http://example.invalid/notes"; // refused, no browser
    const LauncherSettings before = loadSettings(installPaths(driver.root()));
    const std::int32_t installedChoice = app.installedChoice;
    app.releaseChoice = 1;

    const std::string label = "Working on something long.";
    driver.startBlockedJob(label, "Long work done.");
    driver.idle();
    ASSERT_TRUE(app.busy);

    driver.click("Rollback");
    driver.click(installedRowLabel(app, app.installed[installedChoice == 0 ? 1 : 0]));
    driver.click("Use selected version");
    driver.click("Working...");
    driver.click(releaseRowLabel(*app.manifest, app.manifest->releases[0]));
    driver.click("Install selected");
    EXPECT_EQ(app.status, label);
    EXPECT_EQ(app.installedChoice, installedChoice);
    EXPECT_EQ(app.releaseChoice, 1);
    EXPECT_EQ(app.dialog, DialogKind::None);
    EXPECT_EQ(loadSettings(installPaths(driver.root())), before);

    // PLAY tries to start the fake game: it starts, or this system cannot run it.
    driver.click("PLAY");
    EXPECT_NE(app.status, label);
    const bool started = app.status == "Game opened. This launcher can remain open or be closed.";
    const bool refused = app.status.rfind("Could not start ", 0) == 0;
    EXPECT_TRUE(started || refused) << app.status;

    app.releaseChoice = 0;
    driver.click("Release notes");
    EXPECT_EQ(app.status, "Only HTTPS release-note pages can be opened.");

    driver.click("Settings");
    EXPECT_TRUE(app.settingsOpen);
    driver.click("Back");
    EXPECT_FALSE(app.settingsOpen);

    driver.release();
    EXPECT_EQ(app.status, "Long work done.");
    driver.click("Rollback");
    EXPECT_EQ(app.status, "Previous version selected. Saves were not rolled back.");
    EXPECT_EQ(loadSettings(installPaths(driver.root())).selected, before.previous);
    driver.click("Install selected");
    EXPECT_EQ(app.dialog, DialogKind::InstallSelected);
}

TEST(MainPageControls, DisabledWithoutWhatTheyActOn) {
    PageDriver driver;
    App& app = driver.app();
    // No game anywhere: nothing to play, nothing to choose or roll back to.
    app.refresh();
    const std::string status = app.status;
    for (const char* disabled : {"PLAY", "Rollback", "Use selected version"}) {
        const std::optional<DrawnWidget> widget = driver.find(disabled);
        ASSERT_TRUE(widget) << disabled;
        EXPECT_FALSE(widget->enabled) << disabled;
        driver.click(disabled);
    }
    EXPECT_EQ(app.status, status);

    // A release only for the other platform cannot be installed; one without notes
    // has none to open.
    app.manifest = manifestOf(1);
    app.manifest->releases[0].windows = {};
    driver.click("Install selected");
    driver.click("Release notes");
    EXPECT_EQ(app.dialog, DialogKind::None);
    EXPECT_EQ(app.status, status);

    // A highlight outside the list enables neither.
    app.manifest = manifestOf(1);
    app.manifest->releases[0].notes = "http://example.invalid/notes";
    app.releaseChoice = 1;
    driver.click("Install selected");
    driver.click("Release notes");
    EXPECT_EQ(app.dialog, DialogKind::None);
    EXPECT_EQ(app.status, status);
}

TEST(MainPageControls, UseSelectedVersionSelectsTheChosenRow) {
    PageDriver driver;
    App& app = driver.app();
    installGames(driver.root(), 2);
    app.refresh();
    ASSERT_EQ(app.installed.size(), 2u);
    driver.click("2.0.0");
    driver.click("Use selected version");
    EXPECT_EQ(app.status, "Version selected. Older game versions may not understand newer saves.");
    EXPECT_EQ(loadSettings(installPaths(driver.root())).selected, "releases/2.0.0");
    ASSERT_TRUE(app.current);
    EXPECT_EQ(app.current->version, "2.0.0");
    // Selected again: the list was refreshed and the choice follows the current one.
    EXPECT_EQ(app.installedChoice, 1);
}

TEST(MainPageLabels, InstalledRowsTagTheBundledAndTheSelectedGame) {
    PageDriver driver;
    App& app = driver.app();
    installGames(driver.root(), 2);
    // The root as a player may spell it still names the bundled game.
    app.paths = installPaths(driver.root() / "launcher-data" / "..");
    app.refresh();
    ASSERT_EQ(app.installed.size(), 2u);
    EXPECT_EQ(installedRowLabel(app, app.installed[0]), "1.0.0   bundled   selected");
    EXPECT_EQ(installedRowLabel(app, app.installed[1]), "2.0.0");

    selectVersion(app.paths, app.installed[1].directory);
    app.refresh();
    EXPECT_EQ(installedRowLabel(app, app.installed[0]), "1.0.0   bundled");
    EXPECT_EQ(installedRowLabel(app, app.installed[1]), "2.0.0   selected");

    app.current.reset();
    EXPECT_EQ(installedRowLabel(app, app.installed[1]), "2.0.0");
}

TEST(MainPageLabels, ReleaseRowsTagTheLatestAndOtherPlatforms) {
    ReleaseManifest manifest = manifestOf(3);
    manifest.latest = "1.0.1";
    manifest.releases[1].windows = {};
    manifest.releases[2].windows = {};
    EXPECT_EQ(releaseRowLabel(manifest, manifest.releases[0]), "1.0.0");
    EXPECT_EQ(releaseRowLabel(manifest, manifest.releases[1]), "1.0.1   latest   other platform");
    EXPECT_EQ(releaseRowLabel(manifest, manifest.releases[2]), "1.0.2   other platform");
    manifest.releases[2].linux = {};
    manifest.releases[2].windows = {"https://127.0.0.1/w.zip", std::string(64, 'c')};
    EXPECT_EQ(releaseRowLabel(manifest, manifest.releases[2]), "1.0.2");
}
