#include "store/update_lock.h"
#include "support/host_tools.h"
#include "support/system_traits.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;
using vostrel::test::namesIn;
using vostrel::test::readFile;
using vostrel::test::TempDir;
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
    { const vostrel::UpdateLock lock = vostrel::acquireUpdateLock(vostrel::installPaths(root)); }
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
                vostrel::acquireUpdateLock(vostrel::installPaths(root), {}, vostrel::Sweep::Quick);
        }
        const std::set<std::string> names = namesIn(data);
        ASSERT_EQ(names.size(), 2u);
        EXPECT_TRUE(names.begin()->starts_with("discarded-")) << *names.begin();
        EXPECT_EQ(*names.rbegin(), "update.lock");
        EXPECT_EQ(readFile(data / *names.begin() / "Vostrel-1.0.0/data/a.bin"), "half an install");
        if (laterWithLock) {
            const vostrel::UpdateLock lock =
                vostrel::acquireUpdateLock(vostrel::installPaths(root));
        } else {
            vostrel::removeDiscardedFolders(vostrel::installPaths(root));
        }
        EXPECT_EQ(namesIn(data), std::set<std::string>{"update.lock"});
    }
}

// Bytes kept for the next try stay a week, while nobody holds them. What could
// never be continued goes at once: a link (removed, never followed), anything but
// a plain file under the lock's name, files dated in the future by a clock set
// back (whose age nobody can tell).
TEST(Leftovers, KeptDownloadsThatCannotBeContinuedAreSwept) {
    const std::string stem = "resume-" + std::string(64, 'c');
    const auto daysFromNow = [](int days) {
        return fs::file_time_type::clock::now() + std::chrono::hours(24 * days);
    };
    enum class Lock { None, File, Folder };
    struct Case {
        const char* name;
        int age;        // of the bytes and the record, in days (negative: in the future)
        bool bytesLink; // the bytes are a link to a file elsewhere
        Lock lock;
        bool swept; // the bytes and the record are gone afterwards
    };
    const Case cases[] = {
        {"a day old", 1, false, Lock::File, false},
        {"eight days old", 8, false, Lock::None, true},
        {"dated tomorrow", -1, false, Lock::None, true},
        {"a link in place of the bytes", 0, true, Lock::None, true},
        {"a folder in place of the lock, a day old", 1, false, Lock::Folder, false},
        {"a folder in place of the lock, eight days old", 8, false, Lock::Folder, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytesLink && !vostrel::test::seesFileLinks()) {
            continue;
        }
        TempDir dir;
        const fs::path root = dir / "Vostrel";
        const fs::path data = root / "launcher-data";
        writeFile(dir / "elsewhere.bin", "the player's file");
        if (c.bytesLink) {
            fs::create_directories(data);
            fs::create_symlink(dir / "elsewhere.bin", data / (stem + ".package"));
        } else {
            writeFile(data / (stem + ".package"), "kept bytes");
            fs::last_write_time(data / (stem + ".package"), daysFromNow(-c.age));
        }
        writeFile(data / (stem + ".txt"), "a record");
        fs::last_write_time(data / (stem + ".txt"), daysFromNow(-c.age));
        if (c.lock == Lock::File) {
            writeFile(data / (stem + ".lock"), "");
        } else if (c.lock == Lock::Folder) {
            fs::create_directories(data / (stem + ".lock") / "inside");
        }
        {
            const vostrel::UpdateLock lock =
                vostrel::acquireUpdateLock(vostrel::installPaths(root));
        }
        std::set<std::string> expected{"update.lock"};
        if (!c.swept) {
            expected.insert({stem + ".package", stem + ".txt"});
        }
        if (!c.swept && c.lock == Lock::File) {
            expected.insert(stem + ".lock");
        }
        EXPECT_EQ(namesIn(data), expected);
        EXPECT_EQ(readFile(dir / "elsewhere.bin"), "the player's file");
    }
}
