#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vostrel {

// Fetches one HTTPS address into `destination` with the system's curl, through a
// temporary ".part-" file beside it. On success the destination holds the whole
// body, at most `maximum` bytes (an existing destination is replaced); on failure
// the temporary file is gone and LauncherError carries the player's sentence.
// Blocks for the whole transfer; curl's own time limits bound it.
void downloadFile(const std::string& address, const std::filesystem::path& destination,
                  std::uint64_t maximum);

} // namespace vostrel
