#pragma once

// The exception in which the launcher words a refusal or a failure for the player.
// It lives in platform, the bottom folder, so that every folder may throw and catch it.

#include <stdexcept>
#include <string>

namespace vostrel {

// What went wrong, for the code that decides what to do next (keep a download or
// discard it, retry or give up). The sentence is only ever shown; decisions read
// the kind.
enum class FailureKind {
    Refused,          // the input itself: a package, a release list, an address, a setting
    ChecksumMismatch, // bytes that are not the ones the checksum promised
    TooLarge,         // a body or file past its bound
    Cancelled,        // the player's stop request
    LockBusy,         // another launcher is changing the installation
    NoRoom,           // the volume cannot hold what is to be written
    FileSystem,       // the file system failed an action
    Transfer,         // the transfer failed: the network, the server or curl
};

// The one failure of the launcher: the text is a whole sentence meant for the
// player, shown unchanged in the status line or on the error line, and the kind
// tells the code what it was.
class LauncherError : public std::runtime_error {
public:
    explicit LauncherError(const std::string& sentence, FailureKind kind = FailureKind::Refused)
        : std::runtime_error(sentence), kind_(kind) {}

    FailureKind kind() const noexcept { return kind_; }

private:
    FailureKind kind_;
};

} // namespace vostrel
