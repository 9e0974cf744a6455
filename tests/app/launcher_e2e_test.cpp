// Whole flows through the real launcher window: a private X server, a loopback
// HTTPS release source with packages made by zip and tar at test time, and the
// pointer and keyboard driven by xdotool. Each test checks what ends up on disk and
// follows the status line through the launcher's status trace.

#include "launcher_session.h"
#include "store/official_source.h"
#include "store/settings.h"
#include "support/child_process.h"
#include "support/fake_game.h"
#include "support/game_package.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vostrel::test {
namespace {

namespace fs = std::filesystem;

// Labels of the controls the flows use; the launcher's trace says where they are.
const std::string sourceField = "HTTPS release manifest";
const std::string packageField = "ZIP / tar.gz file path (or drop the archive into this window)";

const std::string checking = "Checking release source... Play is still available.";
const std::string refreshed =
    "Release list refreshed. Choose a version, or keep playing the installed version.";
const std::string sourceChanged = "Source changed. Use Check for updates when ready.";

std::string sha256Of(const fs::path& file) {
    const ProgramRun run = runProgram({"sha256sum", file.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out.substr(0, 64);
}

std::string packageObject(const HttpsServer& server, const std::string& name) {
    return R"({"url": ")" + server.url("/" + name) + R"(", "sha256": ")" +
           sha256Of(server.root() / name) + R"("})";
}

// The one folder in launcher-data/releases whose name starts with the version.
fs::path installedFolder(const fs::path& root, const std::string& version) {
    fs::path found;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(root / "launcher-data/releases")) {
        if (entry.path().filename().string().rfind(version + "-", 0) == 0) {
            found = entry.path();
            ++count;
        }
    }
    EXPECT_EQ(count, 1) << "installations of " << version;
    return found;
}

// Nothing of a download or an unpacking is left beside the settings.
void expectNoLeftovers(const fs::path& root) {
    for (const auto& entry : fs::directory_iterator(root / "launcher-data")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "releases" || name == "settings.txt" || name == "update.lock")
            << "left behind: " << name;
    }
}

class LauncherFlows : public testing::Test {
protected:
    void SetUp() override {
        makeGame(root_.path(), "1.0.0");
        packGame(server_.root() / "vostrel-1.1.0.tar.gz", "1.1.0", GameAt::InOneFolder);
        packGame(server_.root() / "vostrel-1.2.0.zip", "1.2.0", GameAt::InOneFolder);
        packGame(server_.root() / "vostrel-0.9.0-linux.tar.gz", "0.9.0", GameAt::InOneFolder);
        // The latest release is neither first nor last in the list.
        writeFile(server_.root() / "launcher.json",
                  R"({"schema": 1, "latest": "1.2.0", "releases": [)"
                  R"({"version": "1.1.0", "notes": ")" +
                      server_.url("/notes/1.1.0") + R"(", "windows": )" +
                      packageObject(server_, "vostrel-1.1.0.tar.gz") +
                      R"(}, {"version": "1.2.0", "windows": )" +
                      packageObject(server_, "vostrel-1.2.0.zip") +
                      R"(}, {"version": "0.9.0", "linux": )" +
                      packageObject(server_, "vostrel-0.9.0-linux.tar.gz") + R"(}]})");
        writeFile(server_.root() / "mirror.json",
                  R"({"schema": 1, "latest": "1.1.0", "releases": [{"version": "1.1.0", )"
                  R"("windows": )" +
                      packageObject(server_, "vostrel-1.1.0.tar.gz") + "}]}");
        LauncherSettings settings{server_.url("/launcher.json"), "", ""};
        saveSettings(installPaths(root_.path()), settings);
    }

    LauncherSettings settings() const { return loadSettings(installPaths(root_.path())); }

    // Requests for manifests, in order.
    std::vector<std::string> manifestRequests() const {
        std::vector<std::string> found;
        for (const std::string& request : server_.requests()) {
            if (request.find(".json") != std::string::npos) {
                found.push_back(request);
            }
        }
        return found;
    }

    HttpsServer server_;
    TempDir root_;
};

// Start-up checks the source; the latest release is highlighted and installed
// through its dialog; PLAY starts it; the installed versions can then be chosen
// and rolled back between, also in the smallest window.
TEST_F(LauncherFlows, InstallTheLatestReleaseThenSwitchVersions) {
    LauncherSession session(root_.path());
    ASSERT_TRUE(session.waitForStatus(checking));
    ASSERT_TRUE(session.waitForStatus(refreshed));

    session.click("Install selected");
    session.click("Install");
    ASSERT_TRUE(
        session.waitForStatus("Downloading and verifying 1.2.0... The current game stays intact."));
    ASSERT_TRUE(session.waitForStatus(
        "Version 1.2.0 installed and selected. Previous versions remain available."));
    const fs::path release = installedFolder(root_.path(), "1.2.0");
    EXPECT_EQ(readFile(release / "VERSION.txt"), "1.2.0\n");
    const std::string releaseSelection = "releases/" + release.filename().string();
    EXPECT_EQ(settings(), (LauncherSettings{server_.url("/launcher.json"), releaseSelection, "."}));
    expectNoLeftovers(root_.path());

    // PLAY starts the new release: it runs, or this system cannot run a Windows
    // program and says so, naming the new release's executable.
    session.click("PLAY");
    EXPECT_NE(
        session.waitForAnyStatus({"Game opened. This launcher can remain open or be closed.",
                                  "Could not start " + (release / "vostrel.exe").string() +
                                      ". For downloads, install curl or use manual installation."}),
        "");

    // The smallest window: the canvas is drawn at three quarters and the clicks
    // below land on the scaled controls.
    session.resize(780, 570);
    session.click("1.0.0   bundled");
    session.click("Use selected version");
    ASSERT_TRUE(session.waitForStatus(
        "Version selected. Older game versions may not understand newer saves."));
    EXPECT_EQ(settings().selected, ".");
    EXPECT_EQ(settings().previous, releaseSelection);

    session.click("Rollback");
    ASSERT_TRUE(session.waitForStatus("Previous version selected. Saves were not rolled back."));
    EXPECT_EQ(settings().selected, releaseSelection);
    EXPECT_EQ(settings().previous, ".");
}

// When the installation cannot be read at start-up, the status line keeps saying
// why: no release check starts to replace the sentence (nor, with a damaged
// settings file, to ask a source the player never chose).
TEST_F(LauncherFlows, AnUnreadableInstallationAtStartUpKeepsItsSentence) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        std::string sentence;
    };
    const Case cases[] = {
        {"damaged settings",
         [&](const fs::path& root) {
             writeFile(root / "launcher-data/settings.txt", "VOSTREL_LAUNCHER 2\n\"" +
                                                                server_.url("/launcher.json") +
                                                                "\"\n\"\"\n\"\"\n");
         },
         "Invalid launcher settings. Your game and saves are unaffected."},
        {"no game in the root", [](const fs::path& root) { fs::remove(root / "vostrel.exe"); },
         "Package needs vostrel.exe and VERSION.txt."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        makeGame(root.path(), "1.0.0");
        saveSettings(installPaths(root.path()), {server_.url("/launcher.json"), "", ""});
        c.damage(root.path());
        LauncherSession session(root.path());
        EXPECT_EQ(session.waitForAnyStatus({c.sentence, checking}), c.sentence);
        // A check would have started before the first frame; give it time to show.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_EQ(session.statuses(), std::vector<std::string>{c.sentence});
        EXPECT_TRUE(server_.requests().empty());
    }
}

// The settings page: a typed source is trusted only through its dialog (Escape
// backs out), the release list of the old source goes, the official source comes
// back the same way, and a local package is installed with its .sha256 file.
TEST_F(LauncherFlows, ChangeTheSourceAndInstallALocalPackage) {
    LauncherSession session(root_.path());
    ASSERT_TRUE(session.waitForStatus(refreshed));
    const std::string mirror = server_.url("/mirror.json");
    // Where "Install selected" is while a release list is shown.
    const std::optional<DrawnWidget> installSelected = session.waitForWidget("Install selected");
    ASSERT_TRUE(installSelected);

    session.click("Settings");
    session.rightClick(sourceField); // empties the field
    session.type(mirror);
    session.click("Use this source");
    session.key("Escape");
    // With the dialog gone the page switch and the check act again, on the old source.
    session.click("Back");
    session.click("Check for updates");
    ASSERT_TRUE(session.waitForStatus(checking));
    ASSERT_TRUE(session.waitForStatus(refreshed));
    EXPECT_EQ(settings().source, server_.url("/launcher.json"));
    EXPECT_EQ(manifestRequests().back().find("/launcher.json"), 4u) << manifestRequests().back();

    session.click("Settings"); // the field still holds the typed address
    session.click("Use this source");
    session.click("Trust source");
    ASSERT_TRUE(session.waitForStatus(sourceChanged));
    EXPECT_EQ(settings().source, mirror);

    // The release list went with the old source: "Install selected" is not there to
    // press, a click where it was opens no dialog, and the next thing the status
    // line shows is the new check.
    session.click("Back");
    ASSERT_TRUE(session.waitForWidget("Check for updates"));
    EXPECT_FALSE(findWidget(session.widgets(), "Install selected"));
    session.clickAt(*installSelected);
    session.click("Check for updates");
    EXPECT_FALSE(findWidget(session.widgets(), "Install"));
    ASSERT_TRUE(session.waitForStatus(checking));
    ASSERT_TRUE(session.waitForStatus(refreshed));
    EXPECT_EQ(manifestRequests().back().find("/mirror.json"), 4u) << manifestRequests().back();
    for (const std::string& shown : session.statuses()) {
        EXPECT_EQ(shown.find("Downloading"), std::string::npos) << shown;
    }
    EXPECT_FALSE(fs::exists(root_ / "launcher-data/releases"));

    session.click("Settings");
    session.click("Restore official source");
    session.click("Trust source");
    ASSERT_TRUE(session.waitForStatus(sourceChanged));
    EXPECT_EQ(settings().source, officialManifestAddress());

    // A package from disk, its checksum read from the file beside it.
    TempDir downloads;
    const fs::path package = downloads / "vostrel-1.3.0.zip";
    packGame(package, "1.3.0", GameAt::InOneFolder);
    writeFile(package.string() + ".sha256", sha256Of(package) + "  vostrel-1.3.0.zip\n");
    session.click(packageField);
    session.type(package.string());
    session.click("Read .sha256");
    ASSERT_TRUE(
        session.waitForStatus("Checksum loaded. Confirm it came from a publisher you trust."));
    session.click("Install trusted package");
    session.click("Install");
    ASSERT_TRUE(session.waitForStatus("Verifying and installing the trusted local package..."));
    ASSERT_TRUE(session.waitForStatus(
        "Version 1.3.0 installed and selected. Your saves were not changed."));
    const fs::path release = installedFolder(root_.path(), "1.3.0");
    EXPECT_EQ(readFile(release / "VERSION.txt"), "1.3.0\n");
    EXPECT_EQ(settings(), (LauncherSettings{officialManifestAddress(),
                                            "releases/" + release.filename().string(), "."}));
    EXPECT_TRUE(fs::exists(package)) << "the player's package stays where it was";
    expectNoLeftovers(root_.path());
}

// A file of /proc, or nothing when its process has gone meanwhile.
std::string readFileIfAny(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The curl processes the launcher has started and not yet reaped, from /proc: a
// process whose parent is the launcher and whose name is curl.
std::vector<pid_t> curlChildren(pid_t launcher) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // "PID (NAME) STATE PPID ...": the name may hold anything, so it is the text
        // between the first "(" and the last ")".
        const std::string stat = readFileIfAny(entry.path() / "stat");
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            continue;
        }
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == launcher &&
            stat.substr(open + 1, close - open - 1) == "curl") {
            found.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return found;
}

// True while the process exists and has not ended (a zombie has ended).
bool processRunning(pid_t pid) {
    const std::string stat = readFileIfAny(fs::path("/proc") / std::to_string(pid) / "stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Closing the window while a package downloads stops the download and ends the
// launcher at once: exit code 0, curl gone, and nothing of the transfer left.
TEST_F(LauncherFlows, ClosingTheWindowDuringADownloadLeavesNothingRunningAndKeepsWhatArrived) {
    std::string body(8u << 20, '\0');
    std::mt19937 random(11);
    for (char& byte : body) {
        byte = static_cast<char>(random());
    }
    writeFile(server_.root() / "vostrel-2.0.0.zip", body);
    writeFile(server_.root() / "slow.json",
              R"({"schema": 1, "latest": "2.0.0", "releases": [{"version": "2.0.0", )"
              R"("windows": {"url": ")" +
                  server_.url("/vostrel-2.0.0.zip?rate=200000") + R"(", "sha256": ")" +
                  std::string(64, 'a') + R"("}}]})");
    saveSettings(installPaths(root_.path()), {server_.url("/slow.json"), "", ""});

    LauncherSession session(root_.path());
    ASSERT_TRUE(session.waitForStatus(refreshed));
    session.click("Install selected");
    session.click("Install");
    ASSERT_TRUE(
        session.waitForStatus("Downloading and verifying 2.0.0... The current game stays intact."));
    // The transfer is under way: curl runs and has written part of the body.
    std::vector<pid_t> curls;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
        curls = curlChildren(session.pid());
        std::uintmax_t written = 0;
        for (const auto& entry : fs::directory_iterator(root_ / "launcher-data")) {
            if (entry.is_regular_file() && entry.path().filename() != "settings.txt") {
                written += entry.file_size();
            }
        }
        if (curls.size() == 1 && written > 0) {
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no transfer under way";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    const auto closed = std::chrono::steady_clock::now();
    session.closeWindow();
    EXPECT_EQ(session.waitForExit(std::chrono::seconds(3)), std::optional<int>(0));
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(3));
    EXPECT_FALSE(processRunning(curls.front())) << "curl " << curls.front() << " still runs";
    // Nothing is left but the bytes that arrived, kept for the next try.
    const std::string kept = "resume-" + std::string(64, 'a');
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(root_ / "launcher-data")) {
        const std::string name = entry.path().filename().string();
        if (name != "settings.txt" && name != "update.lock") {
            left.insert(name);
        }
    }
    EXPECT_EQ(left, (std::set<std::string>{kept + ".package", kept + ".txt"}));
    EXPECT_EQ(settings(), (LauncherSettings{server_.url("/slow.json"), "", ""}));
}

// A request to end the process (a system shutting down, a closed terminal, Ctrl-C
// in the terminal it was started from) ends the launcher the way closing its
// window does, also while its start-up check waits for a server that does not
// answer: exit code 0 at once, curl gone and the manifest download removed.
TEST_F(LauncherFlows, EndSignalsEndTheLauncherLikeClosingItsWindow) {
    saveSettings(installPaths(root_.path()),
                 {server_.url("/launcher.json?delay_ms=60000"), "", ""});
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        LauncherSession session(root_.path());
        std::vector<pid_t> curls;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((curls = curlChildren(session.pid())).size() != 1) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no check under way";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto sent = std::chrono::steady_clock::now();
        ::kill(session.pid(), signal);
        EXPECT_EQ(session.waitForExit(std::chrono::seconds(3)), std::optional<int>(0));
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3));
        EXPECT_FALSE(processRunning(curls.front())) << "curl " << curls.front() << " still runs";
        expectNoLeftovers(root_.path());
    }
}

// Screenshot mode pictures both pages into test-artifacts/screenshots below the build
// folder, for a person to look at. The status trace is off unless switched on, and
// screenshot mode shows the initial status because it never checks the source.
TEST(LauncherScreenshots, BothPagesAndTheStatusTraceSwitch) {
    VirtualDisplay display;
    ignoreLeaksInChildren();
    TempDir root;
    makeGame(root.path(), "1.0.0");
    makeGame(root / "launcher-data/releases/1.1.0-a", "1.1.0");
    fs::copy(fs::path(VOSTREL_SOURCE_DIR) / "assets", root / "assets", fs::copy_options::recursive);
    const fs::path pictures = fs::path(VOSTREL_BINARY_DIR) / "test-artifacts" / "screenshots";
    fs::create_directories(pictures);
    const std::string launcher = (fs::path(VOSTREL_BINARY_DIR) / "vostrel-launcher").string();

    const fs::path mainPage = pictures / "launcher-main-page.png";
    fs::remove(mainPage);
    const ProgramRun quiet =
        runProgram({launcher, "--root", root.path().string(), "--screenshot", mainPage.string()});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("status: "), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find("widget"), std::string::npos) << quiet.err;
    EXPECT_TRUE(fs::exists(mainPage));

    const fs::path settingsPage = pictures / "launcher-settings-page.png";
    fs::remove(settingsPage);
    ::setenv("VOSTREL_TRACE_STATUS", "1", 1);
    const ProgramRun traced =
        runProgram({launcher, "--root", root.path().string(), "--settings-preview", "--screenshot",
                    settingsPage.string()});
    ::unsetenv("VOSTREL_TRACE_STATUS");
    EXPECT_EQ(traced.exitCode, 0) << traced.err;
    // The window system may add lines of its own; the trace is the status lines.
    std::vector<std::string> statusLines;
    std::istringstream lines(traced.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("status: ", 0) == 0) {
            statusLines.push_back(line);
        }
    }
    EXPECT_EQ(statusLines,
              std::vector<std::string>{"status: Play works offline. Updates are always optional."});
    // The trace also lists the widgets drawn, in window pixels, with their state.
    EXPECT_NE(traced.err.find("widgets: 1040x760 8\nwidget: 855 33 150 43 enabled Back\n"),
              std::string::npos)
        << traced.err;
    EXPECT_NE(traced.err.find("widget: 711 578 278 32 disabled Install trusted package\n"),
              std::string::npos)
        << traced.err;
    EXPECT_TRUE(fs::exists(settingsPage));
}

} // namespace
} // namespace vostrel::test
