// The settings page driven frame by frame through the input record: the source
// buttons, the checksum file beside a package, dropped files and the manual
// install button.

#include "page_driver.h"
#include "store/official_source.h"
#include "store/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vostrel;
using namespace vostrel::test;

namespace {

// Two different values of full checksum length, so that a field that was filled can be told from
// one that was left alone.
const std::string checksumA(64, 'a');
const std::string checksumB(64, 'b');
const std::string loaded = "Checksum loaded. Confirm it came from a publisher you trust.";

// Each test gets a new driver, and with it an empty temporary root and a new App, with the
// settings page already showing.
class SettingsPage : public testing::Test {
protected:
    void SetUp() override { driver_.app().settingsOpen = true; }

    PageDriver driver_;
    // Must stay below driver_: members are initialised in the order they are declared, and this
    // reference is taken from the driver.
    App& app_ = driver_.app();
};

} // namespace

TEST_F(SettingsPage, UseThisSourceOpensTheTrustDialogOnlyForHttpsAddresses) {
    // Among these are plain HTTP, a scheme in capitals, a space inside, a space in front and a
    // shortened numeric host. The page does not repair such an address: it refuses it and leaves
    // the text as typed.
    const std::vector<std::string> refused = {
        "http://example.invalid/launcher.json",
        "HTTPS://example.invalid/launcher.json",
        "https://example.invalid/launcher file.json",
        " https://example.invalid/launcher.json",
        "https://127.1/launcher.json",
        "",
    };
    for (const std::string& address : refused) {
        SCOPED_TRACE(address);
        // Reset for each address, or the message left by the previous one would satisfy the check
        // below.
        app_.status = "before";
        app_.sourceField.text = address;
        driver_.click("Use this source");
        EXPECT_EQ(app_.status, "Enter an HTTPS manifest address.");
        EXPECT_EQ(app_.dialog, DialogKind::None);
        EXPECT_EQ(app_.sourceField.text, address);
    }
    // Here the marker has to survive: an accepted address opens the dialog without writing a
    // status.
    app_.status = "before";
    app_.sourceField.text = "https://example.invalid/launcher.json";
    driver_.click("Use this source");
    EXPECT_EQ(app_.dialog, DialogKind::TrustSource);
    EXPECT_EQ(app_.status, "before");
}

// Restoring the official source is confirmed like any other change, even when it
// is the source in use already.
TEST_F(SettingsPage, RestoreOfficialSourceFillsTheFieldAndAsks) {
    app_.sourceField.text = "https://example.invalid/x.json";
    // An anchor inside the old text. Caret and anchor must both move to the end of the new text,
    // so that no selection from the old one is carried over.
    app_.sourceField.anchor = 2;
    driver_.click("Restore official source");
    EXPECT_EQ(app_.sourceField.text, officialManifestAddress());
    EXPECT_EQ(app_.sourceField.caret, officialManifestAddress().size());
    EXPECT_EQ(app_.sourceField.anchor, officialManifestAddress().size());
    EXPECT_EQ(app_.dialog, DialogKind::TrustSource);
    driver_.pressKey(KEY_ESCAPE);
    driver_.click("Restore official source");
    EXPECT_EQ(app_.dialog, DialogKind::TrustSource);
}

// The checksum path is the whole package path with ".sha256" added. Leading white space is skipped
// and the text up to the next white space is taken, whatever it looks like. A file that can be
// read but holds no word still counts as loaded, though the field keeps its text.
TEST_F(SettingsPage, ReadSha256TakesTheFirstWordOfTheFileBesideThePackage) {
    struct Case {
        const char* name;
        std::string content; // nothing written when empty and `missing`
        bool missing;
        std::string checksum; // the field afterwards
        std::string status;   // "" = the missing-file message
    };
    // The package itself is not created in this test; reading the checksum needs only the file
    // beside it. The space in the name shows that the path is not cut at white space.
    const fs::path package = driver_.root() / "game 1.2.3.zip";
    const fs::path checksumFile = driver_.root() / "game 1.2.3.zip.sha256";
    // The size limit is 4096 bytes, padding included: 64 digits and 4032 spaces are read, while 64
    // digits and 4033 spaces are refused, although the first word is the same.
    const std::vector<Case> cases = {
        {"checksum, two spaces, file name", checksumA + "  game 1.2.3.zip\n", false, checksumA,
         loaded},
        {"leading blank lines and tabs", "\n\r\n\t " + checksumA + "\n", false, checksumA, loaded},
        {"any first word, checked only at install", "not-a-checksum x", false, "not-a-checksum",
         loaded},
        {"whitespace only keeps the field", " \n\t\r\n", false, checksumB, loaded},
        {"empty file keeps the field", "", false, checksumB, loaded},
        {"the largest file read", checksumA + std::string(4096 - 64, ' '), false, checksumA,
         loaded},
        {"one byte too many", checksumA + std::string(4097 - 64, ' '), false, checksumB, ""},
        {"no file", "", true, checksumB, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the "no file" case would find the file written by the case before it.
        fs::remove(checksumFile);
        if (!c.missing) {
            writeFile(checksumFile, c.content);
        }
        app_.packageField.text = package.string();
        // A new field drops the caret and anchor of the previous case. It then gets an earlier
        // entry that a failed read must keep, and a drag in progress that a successful read must
        // end.
        app_.shaField = TextField{};
        app_.shaField.text = checksumB;
        app_.shaField.dragging = true;
        driver_.click("Read .sha256");
        EXPECT_EQ(app_.shaField.text, c.checksum);
        if (c.status.empty()) {
            EXPECT_EQ(app_.status, "Missing or oversized file: " + checksumFile.string());
        } else {
            EXPECT_EQ(app_.status, c.status);
            // The end of whatever the field now holds: 14 for "not-a-checksum", and 64 where a
            // file without a word left the old checksum in place.
            EXPECT_EQ(app_.shaField.caret, c.checksum.size());
            EXPECT_EQ(app_.shaField.anchor, c.checksum.size());
            EXPECT_FALSE(app_.shaField.dragging);
        }
    }
}

TEST_F(SettingsPage, ReadSha256ReportsAPathThatIsNotUtf8) {
    // The byte 0xFF occurs in no valid UTF-8 text, so turning the field into a path fails. The
    // error has to end up in the status line instead of leaving the frame as an exception.
    app_.packageField.text = "game-\xff.zip";
    app_.shaField.text = checksumB;
    driver_.click("Read .sha256");
    // The wording comes from the standard library and may have more text around it, so only a
    // piece is matched.
    EXPECT_NE(app_.status.find("Cannot convert character sequence"), std::string::npos)
        << app_.status;
    EXPECT_EQ(app_.shaField.text, checksumB);
}

// Unlike the "Read .sha256" button, a drop says nothing when the checksum loads or when there is
// no such file. Only a checksum file that exists but cannot be read changes the status.
TEST_F(SettingsPage, ADroppedFileBecomesThePackageWithItsChecksum) {
    const fs::path first = driver_.root() / "first.zip";
    const fs::path second = driver_.root() / "second.tar.gz";
    writeFile(first, "zip");
    writeFile(first.string() + ".sha256", checksumA + "  first.zip\n");
    writeFile(second, "tgz");
    writeFile(second.string() + ".sha256", checksumB + "\n");

    // Two files at once: the first counts, and the status is left alone.
    app_.status = "before";
    FrameInput input = driver_.next();
    input.droppedFiles = {first.string(), second.string()};
    driver_.frame(input);
    EXPECT_TRUE(app_.ui.output.droppedFilesTaken);
    EXPECT_EQ(app_.packageField.text, first.string());
    EXPECT_EQ(app_.packageField.caret, first.string().size());
    // The two archives have different checksums, so this also shows that the second file's was not
    // read.
    EXPECT_EQ(app_.shaField.text, checksumA);
    EXPECT_EQ(app_.status, "before");

    // No checksum file beside it: only the path changes.
    const fs::path bare = driver_.root() / "bare.zip";
    writeFile(bare, "zip");
    input = driver_.next();
    input.droppedFiles = {bare.string()};
    driver_.frame(input);
    EXPECT_EQ(app_.packageField.text, bare.string());
    // Still the value from first.zip: a drop without a checksum file does not clear the field.
    EXPECT_EQ(app_.shaField.text, checksumA);
    EXPECT_EQ(app_.status, "before");

    // A checksum file that cannot be read reports why; the path stays.
    fs::create_directory(driver_.root() / "folder.zip.sha256");
    // A directory with the checksum file's name exists but cannot be read as a file, which sets
    // this case apart from a missing one. The archive itself is not created, and its path is taken
    // all the same.
    input = driver_.next();
    input.droppedFiles = {(driver_.root() / "folder.zip").string()};
    driver_.frame(input);
    EXPECT_EQ(app_.packageField.text, (driver_.root() / "folder.zip").string());
    EXPECT_EQ(app_.shaField.text, checksumA);
    EXPECT_NE(app_.status, "before");
}

// Files dropped while the main page shows wait in the window until the settings
// page is drawn.
TEST_F(SettingsPage, DropsWaitForTheSettingsPage) {
    // Undoes what SetUp() did, so that the first frame draws the main page.
    app_.settingsOpen = false;
    FrameInput input = driver_.next();
    input.droppedFiles = {"/tmp/waiting.zip"};
    driver_.frame(input);
    EXPECT_FALSE(app_.ui.output.droppedFilesTaken);
    EXPECT_TRUE(app_.packageField.text.empty());

    app_.settingsOpen = true;
    // A record lasts for one frame only, so the test hands over the same path again, as a window
    // would that was not told the files were taken.
    input = driver_.next();
    input.droppedFiles = {"/tmp/waiting.zip"};
    driver_.frame(input);
    EXPECT_TRUE(app_.ui.output.droppedFilesTaken);
    EXPECT_EQ(app_.packageField.text, "/tmp/waiting.zip");
}

// The button asks only that both fields are filled and does not judge the checksum: "short" is far
// from 64 digits and still opens the dialog.
TEST_F(SettingsPage, InstallTrustedPackageNeedsAPathAndAChecksum) {
    struct Case {
        std::string path, checksum;
        bool opens;
    };
    for (const Case& c : std::vector<Case>{{"", "", false},
                                           {"/tmp/p.zip", "", false},
                                           {"", checksumA, false},
                                           {"/tmp/p.zip", "short", true}}) {
        SCOPED_TRACE(c.path + " | " + c.checksum);
        app_.packageField.text = c.path;
        app_.shaField.text = c.checksum;
        driver_.click("Install trusted package");
        EXPECT_EQ(app_.dialog, c.opens ? DialogKind::InstallLocal : DialogKind::None);
        // Closed by hand so that no case depends on the one before it, whatever their order.
        app_.dialog = DialogKind::None;
    }
}

// The fields are filled so that each of the four buttons would act if no job were running;
// whatever holds them back is the job. The checksum file differs from the field, so a read that
// got through would show.
TEST_F(SettingsPage, NothingStartsWhileAJobRuns) {
    app_.sourceField.text = "https://example.invalid/launcher.json";
    app_.packageField.text = (driver_.root() / "p.zip").string();
    app_.shaField.text = checksumB;
    writeFile(driver_.root() / "p.zip.sha256", checksumA);
    driver_.startBlockedJob("Busy here.", "Done.");
    driver_.click("Use this source");
    driver_.click("Restore official source");
    driver_.click("Read .sha256");
    driver_.click("Install trusted package");
    EXPECT_EQ(app_.dialog, DialogKind::None);
    // The label the job was started with. A message from one of the buttons would have replaced
    // it.
    EXPECT_EQ(app_.status, "Busy here.");
    EXPECT_EQ(app_.sourceField.text, "https://example.invalid/launcher.json");
    EXPECT_EQ(app_.shaField.text, checksumB);

    // The fields stay editable meanwhile.
    driver_.rightClick("ZIP / tar.gz file path (or drop the archive into this window)");
    // The path was filled in above, so an empty field shows that the right click got through.
    EXPECT_TRUE(app_.packageField.text.empty());
    driver_.release();
    // The frame drawn by release() collects the job, and the message in its result takes the
    // label's place.
    EXPECT_EQ(app_.status, "Done.");
}
