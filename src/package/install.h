#pragma once

#include "package/entry_rules.h"
#include "source/job_progress.h"
#include "store/installations.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vostrel {

// Installs a package file beside the releases already present and selects it.
// The checksum must be 64 hexadecimal digits; a non-empty expected version (from a
// release manifest) must equal the package's VERSION.txt. Everything is checked in
// memory and unpacked into a private staging folder under the update lock; the
// installation then changes in two steps only: one rename of the game folder into
// R/launcher-data/releases and one rewrite of the settings selecting it. Returns the
// new release, its directory absolute and normalised.
//
// `progress` (may be null) follows verifying, unpacking and finishing. A stop
// request there is obeyed before the next block or entry, up to the final rename:
// the staging folder goes and nothing is changed ("Installation cancelled. ...").
// Before the first entry is written, the volume must hold all entries with room to
// spare.
InstalledRelease installPackage(const std::filesystem::path& root,
                                const std::filesystem::path& package,
                                const std::string& expectedSha256,
                                const std::string& expectedVersion,
                                JobProgress* progress = nullptr);

} // namespace vostrel
