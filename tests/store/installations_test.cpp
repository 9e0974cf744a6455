/*
 * Builds small game folders, damages or links parts of them, and checks what is accepted as an
 * installation, which ones a scan lists and which one is current. inspectInstallation judges a
 * single folder and fails with a sentence. scanInstallations leaves out folders that are not
 * usable and fails when the way to the releases folder is linked or cannot be read.
 * currentInstallation goes by the saved settings. Nearly all tests start from a complete game made
 * by makeGame, so a refusal can be traced to the one thing that was changed.
 */
#include "platform/launcher_error.h"
#include "store/installations.h"
#include "store/path_text.h"
#include "store/settings.h"
#include "support/failure.h"
#include "support/fake_game.h"
#include "support/host_tools.h"
#include "support/system_traits.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vostrel::InstalledRelease;
using vostrel::LauncherError;
using vostrel::pathText;
using vostrel::test::failureOf;
using vostrel::test::hostLinkRefusal;
using vostrel::test::makeHostLink;
using vostrel::test::TempDir;
using vostrel::test::writeFile;

namespace {

// The full name in the body matters: a plain makeGame there would call this function again.
void makeGame(const fs::path& directory, const std::string& version = "1.2.3") {
    vostrel::test::makeGame(directory, version);
}

const std::string needsFiles = "Package needs vostrel.exe and VERSION.txt.";
const std::string badVersion = "Package VERSION.txt is not a major.minor.patch version.";
const std::string notExecutable = "This package does not contain a Windows executable.";
// A prefix, unlike the three whole sentences above; the path of the offending file follows it.
const std::string linked = "Linked or special paths are not supported: ";

} // namespace

TEST(Installation, AcceptsAGameAndTrimsItsVersion) {
    struct Case {
        std::string name;
        std::string versionFile;
        std::string version;
    };
    // Whitespace is trimmed from the end alone, and the rest is kept as written, so "01.2.3" keeps
    // its leading zero. In the last case 26 characters plus 38 spaces make 64 bytes: the limit
    // counts the file before trimming.
    const Case cases[] = {
        {"newline", "1.2.3\n", "1.2.3"},
        {"crlf", "1.4.0\r\n", "1.4.0"},
        {"bare", "0.0.0", "0.0.0"},
        {"all trailing whitespace", "01.2.3 \t\r\n\v\f", "01.2.3"},
        {"exactly 64 bytes", "99999999.99999999.99999999" + std::string(38, ' '),
         "99999999.99999999.99999999"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        makeGame(dir / "game");
        writeFile(dir / "game/VERSION.txt", c.versionFile);
        const InstalledRelease release = vostrel::inspectInstallation(dir / "game");
        EXPECT_EQ(release.version, c.version) << c.name;
        EXPECT_EQ(release.directory, dir / "game") << c.name;
    }
}

TEST(Installation, KeepsTheDirectoryAbsoluteAndNormalised) {
    TempDir dir;
    makeGame(dir / "game");
    fs::create_directories(dir / "x"); // the system resolves x/.. when it opens the files
    // A trailing slash, a "." and a ".." must all give one spelling, because directories are later
    // compared component by component.
    for (const fs::path& spelling : {dir / "game/", dir / "./game", dir / "x/../game/."}) {
        EXPECT_EQ(vostrel::inspectInstallation(spelling).directory, dir / "game") << spelling;
    }
    const fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    // A relative name is made absolute at the time of the call, so the result stays right after
    // the working directory has changed back.
    const InstalledRelease release = vostrel::inspectInstallation("game");
    fs::current_path(saved);
    EXPECT_EQ(release.directory, dir / "game");
}

TEST(Installation, RefusesBrokenGames) {
    struct Case {
        std::string name;
        // Gets the folder of a complete game and breaks one thing in it, or two where the order of
        // the checks matters.
        std::function<void(const fs::path&)> spoil;
        std::string message;
        fs::path named = {}; // a file of the game folder the message ends with
    };
    const Case cases[] = {
        {"no executable", [](const fs::path& d) { fs::remove(d / "vostrel.exe"); }, needsFiles},
        {"no version file", [](const fs::path& d) { fs::remove(d / "VERSION.txt"); }, needsFiles},
        {"executable is a folder",
         [](const fs::path& d) {
             // The file has to go first, since create_directory does not replace a file. The name
             // then exists, but not as a regular file.
             fs::remove(d / "vostrel.exe");
             fs::create_directory(d / "vostrel.exe");
         },
         needsFiles},
        {"version file is a folder",
         [](const fs::path& d) {
             fs::remove(d / "VERSION.txt");
             fs::create_directory(d / "VERSION.txt");
         },
         needsFiles},
        {"empty version", [](const fs::path& d) { writeFile(d / "VERSION.txt", ""); }, badVersion},
        {"leading space", [](const fs::path& d) { writeFile(d / "VERSION.txt", " 1.4.0\r\n"); },
         badVersion},
        {"two parts", [](const fs::path& d) { writeFile(d / "VERSION.txt", "1.4\n"); }, badVersion},
        {"pre-release", [](const fs::path& d) { writeFile(d / "VERSION.txt", "1.4.0-beta"); },
         badVersion},
        {"version before executable",
         [](const fs::path& d) {
             // Both files are bad here and the version's sentence is expected, so the version is
             // judged before the executable's first bytes.
             writeFile(d / "VERSION.txt", "x");
             writeFile(d / "vostrel.exe", "#!");
         },
         badVersion},
        {"65-byte version file",
         [](const fs::path& d) { writeFile(d / "VERSION.txt", "1.2.3" + std::string(60, '\n')); },
         "Missing or oversized file: ", "VERSION.txt"},
        {"empty executable", [](const fs::path& d) { writeFile(d / "vostrel.exe", ""); },
         notExecutable},
        {"one-byte executable", [](const fs::path& d) { writeFile(d / "vostrel.exe", "M"); },
         notExecutable},
        {"script", [](const fs::path& d) { writeFile(d / "vostrel.exe", "#!/bin/sh\n"); },
         notExecutable},
        {"swapped magic", [](const fs::path& d) { writeFile(d / "vostrel.exe", "ZMxx"); },
         notExecutable},
        {"lower-case magic", [](const fs::path& d) { writeFile(d / "vostrel.exe", "mz\0\0"); },
         notExecutable},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so the damage of one does not reach the next.
        TempDir dir;
        const fs::path game = dir / "game";
        makeGame(game);
        c.spoil(game);
        // An empty `named` means that the message is already complete; otherwise the file's full
        // path is added. The 65-byte case needs this: 5 + 60 bytes is one over the limit, although
        // trimming would leave a valid "1.2.3".
        const std::string expected =
            c.named.empty() ? c.message : c.message + pathText(game / c.named);
        EXPECT_EQ(failureOf([&] { vostrel::inspectInstallation(game); }), expected) << c.name;
    }
}

TEST(Installation, RefusesLinkedOrSpecialGameFiles) {
    if (!vostrel::test::seesFileLinks() || !vostrel::test::hasSpecialFiles()) {
        GTEST_SKIP() << "Wine follows links to files, and Windows has no FIFOs";
    }
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> spoil;
        fs::path named; // the file the message names
    };
    const Case cases[] = {
        {"linked executable",
         [](const fs::path& d) {
             // The real file stays beside the link, so following the link would find a valid
             // executable. Being a link is the one reason left to refuse it.
             fs::rename(d / "vostrel.exe", d / "real.exe");
             makeHostLink(d / "real.exe", d / "vostrel.exe");
         },
         "vostrel.exe"},
        {"linked version file",
         [](const fs::path& d) {
             fs::rename(d / "VERSION.txt", d / "real.txt");
             makeHostLink(d / "real.txt", d / "VERSION.txt");
         },
         "VERSION.txt"},
        {"version file is a FIFO",
         [](const fs::path& d) {
             // Opening a FIFO for reading can block until someone writes to it, so a check that
             // opened it first would hang here instead of failing.
             fs::remove(d / "VERSION.txt");
             vostrel::test::makeFifo(d / "VERSION.txt");
         },
         "VERSION.txt"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path game = dir / "game";
        makeGame(game);
        c.spoil(game);
        EXPECT_EQ(failureOf([&] { vostrel::inspectInstallation(game); }),
                  linked + pathText(game / c.named))
            << c.name;
    }
}

TEST(Installation, RefusesAGameReachedThroughALink) {
    TempDir dir;
    makeGame(dir / "real/game");
    makeHostLink(dir / "real", dir / "link");
    // Two positions of a link: above the game folder, and the game folder itself. Both lead to a
    // complete game.
    makeHostLink(dir / "real/game", dir / "gamelink");
    EXPECT_EQ(failureOf([&] { vostrel::inspectInstallation(dir / "link/game"); }),
              hostLinkRefusal(dir / "link"));
    EXPECT_EQ(failureOf([&] { vostrel::inspectInstallation(dir / "gamelink"); }),
              hostLinkRefusal(dir / "gamelink"));
    // A missing folder is told apart from a linked one: it gets the sentence about the files a
    // package needs.
    EXPECT_EQ(failureOf([&] { vostrel::inspectInstallation(dir / "missing"); }), needsFiles);
}

TEST(Installation, SameDirectoryComparesEachComponentExactly) {
    struct Case {
        fs::path a;
        fs::path b;
        bool same;
    };
    // Letter case counts, and a path is not the same as its parent, whichever side is the longer.
    // "/g/a b" against "/g/a" guards against comparing the beginning of the text instead of whole
    // components.
    const Case cases[] = {
        {"/g/launcher-data/releases/1.2.3", "/g/launcher-data/releases/1.2.3", true},
        {"/g", "/g", true},
        {"/", "/", true},
        {"/g/Releases", "/g/releases", false},
        {"/g/releases", "/g/releases/x", false},
        {"/g/releases/x", "/g/releases", false},
        {"/g/a b", "/g/a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vostrel::isSameDirectory(c.a, c.b), c.same) << c.a << " " << c.b;
        // The versions differ in all cases, so the result shows that the directory alone decides.
        EXPECT_EQ(vostrel::isSameInstallation({c.a, "1.0.0"}, {c.b, "2.0.0"}), c.same);
    }
}

namespace {

// The releases that a listing of `releases` shows, in the system's own order.
std::vector<fs::path> listingOrder(const fs::path& releases, const std::vector<std::string>& keep) {
    std::vector<fs::path> order;
    for (const auto& entry : fs::directory_iterator(releases)) {
        const std::string name = entry.path().filename().string();
        if (std::find(keep.begin(), keep.end(), name) != keep.end()) {
            order.push_back(entry.path());
        }
    }
    return order;
}

} // namespace

TEST(Scan, ListsTheRootThenUsableReleasesInListingOrder) {
    TempDir root;
    // The folder is filled with usable releases first and then with entries that must be passed
    // over without making the scan fail.
    const fs::path releases = root / "launcher-data/releases";
    makeGame(root.path(), "1.0.0");
    // Both hold the root's version too: versions may repeat.
    for (const char* name : {"1.0.0", "1.0.0-b", "2.0.0", "a", "b", "c", "d"}) {
        makeGame(releases / name, "1.0.0");
    }
    // The one release with another version, so that a mix-up of folders and versions would show.
    makeGame(releases / "other", "2.0.0");
    writeFile(releases / "notes.txt", "junk");
    fs::create_directories(releases / "empty");
    // A version without an executable, as a release that was copied in part would have.
    writeFile(releases / "half/VERSION.txt", "3.0.0");
    makeGame(releases / "script");
    // Has both files, but the executable does not begin with the "MZ" of a Windows program.
    writeFile(releases / "script/vostrel.exe", "#!/bin/sh\n");
    makeGame(root / "elsewhere");
    // Leads to a complete game, yet it is skipped: within the releases folder a link costs its own
    // entry, not the scan.
    makeHostLink(root / "elsewhere", releases / "linked");
    // Where the system has them: a link that leads nowhere and a FIFO, which a
    // careless check would block on.
    if (vostrel::test::seesFileLinks()) {
        makeHostLink(root / "nowhere", releases / "dangling");
    }
    if (vostrel::test::hasSpecialFiles()) {
        vostrel::test::makeFifo(releases / "fifo");
    }

    const std::vector<InstalledRelease> found =
        vostrel::scanInstallations(vostrel::installPaths(root.path()));
    const std::vector<fs::path> expected =
        listingOrder(releases, {"1.0.0", "1.0.0-b", "2.0.0", "a", "b", "c", "d", "other"});
    // The extra one is the root's own game. The test has to stop here on a mismatch, because the
    // loop below indexes `found` by the expected count.
    ASSERT_EQ(found.size(), expected.size() + 1);
    EXPECT_EQ(found[0].directory, root.path());
    EXPECT_EQ(found[0].version, "1.0.0");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(found[i + 1].directory, expected[i]);
        // The version comes from VERSION.txt and not from the folder's name: the folder "2.0.0"
        // holds 1.0.0.
        EXPECT_EQ(found[i + 1].version, expected[i].filename() == "other" ? "2.0.0" : "1.0.0");
    }
}

TEST(Scan, RootWithoutAGameAndWithoutReleases) {
    TempDir root;
    // A program beside the launcher's data does not make the root a game; vostrel.exe and
    // VERSION.txt are missing.
    writeFile(root / "vostrel-launcher.exe", "MZ");
    EXPECT_TRUE(vostrel::scanInstallations(vostrel::installPaths(root.path())).empty());
    EXPECT_FALSE(fs::exists(root / "launcher-data")); // scanning creates nothing

    // With no game in the root the list starts directly with the releases, so callers cannot take
    // the first entry for the root.
    makeGame(root / "launcher-data/releases/1.2.3");
    const auto found = vostrel::scanInstallations(vostrel::installPaths(root.path()));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].directory, root / "launcher-data/releases/1.2.3");
}

TEST(Scan, FailsOnlyForALinkedOrUnreadableReleasesDirectory) {
    {
        TempDir root;
        makeGame(root.path());
        makeGame(root / "other/1.2.3");
        fs::create_directories(root / "launcher-data");
        // The releases folder itself is the link. That fails the whole scan, even though the root
        // holds a game that could have been listed.
        makeHostLink(root / "other", root / "launcher-data/releases");
        EXPECT_EQ(
            failureOf([&] { vostrel::scanInstallations(vostrel::installPaths(root.path())); }),
            hostLinkRefusal(root / "launcher-data/releases"));
    }
    {
        TempDir root;
        makeGame(root / "other/1.2.3");
        // The link sits one level higher and is the one named, not the releases folder below it.
        makeHostLink(root / "other", root / "launcher-data");
        EXPECT_EQ(
            failureOf([&] { vostrel::scanInstallations(vostrel::installPaths(root.path())); }),
            hostLinkRefusal(root / "launcher-data"));
    }
    {
        TempDir root;
        // A plain file in the place of the folder is an error, while a missing folder just means
        // that there are no releases.
        writeFile(root / "launcher-data/releases", "not a folder");
        const std::string message =
            failureOf([&] { vostrel::scanInstallations(vostrel::installPaths(root.path())); });
        // Just the start of the message is compared, since the reason that follows it may vary.
        EXPECT_EQ(message.rfind("Cannot read " + pathText(root / "launcher-data/releases"), 0), 0u)
            << message;
    }
}

TEST(Current, FollowsTheStoredSelection) {
    TempDir root;
    writeFile(root / "vostrel-launcher.exe", "MZ");
    makeGame(root / "launcher-data/releases/2.0.0", "2.0.0");
    // Nothing stored: the root installation, which holds no game here.
    EXPECT_EQ(failureOf([&] { vostrel::currentInstallation(vostrel::installPaths(root.path())); }),
              needsFiles);

    // The second value selects the current game and is relative to launcher-data, so
    // "releases/2.0.0" becomes launcher-data/releases/2.0.0. A "." stands for the root
    // installation.
    vostrel::saveSettings(vostrel::installPaths(root.path()),
                          {"https://h/m", "releases/2.0.0", "."});
    const InstalledRelease current =
        vostrel::currentInstallation(vostrel::installPaths(root.path()));
    EXPECT_EQ(current.directory, root / "launcher-data/releases/2.0.0");
    EXPECT_EQ(current.version, "2.0.0");

    makeGame(root.path(), "1.0.0");
    // The two selections are swapped. The release is still on disk, so the answer 1.0.0 shows that
    // the settings decide and not the highest version.
    vostrel::saveSettings(vostrel::installPaths(root.path()),
                          {"https://h/m", ".", "releases/2.0.0"});
    EXPECT_EQ(vostrel::currentInstallation(vostrel::installPaths(root.path())).version, "1.0.0");

    // Settings with this header are refused outright. There is no fallback to the root, although
    // it holds a usable game by now.
    writeFile(root / "launcher-data/settings.txt", "VOSTREL_LAUNCHER 2\n");
    EXPECT_EQ(failureOf([&] { vostrel::currentInstallation(vostrel::installPaths(root.path())); }),
              "Invalid launcher settings. Your game and saves are unaffected.");
}
