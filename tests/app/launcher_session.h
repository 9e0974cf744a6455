#pragma once

// The real launcher executable in a real window on a private X server, driven the
// way a player drives it: pointer moves, held mouse buttons and typed keys sent by
// xdotool. The launcher runs with its status trace switched on, so a test can wait
// for each sentence the status line shows.

#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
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

    // A left click on a design point of the window's canvas at its current size:
    // the button is held for a tenth of a second, as a hand would.
    void click(float x, float y);
    // A right click the same way.
    void rightClick(float x, float y);
    // Types text through the keyboard (the window has the pointer, so the focus).
    void type(const std::string& text);
    // Presses one key by its X name ("Escape", "Return").
    void key(const std::string& name);
    // Resizes the window and waits until the X server reports the new size.
    void resize(int width, int height);

private:
    void xdotool(const std::vector<std::string>& arguments);
    std::pair<int, int> windowSize();
    void clickWith(const std::string& button, float x, float y);
    std::string trace() const;

    VirtualDisplay display_;
    TempDir logs_;
    pid_t pid_ = -1;
    std::string window_;
    std::size_t statusesSeen_ = 0;
};

} // namespace vostrel::test
