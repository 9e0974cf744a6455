#include "platform/window_system.h"

#include <X11/Xlib.h>

namespace vostrel::platform {

bool windowSystemAvailable() {
    // The window library opens its own connection later; this one only proves that
    // the display named by DISPLAY exists and lets us in.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    XCloseDisplay(display);
    return true;
}

void runAtSessionEnd(void*, std::function<void()>) {
    // An X session that ends sends the launcher SIGHUP or SIGTERM.
}

} // namespace vostrel::platform
