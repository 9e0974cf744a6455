#pragma once

// The window system the launcher's window needs, asked before the window library
// is started: it does not survive being started without one.

namespace vostrel::platform {

// True when a window can be shown: on Linux an X display can be reached (DISPLAY
// names one that accepts us); on Windows always.
bool windowSystemAvailable();

} // namespace vostrel::platform
