// The tool's network commands against a real HTTPS server on the loopback
// address: `check` fetches the manifest of the source stored for a root, and
// `download` installs one of its releases.

#include "store/official_source.h"
#include "store/settings.h"
#include "support/host_tools.h"
#include "support/https_server.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"
#include "tool/tool_packages.h"
#include "tool/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace vostrel;
using namespace vostrel::test;
namespace fs = std::filesystem;

namespace {

class ToolReleaseSource : public testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<HttpsServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    // Publishes `body` under /vostrel/ and returns its address.
    static std::string publish(const std::string& name, const std::string& body) {
        writeFile(server->root() / "vostrel" / name, body);
        return server->url("/vostrel/" + name);
    }

    // Releases installed below the root so far.
    std::vector<fs::path> releases() const {
        std::vector<fs::path> found;
        std::error_code ignored;
        for (const auto& entry :
             fs::directory_iterator(root / "launcher-data" / "releases", ignored)) {
            found.push_back(entry.path());
        }
        return found;
    }

    // Stores `source` as the root's release source, as `vostrel-tool source` would.
    void useSource(const std::string& source) const {
        saveSettings(installPaths(root.path()), {source, "", ""});
    }

    // What the network commands left in launcher-data besides the settings and the
    // lock file: a manifest or package download would show up here.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root / "launcher-data")) {
            const std::string name = entry.path().filename().string();
            if (name != "settings.txt" && name != "update.lock" && name != "releases") {
                names.push_back(name);
            }
        }
        return names;
    }

    static std::unique_ptr<HttpsServer> server;
    TempDir root;
};

std::unique_ptr<HttpsServer> ToolReleaseSource::server;

const std::string sum(64, 'c');

TEST_F(ToolReleaseSource, CheckPrintsTheManifestOfTheStoredSource) {
    useSource(publish("launcher.json", R"({"schema": 1, "latest": "1.1.0", "releases": [
        {"version": "1.0.0", "windows": {"url": "https://127.0.0.1/1.0.0.zip", "sha256": ")" +
                                           sum + R"("}},
        {"version": "1.1.0", "notes": "https://127.0.0.1/notes",
         "linux": {"url": "https://127.0.0.1/1.1.0.tar.gz", "sha256": ")" +
                                           sum + R"("}}]})"));
    const std::string expected =
        "latest 1.1.0\n"
        "1.0.0\t\thttps://127.0.0.1/1.0.0.zip\t" +
        sum +
        "\t\t\n"
        "1.1.0\thttps://127.0.0.1/notes\t\t\thttps://127.0.0.1/1.1.0.tar.gz\t" +
        sum + "\n";
    const ProgramRun run = runTool({"check", "--root", root.path().string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});

    // The check takes no lock, so it runs while another launcher changes the root.
    const LockHolder otherLauncher(root.path());
    ASSERT_TRUE(otherLauncher.held());
    EXPECT_EQ(runTool({"check", "--root", root.path().string()}).out, expected);
}

TEST_F(ToolReleaseSource, CheckRefusalsShowTheSentenceAndLeaveNothingBehind) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {publish("schema2.json", R"({"schema": 2, "latest": "1.0.0", "releases": []})"),
         "Unsupported launcher manifest schema."},
        {server->url("/status/404"),
         "Download failed (curl 22). Play remains available. Check the source address and "
         "connection."},
    };
    for (const auto& [source, sentence] : cases) {
        useSource(source);
        expectRefusal(runTool({"check", "--root", root.path().string()}), sentence);
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << source;
    }
}

// A manifest whose windows packages are all one real package of 1.4.0, published
// on the server; the releases differ in what they promise about it.
class ToolDownload : public ToolReleaseSource {
protected:
    void SetUp() override {
        const fs::path package = makePackage(packages.path(), PackageMaker::TarGzInFolder, "1.4.0");
        const std::string sha256 = fileSha256(package);
        const std::string bytes = readFile(package);
        const std::string url = publish("vostrel-1.4.0.tar.gz", bytes);
        // A package of 1.8.0 sent slowly, for downloads that are stopped midway.
        const fs::path later = makePackage(packages.path(), PackageMaker::TarGzInFolder, "1.8.0");
        const std::string laterBytes = readFile(later);
        const std::string laterUrl = publish("vostrel-1.8.0.tar.gz", laterBytes) +
                                     "?rate=" + std::to_string(laterBytes.size() / 2 + 1);
        // The same package sent slowly: two seconds from start to end.
        const std::string slowUrl = url + "?rate=" + std::to_string(bytes.size() / 2 + 1);
        std::string wrongSum = sha256;
        wrongSum[0] = wrongSum[0] == 'a' ? 'b' : 'a';
        const auto windows = [&url](const std::string& checksum) {
            return R"("windows": {"url": ")" + url + R"(", "sha256": ")" + checksum + R"("})";
        };
        useSource(publish("launcher.json", R"({"schema": 1, "latest": "1.4.0", "releases": [
            {"version": "1.3.0", "linux": {"url": ")" +
                                               url + R"(", "sha256": ")" + sha256 + R"("}},
            {"version": "1.4.0", )" + windows(sha256) +
                                               R"(},
            {"version": "1.5.0", )" + windows(wrongSum) +
                                               R"(},
            {"version": "1.6.0", )" + windows(sha256) +
                                               R"(},
            {"version": "1.7.0", "windows": {"url": ")" +
                                               slowUrl + R"(", "sha256": ")" + sha256 + R"("}},
            {"version": "1.8.0", "windows": {"url": ")" +
                                               laterUrl + R"(", "sha256": ")" + fileSha256(later) +
                                               R"("}}]})"));
    }

    TempDir packages;
};

TEST_F(ToolDownload, InstallsAndSelectsTheReleaseWithThatVersion) {
    const ProgramRun run = runTool({"download", "--root", root.path().string(), "1.4.0"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(releases().size(), 1u);
    const fs::path release = releases()[0];
    EXPECT_TRUE(release.filename().string().starts_with("1.4.0-")) << release;
    EXPECT_EQ(run.out, "1.4.0\t" + release.string() + "\n");
    EXPECT_EQ(loadSettings(installPaths(root.path())).selected,
              "releases/" + release.filename().string());
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(ToolDownload, RefusalsShowTheSentenceAndLeaveNothingBehind) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1.3.0", "No package is available for this platform."},
        {"1.5.0", "Package SHA256 does not match. Nothing was installed."},
        {"1.6.0", "Package version does not match its release manifest."},
        {"01.4.0", "Version 01.4.0 is not in the release manifest."},
    };
    for (const auto& [version, sentence] : cases) {
        expectRefusal(runTool({"download", "--root", root.path().string(), version}), sentence);
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << version;
        EXPECT_EQ(releases(), std::vector<fs::path>{}) << version;
    }
    {
        const LockHolder otherLauncher(root.path());
        ASSERT_TRUE(otherLauncher.held());
        expectRefusal(runTool({"download", "--root", root.path().string(), "1.4.0"}),
                      "Another launcher is changing this installation. Try again when it "
                      "finishes.");
    }
    // The package arrived whole and stays for the next try: its bytes were not at fault.
    const std::string kept =
        "resume-" + fileSha256(server->root() / "vostrel" / "vostrel-1.4.0.tar.gz");
    std::vector<std::string> left = leftovers();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{kept + ".package", kept + ".txt"}));
    EXPECT_EQ(releases(), std::vector<fs::path>{});
    EXPECT_EQ(loadSettings(installPaths(root.path())).selected, "");
}

#ifndef _WIN32
TEST_F(ToolDownload, ShowsProgressOnATerminalOnly) {
    // `script` gives the tool a terminal as its standard error (and output).
    const std::string command = shellQuoted(VOSTREL_TOOL_PATH) + " download --root " +
                                shellQuoted(root.path().string()) + " 1.7.0";
    const ProgramRun onTerminal = runProgram({"script", "-qec", command, "/dev/null"});
    // 1.7.0 promises another version than the package holds: the bar runs through
    // the download and the install, then the refusal follows on a clean line.
    EXPECT_EQ(onTerminal.exitCode, 1) << onTerminal.out;
    // Redrawn in place, each drawing from the line's start; the length is known.
    EXPECT_TRUE(std::regex_search(onTerminal.out, std::regex("\r\\[[#-]{24}\\] 0\\.0 of 0\\.0 MB")))
        << onTerminal.out;
    EXPECT_NE(onTerminal.out.find("\rPackage version does not match its release manifest."),
              std::string::npos)
        << onTerminal.out;

    const ProgramRun captured = runTool({"download", "--root", root.path().string(), "1.7.0"});
    EXPECT_EQ(captured.exitCode, 1);
    EXPECT_EQ(captured.err, "Package version does not match its release manifest.\n");
}

TEST_F(ToolDownload, CtrlCStopsTheDownloadAndKeepsOnlyWhatArrived) {
    // The shell starts the tool in the background and interrupts it a second into
    // its two-second transfer, as Ctrl-C in a terminal would.
    const std::string command = shellQuoted(VOSTREL_TOOL_PATH) + " download --root " +
                                shellQuoted(root.path().string()) +
                                " 1.7.0 & tool=$!; sleep 1; kill -INT $tool; wait $tool";
    const ProgramRun run = runProgram({"sh", "-c", command});
    expectRefusal(run, "Download cancelled. Play remains available.");
    const std::string kept =
        "resume-" + fileSha256(server->root() / "vostrel" / "vostrel-1.4.0.tar.gz");
    std::vector<std::string> left = leftovers();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{kept + ".package", kept + ".txt"}));
    EXPECT_EQ(releases(), std::vector<fs::path>{});
    EXPECT_EQ(loadSettings(installPaths(root.path())).selected, "");
}

TEST_F(ToolDownload, AKilledDownloadIsContinuedByTheNextRun) {
    // Killed outright a second into the transfer: the next run asks only for the
    // rest, and installs it.
    const std::string command = shellQuoted(VOSTREL_TOOL_PATH) + " download --root " +
                                shellQuoted(root.path().string()) +
                                " 1.8.0 & tool=$!; sleep 1; kill -KILL $tool; wait $tool";
    runProgram({"sh", "-c", command});
    const std::string kept =
        "resume-" + fileSha256(server->root() / "vostrel" / "vostrel-1.8.0.tar.gz");
    const std::uintmax_t keptBytes = fs::file_size(root / "launcher-data" / (kept + ".package"));
    EXPECT_GT(keptBytes, 0u);
    const std::size_t before = server->requests().size();
    const ProgramRun next = runTool({"download", "--root", root.path().string(), "1.8.0"});
    EXPECT_EQ(next.exitCode, 0) << next.err;
    const std::vector<std::string> requests = server->requests();
    ASSERT_EQ(requests.size(), before + 2); // the manifest, then the package's rest
    EXPECT_NE(requests.back().find(" bytes=" + std::to_string(keptBytes) + "-"), std::string::npos)
        << requests.back();
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(ToolDownload, TwoProcessesDownloadOnePackageEachIntoItsOwnFile) {
    // Both fetch the slow package at once: one writes the kept download, the other a
    // temporary file of its own. Each then installs, unless the other is installing
    // at that moment and holds the update lock.
    const std::string tool = shellQuoted(VOSTREL_TOOL_PATH);
    const std::string rootText = shellQuoted(root.path().string());
    const ProgramRun run =
        runProgram({"sh", "-c",
                    tool + " download --root " + rootText + " 1.8.0 > one.txt 2>&1 & first=$!; " +
                        tool + " download --root " + rootText +
                        " 1.8.0 > two.txt 2>&1; wait $first; " + "cat one.txt; echo; cat two.txt"},
                   packages.path());
    std::size_t installed = 0;
    for (const std::string& line :
         {run.out.substr(0, run.out.find("\n\n")), run.out.substr(run.out.find("\n\n") + 2)}) {
        const bool done = line.starts_with("1.8.0\t");
        installed += done ? 1 : 0;
        EXPECT_TRUE(done || line.find(lockSentence) != std::string::npos) << run.out;
    }
    EXPECT_GE(installed, 1u) << run.out;
    EXPECT_EQ(releases().size(), installed);
    // The kept download stays only when its holder found the other installing: its
    // bytes, whole, serve the next try.
    const std::string kept =
        "resume-" + fileSha256(server->root() / "vostrel" / "vostrel-1.8.0.tar.gz");
    for (const std::string& name : leftovers()) {
        EXPECT_TRUE(name == kept + ".package" || name == kept + ".txt") << name;
    }
}
#endif

} // namespace
