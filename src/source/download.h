#pragma once

#include "source/job_progress.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vostrel {

// How one transfer is bounded and watched beyond its size limit.
struct DownloadWatch {
    // Where the bytes received are published and where the player's stop request is
    // read; null for a transfer nobody watches.
    JobProgress* progress = nullptr;
    // A transfer that receives nothing for this long is ended as stalled.
    std::chrono::seconds stallLimit{60};
    // curl's own bound on the whole transfer.
    std::chrono::seconds timeLimit{300};
    // Once the length of the body is known, refuse it when the volume cannot hold it.
    bool checkFreeSpace = false;
};

// A package may take hours on a slow line; a dead one is ended by the stall rule.
inline constexpr std::chrono::seconds packageTimeLimit{4 * 60 * 60};

// Fetches one HTTPS address into `destination` with the system's curl, through a
// temporary ".part-" file beside it. On success the destination holds the whole
// body, at most `maximum` bytes (an existing destination is replaced); on failure
// the temporary files are gone and LauncherError carries the player's sentence.
// Blocks for the whole transfer, looking at it every tenth of a second: a body
// that passes the maximum, a transfer that stalls and a stop request end curl at
// once.
void downloadFile(const std::string& address, const std::filesystem::path& destination,
                  std::uint64_t maximum, const DownloadWatch& watch = {});

} // namespace vostrel
