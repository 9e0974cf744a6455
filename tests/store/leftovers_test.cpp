#include "store/update_lock.h"
#include "support/host_tools.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;
using vostrel::test::readFile;
using vostrel::test::TempDir;
using vostrel::test::namesIn;
using vostrel::test::writeFile;

// What a launcher stopped midway left is removed by the next one that takes the
// update lock; downloads, which run without the lock, only once they are too old
// to belong to a launcher still running, and nothing through a link.
TEST(Leftovers, TakingTheUpdateLockRemovesWhatAStoppedLauncherLeft) {
    TempDir dir;
    const fs::path root = dir / "Vostrel";
    const fs::path data = root / "launcher-data";
    const auto hoursAgo = [](int hours) {
        return fs::file_time_type::clock::now() - std::chrono::hours(hours);
    };
    writeFile(data / "stage-1/Vostrel-1.0.0/data/a.bin", "half an install");
    writeFile(data / "settings.txt", "kept");
    writeFile(data / "settings.txt.pending-7", "half a save");
    for (const char* old : {"download-1.package", "download-2.package.part-3", "manifest-4.json"}) {
        writeFile(data / old, "an old download");
        fs::last_write_time(data / old, hoursAgo(6));
    }
    for (const char* recent : {"download-5.package.part-6", "manifest-8.json"}) {
        writeFile(data / recent, "another launcher's download, still running");
        fs::last_write_time(data / recent, hoursAgo(1));
    }
    writeFile(data / "releases/1.0.0-9/VERSION.txt", "1.0.0");
    writeFile(data / "notes.txt", "the player's own");
    writeFile(dir / "elsewhere/keep.txt", "outside");
    vostrel::test::makeHostLink(dir / "elsewhere", data / "stage-link");
    { const vostrel::UpdateLock lock = vostrel::acquireUpdateLock(root); }
    EXPECT_EQ(namesIn(data),
              (std::set<std::string>{"download-5.package.part-6", "manifest-8.json", "notes.txt",
                                     "releases", "settings.txt", "stage-link", "update.lock"}));
    EXPECT_EQ(readFile(data / "settings.txt"), "kept");
    EXPECT_EQ(readFile(dir / "elsewhere/keep.txt"), "outside");
    EXPECT_TRUE(fs::is_regular_file(data / "releases/1.0.0-9/VERSION.txt"));
}

// A quick sweep (the window's own thread) sets each leftover folder aside in one
// rename instead of removing it; whoever comes next removes what was set aside,
// with the lock (a whole sweep) or without it.
TEST(Leftovers, AQuickSweepSetsFoldersAsideForALaterRemoval) {
    for (const bool laterWithLock : {true, false}) {
        SCOPED_TRACE(laterWithLock ? "whole sweep" : "removal without the lock");
        TempDir dir;
        const fs::path root = dir / "Vostrel";
        const fs::path data = root / "launcher-data";
        writeFile(data / "stage-1/Vostrel-1.0.0/data/a.bin", "half an install");
        writeFile(data / "settings.txt.pending-7", "half a save");
        {
            const vostrel::UpdateLock lock =
                vostrel::acquireUpdateLock(root, {}, vostrel::Sweep::Quick);
        }
        const std::set<std::string> names = namesIn(data);
        ASSERT_EQ(names.size(), 2u);
        EXPECT_TRUE(names.begin()->starts_with("discarded-")) << *names.begin();
        EXPECT_EQ(*names.rbegin(), "update.lock");
        EXPECT_EQ(readFile(data / *names.begin() / "Vostrel-1.0.0/data/a.bin"), "half an install");
        if (laterWithLock) {
            const vostrel::UpdateLock lock = vostrel::acquireUpdateLock(root);
        } else {
            vostrel::removeDiscardedFolders(vostrel::installPaths(root));
        }
        EXPECT_EQ(namesIn(data), std::set<std::string>{"update.lock"});
    }
}
