#include "platform/platform.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace platform = vostrel::platform;
using vostrel::test::readFile;
using vostrel::test::TempDir;
using vostrel::test::writeFile;

TEST(ExclusiveFile, ExcludesASecondOpenInTheSameProcessUntilClosed) {
    TempDir dir;
    const auto path = dir / "update.lock";
    {
        auto first = platform::openExclusiveFile(path);
        ASSERT_TRUE(first.has_value());
        EXPECT_FALSE(platform::openExclusiveFile(path).has_value());
    }
    EXPECT_TRUE(std::filesystem::exists(path)); // the file stays, only the handle mattered
    EXPECT_TRUE(platform::openExclusiveFile(path).has_value());
}

TEST(ExclusiveFile, ExcludesAnotherProcess) {
    TempDir dir;
    const auto path = dir / "update.lock";
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto held = platform::openExclusiveFile(path);
        const char state = held ? 'y' : 'n';
        (void)!::write(ready[1], &state, 1);
        char ignored = 0;
        (void)!::read(release[0], &ignored, 1);
        ::_exit(0);
    }
    char state = 0;
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ASSERT_EQ(state, 'y');
    EXPECT_FALSE(platform::openExclusiveFile(path).has_value());
    (void)!::write(release[1], "x", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(platform::openExclusiveFile(path).has_value());
    for (int fd : {ready[0], ready[1], release[0], release[1]}) {
        ::close(fd);
    }
}

TEST(ExclusiveFile, DoesNotFollowALinkAtTheLastComponent) {
    TempDir dir;
    writeFile(dir / "target", "");
    std::filesystem::create_symlink(dir / "target", dir / "update.lock");
    EXPECT_FALSE(platform::openExclusiveFile(dir / "update.lock").has_value());
}

TEST(ReplaceFileDurably, ReplacesTheTargetInOneMove) {
    TempDir dir;
    writeFile(dir / "settings.txt", "old");
    writeFile(dir / "settings.txt.pending-1", "new");
    ASSERT_TRUE(platform::replaceFileDurably(dir / "settings.txt.pending-1", dir / "settings.txt"));
    EXPECT_EQ(readFile(dir / "settings.txt"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.txt.pending-1"));
    EXPECT_FALSE(platform::replaceFileDurably(dir / "missing", dir / "settings.txt"));
    EXPECT_EQ(readFile(dir / "settings.txt"), "new");
}

TEST(StartProcess, RunsInTheGivenDirectoryAndReportsTheExitStatus) {
    TempDir dir;
    std::filesystem::create_directory(dir / "work");
    const auto outcome =
        platform::startProcess({"/bin/sh", "-c", "pwd > where.txt; exit 7"}, dir / "work", true);
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.exitStatus, 7u);
    EXPECT_EQ(readFile(dir / "work" / "where.txt"), (dir / "work").string() + "\n");
}

TEST(StartProcess, ReportsAProgramThatCannotStart) {
    TempDir dir;
    EXPECT_FALSE(platform::startProcess({(dir / "missing").string()}, {}, true).started);
    EXPECT_FALSE(platform::startProcess({(dir / "missing").string()}, {}, false).started);
    EXPECT_FALSE(platform::startProcess({"/bin/true"}, dir / "no-such-dir", true).started);
}

TEST(StartProcess, LeavesNoZombieWhenNotWaiting) {
    TempDir dir;
    const auto outcome =
        platform::startProcess({"/bin/sh", "-c", "echo $$ > pid.txt; exit 0"}, dir.path(), false);
    ASSERT_TRUE(outcome.started);
    std::string pid;
    for (int i = 0; i < 200 && pid.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pid = readFile(dir / "pid.txt");
    }
    ASSERT_FALSE(pid.empty());
    pid.erase(pid.find_last_not_of('\n') + 1);
    // Once reaped, the process no longer exists at all (a zombie keeps its /proc entry).
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        gone = !std::filesystem::exists("/proc/" + pid);
    }
    EXPECT_TRUE(gone);
}

TEST(ProcessWide, ClockIsMonotonicAndRandomVaries) {
    const auto a = platform::monotonicNanoseconds();
    const auto b = platform::monotonicNanoseconds();
    EXPECT_LE(a, b);
    bool varied = false;
    const auto first = platform::systemRandom32();
    for (int i = 0; i < 8 && !varied; ++i) {
        varied = platform::systemRandom32() != first;
    }
    EXPECT_TRUE(varied);
    ASSERT_TRUE(platform::executablePath().has_value());
    EXPECT_EQ(platform::executablePath()->filename(), "test_platform");
}
