// Two launchers at once: two streams of real vostrel-tool processes change one
// root for a while, each installing, selecting, rolling back and changing the
// source in turn. The update lock must keep them apart: every command succeeds or
// is refused with the lock sentence, and the root is whole afterwards.
//
// VOSTREL_STRESS_SECONDS sets how long (default 30).

#include "store/installations.h"
#include "store/path_text.h"
#include "store/settings.h"
#include "support/fake_game.h"
#include "support/game_package.h"
#include "support/temp_dir.h"
#include "tool/tool_packages.h"
#include "tool/tool_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace vostrel;
using namespace vostrel::test;
namespace fs = std::filesystem;

namespace {

struct Tally {
    int done = 0;
    int locked = 0;
    std::vector<std::string> unexpected; // command and what it said
};

} // namespace

TEST(ToolTwoLaunchers, TakeTurnsOnOneRootAndLeaveItWhole) {
    const char* secondsText = std::getenv("VOSTREL_STRESS_SECONDS");
    const auto duration = std::chrono::seconds(
        secondsText != nullptr && *secondsText != '\0' ? std::atoi(secondsText) : 30);
    TempDir dir;
    const fs::path root = dir / "Vostrel";
    const fs::path releases = root / "launcher-data" / "releases";
    makeGame(root, "1.0.0");
    const fs::path packages[] = {dir / "a" / "game.zip", dir / "b" / "game.tar.gz"};
    packGame(packages[0], "2.0.0", GameAt::InOneFolder);
    packGame(packages[1], "3.0.0", GameAt::Top);
    const std::string sums[] = {fileSha256(packages[0]), fileSha256(packages[1])};

    const auto launcher = [&](int which, Tally& tally) {
        const auto end = std::chrono::steady_clock::now() + duration;
        for (int step = which; std::chrono::steady_clock::now() < end; ++step) {
            std::vector<std::string> command{"install",      "--root",
                                             root.string(),  "--sha256",
                                             sums[step % 2], packages[step % 2].string()};
            std::string refusalAllowed; // besides the lock sentence
            switch (step % 4) {
            case 1: {
                // The newest release this launcher can see, or the root itself.
                fs::path target = root;
                std::error_code error;
                for (const auto& item : fs::directory_iterator(releases, error)) {
                    target = item.path();
                }
                command = {"select", "--root", root.string(), target.string()};
                break;
            }
            case 2:
                command = {"rollback", "--root", root.string()};
                refusalAllowed = "No previous selected version is recorded.";
                break;
            case 3:
                command = {"source", "--root", root.string(),
                           "https://127.0.0.1/launcher-" + std::to_string(step) + ".json"};
                break;
            default:
                break;
            }
            const ProgramRun run = runTool(command);
            const std::string said = lastLine(run.err);
            if (run.exitCode == 0) {
                ++tally.done;
            } else if (run.exitCode == 1 && said == lockSentence) {
                ++tally.locked;
            } else if (!(run.exitCode == 1 && said == refusalAllowed)) {
                tally.unexpected.push_back(command[0] + ": " + std::to_string(run.exitCode) + " " +
                                           run.err);
            }
        }
    };
    Tally tallies[2];
    std::thread other(launcher, 1, std::ref(tallies[1]));
    launcher(0, tallies[0]);
    other.join();

    for (const Tally& tally : tallies) {
        EXPECT_GT(tally.done, 0);
        EXPECT_TRUE(tally.unexpected.empty()) << tally.unexpected.front();
    }
    std::printf("commands done %d and %d, refused while the other held the lock %d and %d\n",
                tallies[0].done, tallies[1].done, tallies[0].locked, tallies[1].locked);
    // The root is whole: settings that load, a valid selection and previous
    // selection, complete releases, nothing left over.
    const LauncherSettings settings = loadSettings(installPaths(root));
    EXPECT_NO_THROW(inspectInstallation(selectionDirectory(installPaths(root), settings.selected)));
    if (!settings.previous.empty()) {
        EXPECT_NO_THROW(
            inspectInstallation(selectionDirectory(installPaths(root), settings.previous)));
    }
    for (const auto& item : fs::directory_iterator(releases)) {
        EXPECT_NO_THROW(inspectInstallation(item.path())) << pathText(item.path());
    }
    for (const auto& item : fs::directory_iterator(root / "launcher-data")) {
        const std::string name = item.path().filename().string();
        EXPECT_TRUE(name == "releases" || name == "settings.txt" || name == "update.lock") << name;
    }
    EXPECT_EQ(runTool({"status", "--root", root.string()}).exitCode, 0);
}
