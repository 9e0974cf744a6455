#pragma once

#include "platform/platform.h"

#include <filesystem>

namespace vostrel {

// Held while this process changes the installation: an exclusive handle on
// R/launcher-data/update.lock. Destroying it closes the handle and releases the
// lock; the file itself stays, and its presence alone means nothing.
struct UpdateLock {
    platform::ExclusiveFile file;
};

// Takes the update lock, creating launcher-data and the lock file when missing.
// Not re-entrant: a second acquisition fails even in the same thread.
UpdateLock acquireUpdateLock(const std::filesystem::path& root);

} // namespace vostrel
