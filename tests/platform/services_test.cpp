/*
 * Exercises the platform services, mostly against the real system: exclusive opens, renames,
 * started programs, the clock, random numbers and free disk space. The programs are mostly
 * scripted children that leave files in a temporary folder, and the tests learn what a child did
 * by reading or polling for those files. Two tests swap the table of system calls, so the system's
 * own table has to be back before another test runs. Services that return an error code are
 * checked as booleans, where false means success.
 */
#include "platform/platform.h"
#include "platform/system_calls.h"
#include "store/path_text.h"
#include "support/child_commands.h"
#include "support/failing_calls.h"
#include "support/host_tools.h"
#include "support/lock_holder.h"
#include "support/system_traits.h"
#include "support/temp_dir.h"
#include "support/test_child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform = vostrel::platform;
using namespace std::chrono_literals;
using vostrel::pathText;
using vostrel::test::placeTestChild;
using vostrel::test::readFile;
using vostrel::test::TempDir;
using vostrel::test::writeFile;

// The recording table of the tests stands in for every service of the list, so no
// service escapes the fault walk; each call is recorded under the list's name.
TEST(SystemCallList, TheRecordingTableStandsInForEveryService) {
    const platform::SystemCalls& own = platform::systemCalls();
    // With 0 the two service calls further down still succeed; they are only recorded.
    vostrel::test::FailingCalls recording(0);
    // Read after the recorder exists, because this has to be the replacement table and not the
    // system's own.
    const platform::SystemCalls& used = platform::systemCallsInUse();
    std::vector<std::string> names;
// Expanded once per service: the name serves both as text and as the member compared. A null
// entry, or one still shared with the system's table, fails with the service's name in the
// message.
#define VOSTREL_EXPECT_REPLACED(name, Result, parameters, arguments)                               \
    names.push_back(#name);                                                                        \
    EXPECT_TRUE(used.name != nullptr && used.name != own.name) << #name;
    // The count checked below pins the length of the list, so adding or removing a service means
    // changing that number too.
    VOSTREL_SYSTEM_CALLS(VOSTREL_EXPECT_REPLACED)
#undef VOSTREL_EXPECT_REPLACED
    EXPECT_EQ(names.size(), 28u);

    TempDir dir;
    std::vector<platform::FolderEntry> entries;
    std::int64_t written = 0;
    EXPECT_FALSE(platform::listFolder(dir.path(), entries));
    EXPECT_FALSE(platform::lastWriteTime(dir.path(), written));
    // Exactly two records also means that creating the temporary folder, which happened after the
    // recorder was set up, does not go through the table.
    const auto calls = recording.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].service, "listFolder");
    EXPECT_EQ(calls[1].service, "lastWriteTime");
    EXPECT_EQ(calls[1].path, dir.path());
}

// What openExclusiveFile answers for a file held elsewhere.
const std::error_code heldElsewhere =
    std::make_error_code(std::errc::resource_unavailable_try_again);

TEST(ExclusiveFile, ExcludesASecondOpenInTheSameProcessUntilClosed) {
    TempDir dir;
    const auto path = dir / "update.lock";
    {
        // The inner scope decides when the file is released: leaving it destroys the moved-to
        // handle, and only then can the open after the scope succeed.
        platform::ExclusiveFile first;
        ASSERT_FALSE(platform::openExclusiveFile(path, first));
        platform::ExclusiveFile second;
        EXPECT_EQ(platform::openExclusiveFile(path, second), heldElsewhere);
        // A refused open leaves its handle closed, so the same object can be used for the next
        // attempt.
        EXPECT_FALSE(second.isOpen());
        // Moving the handle keeps the exclusion; only closing ends it.
        platform::ExclusiveFile moved = std::move(first);
        EXPECT_TRUE(moved.isOpen());
        EXPECT_EQ(platform::openExclusiveFile(path, second), heldElsewhere);
    }
    EXPECT_TRUE(std::filesystem::exists(path)); // the file stays, only the handle mattered
    platform::ExclusiveFile again;
    EXPECT_FALSE(platform::openExclusiveFile(path, again));
    EXPECT_TRUE(again.isOpen());
}

TEST(ExclusiveFile, ExcludesAnotherProcessBothWays) {
    // Another process holds the file as the update lock of a launcher root.
    TempDir root;
    const auto path = root / "launcher-data/update.lock";
    {
        // The other process keeps the file until this object goes out of scope, so the attempt to
        // open it has to stay inside the block.
        vostrel::test::LockHolder other(root.path());
        ASSERT_TRUE(other.held());
        platform::ExclusiveFile refused;
        EXPECT_EQ(platform::openExclusiveFile(path, refused), heldElsewhere);
    }
    {
        // Now this process opens first, which also shows that the other's hold ended with its
        // block. The handle is declared before the second holder and so destroyed after it, which
        // keeps the file held for that holder's whole life.
        platform::ExclusiveFile held;
        ASSERT_FALSE(platform::openExclusiveFile(path, held));
        vostrel::test::LockHolder other(root.path());
        EXPECT_FALSE(other.held());
    }
    platform::ExclusiveFile again;
    EXPECT_FALSE(platform::openExclusiveFile(path, again));
}

TEST(ExclusiveFile, DoesNotOpenALinkToAFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir / "folder");
    vostrel::test::makeHostLink(dir / "folder", dir / "update.lock");
    platform::ExclusiveFile opened;
    // Only the presence of an error is checked, not which one it is.
    EXPECT_TRUE(platform::openExclusiveFile(dir / "update.lock", opened));
    EXPECT_FALSE(opened.isOpen());
    // Nothing may have been created through the link either.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
}

TEST(ExclusiveFile, DoesNotFollowALinkToAFile) {
    if (!vostrel::test::seesFileLinks()) {
        GTEST_SKIP() << "Wine follows links to files";
    }
    TempDir dir;
    // The target exists and nobody holds it, so the link itself is the only reason left for the
    // open to fail.
    writeFile(dir / "target", "");
    vostrel::test::makeHostLink(dir / "target", dir / "update.lock");
    platform::ExclusiveFile opened;
    EXPECT_TRUE(platform::openExclusiveFile(dir / "update.lock", opened));
    EXPECT_FALSE(opened.isOpen());
}

TEST(RenamePath, ReplacesAnExistingFileInOneMove) {
    TempDir dir;
    writeFile(dir / "settings.txt", "old");
    writeFile(dir / "settings.txt.pending-1", "new");
    ASSERT_FALSE(platform::renamePath(dir / "settings.txt.pending-1", dir / "settings.txt"));
    EXPECT_EQ(readFile(dir / "settings.txt"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.txt.pending-1"));
    // A rename whose source is missing must fail without touching the destination, hence the
    // second read.
    EXPECT_TRUE(platform::renamePath(dir / "missing", dir / "settings.txt"));
    EXPECT_EQ(readFile(dir / "settings.txt"), "new");
}

namespace {

// Polls for a file a child writes; false when it has not appeared in time.
bool appears(const std::filesystem::path& file) {
    // A thousand looks with 10 ms between them give the child at least ten seconds. Only existence
    // is checked, so the file may still be empty when this returns true.
    for (int i = 0; i < 1000; ++i) {
        if (std::filesystem::exists(file)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(StartProcess, RunsInTheGivenDirectoryAndReportsTheExitStatus) {
    TempDir dir;
    std::filesystem::create_directory(dir / "work");
    const auto child = dir / "bin" / "child.exe";
    // The script's file names are relative, so they land in the child's working directory. The
    // program lies in bin and runs in work, which tells the given directory apart from the
    // program's own.
    placeTestChild(child, "cwd where.txt\nrecord arguments.txt\nexit 7\n");
    // Arguments that need quoting on Windows arrive unchanged.
    const std::vector<std::string> arguments = {pathText(child),
                                                "plain",
                                                "two words",
                                                "",
                                                "quote\"inside",
                                                "trailing\\",
                                                "back\\\\slashes\\\"quote",
                                                "na\xC3\xAFve"};
    // Starts at 0 so that the 7 can only come from the child.
    std::uint32_t exitStatus = 0;
    EXPECT_FALSE(
        platform::startProcess(arguments, dir / "work", platform::Wait::ForExit, exitStatus));
    EXPECT_EQ(exitStatus, 7u);
    EXPECT_EQ(readFile(dir / "work" / "where.txt"), pathText(dir / "work"));
    // One line per argument, the program's own path first. The empty argument becomes an empty
    // line, so dropping it would show.
    std::string recorded;
    for (const std::string& argument : arguments) {
        recorded += argument + "\n";
    }
    EXPECT_EQ(readFile(dir / "work" / "arguments.txt"), recorded);
}

TEST(StartProcess, ReportsAProgramThatCannotStart) {
    TempDir dir;
    const auto child = dir / "child.exe";
    placeTestChild(child, "touch " + pathText(dir / "started") + "\n");
    std::uint32_t exitStatus = 0;
    EXPECT_TRUE(platform::startProcess({pathText(dir / "missing.exe")}, {}, platform::Wait::ForExit,
                                       exitStatus));
    // Without waiting there is no exit status to look at, so a failed start has to be reported by
    // the call itself.
    EXPECT_TRUE(platform::startProcess({pathText(dir / "missing.exe")}, {}, platform::Wait::No,
                                       exitStatus));
    // Here the program exists and only the folder is missing. The script touches a full path, so
    // the file would show up even if the program had been run in some other directory.
    EXPECT_TRUE(platform::startProcess({pathText(child)}, dir / "no-such-dir",
                                       platform::Wait::ForExit, exitStatus));
    EXPECT_TRUE(platform::startProcess({}, {}, platform::Wait::ForExit, exitStatus));
    EXPECT_FALSE(std::filesystem::exists(dir / "started"));
    // The same program with a folder that exists does start.
    EXPECT_FALSE(
        platform::startProcess({pathText(child)}, dir.path(), platform::Wait::ForExit, exitStatus));
    EXPECT_TRUE(std::filesystem::exists(dir / "started"));
}

TEST(StartProcess, ReturnsAtOnceWhenNotWaiting) {
    TempDir dir;
    const auto child = dir / "child.exe";
    // The 500 ms sleep is the window in which the test sees that the call has returned while the
    // child is still at work.
    placeTestChild(child, "sleep 500\ntouch done\n");
    // Starts at 1 so that the 0 expected below must have been written by the call.
    std::uint32_t exitStatus = 1;
    EXPECT_FALSE(
        platform::startProcess({pathText(child)}, dir.path(), platform::Wait::No, exitStatus));
    EXPECT_EQ(exitStatus, 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "done")); // the start did not wait for it
    EXPECT_TRUE(appears(dir / "done"));
    // Let the child end before its folder is removed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST(StartProcess, LeavesNoZombieWhenNotWaiting) {
    if (!vostrel::test::hasZombieProcesses()) {
        GTEST_SKIP() << "Windows keeps no ended process around for its parent";
    }
    TempDir dir;
    std::uint32_t exitStatus = 0;
    ASSERT_FALSE(platform::startProcess({"/bin/sh", "-c", "echo $$ > pid.txt; exit 0"}, dir.path(),
                                        platform::Wait::No, exitStatus));
    std::string pid;
    // The shell creates pid.txt before echo fills it, so the loop waits for content and not for
    // the file, for about two seconds or more.
    for (int i = 0; i < 200 && pid.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pid = readFile(dir / "pid.txt");
    }
    ASSERT_FALSE(pid.empty());
    // Drop echo's line feed: "123\n" becomes "123". With it left in, the /proc path below would
    // never exist and the test would pass without proving anything.
    pid.erase(pid.find_last_not_of('\n') + 1);
    // Once reaped, the process no longer exists at all (a zombie keeps its /proc entry).
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        gone = !std::filesystem::exists("/proc/" + pid);
    }
    EXPECT_TRUE(gone);
}

// A started program gets standard input, output and error and nothing else the
// launcher has open, such as a package file being read on the job thread.
TEST(StartProcess, PassesOnlyTheStandardStreams) {
    if (!vostrel::test::hasSpecialFiles()) {
        GTEST_SKIP() << "Windows has no /proc; its children inherit no handles at all";
    }
    TempDir dir;
    writeFile(dir / "package.zip", "PK");
    // fopen, like the C++ streams, opens without close-on-exec.
    std::FILE* open = std::fopen((dir / "package.zip").string().c_str(), "rb");
    ASSERT_NE(open, nullptr);
    // The redirection takes over descriptor 1 and adds none, so a leaked package.zip would appear
    // as a fifth number in the list.
    const std::vector<std::string> listing = {"/bin/sh", "-c",
                                              "ls -1 /proc/self/fd > descriptors.txt"};
    std::uint32_t exitStatus = 0;
    ASSERT_FALSE(platform::startProcess(listing, dir.path(), platform::Wait::ForExit, exitStatus));
    // ls itself holds one more: the listing it reads.
    EXPECT_EQ(readFile(dir / "descriptors.txt"), "0\n1\n2\n3\n");
    // A watched program (curl) is started another way, with the same result.
    std::filesystem::remove(dir / "descriptors.txt");
    platform::ChildProcess watched;
    ASSERT_FALSE(platform::startChildProcess(listing, dir.path(), watched));
    // The limit is in milliseconds. Running out of time would give an empty optional, which is not
    // equal to a status of 0.
    EXPECT_EQ(platform::waitForChild(watched, 20000), std::optional<std::uint32_t>(0u));
    EXPECT_EQ(readFile(dir / "descriptors.txt"), "0\n1\n2\n3\n");
    // Closed only now, because the file has to be open during both starts for the lists to mean
    // anything.
    std::fclose(open);
}

// A starter that ends abruptly (SIGTERM with no handler, TerminateProcess on
// Windows: no clean-up of its own at all) takes the program it watches with it,
// so no transfer outlives its launcher; the game it started for the player keeps
// running.
TEST(StartProcess, AWatchedProgramEndsWithItsStarterAndTheGameOutlivesIt) {
    for (const char* how : {"start-watched", "start-game"}) {
        SCOPED_TRACE(how);
        TempDir dir;
        const auto program = dir / "started.exe";
        // The ready file tells that the program runs; the late file appears only if it lives for
        // another 700 ms.
        placeTestChild(program, "touch " + pathText(dir / "ready") + "\nsleep 700\ntouch " +
                                    pathText(dir / "late") + "\n");
        const auto starter = dir / "starter.exe";
        // Three processes are involved: this test starts the starter, and the starter starts the
        // program in the way named by the loop, then sleeps so that it is still there to be ended.
        placeTestChild(starter, std::string(how) + " " + pathText(program) + "\nsleep 60000\n");
        platform::ChildProcess started;
        ASSERT_FALSE(platform::startChildProcess({pathText(starter)}, dir.path(), started));
        // The starter has to end while the program is still in its 700 ms sleep, so it is ended
        // right after this wait and the result is asserted afterwards.
        const bool ready = appears(dir / "ready");
        platform::endChild(started);
        ASSERT_TRUE(ready);
        if (std::string(how) == "start-watched") {
            // More than twice the program's sleep, so a survivor would have written the file by
            // now. Absence needs this full wait, while presence can be polled for.
            std::this_thread::sleep_for(1500ms);
            EXPECT_FALSE(std::filesystem::exists(dir / "late")) << "outlived its starter";
        } else {
            EXPECT_TRUE(appears(dir / "late")) << "ended with the launcher";
        }
    }
}

TEST(ProcessWide, ClockIsMonotonicAndRandomVaries) {
    const auto a = platform::monotonicNanoseconds();
    const auto b = platform::monotonicNanoseconds();
    // Two readings in a row may be equal on a coarse clock, so only going backwards is a failure.
    EXPECT_LE(a, b);
    bool varied = false;
    const auto first = platform::systemRandom32();
    // A single repeated value is possible by chance; only nine equal draws in a row count as a
    // failure.
    for (int i = 0; i < 8 && !varied; ++i) {
        varied = platform::systemRandom32() != first;
    }
    EXPECT_TRUE(varied);
    ASSERT_TRUE(platform::executablePath().has_value());
    // The stem leaves out .exe, so one name fits every system. The test program has to be built
    // under this name.
    EXPECT_EQ(platform::executablePath()->stem(), "test_platform");
}

TEST(ChildProcess, WaitWithATimeLimitGivesTheStatusOnlyOnceTheProgramHasEnded) {
    TempDir dir;
    const auto program = dir / "child.exe";
    // The child ends only when the test lets it.
    placeTestChild(program, "await " + pathText(dir / "go") + "\nexit 7\n");
    platform::ChildProcess child;
    ASSERT_FALSE(platform::startChildProcess({pathText(program)}, dir.path(), child));
    // A limit of 0 only looks. The child cannot have ended, since the file it awaits does not
    // exist yet, and the handle stays usable for the later waits.
    EXPECT_EQ(platform::waitForChild(child, 0), std::nullopt);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::waitForChild(child, 100), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms) << "waited the whole time";
    EXPECT_TRUE(child.isRunning());

    // Creating the file releases the child, whose exit status then ends the next wait long before
    // its limit.
    writeFile(dir / "go", "");
    EXPECT_EQ(platform::waitForChild(child, 20000), std::optional<std::uint32_t>(7u));
    EXPECT_FALSE(child.isRunning()) << "collected";
    // A program that cannot start gives no handle at all.
    platform::ChildProcess missing;
    EXPECT_TRUE(platform::startChildProcess({pathText(dir / "missing.exe")}, {}, missing));
    EXPECT_FALSE(missing.isRunning());
}

TEST(ChildProcess, EndingStopsAProgramThatIgnoresThePoliteRequest) {
    TempDir dir;
    const auto program = dir / "child.exe";
    const auto ready = dir / "ready";
    placeTestChild(program, "ignore-term\ntouch " + pathText(ready) + "\nsleep 60000\n");
    platform::ChildProcess child;
    ASSERT_FALSE(platform::startChildProcess({pathText(program)}, dir.path(), child));
    ASSERT_TRUE(appears(ready)); // SIGTERM is ignored from here on
    // Taken while the child still runs, because the handle no longer refers to a running program
    // after endChild.
    const long pid = static_cast<long>(child.handle());

    const auto start = std::chrono::steady_clock::now();
    platform::endChild(child);
    // The bound checked below leaves a second and a half beyond the grace second for a slow
    // machine, yet is far below the child's 60 s sleep, so the child cannot have ended by itself.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The grace second for the polite request, then the end for good.
    EXPECT_LT(elapsed, 2500ms);
    EXPECT_FALSE(child.isRunning());
    if (vostrel::test::seesChildCommands()) {
        EXPECT_FALSE(vostrel::test::processExists(pid)) << "ended and collected, no zombie";
    }
}

TEST(ChildProcess, DroppingTheHandleEndsTheProgram) {
    TempDir dir;
    const auto program = dir / "child.exe";
    const auto ready = dir / "ready";
    // Writes "late" only if it survives its sleep.
    placeTestChild(program, "touch " + pathText(ready) + "\nsleep 1500\ntouch " +
                                pathText(dir / "late") + "\n");
    // Declared outside the block because the process is looked up after its handle is gone.
    long pid = 0;
    {
        // There is no call to endChild here: destroying this object at the end of the block is
        // what must end the program.
        platform::ChildProcess child;
        ASSERT_FALSE(platform::startChildProcess({pathText(program)}, dir.path(), child));
        ASSERT_TRUE(appears(ready));
        pid = static_cast<long>(child.handle());
    }
    if (vostrel::test::seesChildCommands()) {
        EXPECT_FALSE(vostrel::test::processExists(pid));
    } else {
        // Longer than the child's 1500 ms sleep, so a surviving child would have written its file
        // by now.
        std::this_thread::sleep_for(2s);
        EXPECT_FALSE(std::filesystem::exists(dir / "late"));
    }
}

TEST(FreeDisk, TheSystemTellsTheFreeBytesOfAnExistingFolderAndATestMayStandIn) {
    TempDir dir;
    std::uint64_t free = 0;
    ASSERT_FALSE(platform::systemCalls().freeDiskBytes(dir.path(), free));
    EXPECT_GT(free, 0u);

    // A copy of the whole table with one entry changed, so the other services keep working. It
    // stays in scope until the system's table is back.
    platform::SystemCalls standIn = platform::systemCalls();
    standIn.freeDiskBytes = [](const std::filesystem::path&, std::uint64_t& bytes) {
        bytes = 12345;
        return std::error_code();
    };
    platform::replaceSystemCalls(&standIn);
    std::uint64_t told = 0;
    EXPECT_FALSE(platform::freeDiskBytes(dir.path(), told));
    EXPECT_EQ(told, 12345u);
    // A null pointer brings the system's table back. The variable still holds 12345 at this point,
    // so the last check shows that the real service has written to it.
    platform::replaceSystemCalls(nullptr);
    EXPECT_FALSE(platform::freeDiskBytes(dir.path(), told));
    EXPECT_NE(told, 12345u);
}
