#include "store/file_operations.h"
#include "store/installations.h"
#include "store/path_text.h"
#include "store/selection.h"
#include "store/settings.h"
#include "store/update_lock.h"
#include "support/failure.h"
#include "support/fake_game.h"
#include "support/free_disk_double.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using vostrel::pathText;
using vostrel::test::failureOf;
using vostrel::test::TempDir;
using vostrel::test::writeFile;

// Every change that needs launcher-data says, in the launcher's own words, which
// folder it could not make and why; the file-system library's text (its "filesystem
// error:" prefix and bracketed paths) never reaches the player.
TEST(FileFailures, AFileInThePlaceOfLauncherDataIsNamedInASentence) {
    TempDir dir;
    const fs::path root = dir / "root";
    vostrel::test::makeGame(root, "1.0.0");
    writeFile(root / "launcher-data", "a file, not a folder");
    const std::string inTheWay = "Could not create the folder " + pathText(root / "launcher-data") +
                                 ": a file of that name is in the way.";
    const std::function<void()> changes[] = {
        [&] {
            vostrel::saveSettings(vostrel::installPaths(root), {"https://h/m", "", ""});
        },
        [&] { vostrel::acquireUpdateLock(vostrel::installPaths(root)); },
        [&] { vostrel::changeSource(vostrel::installPaths(root), "https://h/n"); },
        [&] { vostrel::createFolders(root / "launcher-data/releases"); },
    };
    for (const auto& change : changes) {
        EXPECT_EQ(failureOf(change), inTheWay);
    }
    EXPECT_EQ(vostrel::test::readFile(root / "launcher-data"), "a file, not a folder");
}

TEST(FileFailures, AFailedMoveNamesBothPathsAndTheReason) {
    TempDir dir;
    writeFile(dir / "full/file", "x");
    EXPECT_EQ(failureOf([&] { vostrel::movePath(dir / "missing", dir / "moved"); }),
              "Could not move " + pathText(dir / "missing") + " to " + pathText(dir / "moved") +
                  ": it does not exist.");
    EXPECT_EQ(failureOf([&] { vostrel::removePath(dir / "full"); }),
              "Could not remove " + pathText(dir / "full") + ": the folder is not empty.");
}

TEST(FreeSpace, RefusesLessThanTheBytesAndTheMarginInWholeMegabytes) {
    TempDir dir;
    constexpr std::uint64_t mb = 1024 * 1024;
    const struct {
        std::optional<std::uint64_t> free;
        std::uint64_t bytes;
        std::string sentence;
    } cases[] = {
        {64 * mb, 0, ""},
        {64 * mb - 1, 0, "Not enough free disk space: 64 MB needed, 63 MB free."},
        // Needed rounds up and free rounds down, so the two never read the same.
        {64 * mb, 1, "Not enough free disk space: 65 MB needed, 64 MB free."},
        {164 * mb + 5, 100 * mb + 5, ""},
        {0, 300 * mb + 1, "Not enough free disk space: 365 MB needed, 0 MB free."},
        // A volume whose free space the system cannot tell is not refused.
        {std::nullopt, 1ull << 40, ""},
    };
    for (const auto& c : cases) {
        const vostrel::test::FreeDiskDouble disk(c.free);
        EXPECT_EQ(failureOf([&] { vostrel::requireFreeSpace(dir.path(), c.bytes); }), c.sentence)
            << c.bytes;
        EXPECT_EQ(disk.asked(), dir.path());
    }
}
