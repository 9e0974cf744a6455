#pragma once

// Kept apart from the tests' other code: the X headers declare names (Font, None,
// Status, ...) that clash with raylib's and with the launcher's own.

namespace vostrel::test {

// Sends the window the WM_DELETE_WINDOW message of the X protocols, which a window
// manager sends when the player clicks the window's close control. False when the
// display (DISPLAY) cannot be opened or the message cannot be sent.
bool askWindowToClose(unsigned long window);

} // namespace vostrel::test
