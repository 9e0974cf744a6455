#pragma once

// The window system the launcher's window needs, asked before the window library
// is started: it does not survive being started without one.

#include <functional>

namespace vostrel::platform {

// A connection to the window system, opened to prove that a window can be shown and
// held until the window library has opened its own.
//
// On Linux the holding matters. An X server started without -noreset (a plain Xvfb,
// xvfb-run's, many a bare X server) resets itself the moment its last client leaves,
// and drops the connections it has taken in but not yet set up. Were this
// connection closed before the window library opened its own, it could be that last
// client, and on a busy machine the window library's connection would be dropped
// by the reset it set off. For the same reason the first connection is tried again
// for a few seconds: the launcher before this one may just have left the server
// without clients.
class WindowSystemConnection {
public:
    // Connects: on Linux to the X display DISPLAY names, which must be set, trying
    // again while the server refuses; on Windows there is nothing to connect to.
    WindowSystemConnection();
    ~WindowSystemConnection();
    WindowSystemConnection(const WindowSystemConnection&) = delete;
    WindowSystemConnection& operator=(const WindowSystemConnection&) = delete;

    // True when a window can be shown: on Linux the display let us in; on Windows
    // always (every interactive Windows session has its desktop).
    bool open() const { return open_; }

private:
    bool open_ = false;
    void* display_ = nullptr; // the X display on Linux
};

// From now on, the end of the player's session (log-off, shutdown) runs `action` on
// the frame thread before the window answers: Windows ends a windowed program as
// soon as it has answered, so whatever must stop cleanly stops inside `action`.
// `nativeWindow` is the window library's handle of the open window (an HWND on
// Windows). Nothing happens on systems where the session's end reaches the
// program as a signal (see requestStopOnEndSignals).
void runAtSessionEnd(void* nativeWindow, std::function<void()> action);

} // namespace vostrel::platform
