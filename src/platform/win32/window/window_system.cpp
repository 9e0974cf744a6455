#include "platform/window_system.h"

#include <windows.h>

#include <utility>

namespace vostrel::platform {

namespace {

// The window library's own procedure, which handles every message but one.
WNDPROC libraryProcedure = nullptr;
std::function<void()> sessionEndAction;

LRESULT CALLBACK watchSessionEnd(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_ENDSESSION with TRUE: the session ends, and with it this process the moment
    // the message is answered.
    if (message == WM_ENDSESSION && wParam != FALSE && sessionEndAction) {
        sessionEndAction();
        return 0;
    }
    return ::CallWindowProcW(libraryProcedure, window, message, wParam, lParam);
}

} // namespace

// Every interactive Windows session has its desktop: nothing to connect to or hold.
WindowSystemConnection::WindowSystemConnection() : open_(true) {}

WindowSystemConnection::~WindowSystemConnection() = default;

void runAtSessionEnd(void* nativeWindow, std::function<void()> action) {
    if (nativeWindow == nullptr || libraryProcedure != nullptr) {
        return;
    }
    sessionEndAction = std::move(action);
    const auto window = static_cast<HWND>(nativeWindow);
    libraryProcedure = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&watchSessionEnd)));
}

} // namespace vostrel::platform
