// Installs killed at random moments: a real vostrel-tool process installs a 64 MiB
// package and is killed (SIGKILL; TerminateProcess on Windows) somewhere between
// its start and a little after the time a whole install takes. After every kill
// the installation must be whole: the settings load, the selection names a valid
// installation, every release is complete, and what the killed process left is
// gone once the next install has taken the update lock.
//
// VOSTREL_KILL_TRIALS sets the number of kills (default 20); VOSTREL_KILL_SEED the
// seed of their moments (default: a new one, printed, for a failure to be rerun).

#include "store/installations.h"
#include "store/path_text.h"
#include "store/settings.h"
#include "support/fake_game.h"
#include "support/game_package.h"
#include "support/redirected_run.h"
#include "support/temp_dir.h"
#include "tool/tool_packages.h"
#include "tool/tool_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace vostrel;
using namespace vostrel::test;
namespace fs = std::filesystem;

namespace {

unsigned environmentNumber(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::strtoul(text, nullptr, 10))
                                            : fallback;
}

// Every file of a release by its path inside it, with its size.
std::map<std::string, std::uintmax_t> filesOf(const fs::path& release) {
    std::map<std::string, std::uintmax_t> files;
    for (const auto& item : fs::recursive_directory_iterator(release)) {
        if (item.is_regular_file()) {
            files[item.path().lexically_relative(release).generic_string()] = item.file_size();
        }
    }
    return files;
}

std::vector<fs::path> stagingFolders(const fs::path& launcherData) {
    std::vector<fs::path> found;
    for (const auto& item : fs::directory_iterator(launcherData)) {
        if (item.path().filename().string().starts_with("stage-")) {
            found.push_back(item.path());
        }
    }
    return found;
}

struct Package {
    fs::path file;
    std::string sha256;
    std::chrono::milliseconds wholeInstall{0};
    std::map<std::string, std::uintmax_t> files; // of the release it installs
};

} // namespace

TEST(ToolKilledInstalls, LeaveTheInstallationWholeAndTheirLeftoversGoNextTime) {
    const unsigned trials = environmentNumber("VOSTREL_KILL_TRIALS", 20);
    const unsigned seed = environmentNumber("VOSTREL_KILL_SEED", std::random_device{}());
    std::printf("%u killed installs, VOSTREL_KILL_SEED=%u\n", trials, seed);
    TempDir dir;
    const fs::path root = dir / "Vostrel";
    const fs::path launcherData = root / "launcher-data";
    makeGame(root, "1.0.0");
    // Output into files, not pipes: under Wine a killed console program's console
    // host can keep a pipe open after it, and a reader would wait for its end.
    const auto install = [&](const Package& package, std::chrono::milliseconds killAfter) {
        return runProgramIntoFiles({VOSTREL_TOOL_PATH, "install", "--root", root.string(),
                                    "--sha256", package.sha256, package.file.string()},
                                   {}, dir / "install.out", dir / "install.err", killAfter);
    };

    // A whole install of each package gives the time to spread the kills over and
    // the release every complete install must match.
    Package packages[2];
    const char* names[] = {"game.zip", "game.tar.gz"};
    for (int i = 0; i < 2; ++i) {
        Package& package = packages[i];
        package.file = dir / names[i];
        packGameWith(package.file, "2.0." + std::to_string(i), {"--enclosed", "--data", "64"});
        package.sha256 = fileSha256(package.file);
        const auto start = std::chrono::steady_clock::now();
        const ProgramRun run = install(package, std::chrono::minutes(5));
        package.wholeInstall = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        package.files = filesOf(currentInstallation(installPaths(root)).directory);
        ASSERT_EQ(package.files.size(), 66u);
    }

    std::mt19937 random(seed);
    unsigned killed = 0;
    for (unsigned trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial) +
                     ", VOSTREL_KILL_SEED=" + std::to_string(seed));
        const Package& package = packages[trial % 2];
        const auto span = package.wholeInstall.count() * 6 / 5;
        const std::chrono::milliseconds killAfter(
            std::uniform_int_distribution<long long>(1, std::max<long long>(span, 2))(random));
        const ProgramRun run = install(package, killAfter);
        killed += run.timedOut ? 1 : 0;
        ASSERT_TRUE(run.timedOut || run.exitCode == 0) << run.err;

        // The tool reads the installation as a player's launcher would.
        const ProgramRun status = runTool({"status", "--root", root.string()});
        ASSERT_EQ(status.exitCode, 0) << status.err;
        const LauncherSettings settings = loadSettings(installPaths(root));
        const fs::path selected = selectionDirectory(installPaths(root), settings.selected);
        EXPECT_NO_THROW(inspectInstallation(selected)) << settings.selected;
        // Only complete releases, each matching a whole install of its package.
        for (const auto& release : fs::directory_iterator(launcherData / "releases")) {
            const std::string version = inspectInstallation(release.path()).version;
            EXPECT_EQ(filesOf(release.path()), packages[version == "2.0.0" ? 0 : 1].files)
                << pathText(release.path());
            // Keep the disk use small: releases neither selected nor previous go, as a
            // player would remove old versions.
            if (!isSameDirectory(release.path(), selected) &&
                !isSameDirectory(release.path(),
                                 selectionDirectory(installPaths(root), settings.previous))) {
                fs::remove_all(release.path());
            }
        }
        // The install of this trial took the lock and removed the staging folder of
        // the one before; at most its own can be left.
        EXPECT_LE(stagingFolders(launcherData).size(), 1u);
    }
    std::printf("%u of %u installs were killed before they ended\n", killed, trials);
    EXPECT_TRUE(trials == 0 || killed > 0);

    // A fresh install goes through and leaves nothing behind.
    ASSERT_EQ(install(packages[0], std::chrono::minutes(5)).exitCode, 0);
    EXPECT_TRUE(stagingFolders(launcherData).empty());
    EXPECT_EQ(filesOf(currentInstallation(installPaths(root)).directory), packages[0].files);
}
