#pragma once

// Reader for release packages made as ZIP archives.

#include "package/archive_bytes.h"
#include "package/entry_rules.h"

#include <string_view>
#include <vector>

namespace vostrel {

// The files and directories of a single-disk ZIP package (no ZIP64), in central
// directory order. Entries must be stored or deflated, unencrypted, regular files
// or directories; every entry is checked against its local header and its CRC-32.
// Refusals throw a sentence for the player. Touches no file.
std::vector<ArchiveEntry> readZip(std::string_view package);

// The same, handing each entry to the sink as the stream passes it: the central
// directory is read from the tail first, then the entries in the order they lie in
// the package (entries whose bytes overlap are refused).
void streamZip(ArchiveBytes& source, const EntrySink& sink);

} // namespace vostrel
