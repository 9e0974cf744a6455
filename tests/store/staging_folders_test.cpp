#include "store/file_operations.h"
#include "store/path_text.h"
#include "store/staging_folders.h"
#include "support/failure.h"
#include "support/host_tools.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using vostrel::makeStagedFolder;
using vostrel::pathText;
using vostrel::StagingFolders;
using vostrel::test::failureOf;
using vostrel::test::readFile;
using vostrel::test::TempDir;
using vostrel::test::writeFile;

namespace {

// A whole file written the way an install writes one: false when something of that
// name is already there.
bool writeStagedFile(StagingFolders& folders, const fs::path& file, const std::string& bytes) {
    if (!vostrel::createStagedFile(folders, file)) {
        return false;
    }
    vostrel::appendStagedFile(folders, bytes);
    vostrel::closeStagedFile(folders);
    vostrel::finishStagedFiles(folders);
    return true;
}

} // namespace

TEST(StagingFolders, WritesNewFilesAndTheirFoldersAndNeverReplacesOne) {
    TempDir dir;
    StagingFolders folders;
    folders.staging = dir / "stage";
    fs::create_directory(folders.staging);
    EXPECT_TRUE(writeStagedFile(folders, folders.staging / "game/data/a.txt", "first"));
    EXPECT_TRUE(writeStagedFile(folders, folders.staging / "game/data/b.bin", ""));
    makeStagedFolder(folders, folders.staging / "game/data/");
    makeStagedFolder(folders, folders.staging / "game/empty/");
    EXPECT_EQ(readFile(folders.staging / "game/data/a.txt"), "first");
    EXPECT_TRUE(fs::is_regular_file(folders.staging / "game/data/b.bin"));
    EXPECT_TRUE(fs::is_directory(folders.staging / "game/empty"));

    // Something already there is never opened: a file, or a folder of that name.
    EXPECT_FALSE(writeStagedFile(folders, folders.staging / "game/data/a.txt", "second"));
    EXPECT_FALSE(writeStagedFile(folders, folders.staging / "game/data", "second"));
    EXPECT_EQ(readFile(folders.staging / "game/data/a.txt"), "first");

    // A file where a folder has to go is named in the folder sentence.
    EXPECT_EQ(failureOf([&] { makeStagedFolder(folders, folders.staging / "game/data/a.txt/x"); }),
              "Could not create the folder " + pathText(folders.staging / "game/data/a.txt") +
                  ": a file of that name is in the way.");
}

// A link found below the staging folder (another program put it there while the
// install ran) is refused, and nothing is written where it leads.
TEST(StagingFolders, RefusesALinkFoundBelowTheStagingFolder) {
    TempDir dir;
    fs::create_directory(dir / "elsewhere");
    StagingFolders folders;
    folders.staging = dir / "stage";
    fs::create_directory(folders.staging);
    vostrel::test::makeHostLink(dir / "elsewhere", folders.staging / "game");
    EXPECT_EQ(failureOf([&] { makeStagedFolder(folders, folders.staging / "game/sub"); }),
              vostrel::test::hostLinkRefusal(folders.staging / "game"));
    EXPECT_EQ(failureOf([&] { writeStagedFile(folders, folders.staging / "game/a.txt", "x"); }),
              vostrel::test::hostLinkRefusal(folders.staging / "game"));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    // A link in a file's own place is already there: nothing is written through it.
    EXPECT_FALSE(writeStagedFile(folders, folders.staging / "game", "x"));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

// A folder this install made and then found swapped for a link (another program
// moved it away and put a link in its place): what follows is still written into
// the folder the install made, never where the link leads. POSIX holds the folder
// open; Windows keeps its path and relies on the folder check alone.
TEST(StagingFolders, AFolderSwappedForALinkLeadsNowhere) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows makes files by path";
#endif
    TempDir dir;
    fs::create_directory(dir / "elsewhere");
    StagingFolders folders;
    folders.staging = dir / "stage";
    fs::create_directory(folders.staging);
    ASSERT_TRUE(writeStagedFile(folders, folders.staging / "game/data/first.txt", "1"));
    fs::rename(folders.staging / "game", folders.staging / "moved");
    vostrel::test::makeHostLink(dir / "elsewhere", folders.staging / "game");
    ASSERT_TRUE(writeStagedFile(folders, folders.staging / "game/data/second.txt", "2"));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_EQ(readFile(folders.staging / "moved/data/second.txt"), "2");
}
