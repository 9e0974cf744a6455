// The confirmation dialogs driven frame by frame: how each one opens, that it
// blocks the page beneath, and that Cancel and Escape close it without a change
// while its confirm button performs the change.

#include "app/dialogs.h"
#include "page_driver.h"
#include "store/official_source.h"
#include "store/selection.h"
#include "store/settings.h"
#include "support/fake_game.h"
#include "ui/look.h"
#include "ui/ui_window.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vostrel;
using namespace vostrel::test;

namespace {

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
        driver_.click("Use this source");
        ASSERT_EQ(app_.dialog, DialogKind::TrustSource);
    }

    // Opens the install dialog for a local package from the settings page.
    void openInstallLocalDialog(const std::string& path) {
        app_.settingsOpen = true;
        app_.packageField.text = path;
        app_.shaField.text = std::string(64, 'a');
        driver_.click("Install trusted package");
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
        driver_.click("Install selected");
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
                driver_.click("Cancel");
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
    driver_.click("Back");
    driver_.click("HTTPS release manifest");
    driver_.rightClick("HTTPS release manifest");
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
    driver_.click("Trust source");
    EXPECT_EQ(app_.dialog, DialogKind::None);
    EXPECT_EQ(app_.status, "Source changed. Use Check for updates when ready.");
    EXPECT_EQ(app_.source, customSource);
    EXPECT_EQ(loadSettings(installPaths(driver_.root())).source, customSource);
    EXPECT_FALSE(app_.manifest);
}

// A package path that cannot become a path is reported, and no job starts.
TEST_F(Dialogs, InstallConfirmationsReportWhatStopsThem) {
    openInstallLocalDialog("package-\xc3.zip");
    driver_.click("Install");
    EXPECT_EQ(app_.dialog, DialogKind::None);
    EXPECT_FALSE(app_.busy);
    EXPECT_NE(app_.status.find("Cannot convert character sequence"), std::string::npos)
        << app_.status;

    // The release list went away while the dialog was open: nothing to install.
    openInstallSelectedDialog();
    app_.manifest.reset();
    app_.status = "before";
    driver_.click("Install");
    EXPECT_EQ(app_.dialog, DialogKind::None);
    EXPECT_FALSE(app_.busy);
    EXPECT_EQ(app_.status, "before");
}

// The job starts in the frame of the click; it may end (here: it fails at once) as
// soon as the next frame.
TEST_F(Dialogs, InstallConfirmationsStartTheirJob) {
    openInstallLocalDialog((driver_.root() / "missing.zip").string());
    driver_.pressAt("Install");
    EXPECT_TRUE(app_.busy);
    EXPECT_EQ(app_.status, "Verifying and installing the trusted local package...");
    ASSERT_TRUE(waitForResult(app_.job, std::chrono::seconds(30)));
    driver_.releaseButton();
    EXPECT_FALSE(app_.busy);
    EXPECT_NE(app_.status, "Verifying and installing the trusted local package...");

    openInstallSelectedDialog();
    driver_.pressAt("Install");
    EXPECT_TRUE(app_.busy);
    EXPECT_EQ(app_.status, "Downloading and verifying 2.0.0... The current game stays intact.");
    ASSERT_TRUE(waitForResult(app_.job, std::chrono::seconds(60)));
    driver_.releaseButton();
    EXPECT_FALSE(app_.busy);
}

// The address the player is asked to trust stays inside the dialog, all of it: a
// 300-character address is wrapped, broken where the line is full, onto the lines
// between the explanation and the buttons. The picture is kept for a person to look
// at, in test-artifacts/screenshots below the build folder.
TEST_F(Dialogs, TheWholeTrustedAddressShowsInsideTheDialog) {
    std::string address = "https://mirror-eu-west.updates.example.org/vostrel/";
    for (int i = 0; address.size() < 300; ++i) {
        address += "community-build-" + std::to_string(2024 + i) + "/";
    }
    address.resize(300 - 13);
    address += "launcher.json";
    ASSERT_EQ(address.size(), 300u);

    app_.settingsOpen = true;
    app_.sourceField.text = address;
    driver_.click("Use this source");
    ASSERT_EQ(app_.dialog, DialogKind::TrustSource);
    Canvas canvas(1040, 760);
    canvas.draw([&] { driver_.idle(); });
    EXPECT_TRUE(canvas.save(fs::path(VOSTREL_BINARY_DIR) / "test-artifacts" / "screenshots" /
                            "dialog-trust-source-long-address.png"));

    const std::vector<std::string> lines = trustedAddressLines(app_.ui.bodyFont, address);
    ASSERT_GE(lines.size(), 2u);
    ASSERT_LE(lines.size(), 3u) << "only three lines fit above the buttons";
    std::string shown;
    for (const std::string& line : lines) {
        EXPECT_LE(textWidth(app_.ui.bodyFont, line, 17), 699) << line;
        shown += line;
    }
    EXPECT_EQ(shown, address);

    // In the picture: amber text on each of those lines, from the column's left edge;
    // none past the column's right edge, out of the dialog or on the buttons.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        const int top = 389 + 22 * static_cast<int>(i);
        EXPECT_GT(countNear(canvas, 171, top, 200, top + 17, palette::amber, 40), 0);
        EXPECT_GT(countNear(canvas, 171, top, 871, top + 17, palette::amber, 40), 100);
    }
    EXPECT_EQ(countNear(canvas, 871, 380, 1040, 470, palette::amber, 40), 0);
    EXPECT_EQ(countNear(canvas, 143, 465, 897, 540, palette::amber, 40), 0);

    // An address longer than the lines hold shows both its ends, never only its start.
    const std::string longer = address.substr(0, 287) + std::string(700, 'x') + "launcher.json";
    const std::vector<std::string> cut = trustedAddressLines(app_.ui.bodyFont, longer);
    ASSERT_EQ(cut.size(), 3u);
    shown = cut[0] + cut[1] + cut[2];
    const std::size_t gap = shown.find("...");
    ASSERT_NE(gap, std::string::npos) << shown;
    const std::string start = shown.substr(0, gap);
    const std::string end = shown.substr(gap + 3);
    EXPECT_EQ(longer.substr(0, start.size()), start);
    EXPECT_EQ(longer.substr(longer.size() - end.size()), end);
    EXPECT_GT(end.size(), std::string("launcher.json").size() + 50) << shown;
}

// "Restore official source" puts the official address into the field at once, but
// only as a proposal: closing the dialog without trusting it gives the typed address
// back, with its caret and selection. Trusting it keeps the official address.
TEST_F(Dialogs, CancellingARestoreGivesTheTypedAddressBack) {
    changeSource(installPaths(driver_.root()), customSource);
    app_.refresh();
    app_.settingsOpen = true;
    TextField& field = app_.sourceField;
    const std::string typed = "https://example.invalid/half-typed";
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        field.text = typed;
        field.caret = 8;
        field.anchor = 20;
        driver_.click("Restore official source");
        ASSERT_EQ(app_.dialog, DialogKind::TrustSource);
        EXPECT_EQ(field.text, officialManifestAddress());
        if (escape) {
            driver_.pressKey(KEY_ESCAPE);
        } else {
            driver_.click("Cancel");
        }
        EXPECT_EQ(app_.dialog, DialogKind::None);
        EXPECT_EQ(field.text, typed);
        EXPECT_EQ(field.caret, 8u);
        EXPECT_EQ(field.anchor, 20u);
        EXPECT_EQ(app_.source, customSource);
    }

    driver_.click("Restore official source");
    driver_.click("Trust source");
    EXPECT_EQ(app_.status, "Source changed. Use Check for updates when ready.");
    EXPECT_EQ(app_.source, officialManifestAddress());
    EXPECT_EQ(loadSettings(installPaths(driver_.root())).source, officialManifestAddress());
    EXPECT_EQ(field.text, officialManifestAddress());

    // The typing before that restore is gone for good: a later dialog cancelled
    // leaves the field as it is.
    openTrustDialog();
    driver_.click("Cancel");
    EXPECT_EQ(field.text, customSource);
}
