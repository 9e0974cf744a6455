#pragma once

// The exception in which the launcher words a refusal or a failure for the player.
// It lives in platform, the bottom folder, so that every folder may throw and catch it.

#include <stdexcept>
#include <string>

namespace vostrel {

// The one failure kind of the launcher: the text is a whole sentence meant for the
// player, shown unchanged in the status line or on the error line.
class LauncherError : public std::runtime_error {
public:
    explicit LauncherError(const std::string& sentence) : std::runtime_error(sentence) {}
};

} // namespace vostrel
