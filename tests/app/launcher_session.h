#pragma once

// The real launcher executable in a real window on a private X server, driven the
// way a player drives it: pointer moves, held mouse buttons and typed keys sent by
// xdotool. The launcher runs with its trace switched on, so a test can wait for
// each sentence the status line shows and find each widget by its label.

#include "support/temp_dir.h"
#include "support/virtual_display.h"
#include "ui/input.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vostrel::test {

class LauncherSession {
public:
    // Starts the launcher on `root` (with the checkout's fonts and atlas copied
    // below it) and waits for its window.
    explicit LauncherSession(const std::filesystem::path& root,
                             const std::vector<std::string>& extraArguments = {});
    ~LauncherSession();
    LauncherSession(const LauncherSession&) = delete;
    LauncherSession& operator=(const LauncherSession&) = delete;

    // Waits until the status line shows `sentence` as a change after the last one
    // waited for, and fails the test with the whole trace when it does not come.
    // Sentences shown in between are passed over.
    bool waitForStatus(const std::string& sentence,
                       std::chrono::seconds timeout = std::chrono::seconds(60));
    // The same for whichever of several sentences comes first; returns it ("" when
    // none came).
    std::string waitForAnyStatus(const std::vector<std::string>& sentences,
                                 std::chrono::seconds timeout = std::chrono::seconds(60));
    // Every status sentence shown so far, in order.
    std::vector<std::string> statuses() const;

    // The widgets the launcher reported last (its trace lists them whenever they
    // change), once it has drawn them for the window's current size.
    std::vector<DrawnWidget> widgets();
    // The widget a name picks (findWidget: its label, or "LABEL#N" for a label drawn
    // more than once), waiting until the launcher draws it; fails the test and gives
    // nothing when it does not come.
    std::optional<DrawnWidget>
    waitForWidget(const std::string& name, std::chrono::seconds timeout = std::chrono::seconds(30));

    // A left click in the middle of a widget found by name: the button is held a
    // moment, as a hand would.
    void click(const std::string& name);
    // A right click the same way.
    void rightClick(const std::string& name);
    // A left click in the middle of where a widget was reported, whether or not it
    // is still drawn.
    void clickAt(const DrawnWidget& widget);
    // Types text through the keyboard (the window has the pointer, so the focus).
    void type(const std::string& text);
    // Presses one key by its X name ("Escape", "Return").
    void key(const std::string& name);
    // Resizes the window and waits until the X server reports the new size.
    void resize(int width, int height);
    // Asks the window to close, as a window manager does when the player clicks its
    // close control (the WM_DELETE_WINDOW message of the X protocols).
    void closeWindow();
    // Waits up to `timeout` for the launcher to end; its exit code, or nothing when it
    // is still running (or was ended by a signal).
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

    // The launcher's process id while it runs.
    pid_t pid() const { return pid_; }

private:
    void xdotool(const std::vector<std::string>& arguments);
    std::pair<int, int> windowSize();
    void clickWith(const std::string& button, const DrawnWidget& widget);
    std::string trace() const;

    VirtualDisplay display_;
    TempDir logs_;
    pid_t pid_ = -1;
    std::string window_;
    std::size_t statusesSeen_ = 0;
};

} // namespace vostrel::test
