// The tool on a real small volume: a tmpfs mounted in a mount namespace of its own
// (unshare), where the root lies, so the free space the system reports is the
// figure the player would see.

#include "support/game_package.h"
#include "support/host_tools.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "tool/tool_packages.h"
#include "tool/tool_run.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace vostrel;
using namespace vostrel::test;
namespace fs = std::filesystem;

namespace {

class ToolSmallVolume : public testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<HttpsServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        if (runProgram({"unshare", "-rm", "true"}).exitCode != 0) {
            GTEST_SKIP() << "no mount namespace can be made here (unshare -rm), so no small "
                            "volume can be mounted";
        }
    }

    // Publishes a manifest whose release 2.0.0 is the package at `path` (a route of
    // the server) and returns its address.
    static std::string publishRelease(const std::string& path) {
        const std::string name = "launcher-" + std::to_string(++published) + ".json";
        writeFile(server->root() / name,
                  R"({"schema": 1, "latest": "2.0.0", "releases": [{"version": "2.0.0", )"
                  R"("windows": {"url": ")" +
                      server->url(path) + R"(", "sha256": ")" + std::string(64, 'a') + R"("}}]})");
        return server->url("/" + name);
    }

    // Mounts a tmpfs with the mount options `options` (its size, its number of
    // files) on a fresh folder, stores `source` (unless empty) for the root R inside
    // it and runs `vostrel-tool ARGUMENTS` there, R being root(); what the tool
    // printed, and what launcher-data held afterwards (the mount goes with its
    // namespace, so the listing is taken inside it).
    ProgramRun onVolume(const std::string& options, const std::string& source,
                        const std::vector<std::string>& arguments) {
        fs::create_directories(dir / "volume");
        const std::string script =
            "volume=$0 tool=$1 source=$2 left=$3; shift 3; "
            "mount -t tmpfs -o " +
            options +
            " tmpfs \"$volume\" || exit 90; "
            "if [ -n \"$source\" ]; then \"$tool\" source --root \"$volume/Vostrel\" "
            "\"$source\" || exit 91; fi; "
            "\"$tool\" \"$@\"; status=$?; "
            "ls -A \"$volume/Vostrel/launcher-data\" > \"$left\"; exit $status";
        std::vector<std::string> command = {"unshare",
                                            "-rm",
                                            "sh",
                                            "-c",
                                            script,
                                            (dir / "volume").string(),
                                            VOSTREL_TOOL_PATH,
                                            source,
                                            (dir / "left.txt").string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runProgram(command);
    }

    fs::path root() const { return dir / "volume" / "Vostrel"; }

    ProgramRun downloadOnVolume(int megabytes, const std::string& source) {
        return onVolume("size=" + std::to_string(megabytes) + "m", source,
                        {"download", "--root", root().string(), "2.0.0"});
    }

    // The names launcher-data held after the run, but the settings and the lock.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        std::string text = readFile(dir / "left.txt");
        for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            const std::string name = text.substr(start, end - start);
            if (name != "settings.txt" && name != "update.lock" && name != "releases") {
                names.push_back(name);
            }
        }
        return names;
    }

    // A download refused for room keeps what arrived for a try once there is room,
    // and leaves nothing else: its bytes and their record, or nothing at all.
    void expectOnlyKeptBytes() const {
        const std::string kept = "resume-" + std::string(64, 'a');
        for (const std::string& name : leftovers()) {
            EXPECT_TRUE(name == kept + ".package" || name == kept + ".txt") << name;
        }
    }

    static std::unique_ptr<HttpsServer> server;
    static int published;
    TempDir dir;
};

std::unique_ptr<HttpsServer> ToolSmallVolume::server;
int ToolSmallVolume::published = 0;

// A 40 MiB package on a 100 MiB volume: the package and the room its entries take
// (at least its size again) and the margin are asked for before the body is
// written, and the figures are the volume's as it was before the download,
// however fast the body arrives.
TEST_F(ToolSmallVolume, APackageTooLargeForTheVolumeIsRefusedWithTheVolumesFigures) {
    for (const std::string path : {"/bytes/41943040", "/bytes/41943040?rate=8000000"}) {
        SCOPED_TRACE(path);
        const ProgramRun run = downloadOnVolume(100, publishRelease(path));
        ASSERT_NE(run.exitCode, 90) << run.err;
        expectRefusal(run, "Not enough free disk space: 144 MB needed, 99 MB free.");
        expectOnlyKeptBytes();
    }
}

// A full volume says so. A download whose length nobody announced fills the
// volume until curl cannot write: the free-space sentence with the figures, not
// advice about the connection. An install that runs out of files (inodes) midway
// names the reason and the root, not the staging folder it has removed.
TEST_F(ToolSmallVolume, AFullVolumeIsNamedAsTheReason) {
    {
        const ProgramRun run = downloadOnVolume(20, publishRelease("/bytes/41943040?chunked=1"));
        ASSERT_NE(run.exitCode, 90) << run.err;
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(std::regex_match(
            lastLine(run.err),
            std::regex("Not enough free disk space: 10[0-9] MB needed, 19 MB free\\.")))
            << run.err;
        expectOnlyKeptBytes();
    }
    {
        TempDir packages;
        const fs::path package = packages / "game.tar.gz";
        packGameWith(package, "2.0.0", {"--enclosed", "--data", "40"});
        const ProgramRun run = onVolume("size=200m,nr_inodes=24", "",
                                        {"install", "--root", root().string(), package.string(),
                                         "--sha256", fileSha256(package)});
        ASSERT_NE(run.exitCode, 90) << run.err;
        expectRefusal(run, "Could not write the new release into " + root().string() +
                               ": the disk is full.");
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

} // namespace
#endif
