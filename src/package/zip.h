#pragma once

// Reader for release packages made as ZIP archives.

#include "package/entry_rules.h"

#include <string_view>
#include <vector>

namespace vostrel {

// The files and directories of a single-disk ZIP package (no ZIP64), in central
// directory order. Entries must be stored or deflated, unencrypted, regular files
// or directories; every entry is checked against its local header and its CRC-32.
// Refusals throw a sentence for the player. Touches no file.
std::vector<ArchiveEntry> readZip(std::string_view package);

} // namespace vostrel
