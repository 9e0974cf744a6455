/*
 * Drives selection, rollback, source changes and the update lock against a temporary installation
 * on disk, then judges them by what the settings file holds afterwards. Calls get their paths from
 * installPaths, and results are read back through loadSettings, so the checks see stored state
 * instead of return values. A refusal is compared as text: failureOf yields the error message, or
 * an empty string when the call went through. Where nothing may be written, a test stamps the
 * settings file, waits, makes the calls and stamps again, and that order matters. The lock tests
 * repeat the refusals while this process or another one holds the lock.
 */
#include "platform/launcher_error.h"
#include "store/path_text.h"
#include "store/selection.h"
#include "store/settings.h"
#include "store/update_lock.h"
#include "support/failure.h"
#include "support/fake_game.h"
#include "support/host_tools.h"
#include "support/lock_holder.h"
#include "support/system_traits.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using vostrel::LauncherError;
using vostrel::LauncherSettings;
using vostrel::pathText;
using vostrel::test::failureOf;
using vostrel::test::LockHolder;
using vostrel::test::makeGame;
using vostrel::test::makeHostLink;
using vostrel::test::readFile;
using vostrel::test::TempDir;
using vostrel::test::writeFile;

namespace {

// The same text is expected whether the holder is this process or another one, so callers cannot
// tell the two apart by the message.
const std::string lockMessage =
    "Another launcher is changing this installation. Try again when it finishes.";
// Expected for directories that do contain a complete game but lie in the wrong place; damaged
// packages in the right place get other messages.
const std::string outsideMessage = "Select a version installed by this launcher.";

// A root shipped with game 1.0.0 that has two installed releases, A and B.
struct Installation : vostrel::test::FakeInstallation {
    // Reads the disk on each call, so a check made after an operation sees what was really stored.
    // With no settings file yet it gives the defaults, where both selection texts are empty.
    LauncherSettings settings() const {
        return vostrel::loadSettings(vostrel::installPaths(root.path()));
    }
    // Loads once and takes both texts from that copy, so the pair describes a single state of the
    // file.
    std::pair<std::string, std::string> selection() const {
        const LauncherSettings s = settings();
        return {s.selected, s.previous};
    }
};

using Selection = std::pair<std::string, std::string>; // selected, previous

// The settings file as it lies on disk: a rewrite or a replacement changes its
// modification time (callers wait a little first) even when the bytes stay the same.
struct FileStamp {
    fs::file_time_type modified{};
    std::string bytes;

    // The error_code overload of last_write_time returns file_time_type::min() on failure instead
    // of throwing, so that call gives an absent file a fixed time.
    explicit FileStamp(const fs::path& path) {
        std::error_code missing;
        modified = fs::last_write_time(path, missing);
        bytes = readFile(path);
    }
    // Comparing the bytes as well catches a change that falls within one tick of the file system's
    // clock.
    bool operator==(const FileStamp& other) const {
        return modified == other.modified && bytes == other.bytes;
    }
};

// Long enough for a rewrite to carry a later modification time.
void letTheClockMove() {
    // This belongs between taking the first stamp and making the calls under test. Without it a
    // rewrite with equal bytes could carry the old time and go unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace

TEST(Select, HistoryOfSelectionsAndRollbacks) {
    Installation game;
    const fs::path& root = game.root.path();
    vostrel::selectVersion(vostrel::installPaths(root), game.releaseA);
    // The fresh root had an empty selection, yet it is recorded as "." in previous. An empty
    // previous means that nothing is recorded, so the root needs a text of its own to be a
    // rollback target.
    EXPECT_EQ(game.selection(), Selection("releases/2.0.0-a", "."));
    vostrel::selectVersion(vostrel::installPaths(root), game.releaseB);
    EXPECT_EQ(game.selection(), Selection("releases/3.0.0-b", "releases/2.0.0-a"));
    // Rollback swaps the two texts: (B, A) becomes (A, B), and a second rollback gives (B, A)
    // again. It goes back one step and keeps no longer history.
    vostrel::rollBack(vostrel::installPaths(root));
    EXPECT_EQ(game.selection(), Selection("releases/2.0.0-a", "releases/3.0.0-b"));
    vostrel::rollBack(vostrel::installPaths(root));
    EXPECT_EQ(game.selection(), Selection("releases/3.0.0-b", "releases/2.0.0-a"));
    // Passing the root directory itself selects the shipped game; release B moves to previous as
    // with any other change.
    vostrel::selectVersion(vostrel::installPaths(root), root);
    EXPECT_EQ(game.selection(), Selection(".", "releases/3.0.0-b"));
    vostrel::rollBack(vostrel::installPaths(root));
    EXPECT_EQ(game.selection(), Selection("releases/3.0.0-b", "."));
    // The source is carried along untouched.
    EXPECT_EQ(game.settings().source,
              vostrel::loadSettings(vostrel::installPaths(TempDir().path())).source);
}

// An empty selection and "." both name the root installation: choosing the root
// while it is the selection is no change, and rollback never "switches" from the
// root to the root.
TEST(Select, RootInstallationIsTheSameSelectionEmptyOrDot) {
    Installation game;
    const fs::path& root = game.root.path();
    vostrel::selectVersion(vostrel::installPaths(root), root);
    EXPECT_FALSE(fs::exists(game.settingsFile())); // a fresh root stays fresh
    // With no settings file both texts are empty, and an empty previous is not read as the root.
    EXPECT_EQ(failureOf([&] { vostrel::rollBack(vostrel::installPaths(root)); }),
              "No previous selected version is recorded.");

    // What an older launcher stored for that choice: "." as both texts.
    for (const LauncherSettings& stored :
         {LauncherSettings{"https://h/m", ".", "."}, LauncherSettings{"https://h/m", "", "."}}) {
        // Saving directly bypasses selectVersion, which is how the test gets pairs that name the
        // root twice. The stamp has to come after this write.
        vostrel::saveSettings(vostrel::installPaths(root), stored);
        const FileStamp before(game.settingsFile());
        letTheClockMove();
        // The stored form is left as it is: with an empty selected text the file is not rewritten
        // just to turn it into ".".
        vostrel::selectVersion(vostrel::installPaths(root), root);
        // Here previous is "." and not empty, but it names the installation already selected, so
        // there is nothing to go back to.
        EXPECT_EQ(failureOf([&] { vostrel::rollBack(vostrel::installPaths(root)); }),
                  "No previous selected version is recorded.");
        EXPECT_TRUE(FileStamp(game.settingsFile()) == before) << stored.selected;
    }

    // Away from the root and back, the root is stored as ".".
    vostrel::saveSettings(vostrel::installPaths(root), {"https://h/m", "", ""});
    // Starting from two empty texts, this stores ("releases/2.0.0-a", "."); choosing the root next
    // moves the release into previous.
    vostrel::selectVersion(vostrel::installPaths(root), game.releaseA);
    vostrel::selectVersion(vostrel::installPaths(root), root);
    EXPECT_EQ(game.selection(), Selection(".", "releases/2.0.0-a"));
}

TEST(Select, AnySpellingOfAReleaseStoresTheSameText) {
    Installation game;
    const fs::path& root = game.root.path();
    // The spellings cover a trailing separator, "." and ".." steps, and a detour through the
    // sibling release. They have to be reduced to one text, or the check for an unchanged
    // selection would miss them.
    for (const fs::path& spelling :
         {game.releaseA / "", root / "launcher-data/releases/../releases/./2.0.0-a",
          root / "launcher-data/releases/3.0.0-b/../2.0.0-a"}) {
        // Resets the state for each spelling. Otherwise the second one would find release A
        // already selected, change nothing, and pass without its text ever being stored.
        vostrel::saveSettings(vostrel::installPaths(root), {"https://h/m", "", ""});
        vostrel::selectVersion(vostrel::installPaths(root), spelling);
        EXPECT_EQ(game.selection(), Selection("releases/2.0.0-a", ".")) << spelling;
    }
    // The working directory belongs to the whole process, so it is saved here and put back before
    // anything is checked.
    const fs::path saved = fs::current_path();
    fs::current_path(root / "launcher-data");
    vostrel::saveSettings(vostrel::installPaths(root), {"https://h/m", "", ""});
    // Both arguments are relative to launcher-data: ".." is the root, and "releases/3.0.0-b"
    // resolves to launcher-data/releases/3.0.0-b beneath it. Taking the failure as text lets the
    // next line restore the working directory first.
    const std::string failure =
        failureOf([&] { vostrel::selectVersion(vostrel::installPaths(".."), "releases/3.0.0-b"); });
    fs::current_path(saved);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(game.selection(), Selection("releases/3.0.0-b", "."));
}

TEST(Select, SelectingTheCurrentInstallationWritesNothing) {
    Installation game;
    const fs::path& root = game.root.path();
    vostrel::selectVersion(vostrel::installPaths(root), game.releaseA);
    vostrel::selectVersion(vostrel::installPaths(root), game.releaseB);
    const FileStamp before(game.settingsFile());
    letTheClockMove();
    // Recording B again would make the pair (B, B) and lose A as the rollback target, so a
    // repeated choice must leave the file alone.
    vostrel::selectVersion(vostrel::installPaths(root), game.releaseB);
    vostrel::selectVersion(vostrel::installPaths(root), game.releaseB / ".");
    EXPECT_TRUE(FileStamp(game.settingsFile()) == before);
    EXPECT_EQ(game.selection(), Selection("releases/3.0.0-b", "releases/2.0.0-a"));
    // Counts the entries to show that neither the real changes nor the repeated ones left a
    // temporary file behind.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root / "launcher-data")) {
        ++files;
    }
    EXPECT_EQ(files, 3u); // settings.txt, update.lock, releases
}

TEST(Select, RefusesWhatThisLauncherDidNotInstall) {
    Installation game;
    const fs::path& root = game.root.path();
    TempDir elsewhere;
    // Each directory below gets a complete game, so a refusal can only come from where it lies and
    // not from missing files.
    makeGame(elsewhere / "game", "4.0.0");
    makeGame(root / "game-copy", "4.0.0");
    makeGame(root / "launcher-data/other/4.0.0", "4.0.0");
    makeGame(game.releaseA / "nested", "4.0.0");
    makeGame(root / "launcher-data", "4.0.0");
    makeGame(root / "launcher-data/releases", "4.0.0");
    // A valid selection is made first so that there is a settings file whose stamp can be compared
    // after the refusals.
    vostrel::selectVersion(vostrel::installPaths(root), game.releaseA);
    const FileStamp before(game.settingsFile());
    letTheClockMove();
    // In order: outside the root, beside launcher-data, in a sibling of releases, one level too
    // deep, and the two container folders themselves. Apart from the root, a selectable directory
    // is a direct child of launcher-data/releases.
    for (const fs::path& directory :
         {elsewhere / "game", root / "game-copy", root / "launcher-data/other/4.0.0",
          game.releaseA / "nested", root / "launcher-data", root / "launcher-data/releases"}) {
        EXPECT_EQ(
            failureOf([&] { vostrel::selectVersion(vostrel::installPaths(root), directory); }),
            outsideMessage)
            << directory;
    }
    EXPECT_TRUE(FileStamp(game.settingsFile()) == before);
}

TEST(Select, RefusesABrokenInstallationBeforeAnythingIsWritten) {
    Installation game;
    const fs::path& root = game.root.path();
    // The file keeps its name but now holds a script, so the release passes the check for required
    // names and fails on the content of the executable.
    writeFile(game.releaseB / "vostrel.exe", "#!/bin/sh\n");
    // An empty folder in a permitted place gets past the location rule and fails because the
    // required files are absent.
    fs::create_directories(root / "launcher-data/releases/empty");
    EXPECT_EQ(
        failureOf([&] { vostrel::selectVersion(vostrel::installPaths(root), game.releaseB); }),
        "This package does not contain a Windows executable.");
    EXPECT_EQ(failureOf([&] {
                  vostrel::selectVersion(vostrel::installPaths(root),
                                         root / "launcher-data/releases/empty");
              }),
              "Package needs vostrel.exe and VERSION.txt.");
    // No selection has succeeded so far, so even the creation of a settings file would mean that
    // something was written before the checks finished.
    EXPECT_FALSE(fs::exists(game.settingsFile()));
}

TEST(Select, RollbackNeedsAPreviousInstallationThatStillExists) {
    Installation game;
    const fs::path& root = game.root.path();
    EXPECT_EQ(failureOf([&] { vostrel::rollBack(vostrel::installPaths(root)); }),
              "No previous selected version is recorded.");
    // A selected release alone is not enough: previous is empty, and rollback does not fall back
    // to the root.
    vostrel::saveSettings(vostrel::installPaths(root), {"https://h/m", "releases/3.0.0-b", ""});
    EXPECT_EQ(failureOf([&] { vostrel::rollBack(vostrel::installPaths(root)); }),
              "No previous selected version is recorded.");

    vostrel::selectVersion(vostrel::installPaths(root), game.releaseA);
    vostrel::selectVersion(vostrel::installPaths(root), game.releaseB);
    // The pair is now (B, A), so deleting A removes the rollback target. The target has to be
    // checked before the swap is saved, or the launcher would be left pointing at a missing game.
    fs::remove_all(game.releaseA);
    const FileStamp before(game.settingsFile());
    letTheClockMove();
    EXPECT_EQ(failureOf([&] { vostrel::rollBack(vostrel::installPaths(root)); }),
              "Package needs vostrel.exe and VERSION.txt.");
    EXPECT_TRUE(FileStamp(game.settingsFile()) == before);

    // A previous selection that names a release reached through a link is refused too.
    makeGame(game.root / "moved", "2.0.0");
    // Release A was deleted above, which frees its name for the link. The linked folder holds a
    // complete game, so the link itself is the only reason to refuse.
    makeHostLink(game.root / "moved", game.releaseA);
    EXPECT_EQ(failureOf([&] { vostrel::rollBack(vostrel::installPaths(root)); }),
              vostrel::test::hostLinkRefusal(game.releaseA));
    EXPECT_TRUE(FileStamp(game.settingsFile()) == before);
}

TEST(Select, ADamagedSettingsFileStopsEveryChange) {
    Installation game;
    const fs::path& root = game.root.path();
    // The format line and the three texts are valid; the extra word after them is the only damage.
    writeFile(game.settingsFile(), "VOSTREL_LAUNCHER 1\n\"https://h/m\"\n\"\"\n\"\"\nmore\n");
    const FileStamp before(game.settingsFile());
    letTheClockMove();
    EXPECT_EQ(
        failureOf([&] { vostrel::selectVersion(vostrel::installPaths(root), game.releaseA); }),
        "Unexpected launcher settings data.");
    EXPECT_EQ(failureOf([&] { vostrel::rollBack(vostrel::installPaths(root)); }),
              "Unexpected launcher settings data.");
    // Changing the source has to read the file too, because it carries the selection over. Going
    // on here would replace a file whose contents are not understood.
    EXPECT_EQ(failureOf([&] { vostrel::changeSource(vostrel::installPaths(root), "https://h/n"); }),
              "Unexpected launcher settings data.");
    EXPECT_TRUE(FileStamp(game.settingsFile()) == before);
}

TEST(Source, ChangeKeepsTheSelectionAndRefusesPlainHttp) {
    Installation game;
    const fs::path& root = game.root.path();
    // With no file yet, the change starts from the defaults and leaves both selection texts empty.
    vostrel::changeSource(vostrel::installPaths(root),
                          "https://mirror.example/vostrel/launcher.json");
    EXPECT_EQ(game.settings(),
              (LauncherSettings{"https://mirror.example/vostrel/launcher.json", "", ""}));
    vostrel::selectVersion(vostrel::installPaths(root), game.releaseA);
    vostrel::changeSource(vostrel::installPaths(root), "https://h/m");
    EXPECT_EQ(game.settings(), (LauncherSettings{"https://h/m", "releases/2.0.0-a", "."}));

    const FileStamp before(game.settingsFile());
    letTheClockMove();
    for (const std::string bad : {"http://h/m", "", "https://", "https://h/ m", "HTTPS://h/m"}) {
        EXPECT_EQ(failureOf([&] { vostrel::changeSource(vostrel::installPaths(root), bad); }),
                  "Invalid launcher settings.")
            << bad;
    }
    EXPECT_TRUE(FileStamp(game.settingsFile()) == before);
}

TEST(UpdateLock, ExcludesASecondHolderInThisProcessAndIsReleasedByScope) {
    Installation game;
    const fs::path& root = game.root.path();
    // Done before the lock is taken, so that recordSelection has release A to move into previous
    // later.
    vostrel::selectVersion(vostrel::installPaths(root), game.releaseA);
    {
        // The lock lasts as long as this object, and the enclosing block ends it. The calls inside
        // must therefore fail at once instead of waiting for a release that cannot come.
        const vostrel::UpdateLock held =
            vostrel::acquireUpdateLock(vostrel::installPaths(game.root.path()));
        EXPECT_EQ(failureOf([&] { vostrel::acquireUpdateLock(vostrel::installPaths(root)); }),
                  lockMessage);
        EXPECT_EQ(
            failureOf([&] { vostrel::selectVersion(vostrel::installPaths(root), game.releaseB); }),
            lockMessage);
        EXPECT_EQ(failureOf([&] { vostrel::rollBack(vostrel::installPaths(root)); }), lockMessage);
        EXPECT_EQ(
            failureOf([&] { vostrel::changeSource(vostrel::installPaths(root), "https://h/n"); }),
            lockMessage);
        // The holder itself may record a selection: that is how an install ends.
        vostrel::recordSelection(vostrel::installPaths(root), game.releaseB);
    }
    // Written by recordSelection while the lock was held, which shows that it does not try to take
    // the lock itself.
    EXPECT_EQ(game.selection(), Selection("releases/3.0.0-b", "releases/2.0.0-a"));
    // Failures release the lock as well.
    EXPECT_NE(
        failureOf([&] { vostrel::selectVersion(vostrel::installPaths(root), root / "missing"); }),
        "");
    EXPECT_NE(failureOf([&] { vostrel::changeSource(vostrel::installPaths(root), "http://h"); }),
              "");
    // Succeeds only if both failed calls above gave the lock back.
    vostrel::rollBack(vostrel::installPaths(root));
    EXPECT_EQ(game.selection(), Selection("releases/2.0.0-a", "releases/3.0.0-b"));
    // Releasing the lock leaves the file in place, so its presence does not mean that somebody
    // holds it.
    EXPECT_TRUE(fs::is_regular_file(root / "launcher-data/update.lock"));
}

TEST(UpdateLock, CreatesItsFolderAndRefusesLinks) {
    {
        // Starts without launcher-data, so taking the lock has to create the folder as well as the
        // file.
        TempDir root;
        {
            const vostrel::UpdateLock held =
                vostrel::acquireUpdateLock(vostrel::installPaths(root.path()));
        }
        EXPECT_TRUE(fs::is_regular_file(root / "launcher-data/update.lock"));
        // The file stays empty: the lock is not recorded in its content.
        EXPECT_EQ(fs::file_size(root / "launcher-data/update.lock"), 0u);
    }
    {
        TempDir root;
        fs::create_directories(root / "real");
        makeHostLink(root / "real", root / "launcher-data");
        EXPECT_EQ(
            failureOf([&] { vostrel::acquireUpdateLock(vostrel::installPaths(root.path())); }),
            vostrel::test::hostLinkRefusal(root / "launcher-data"));
        // The refusal comes before the lock file is created, so nothing appears in the folder
        // behind the link.
        EXPECT_TRUE(fs::is_empty(root / "real"));
    }
}

TEST(UpdateLock, RefusesALockFileThatIsALink) {
    if (!vostrel::test::seesFileLinks()) {
        GTEST_SKIP() << "Wine follows links to files";
    }
    TempDir root;
    fs::create_directories(root / "launcher-data");
    // The decoy is as empty as a real lock file, so the link is the only thing that sets it apart.
    writeFile(root / "decoy", "");
    makeHostLink(root / "decoy", root / "launcher-data/update.lock");
    EXPECT_EQ(failureOf([&] { vostrel::acquireUpdateLock(vostrel::installPaths(root.path())); }),
              "Linked or special paths are not supported: " +
                  pathText(root / "launcher-data/update.lock"));
}

TEST(UpdateLock, AnotherProcessHoldingTheLockStopsEveryChange) {
    Installation game;
    const fs::path& root = game.root.path();
    vostrel::selectVersion(vostrel::installPaths(root), game.releaseA);
    vostrel::selectVersion(vostrel::installPaths(root), game.releaseB);
    const FileStamp before(game.settingsFile());
    letTheClockMove();
    {
        LockHolder other(root);
        // Stops the test if the other process did not get the lock. The calls below would then
        // succeed, change the settings and report misleading failures.
        ASSERT_TRUE(other.held());
        EXPECT_EQ(failureOf([&] { vostrel::selectVersion(vostrel::installPaths(root), root); }),
                  lockMessage);
        EXPECT_EQ(failureOf([&] { vostrel::rollBack(vostrel::installPaths(root)); }), lockMessage);
        EXPECT_EQ(
            failureOf([&] { vostrel::changeSource(vostrel::installPaths(root), "https://h/n"); }),
            lockMessage);
        EXPECT_EQ(failureOf([&] { vostrel::acquireUpdateLock(vostrel::installPaths(root)); }),
                  lockMessage);
        EXPECT_TRUE(FileStamp(game.settingsFile()) == before);
    }
    // The other process has ended: its lock went with it, the file stayed.
    EXPECT_TRUE(fs::is_regular_file(root / "launcher-data/update.lock"));
    // The leftover file from a holder that has ended does not block the next change.
    vostrel::rollBack(vostrel::installPaths(root));
    EXPECT_EQ(game.selection(), Selection("releases/2.0.0-a", "releases/3.0.0-b"));
    EXPECT_TRUE(fs::is_regular_file(root / "launcher-data/update.lock"));
}

TEST(UpdateLock, ThisProcessHoldingTheLockStopsAnotherProcess) {
    Installation game;
    // The reverse direction: this lock lives until the test ends and outlasts the other holder,
    // which is destroyed first.
    const vostrel::UpdateLock held =
        vostrel::acquireUpdateLock(vostrel::installPaths(game.root.path()));
    LockHolder other(game.root.path());
    EXPECT_FALSE(other.held());
}
