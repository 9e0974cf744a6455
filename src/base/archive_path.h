#pragma once

// The rule every name read from a package passes before it may name anything on the
// disk, and that a stored folder name passes too.

#include <cstddef>
#include <string_view>

namespace vostrel {

inline constexpr std::size_t maxArchivePathLength = 1'000;

// True when the name may be created below a staging directory on any supported
// system: relative, no "." or ".." segments, no empty segments, no characters or
// device names Windows refuses, at most 1000 bytes. Tested on bytes.
bool isSafeArchivePath(std::string_view path);

} // namespace vostrel
