#pragma once

// Reader for release packages made as one gzip member holding a TAR stream.

#include "package/archive_bytes.h"
#include "package/entry_rules.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vostrel {

// The files and directories of a gzip-compressed TAR package, in archive order.
// Accepts classic 512-byte headers (with the name prefix field), regular files,
// directories and extended headers carrying only path and time records; refuses
// everything else with a sentence for the player. Touches no file.
std::vector<ArchiveEntry> readTarGz(std::string_view package);

// The same, handing each entry to the sink as the stream passes it.
void streamTarGz(ArchiveBytes& source, const EntrySink& sink);

// An octal TAR header field of `width` bytes at `offset` inside the TAR stream.
// Leading zero bytes and spaces are skipped; after the first non-zero digit a zero
// byte or space ends the number and only such terminators may follow.
std::uint64_t parseTarNumber(std::string_view stream, std::uint64_t offset, std::size_t width);

} // namespace vostrel
