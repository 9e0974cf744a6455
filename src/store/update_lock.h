#pragma once

// The update lock: one launcher at a time changes an installation root (installs,
// the selection, the source, the trust record), and taking the lock clears what a
// launcher stopped midway left behind. Playing takes no lock.

#include "platform/platform.h"
#include "store/install_paths.h"
#include "store/leftovers.h"

#include <filesystem>
#include <optional>

namespace vostrel {

// Held while this process changes the installation: an exclusive handle on
// R/launcher-data/update.lock. Destroying it closes the handle and releases the
// lock; the file itself stays, and its presence alone means nothing.
struct UpdateLock {
    platform::ExclusiveFile file;
};

// Takes the update lock, creating launcher-data and the lock file when missing,
// and removes what a launcher stopped midway left (removeLeftovers, as `sweep`
// says), sparing `inUse`, the file the holder is about to work on (empty: none).
// Not re-entrant: a second acquisition fails even in the same thread.
UpdateLock acquireUpdateLock(const InstallPaths& paths, const std::filesystem::path& inUse = {},
                             Sweep sweep = Sweep::Whole);

// The same, but nothing instead of a refusal when another holder has the lock.
std::optional<UpdateLock> tryAcquireUpdateLock(const InstallPaths& paths,
                                               const std::filesystem::path& inUse = {},
                                               Sweep sweep = Sweep::Whole);

} // namespace vostrel
