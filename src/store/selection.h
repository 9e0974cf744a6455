#pragma once

// Changes to what the settings hold: the installation Play starts (the one before it
// kept as the rollback target), going back to that one, and the release source. Each
// is one durable replacement of the settings file, made under the update lock.

#include "store/install_paths.h"
#include "store/leftovers.h"

#include <filesystem>
#include <string>

namespace vostrel {

// Makes an installation the one Play starts, keeping the old selection as the
// rollback target. Only the root installation and folders directly below
// R/launcher-data/releases can be selected. Selecting the current installation
// writes nothing. The caller holds the update lock.
void recordSelection(const InstallPaths& paths, const std::filesystem::path& directory);

// recordSelection under the update lock. `sweep` is how taking the lock clears what
// a stopped launcher left (Sweep::Quick on the window's own thread).
void selectVersion(const InstallPaths& paths, const std::filesystem::path& directory,
                   Sweep sweep = Sweep::Whole);

// Swaps the selected and the previous installation, under the update lock.
void rollBack(const InstallPaths& paths, Sweep sweep = Sweep::Whole);

// Stores another release manifest address, under the update lock; the selection
// stays as it is.
void changeSource(const InstallPaths& paths, const std::string& source, Sweep sweep = Sweep::Whole);

} // namespace vostrel
