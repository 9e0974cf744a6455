/*
 * Starts the launcher as a child process with its output sent to files, then plays the player
 * through separate xdotool runs. Nothing flows back directly: statuses and widgets are parsed anew
 * from the captured standard error on each poll, and the wait methods repeat that until a match or
 * a deadline. The constructor must have found the window before anything is clicked, typed or
 * resized, since window_ addresses it. pid_ is positive while the child is uncollected; whichever
 * method collects it sets -1, so that the others leave it alone.
 */
#include "launcher_session.h"

#include "support/child_process.h"
#include "window_close.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

// POSIX leaves declaring this to the program; the constructor hands it to posix_spawn.
extern char** environ;

namespace vostrel::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// xdotool reads this as a regular expression; the anchors keep out windows that merely have the
// words in their title.
constexpr const char* windowTitle = "^Vostrel Launcher$";
constexpr const char* statusPrefix = "status: ";
// Neither of these two prefixes begins the other (they differ at the seventh character), so a
// header is not taken for a widget line.
constexpr const char* widgetsPrefix = "widgets: ";
constexpr const char* widgetPrefix = "widget: ";
constexpr auto pollInterval = 50ms;
// Long enough for the launcher to see the button down in at least one frame, even
// a slow frame of a sanitizer build on a busy machine.
constexpr const char* buttonHold = "0.3";
// Milliseconds between typed characters. The window takes at most 16 characters a
// frame, so this rides out frames of up to 0.8 s.
constexpr const char* typingDelay = "50";

fs::path launcherBinary() {
    return fs::path(VOSTREL_BINARY_DIR) / "vostrel-launcher";
}

// One widget line of the trace: "widget: X Y WIDTH HEIGHT STATE LABEL".
std::optional<DrawnWidget> parseWidget(const std::string& line) {
    std::istringstream fields(line.substr(std::string(widgetPrefix).size()));
    DrawnWidget widget;
    std::string state;
    // The label may hold spaces, so it is not read with >>: get() eats the one space after the
    // state and getline takes the rest. "widget: 10 20 200 40 enabled+selected Play now" gives the
    // state "enabled+selected" and the label "Play now". A line that stops after the state is
    // refused.
    if (!(fields >> widget.rect.x >> widget.rect.y >> widget.rect.width >> widget.rect.height >>
          state) ||
        fields.get() != ' ') {
        return std::nullopt;
    }
    std::getline(fields, widget.label);
    widget.enabled = state.rfind("enabled", 0) == 0;
    widget.selected = state.find("+selected") != std::string::npos;
    return widget;
}

} // namespace

LauncherSession::LauncherSession(const fs::path& root,
                                 const std::vector<std::string>& extraArguments) {
    fs::create_directories(root);
    // A root that already has assets keeps them, so a second session can start on the same root.
    if (!fs::exists(root / "assets")) {
        fs::copy(fs::path(VOSTREL_SOURCE_DIR) / "assets", root / "assets",
                 fs::copy_options::recursive);
    }
    ignoreLeaksInChildren();
    ::setenv("VOSTREL_TRACE_STATUS", "1", 1);

    std::vector<std::string> arguments{launcherBinary().string(), "--root", root.string()};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    // These pointers lead into the strings of `arguments`, which must not be changed or destroyed
    // before the spawn.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, (logs_ / "stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, (logs_ / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child gets a copy of the environment as it stands here, with the trace variable set. The
    // variable is removed right afterwards so that programs started later do not inherit it.
    const int failed = posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    ::unsetenv("VOSTREL_TRACE_STATUS");
    // posix_spawn returns the error number itself. pid_ has no dependable value after a failure,
    // and -1 keeps the destructor from signalling some other process.
    if (failed != 0) {
        pid_ = -1;
        ADD_FAILURE() << "cannot start " << arguments[0];
        return;
    }

    // With --sync xdotool waits until a window matches. If it prints several ids the first is
    // taken; if none, window_ stays empty and the test is marked failed.
    const ProgramRun search =
        runProgram({"xdotool", "search", "--sync", "--name", windowTitle}, {}, 60s);
    std::istringstream ids(search.out);
    ids >> window_;
    if (window_.empty()) {
        ADD_FAILURE() << "the launcher window did not appear\n" << trace();
    }
}

LauncherSession::~LauncherSession() {
    // Skipped once the launcher has been collected, because its process id may belong to another
    // process by then.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // A wait interrupted by a signal is repeated. The launcher is thus gone before the
        // members, its display and log folder among them, are destroyed.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string LauncherSession::trace() const {
    return readFile(logs_ / "stderr.txt");
}

// getline meets the end of the file inside a line without its newline, so such a line is left for
// a later call. Since the trace grows at its end, a sentence keeps its index from call to call,
// which statusesSeen_ relies on.
std::vector<std::string> LauncherSession::statuses() const {
    std::vector<std::string> lines;
    std::istringstream text(trace());
    std::string line;
    // Only whole lines: the last one may still be being written.
    while (std::getline(text, line) && !text.eof()) {
        if (line.rfind(statusPrefix, 0) == 0) {
            lines.push_back(line.substr(std::string(statusPrefix).size()));
        }
    }
    return lines;
}

bool LauncherSession::waitForStatus(const std::string& sentence, std::chrono::seconds timeout) {
    // An empty result stands for failure, so `sentence` must not be empty.
    return !waitForAnyStatus({sentence}, timeout).empty();
}

std::string LauncherSession::waitForAnyStatus(const std::vector<std::string>& sentences,
                                              std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const std::vector<std::string> shown = statuses();
        // The search resumes behind the last match. With A, B, C, B shown, waiting for C sets
        // statusesSeen_ to 3, and waiting for B then finds the fourth sentence, not the second. A
        // failed wait leaves the count as it was.
        for (std::size_t i = statusesSeen_; i < shown.size(); ++i) {
            if (std::find(sentences.begin(), sentences.end(), shown[i]) != sentences.end()) {
                statusesSeen_ = i + 1;
                return shown[i];
            }
        }
        int status = 0;
        // This collects the launcher if it has ended, so its exit code is gone and a later
        // waitForExit gives nothing.
        const bool ended = pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (ended) {
            pid_ = -1;
        }
        // A negative pid_ means that no more trace can come, so one look at it is enough and the
        // timeout is not waited out.
        if (ended || pid_ < 0 || std::chrono::steady_clock::now() > deadline) {
            std::string wanted;
            for (const std::string& sentence : sentences) {
                wanted += "\n  \"" + sentence + "\"";
            }
            ADD_FAILURE() << (ended ? "the launcher ended" : "timed out") << " waiting for"
                          << wanted << "\n--- standard error of the launcher:\n"
                          << trace();
            return "";
        }
        std::this_thread::sleep_for(pollInterval);
    }
}

void LauncherSession::xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ProgramRun run = runProgram(command, {}, 30s);
    // A failed command marks the test as failed but does not stop it.
    EXPECT_EQ(run.exitCode, 0) << "xdotool failed: " << run.err;
}

std::pair<int, int> LauncherSession::windowSize() {
    const ProgramRun run = runProgram({"xdotool", "getwindowgeometry", window_}, {}, 30s);
    const std::size_t at = run.out.find("Geometry: ");
    int width = 0;
    int height = 0;
    if (at == std::string::npos ||
        std::sscanf(run.out.c_str() + at, "Geometry: %dx%d", &width, &height) != 2) {
        ADD_FAILURE() << "no window geometry: " << run.out << run.err;
    }
    return {width, height};
}

std::vector<DrawnWidget> LauncherSession::widgets() {
    const auto [width, height] = windowSize();
    // The closing space makes the match exact: without it "80x60" would also match a header for
    // 80x600.
    const std::string size = std::to_string(width) + "x" + std::to_string(height) + " ";
    std::vector<DrawnWidget> last;
    std::vector<DrawnWidget> block;
    std::size_t expected = 0;
    bool sized = false;
    std::istringstream text(trace());
    std::string line;
    // Only whole lines and whole lists: the last ones may still be being written.
    while (std::getline(text, line) && !text.eof()) {
        if (line.rfind(widgetsPrefix, 0) == 0) {
            const std::string header = line.substr(std::string(widgetsPrefix).size());
            sized = header.rfind(size, 0) == 0;
            // The number after the size says how many widget lines follow. A header for another
            // size sets it to 0, so the lines below it are skipped.
            expected = sized ? std::stoul(header.substr(size.size())) : 0;
            block.clear();
            // An empty list is complete with its header, and a list for another size makes the
            // earlier one stale; both drop it at once.
            if (!sized || expected == 0) {
                last.clear();
            }
        } else if (line.rfind(widgetPrefix, 0) == 0 && block.size() < expected) {
            if (const std::optional<DrawnWidget> widget = parseWidget(line)) {
                block.push_back(*widget);
            }
            // `last` changes when a list is whole. If a list of three is followed by a header for
            // two and just one finished line, the three are still returned.
            if (block.size() == expected) {
                last = block;
            }
        }
    }
    // A list for another window size is no answer yet: the launcher has not drawn the
    // new size.
    return sized ? last : std::vector<DrawnWidget>{};
}

std::optional<DrawnWidget> LauncherSession::waitForWidget(const std::string& name,
                                                          std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const std::vector<DrawnWidget> shown = widgets();
        if (const DrawnWidget* widget = findWidget(shown, name)) {
            // Returned as a copy, since the pointer leads into `shown`, which ends with this pass.
            return *widget;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the launcher drew no widget \"" << name
                          << "\"\n--- standard error of the launcher:\n"
                          << trace();
            return std::nullopt;
        }
        std::this_thread::sleep_for(pollInterval);
    }
}

void LauncherSession::clickWith(const std::string& button, const DrawnWidget& widget) {
    // Coordinates count from the window's corner, and halves round up: x 10 with width 25 gives
    // 22.5, so 23.
    const long x = std::lround(widget.rect.x + widget.rect.width * 0.5f);
    const long y = std::lround(widget.rect.y + widget.rect.height * 0.5f);
    // One xdotool run carries the whole chain. The first pause lets the launcher notice the
    // pointer over the widget before the button goes down.
    xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "sleep",
             "0.05", "mousedown", button, "sleep", buttonHold, "mouseup", button, "sleep", "0.05"});
}

void LauncherSession::click(const std::string& name) {
    // When the widget does not come, waitForWidget has already failed the test and no click is
    // sent.
    if (const std::optional<DrawnWidget> widget = waitForWidget(name)) {
        clickWith("1", *widget);
    }
}

void LauncherSession::rightClick(const std::string& name) {
    if (const std::optional<DrawnWidget> widget = waitForWidget(name)) {
        // X numbers the left button 1 and the right button 3.
        clickWith("3", *widget);
    }
}

void LauncherSession::clickAt(const DrawnWidget& widget) {
    clickWith("1", widget);
}

void LauncherSession::type(const std::string& text) {
    // At 50 ms a character, the 30 s allowed in xdotool() suffice for somewhat under 600
    // characters.
    xdotool({"type", "--delay", typingDelay, text});
}

void LauncherSession::key(const std::string& name) {
    // Held as long as a mouse button, so that a slow frame still sees the key down.
    xdotool({"keydown", name, "sleep", buttonHold, "keyup", name, "sleep", "0.05"});
}

void LauncherSession::resize(int width, int height) {
    xdotool({"windowsize", window_, std::to_string(width), std::to_string(height)});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (windowSize() != std::pair{width, height} &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(pollInterval);
    }
    // Asked once more so that running out of time fails the test with both sizes shown.
    EXPECT_EQ(windowSize(), (std::pair{width, height}));
    // The launcher sees the new size when it next polls the window's events, within
    // a frame or two.
    std::this_thread::sleep_for(300ms);
}

void LauncherSession::closeWindow() {
    // stoul throws on an empty id, so the constructor must have found the window.
    EXPECT_TRUE(askWindowToClose(std::stoul(window_))) << "cannot reach the window to close it";
}

std::optional<int> LauncherSession::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        // Checked before the deadline, so even a zero timeout looks once. After the launcher is
        // collected, a further call returns nothing at once.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            if (WIFEXITED(status)) {
                return WEXITSTATUS(status);
            }
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

} // namespace vostrel::test
