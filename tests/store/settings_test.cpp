/*
 * Pins down the settings file: which selection texts are valid, the bytes that saving writes, the
 * wider range of forms that loading accepts, and how damage, links and failed writes are refused.
 * Tests either save and inspect the raw bytes, or write raw bytes and load them, so reader and
 * writer are checked apart as well as together. Most work in a temporary root of their own, and
 * failureOf turns a refusal into text that can be compared. Failed saves must also leave the
 * earlier content and the folder listing as they were.
 */
#include "platform/launcher_error.h"
#include "store/official_source.h"
#include "store/path_text.h"
#include "store/settings.h"
#include "support/failure.h"
#include "support/host_tools.h"
#include "support/system_traits.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vostrel::LauncherError;
using vostrel::LauncherSettings;
using vostrel::pathText;
using vostrel::test::failureOf;
using vostrel::test::makeHostLink;
using vostrel::test::readFile;
using vostrel::test::TempDir;
using vostrel::test::writeFile;

namespace {

// Spells the location out instead of asking installPaths, so the tests also notice if the file
// moves.
fs::path settingsFile(const TempDir& root) {
    return root / "launcher-data/settings.txt";
}

// Names left in launcher-data, to prove a failed save leaves no temporary behind.
std::vector<std::string> launcherDataNames(const TempDir& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "launcher-data")) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
}

// The refusal for files that cannot be read as valid settings. Saving bad values gives only the
// first sentence, and data after a complete set of values has its own message.
const std::string invalidSettings =
    "Invalid launcher settings. Your game and saves are unaffected.";

} // namespace

TEST(Selection, ValidTexts) {
    struct Case {
        std::string text;
        bool valid;
    };
    // A valid text is empty, "." or "releases/" plus one name. The prefix takes 9 bytes, so 991
    // more reach the limit of 1000 and 992 exceed it. Names that Windows treats specially are
    // refused too: device names in either case and with an extension, and names ending in a dot or
    // a space.
    const Case cases[] = {
        {"", true},
        {".", true},
        {"releases/1.2.3", true},
        {"releases/x", true},
        {"releases/1.2.3-a1b2", true},
        {"releases/na\xC3\xAFve", true},
        {"releases/" + std::string(991, 'n'), true}, // 1000 bytes in all
        {"releases/" + std::string(992, 'n'), false},
        {"releases/", false},
        {"releases/a/b", false},
        {"releases/1.2.3/", false},
        {"releases/..", false},
        {"releases/.", false},
        {"releases\\1.2.3", false},
        {"releases/1\\2", false},
        {"releases/c:x", false},
        {"releases/a.", false},
        {"releases/a ", false},
        {"releases/con", false},
        {"releases/LPT1.txt", false},
        {"releases/a\tb", false},
        {"releases/a?b", false},
        {"Releases/1.2.3", false},
        {"releases//x", false},
        {"../x", false},
        {"rel", false},
        {"..", false},
        {"./", false},
        {"releases", false},
        {"/releases/x", false},
        {"x/releases/y", false},
    };
    for (const Case& c : cases) {
        // The quotes in the output make an empty text or a trailing space visible when a case
        // fails.
        EXPECT_EQ(vostrel::isValidSelection(c.text), c.valid) << '"' << c.text << '"';
    }
}

TEST(Selection, DirectoryOfEachText) {
    // The test creates nothing here: turning a text into a directory must not depend on that
    // directory being present.
    const fs::path root = "/games/vostrel";
    EXPECT_EQ(vostrel::selectionDirectory(vostrel::installPaths(root), ""), root);
    EXPECT_EQ(vostrel::selectionDirectory(vostrel::installPaths(root), "."), root);
    EXPECT_EQ(vostrel::selectionDirectory(vostrel::installPaths(root), "releases/1.2.3"),
              fs::path("/games/vostrel/launcher-data/releases/1.2.3"));
    // An invalid text raises an error and is never joined to a path, so "../x" cannot lead out of
    // launcher-data.
    for (const std::string bad : {"releases/", "../x", "releases/a/b", "rel"}) {
        EXPECT_EQ(failureOf([&] { vostrel::selectionDirectory(vostrel::installPaths(root), bad); }),
                  "Invalid installed version selection.")
            << bad;
    }
    // Bytes the name rule lets through still have to be UTF-8 to become a path.
    const std::string message = failureOf(
        [&] { vostrel::selectionDirectory(vostrel::installPaths(root), "releases/\xFF"); });
    // The byte 0xFF never occurs in UTF-8. Only a fragment is searched for, and the full message
    // is printed if it is missing.
    EXPECT_NE(message.find("Cannot convert character sequence"), std::string::npos) << message;
}

TEST(Settings, DefaultsWhenNoFileAndLoadingCreatesNothing) {
    TempDir root;
    EXPECT_EQ(vostrel::loadSettings(vostrel::installPaths(root.path())),
              (LauncherSettings{vostrel::officialManifestAddress(), "", ""}));
    // Loading is read-only: the defaults are returned without creating the folder or writing them
    // down.
    EXPECT_FALSE(fs::exists(root / "launcher-data"));
}

TEST(Settings, WritesTheExactFormat) {
    TempDir root;
    const std::string official = vostrel::officialManifestAddress();
    vostrel::saveSettings(vostrel::installPaths(root.path()), {official, "", "."});
    // The format word and number come first, then source, selected and previous, each quoted on
    // its own line. Empty and "." are written as given and not merged, although both name the
    // root.
    EXPECT_EQ(readFile(settingsFile(root)),
              "VOSTREL_LAUNCHER 1\n\"" + official + "\"\n\"\"\n\".\"\n");
    // There is no update.lock either: saveSettings does not take the lock, so callers that change
    // settings have to hold it.
    EXPECT_EQ(launcherDataNames(root), std::vector<std::string>{"settings.txt"});

    vostrel::saveSettings(vostrel::installPaths(root.path()),
                          {"https://h/a", "releases/1.2.3", ""});
    EXPECT_EQ(readFile(settingsFile(root)),
              "VOSTREL_LAUNCHER 1\n\"https://h/a\"\n\"releases/1.2.3\"\n\"\"\n");
}

TEST(Settings, EscapedSourceRoundTrips) {
    TempDir root;
    // The source contains p"q\r\\s" where \r is a backslash and a letter, not a carriage return.
    // Each quote and each backslash gets a backslash in front of it, so the two in a row become
    // four in the file.
    const LauncherSettings settings{"https://host/p\"q\\r\\\\s\"", "releases/a", "."};
    vostrel::saveSettings(vostrel::installPaths(root.path()), settings);
    EXPECT_EQ(
        readFile(settingsFile(root)),
        "VOSTREL_LAUNCHER 1\n\"https://host/p\\\"q\\\\r\\\\\\\\s\\\"\"\n\"releases/a\"\n\".\"\n");
    EXPECT_EQ(vostrel::loadSettings(vostrel::installPaths(root.path())), settings);
}

TEST(Settings, ReadsTheFormsTheWriterDoesNotProduce) {
    struct Case {
        std::string name;
        std::string content;
        LauncherSettings expected;
    };
    // The reader takes items separated by any whitespace, so line breaks carry no meaning. Quotes
    // are optional unless an item is empty, "+001" counts as format 1, and a quoted item may
    // directly follow another. A backslash inside quotes is dropped and the next byte kept, so
    // "rel\eases/\x" reads as releases/x.
    const Case cases[] = {
        {"crlf",
         "VOSTREL_LAUNCHER 1\r\n\"https://h/m\"\r\n\"releases/1.0.0\"\r\n\".\"\r\n",
         {"https://h/m", "releases/1.0.0", "."}},
        {"unquoted",
         "VOSTREL_LAUNCHER 1\nhttps://h/m\nreleases/1.0.0\n.\n",
         {"https://h/m", "releases/1.0.0", "."}},
        {"one line",
         "VOSTREL_LAUNCHER 1 https://h/m \"\" releases/x",
         {"https://h/m", "", "releases/x"}},
        {"spacing",
         " \t\v\fVOSTREL_LAUNCHER\t+001\n\n  \"https://h/m\"\"\"\"\"  \n\n\t",
         {"https://h/m", "", ""}},
        {"escaped bytes",
         "VOSTREL_LAUNCHER 1\n\"https://h/\\m\"\n\"rel\\eases/\\x\"\n\"\"\n",
         {"https://h/m", "releases/x", ""}},
        {"no final newline",
         "VOSTREL_LAUNCHER 1\n\"https://h/m\"\n\"\"\n\"\"",
         {"https://h/m", "", ""}},
    };
    for (const Case& c : cases) {
        TempDir root;
        writeFile(settingsFile(root), c.content);
        // The comparison runs inside failureOf, so an unexpected refusal is reported under the
        // name of its case and the loop goes on.
        EXPECT_EQ(failureOf([&] {
                      EXPECT_EQ(vostrel::loadSettings(vostrel::installPaths(root.path())),
                                c.expected);
                  }),
                  "")
            << c.name;
    }
}

TEST(Settings, RefusesDamagedFiles) {
    // Three valid values, so a case that adds only its own format line can fail on nothing else.
    const std::string good = "\"https://h/m\"\n\"releases/a\"\n\".\"\n";
    const std::string unexpected = "Unexpected launcher settings data.";
    struct Case {
        std::string name;
        std::string content;
        std::string message;
    };
    // Two kinds of refusal are kept apart. A wrong format, or a value that is missing,
    // unterminated or not allowed, makes the settings invalid; if all values are fine but
    // something other than whitespace follows, the data is unexpected. The number is compared as a
    // whole, so 10 does not pass as 1, and one too large to represent is refused. The NUL is built
    // by count because a literal would end at it.
    const Case cases[] = {
        {"empty", "", invalidSettings},
        {"only whitespace", " \n\r\n", invalidSettings},
        {"format 2", "VOSTREL_LAUNCHER 2\n" + good, invalidSettings},
        {"format -1", "VOSTREL_LAUNCHER -1\n" + good, invalidSettings},
        {"format 10", "VOSTREL_LAUNCHER 10\n" + good, invalidSettings},
        {"huge format", "VOSTREL_LAUNCHER 99999999999999999999999\n" + good, invalidSettings},
        {"format word lower case", "vostrel_launcher 1\n" + good, invalidSettings},
        {"format word glued", "VOSTREL_LAUNCHER1\n" + good, invalidSettings},
        {"no number", "VOSTREL_LAUNCHER\n" + good, invalidSettings},
        {"sign only", "VOSTREL_LAUNCHER +\n" + good, invalidSettings},
        {"missing previous", "VOSTREL_LAUNCHER 1\n\"https://h/m\"\n\"\"\n", invalidSettings},
        {"unterminated quote", "VOSTREL_LAUNCHER 1\n\"https://h/m\"\n\"\"\n\"releases/a\n",
         invalidSettings},
        {"escape at the end", "VOSTREL_LAUNCHER 1\n\"https://h/m\"\n\"\"\n\"\\", invalidSettings},
        {"http source", "VOSTREL_LAUNCHER 1\n\"http://h/m\"\n\"\"\n\"\"\n", invalidSettings},
        {"empty source", "VOSTREL_LAUNCHER 1\n\"\"\n\"\"\n\"\"\n", invalidSettings},
        {"bad selected", "VOSTREL_LAUNCHER 1\n\"https://h/m\"\n\"../x\"\n\"\"\n", invalidSettings},
        {"bad previous", "VOSTREL_LAUNCHER 1\n\"https://h/m\"\n\"\"\n\"releases/\"\n",
         invalidSettings},
        {"fifth line", "VOSTREL_LAUNCHER 1\n" + good + "x\n", unexpected},
        {"trailing quote", "VOSTREL_LAUNCHER 1\n" + good + "\"\"", unexpected},
        {"nul after the end", "VOSTREL_LAUNCHER 1\n" + good + std::string(1, '\0'), unexpected},
    };
    for (const Case& c : cases) {
        TempDir root;
        writeFile(settingsFile(root), c.content);
        EXPECT_EQ(failureOf([&] { vostrel::loadSettings(vostrel::installPaths(root.path())); }),
                  c.message)
            << c.name;
        EXPECT_EQ(readFile(settingsFile(root)), c.content) << c.name; // never repaired
    }
}

TEST(Settings, LargestFileIsRead) {
    TempDir root;
    std::string content = "VOSTREL_LAUNCHER 1\n\"https://h/m\"\n\"\"\n\"\"\n";
    // Pads a valid file with line breaks, which the reader skips, to exactly 16384 bytes. One more
    // makes 16385 and is refused by size alone, since the values have not changed.
    content.resize(16384, '\n');
    writeFile(settingsFile(root), content);
    EXPECT_EQ(vostrel::loadSettings(vostrel::installPaths(root.path())).source, "https://h/m");
    writeFile(settingsFile(root), content + "\n");
    EXPECT_EQ(failureOf([&] { vostrel::loadSettings(vostrel::installPaths(root.path())); }),
              "Missing or oversized file: " + pathText(settingsFile(root)));
}

TEST(Settings, RefusesASettingsPathThatIsNotAPlainFile) {
    {
        TempDir root;
        // A directory at this path must not count as "no file", or loading would quietly return
        // the defaults.
        fs::create_directories(settingsFile(root));
        EXPECT_EQ(failureOf([&] { vostrel::loadSettings(vostrel::installPaths(root.path())); }),
                  "Missing or oversized file: " + pathText(settingsFile(root)));
    }
    {
        TempDir root;
        fs::create_directories(root / "real");
        makeHostLink(root / "real", root / "launcher-data");
        EXPECT_EQ(
            failureOf([&] {
                vostrel::saveSettings(vostrel::installPaths(root.path()), {"https://h/n", "", ""});
            }),
            vostrel::test::hostLinkRefusal(root / "launcher-data"));
        // The refusal comes before any write, so neither the settings nor a temporary file reaches
        // the linked folder.
        EXPECT_TRUE(fs::is_empty(root / "real"));
    }
}

TEST(Settings, RefusesASettingsFileThatIsALink) {
    if (!vostrel::test::seesFileLinks()) {
        GTEST_SKIP() << "Wine follows links to files and hides dangling ones";
    }
    TempDir root;
    // The target holds valid settings, so only the link can be the reason for the refusal.
    writeFile(root / "elsewhere.txt", "VOSTREL_LAUNCHER 1\n\"https://h/m\"\n\"\"\n\"\"\n");
    fs::create_directories(root / "launcher-data");
    makeHostLink(root / "elsewhere.txt", settingsFile(root));
    const std::string linked =
        "Linked or special paths are not supported: " + pathText(settingsFile(root));
    EXPECT_EQ(failureOf([&] { vostrel::loadSettings(vostrel::installPaths(root.path())); }),
              linked);
    // Saving refuses as well, instead of replacing the link or writing through it.
    EXPECT_EQ(
        failureOf([&] {
            vostrel::saveSettings(vostrel::installPaths(root.path()), {"https://h/n", "", ""});
        }),
        linked);
    // Frees the name, since the second link needs the same path.
    fs::remove(settingsFile(root));
    // A link nobody can follow is still something at that path, not "no file".
    makeHostLink(root / "nowhere", settingsFile(root));
    EXPECT_EQ(failureOf([&] { vostrel::loadSettings(vostrel::installPaths(root.path())); }),
              linked);
}

TEST(Settings, RefusesToSaveInvalidSettingsAndWritesNothing) {
    TempDir root;
    vostrel::saveSettings(vostrel::installPaths(root.path()), {"https://h/m", "releases/a", "."});
    const std::string before = readFile(settingsFile(root));
    // Each entry has one bad field and is otherwise valid, so all three fields are shown to be
    // checked.
    const LauncherSettings bad[] = {
        {"http://h/m", "", ""},
        {"https://", "", ""},
        {"https://h/m", "releases/", ""},
        {"https://h/m", "", "releases/a/b"},
        {"https://h/m", "releases\\a", ""},
    };
    for (const LauncherSettings& settings : bad) {
        EXPECT_EQ(
            failureOf([&] { vostrel::saveSettings(vostrel::installPaths(root.path()), settings); }),
            "Invalid launcher settings.")
            << settings.source << " " << settings.selected << " " << settings.previous;
    }
    // The file from the first save must survive all the refused ones, with no temporary file next
    // to it.
    EXPECT_EQ(readFile(settingsFile(root)), before);
    EXPECT_EQ(launcherDataNames(root), std::vector<std::string>{"settings.txt"});
}

TEST(Settings, FailedReplacementKeepsTheOldStateAndRemovesTheTemporary) {
    TempDir root;
    // A non-empty directory where the file should be: the move cannot replace it.
    writeFile(settingsFile(root) / "inside", "x");
    EXPECT_EQ(
        failureOf([&] {
            vostrel::saveSettings(vostrel::installPaths(root.path()), {"https://h/m", "", ""});
        }),
        "Could not save launcher selection.");
    // The one name left is the directory made above, so the temporary file was removed when the
    // move failed.
    EXPECT_EQ(launcherDataNames(root), std::vector<std::string>{"settings.txt"});
    EXPECT_EQ(readFile(settingsFile(root) / "inside"), "x");
}

TEST(Settings, SaveReplacesTheFileAsAWhole) {
    TempDir root;
    vostrel::saveSettings(vostrel::installPaths(root.path()), {"https://h/m", "releases/a", "."});
    // Keep a second name for the old file: a replacing move leaves it alone, an
    // in-place rewrite would change it too.
    fs::create_hard_link(settingsFile(root), root / "old-settings");
    // All three fields differ from the first save, so the old and the new state cannot be confused
    // below.
    vostrel::saveSettings(vostrel::installPaths(root.path()), {"https://h/n", ".", "releases/a"});
    EXPECT_EQ(readFile(root / "old-settings"),
              "VOSTREL_LAUNCHER 1\n\"https://h/m\"\n\"releases/a\"\n\".\"\n");
    EXPECT_EQ(vostrel::loadSettings(vostrel::installPaths(root.path())),
              (LauncherSettings{"https://h/n", ".", "releases/a"}));
}
