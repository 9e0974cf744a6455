#include "package/sha256.h"
#include "source/package_download.h"
#include "store/settings.h"
#include "support/failure.h"
#include "support/game_package.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace fs = std::filesystem;
using vostrel::downloadAndInstallRelease;
using vostrel::ReleaseEntry;
using vostrel::test::failureOf;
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
                         const std::string& packagedVersion, bool enclosed = false) const {
        const fs::path package = server->root() / "packages" / name;
        packGame(package, packagedVersion, enclosed);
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
        bool enclosed;
    };
    for (const Case c : {Case{"top.zip", false}, Case{"enclosed.tar.gz", true}}) {
        const TempDir fresh;
        const ReleaseEntry entry = publish("2.4.0", c.package, "2.4.0", c.enclosed);
        const vostrel::InstalledRelease release = downloadAndInstallRelease(fresh.path(), entry);
        EXPECT_EQ(release.version, "2.4.0") << c.package;
        EXPECT_EQ(release.directory.parent_path(), fresh / "launcher-data/releases") << c.package;
        EXPECT_TRUE(fs::is_regular_file(release.directory / "vostrel.exe")) << c.package;

        const vostrel::LauncherSettings settings = vostrel::loadSettings(fresh.path());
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
    const ReleaseEntry wrongVersion = publish("2.6.0", "mislabelled.tar.gz", "2.6.1", true);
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
        EXPECT_EQ(failureOf([&] { downloadAndInstallRelease(root.path(), c.entry); }), c.message)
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
    EXPECT_EQ(failureOf([&] { downloadAndInstallRelease(root.path(), entry); }),
              "No package is available for this platform.");
    EXPECT_EQ(server->requests().size(), requestsBefore);
    EXPECT_FALSE(fs::exists(root / "launcher-data"));
}
