#pragma once

// The refusal of links, junctions and special files that every file access below
// the root makes first.

#include <filesystem>

namespace vostrel {

// Refuses links, junctions and special files anywhere along the path: each
// existing prefix of the absolute, normalised path must be a plain directory or
// regular file. The message names the first offending prefix. Prefixes that do not
// exist yet pass.
void refuseLinkedPath(const std::filesystem::path& path);

} // namespace vostrel
