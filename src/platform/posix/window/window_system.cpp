#include "platform/window_system.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vostrel::platform {

namespace {

// How long a display that refuses us is tried again, and the pause between tries.
// An X server resetting after its last client left drops the connections that came
// in just before; the ones that come in during the reset wait inside XOpenDisplay
// until it is over (a tenth of a second to a second), so the second try gets in. A
// display with no server behind it costs the player this long before the sentence
// that says so.
constexpr auto refusalRetryTime = std::chrono::seconds(3);
constexpr auto refusalRetryPause = std::chrono::milliseconds(100);

} // namespace

WindowSystemConnection::WindowSystemConnection() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return; // nothing to try, now or later
    }
    // The window library asks Xlib to lock its connections for threads, which Xlib
    // wants asked before its first connection: this one.
    XInitThreads();
    const auto deadline = std::chrono::steady_clock::now() + refusalRetryTime;
    Display* display = XOpenDisplay(nullptr);
    while (display == nullptr && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(refusalRetryPause);
        display = XOpenDisplay(nullptr);
    }
    display_ = display;
    open_ = display != nullptr;
}

WindowSystemConnection::~WindowSystemConnection() {
    if (display_ != nullptr) {
        XCloseDisplay(static_cast<Display*>(display_));
    }
}

void runAtSessionEnd(void*, std::function<void()>) {
    // An X session that ends sends the launcher SIGHUP or SIGTERM.
}

} // namespace vostrel::platform
