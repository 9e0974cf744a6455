#pragma once

// The install transaction: a package file checked against its SHA-256 and unpacked
// under the update lock into a staging folder, inspected, then moved beside the
// releases already present and selected, or refused with nothing changed.

#include "base/job_progress.h"
#include "package/entry_rules.h"
#include "store/installations.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vostrel {

// Installs a package file beside the releases already present and selects it.
// The checksum must be 64 hexadecimal digits; a non-empty expected version (from a
// release manifest) must equal the package's VERSION.txt. Under the update lock the
// package is read once, hashed and unpacked in the same pass into a private staging
// folder, which any refusal removes; a package that is not the expected one is
// always refused as such, whatever else is wrong with it. The installation then
// changes in two steps only: one rename of the game folder into
// R/launcher-data/releases and one rewrite of the settings selecting it. Returns the
// new release, its directory absolute and normalised.
//
// `progress` (may be null) follows unpacking (the package's bytes read, and the
// entries written of the archive's, when it tells their number) and finishing. A
// stop request there is obeyed before the next block or entry, up to the final
// rename: the staging folder goes and nothing is changed ("Installation cancelled.
// ..."). The volume must hold the entries with room to spare: all of them before
// the first is written when the archive tells their size beforehand (ZIP), else
// all so far before each one.
InstalledRelease installPackage(const InstallPaths& paths, const std::filesystem::path& package,
                                const std::string& expectedSha256,
                                const std::string& expectedVersion,
                                JobProgress* progress = nullptr);

} // namespace vostrel
