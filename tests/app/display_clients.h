#pragma once

// Kept apart from the tests' other code: the X headers declare names (Font, None,
// Status, ...) that clash with raylib's and with the launcher's own.

#include <cstddef>
#include <vector>

namespace vostrel::test {

// Connections to the X display that DISPLAY names, held to take up the server's
// client slots: a display that lets one more client in, or none.
class DisplayClients {
public:
    DisplayClients() = default;
    ~DisplayClients();
    DisplayClients(const DisplayClients&) = delete;
    DisplayClients& operator=(const DisplayClients&) = delete;

    // Connects until the server refuses (Xlib says "Maximum number of clients
    // reached" on standard error); how many it holds then.
    std::size_t fillServer();
    // Closes `count` of the connections; the server frees their slots a moment later.
    void release(std::size_t count);

private:
    std::vector<void*> displays_;
};

} // namespace vostrel::test
