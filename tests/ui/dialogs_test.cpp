// The confirmation dialogs driven frame by frame: how each one opens, that it
// blocks the page beneath, and that Cancel and Escape close it without a change
// while its confirm button performs the change.

#include "page_driver.h"
#include "store/official_source.h"
#include "store/settings.h"
#include "support/fake_game.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = std::filesystem;
using namespace vostrel;
using namespace vostrel::test;

namespace {

constexpr float cancelX = 290, cancelY = 486;
constexpr float confirmX = 745, confirmY = 486;
constexpr float pageButtonX = 930, pageButtonY = 55;
constexpr float sourceFieldX = 300, sourceFieldY = 223;

const std::string customSource = "https://example.invalid/vostrel/launcher.json";

class Dialogs : public testing::Test {
protected:
    void SetUp() override {
        makeGame(driver_.root(), "1.0.0");
        app_.refresh();
        app_.sourceField.text = app_.source;
    }

    // Opens the trust dialog for the custom source from the settings page.
    void openTrustDialog() {
        app_.settingsOpen = true;
        app_.sourceField.text = customSource;
        driver_.click(150, 280); // Use this source
        ASSERT_EQ(app_.dialog, DialogKind::TrustSource);
    }

    // Opens the install dialog for a local package from the settings page.
    void openInstallLocalDialog(const std::string& path) {
        app_.settingsOpen = true;
        app_.packageField.text = path;
        app_.shaField.text = std::string(64, 'a');
        driver_.click(850, 594); // Install trusted package
        ASSERT_EQ(app_.dialog, DialogKind::InstallLocal);
    }

    // Opens the install dialog for the highlighted release from the main page.
    void openInstallSelectedDialog() {
        app_.settingsOpen = false;
        ReleaseManifest manifest;
        ReleaseEntry entry;
        entry.version = "2.0.0";
        entry.windows = {"https://127.0.0.1:1/p.zip", std::string(64, 'a')};
        manifest.releases.push_back(entry);
        manifest.latest = "2.0.0";
        app_.manifest = manifest;
        driver_.click(850, 570); // Install selected
        ASSERT_EQ(app_.dialog, DialogKind::InstallSelected);
    }

    PageDriver driver_;
    App& app_ = driver_.app();
};

} // namespace

TEST_F(Dialogs, EscapeAndCancelCloseEveryDialogWithoutAChange) {
    const std::string settings = readFile(driver_.root() / "launcher-data/settings.txt");
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        const auto close = [&] {
            if (escape) {
                driver_.pressKey(KEY_ESCAPE);
            } else {
                driver_.click(cancelX, cancelY);
            }
            EXPECT_EQ(app_.dialog, DialogKind::None);
        };
        app_.status = "before";
        openTrustDialog();
        close();
        openInstallLocalDialog((driver_.root() / "p.zip").string());
        close();
        openInstallSelectedDialog();
        close();
        EXPECT_EQ(app_.status, "before");
        EXPECT_FALSE(app_.busy);
        EXPECT_EQ(app_.source, officialManifestAddress());
        EXPECT_EQ(app_.sourceField.text, customSource);
        EXPECT_EQ(readFile(driver_.root() / "launcher-data/settings.txt"), settings);
    }
}

// Enter is no confirmation, and the page beneath ignores the pointer and the keys.
TEST_F(Dialogs, AnOpenDialogBlocksThePageBeneath) {
    openTrustDialog();
    app_.sourceField.focused = false;
    driver_.pressKey(KEY_ENTER);
    driver_.pressKey(KEY_KP_ENTER);
    driver_.click(pageButtonX, pageButtonY);
    driver_.click(sourceFieldX, sourceFieldY);
    driver_.rightClick(sourceFieldX, sourceFieldY);
    driver_.type("x");
    EXPECT_EQ(app_.dialog, DialogKind::TrustSource);
    EXPECT_TRUE(app_.settingsOpen);
    EXPECT_FALSE(app_.sourceField.focused);
    EXPECT_EQ(app_.sourceField.text, customSource);
    EXPECT_EQ(app_.ui.output.cursor, MOUSE_CURSOR_DEFAULT);
}

TEST_F(Dialogs, TrustingASourceStoresItAndForgetsTheReleaseList) {
    app_.manifest = ReleaseManifest{"1.0.0", {}};
    openTrustDialog();
    driver_.click(confirmX, confirmY);
    EXPECT_EQ(app_.dialog, DialogKind::None);
    EXPECT_EQ(app_.status, "Source changed. Use Check for updates when ready.");
    EXPECT_EQ(app_.source, customSource);
    EXPECT_EQ(loadSettings(driver_.root()).source, customSource);
    EXPECT_FALSE(app_.manifest);
}

// A package path that cannot become a path is reported, and no job starts.
TEST_F(Dialogs, InstallConfirmationsReportWhatStopsThem) {
    openInstallLocalDialog("package-\xc3.zip");
    driver_.click(confirmX, confirmY);
    EXPECT_EQ(app_.dialog, DialogKind::None);
    EXPECT_FALSE(app_.busy);
    EXPECT_NE(app_.status.find("Cannot convert character sequence"), std::string::npos)
        << app_.status;

    // The release list went away while the dialog was open: nothing to install.
    openInstallSelectedDialog();
    app_.manifest.reset();
    app_.status = "before";
    driver_.click(confirmX, confirmY);
    EXPECT_EQ(app_.dialog, DialogKind::None);
    EXPECT_FALSE(app_.busy);
    EXPECT_EQ(app_.status, "before");
}

// The job starts in the frame of the click; it may end (here: it fails at once) as
// soon as the next frame.
TEST_F(Dialogs, InstallConfirmationsStartTheirJob) {
    openInstallLocalDialog((driver_.root() / "missing.zip").string());
    driver_.pressAt(confirmX, confirmY);
    EXPECT_TRUE(app_.busy);
    EXPECT_EQ(app_.status, "Verifying and installing the trusted local package...");
    ASSERT_TRUE(waitForResult(app_.job, std::chrono::seconds(30)));
    driver_.releaseButton();
    EXPECT_FALSE(app_.busy);
    EXPECT_NE(app_.status, "Verifying and installing the trusted local package...");

    openInstallSelectedDialog();
    driver_.pressAt(confirmX, confirmY);
    EXPECT_TRUE(app_.busy);
    EXPECT_EQ(app_.status, "Downloading and verifying 2.0.0... The current game stays intact.");
    ASSERT_TRUE(waitForResult(app_.job, std::chrono::seconds(60)));
    driver_.releaseButton();
    EXPECT_FALSE(app_.busy);
}
