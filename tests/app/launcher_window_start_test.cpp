// The launcher executable opening its window on X servers that refuse connections:
// one that resets itself whenever its last client leaves (as a plain Xvfb or
// xvfb-run does), started many times in a row, each launcher right after the last
// one ended; and one whose client slots are taken, so that the launcher's first
// connection, or the window library's own after it, is refused. The launcher either
// opens its window or ends with a sentence and status 1, never with a crash.

#include "display_clients.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace vostrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string errorPrefix = "Vostrel launcher: ";

// Xvfb's fewest client slots, so that filling them is quick.
constexpr int fewestClients = 64;

// A display with Xvfb's fewest client slots, all taken by other clients.
struct FullDisplay {
    static VirtualDisplay::Options fewest() {
        VirtualDisplay::Options few;
        few.maxClients = fewestClients;
        return few;
    }
    FullDisplay() : display(fewest()) {
        ignoreLeaksInChildren();
        filled = others.fillServer();
    }

    VirtualDisplay display;
    DisplayClients others;
    std::size_t filled = 0;
};

// A screenshot run on a root of its own: the launcher opens its window, draws four
// frames and ends, so the next one can start at once.
ProgramRun screenshotRun(const TempDir& work) {
    fs::create_directories(work / "root");
    const std::string launcher = (fs::path(VOSTREL_BINARY_DIR) / "vostrel-launcher").string();
    return runProgram({launcher, "--root", (work / "root").string(), "--screenshot",
                       (work / "shot.png").string()},
                      work.path());
}

// The run ended by itself with status 1 and the sentence as its error line's end
// (the window system may have written lines of its own before it).
void expectRefusal(const ProgramRun& run, const std::string& sentence) {
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string line = errorPrefix + sentence + "\n";
    ASSERT_GE(run.err.size(), line.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - line.size()), line) << run.err;
}

// The scripted start: a launcher ends, the next starts at once on the same display.
// Its end left the server without clients, so the server resets while the next
// launcher connects; and the launcher's own first connection, were it closed before
// the window library opened its own, would set off one more reset right then. Before
// the mend a start died with SIGSEGV inside the window library now and then, the
// more often the busier the machine (on a two-processor machine: one start in 16
// when idle, 14 in 16 with the X server short of processor time). The tests below
// check each part of the mend without depending on the machine's load.
TEST(LauncherWindowStart, OpensEveryTimeWhenStartedRightAfterTheLastOneEnded) {
    VirtualDisplay::Options resetting;
    resetting.resetsWhenLastClientLeaves = true;
    VirtualDisplay display(resetting);
    ignoreLeaksInChildren();
    constexpr int starts = 16;
    for (int start = 1; start <= starts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start) + " of " + std::to_string(starts));
        TempDir work;
        const ProgramRun run = screenshotRun(work);
        ASSERT_EQ(run.signal, 0) << run.err;
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(fs::exists(work / "shot.png"));
        EXPECT_EQ(run.err.find(errorPrefix), std::string::npos) << run.err;
    }
}

// The display lets the launcher's first connection in and refuses the window
// library's: the window library gives up (our build of it, see
// scripts/raylib/refuse_missing_display.py) and the launcher says so.
TEST(LauncherWindowStart, WindowLibraryRefusedByTheDisplayEndsWithASentence) {
    FullDisplay full;
    ASSERT_GT(full.filled, 0u);
    full.others.release(1);
    TempDir work;
    expectRefusal(screenshotRun(work), "The launcher window could not be opened.");
    EXPECT_FALSE(fs::exists(work / "shot.png"));
}

// A display that takes no client at all is tried for a few seconds and then
// reported like a missing one.
TEST(LauncherWindowStart, DisplayThatStaysFullIsReported) {
    FullDisplay full;
    ASSERT_GT(full.filled, 0u);
    TempDir work;
    const auto started = std::chrono::steady_clock::now();
    expectRefusal(screenshotRun(work), "No display is available to show the launcher window.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

// A display that refuses the launcher at first, as one that is resetting does, and
// has room a moment later: the launcher tries again and opens its window.
TEST(LauncherWindowStart, DisplayThatRefusesAtFirstIsTriedAgain) {
    FullDisplay full;
    ASSERT_GT(full.filled, 0u);
    TempDir work;
    ProgramRun run;
    std::thread launcher([&] { run = screenshotRun(work); });
    std::this_thread::sleep_for(1s);
    full.others.release(2); // the launcher's first connection and the window library's
    launcher.join();
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(work / "shot.png"));
}

} // namespace
} // namespace vostrel::test
