/*
 * Opens X connections until one fails and closes them newest first, storing them as void* so the
 * header needs no Xlib.
 */
#include "display_clients.h"

#include <X11/Xlib.h>

namespace vostrel::test {

DisplayClients::~DisplayClients() {
    release(displays_.size());
}

std::size_t DisplayClients::fillServer() {
    while (Display* display = XOpenDisplay(nullptr)) {
        displays_.push_back(display);
    }
    return displays_.size();
}

void DisplayClients::release(std::size_t count) {
    // Stops early once the list is empty, so a count above the number held is fine.
    for (; count > 0 && !displays_.empty(); --count) {
        XCloseDisplay(static_cast<Display*>(displays_.back()));
        displays_.pop_back();
    }
}

} // namespace vostrel::test
