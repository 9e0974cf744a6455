#include "package/sha256.h"
#include "platform/platform.h"
#include "source/package_download.h"
#include "store/file_operations.h"
#include "store/path_text.h"
#include "store/settings.h"
#include "support/child_commands.h"
#include "support/failure.h"
#include "support/free_disk_double.h"
#include "support/game_package.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"
#include "support/watched_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vostrel::downloadAndInstallRelease;
using vostrel::JobProgress;
using vostrel::ReleaseEntry;
using vostrel::test::failureOf;
using vostrel::test::GameAt;
using vostrel::test::HttpsServer;
using vostrel::test::packGame;
using vostrel::test::readFile;
using vostrel::test::TempDir;

namespace {

class PackageDownload : public testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<HttpsServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    // A release of `version` whose windows package is `name` on the server, holding a
    // game of `packagedVersion`; the checksum is the package's own.
    ReleaseEntry publish(const std::string& version, const std::string& name,
                         const std::string& packagedVersion, GameAt at = GameAt::Top) const {
        const fs::path package = server->root() / "packages" / name;
        packGame(package, packagedVersion, at);
        ReleaseEntry entry;
        entry.version = version;
        entry.windows = {server->url("/packages/" + name), vostrel::sha256Hex(readFile(package))};
        return entry;
    }

    // The names directly in launcher-data: a leftover download would show up here.
    std::set<std::string> launcherData() const {
        std::set<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(root / "launcher-data", ignored)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // The release folders installed so far.
    std::size_t releaseCount() const {
        std::error_code ignored;
        const fs::directory_iterator listing(root / "launcher-data/releases", ignored);
        return static_cast<std::size_t>(std::distance(begin(listing), end(listing)));
    }

    static std::unique_ptr<HttpsServer> server;
    TempDir root;
};

std::unique_ptr<HttpsServer> PackageDownload::server;

const std::set<std::string> afterInstall = {"releases", "settings.txt", "update.lock"};

} // namespace

TEST_F(PackageDownload, InstallsAndSelectsTheReleaseAndRemovesTheDownload) {
    struct Case {
        const char* package;
        GameAt at;
    };
    for (const Case c :
         {Case{"top.zip", GameAt::Top}, Case{"enclosed.tar.gz", GameAt::InOneFolder}}) {
        const TempDir fresh;
        const ReleaseEntry entry = publish("2.4.0", c.package, "2.4.0", c.at);
        const vostrel::InstalledRelease release =
            downloadAndInstallRelease(vostrel::installPaths(fresh.path()), entry);
        EXPECT_EQ(release.version, "2.4.0") << c.package;
        EXPECT_EQ(release.directory.parent_path(), fresh / "launcher-data/releases") << c.package;
        EXPECT_TRUE(fs::is_regular_file(release.directory / "vostrel.exe")) << c.package;

        const vostrel::LauncherSettings settings =
            vostrel::loadSettings(vostrel::installPaths(fresh.path()));
        EXPECT_EQ(settings.selected, "releases/" + release.directory.filename().string());
        EXPECT_EQ(settings.previous, ".") << "the shipped game is the rollback target";

        std::set<std::string> left;
        for (const auto& item : fs::directory_iterator(fresh / "launcher-data")) {
            left.insert(item.path().filename().string());
        }
        EXPECT_EQ(left, afterInstall) << c.package;
    }
}

TEST_F(PackageDownload, RefusedPackagesLeaveNoDownloadAndNoRelease) {
    ReleaseEntry wrongSum = publish("2.5.0", "sum.zip", "2.5.0");
    wrongSum.windows.sha256 = std::string(64, '0');
    const ReleaseEntry wrongVersion =
        publish("2.6.0", "mislabelled.tar.gz", "2.6.1", GameAt::InOneFolder);
    ReleaseEntry missing = publish("2.7.0", "gone.zip", "2.7.0");
    missing.windows.url = server->url("/packages/not-there.zip");

    struct Case {
        const char* name;
        ReleaseEntry entry;
        std::string message;
    };
    const Case cases[] = {
        {"checksum", wrongSum, "Package SHA256 does not match. Nothing was installed."},
        {"version", wrongVersion, "Package version does not match its release manifest."},
        {"not published", missing,
         "Download failed (curl 22). Play remains available. Check the source address and "
         "connection."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf([&] {
                      downloadAndInstallRelease(vostrel::installPaths(root.path()), c.entry);
                  }),
                  c.message)
            << c.name;
        for (const std::string& name : launcherData()) {
            EXPECT_TRUE(name == "update.lock" || name == "releases") << c.name << ": " << name;
        }
        EXPECT_EQ(releaseCount(), 0u) << c.name;
        EXPECT_FALSE(fs::exists(root / "launcher-data/settings.txt")) << c.name;
    }
}

TEST_F(PackageDownload, ReleaseForTheOtherPlatformOnlyIsRefusedWithoutDownloading) {
    ReleaseEntry entry = publish("3.0.0", "linux.tar.gz", "3.0.0");
    entry.linux = entry.windows;
    entry.windows = {};
    const std::size_t requestsBefore = server->requests().size();
    EXPECT_EQ(
        failureOf([&] { downloadAndInstallRelease(vostrel::installPaths(root.path()), entry); }),
        "No package is available for this platform.");
    EXPECT_EQ(server->requests().size(), requestsBefore);
    EXPECT_FALSE(fs::exists(root / "launcher-data"));
}

TEST_F(PackageDownload, CancelDuringTheDownloadEndsCurlAndChangesNothing) {
    // An installation with a selected release and a rollback target to keep as it is.
    downloadAndInstallRelease(vostrel::installPaths(root.path()),
                              publish("2.0.0", "first.zip", "2.0.0"));
    const auto before = vostrel::test::snapshotTree(root.path());

    // A megabyte at 100,000 bytes a second: it would take ten seconds to arrive.
    // (curl writes its file in 4 KiB pieces, so a few hundred bytes would show
    // nothing before the end.) Were the stop request ignored, the checksum would
    // refuse it in the end.
    ReleaseEntry slow;
    slow.version = "2.1.0";
    slow.windows = {server->url("/bytes/1000000?rate=100000"), std::string(64, 'a')};
    const std::string curlPath = vostrel::pathText(*vostrel::platform::systemCurlPath());
    JobProgress progress;
    std::optional<std::chrono::steady_clock::time_point> requested;
    std::vector<vostrel::test::ChildCommand> curl;
    const std::string failure = vostrel::test::failureWhileWatching(
        [&] { downloadAndInstallRelease(vostrel::installPaths(root.path()), slow, &progress); },
        [&] {
            if (requested || readProgress(progress).bytesDone == 0) {
                return;
            }
            for (const vostrel::test::ChildCommand& child : vostrel::test::childCommands()) {
                if (!child.arguments.empty() && child.arguments.front() == curlPath) {
                    curl.push_back(child);
                }
            }
            progress.cancelRequested.store(true);
            requested = std::chrono::steady_clock::now();
        });
    const auto ended = std::chrono::steady_clock::now();

    EXPECT_EQ(failure, "Download cancelled. Play remains available.");
    ASSERT_TRUE(requested.has_value()) << "bytes were seen arriving";
    EXPECT_LT(ended - *requested, 2s) << "curl is ended at once, not when the package has arrived";
    // Nothing changed but the bytes that arrived, kept for the next try.
    auto after = vostrel::test::snapshotTree(root.path());
    const std::string kept = "launcher-data/resume-" + std::string(64, 'a');
    EXPECT_EQ(after.erase(kept + ".package"), 1u);
    EXPECT_EQ(after.erase(kept + ".txt"), 1u);
    EXPECT_EQ(after, before);
    if (vostrel::test::seesChildCommands()) {
        ASSERT_EQ(curl.size(), 1u);
        const std::vector<std::string>& arguments = curl.front().arguments;
        const auto limit = std::find(arguments.begin(), arguments.end(), "--max-time");
        ASSERT_TRUE(limit != arguments.end() && limit + 1 != arguments.end());
        EXPECT_EQ(*(limit + 1), "14400") << "a package may take hours on a slow line";
        EXPECT_FALSE(vostrel::test::processExists(curl.front().pid)) << "no curl is left running";
    }

    // The next job can start at once.
    EXPECT_EQ(downloadAndInstallRelease(vostrel::installPaths(root.path()),
                                        publish("2.1.0", "fast.zip", "2.1.0"))
                  .version,
              "2.1.0");
}

TEST_F(PackageDownload, PackageTheVolumeCannotHoldIsRefusedOnceItsLengthIsKnown) {
    // Room for the margin and 300,000 bytes: for the 200,000-byte package, not for
    // the package and the entries it unpacks to (at least as large again).
    const vostrel::test::FreeDiskDouble disk(vostrel::freeSpaceMargin + 300000);
    const std::string refusal = "Not enough free disk space: 65 MB needed, 64 MB free.";
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        // Arrives over half a second, so the runner learns the length before the end.
        {"announced at once", "/bytes/200000?rate=400000"},
        // The final answer comes a moment after the redirect's own, whose short body
        // is never saved.
        {"after a redirect", "/redirect?to=/bytes/200000%3Frate=400000%26delay_ms=300"},
        // Over before the runner's first look at the transfer.
        {"ended at once", "/bytes/200000"},
    };
    for (const auto& c : cases) {
        ReleaseEntry entry;
        entry.version = "4.0.0";
        entry.windows = {server->url(c.path), std::string(64, 'a')};
        EXPECT_EQ(failureOf([&] {
                      downloadAndInstallRelease(vostrel::installPaths(root.path()), entry);
                  }),
                  refusal)
            << c.what;
        // Nothing is left but what arrived, kept for a try once there is room.
        for (const std::string& name : launcherData()) {
            EXPECT_TRUE(name.starts_with("resume-" + std::string(64, 'a')))
                << c.what << ": " << name;
        }
        ASSERT_FALSE(disk.asked().empty()) << c.what;
        EXPECT_TRUE(fs::equivalent(disk.asked(), root / "launcher-data")) << c.what;
    }
}

TEST_F(PackageDownload, PackageWithRoomToSpareIsInstalled) {
    const vostrel::test::FreeDiskDouble disk(vostrel::freeSpaceMargin + 1024 * 1024);
    ReleaseEntry entry = publish("4.1.0", "roomy.zip", "4.1.0");
    entry.windows.url += "?rate=2000"; // its length is seen before its end
    EXPECT_EQ(
        failureOf([&] { downloadAndInstallRelease(vostrel::installPaths(root.path()), entry); }),
        "");
    EXPECT_EQ(launcherData(), afterInstall);
}
