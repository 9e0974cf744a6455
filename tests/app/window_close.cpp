/*
 * Opens its own X connection, posts one close request to the given window and closes the
 * connection again, whether or not the send worked.
 */
#include "window_close.h"

#include <X11/Xlib.h>

namespace vostrel::test {

bool askWindowToClose(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    message.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    const bool sent = XSendEvent(display, window, False, NoEventMask, &message) != 0;
    XFlush(display);
    XCloseDisplay(display);
    return sent;
}

} // namespace vostrel::test
