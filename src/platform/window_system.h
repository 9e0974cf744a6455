#pragma once

// The window system the launcher's window needs, asked before the window library
// is started: it does not survive being started without one.

#include <functional>

namespace vostrel::platform {

// True when a window can be shown: on Linux an X display can be reached (DISPLAY
// names one that accepts us); on Windows always.
bool windowSystemAvailable();

// From now on, the end of the player's session (log-off, shutdown) runs `action` on
// the frame thread before the window answers: Windows ends a windowed program as
// soon as it has answered, so whatever must stop cleanly stops inside `action`.
// `nativeWindow` is the window library's handle of the open window (an HWND on
// Windows). Nothing happens on systems where the session's end reaches the
// program as a signal (see requestStopOnEndSignals).
void runAtSessionEnd(void* nativeWindow, std::function<void()> action);

} // namespace vostrel::platform
