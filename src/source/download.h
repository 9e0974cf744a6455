#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

// Fetches one HTTPS address into `destination` with the system's curl, through a
// temporary ".part-" file beside it. On success the destination holds the whole
// body, at most `maximum` bytes (an existing destination is replaced); on failure
// the temporary file is gone and LauncherError carries the player's sentence.
// Blocks for the whole transfer; curl's own time limits bound it.
void downloadFile(const std::string& address, const std::filesystem::path& destination,
                  std::uint64_t maximum);

// Starts arguments[0] (a full path) with the given UTF-8 arguments. With `wait`,
// returns only after the program ended with status 0 and throws for any other
// status; without, returns at once and the program's end is never observed.
// An empty working directory keeps the launcher's own.
void runProcess(const std::vector<std::string>& arguments,
                const std::filesystem::path& workingDirectory, bool wait);

// Strict UTF-8 to UTF-16; invalid bytes throw "Invalid UTF-8 process argument.".
std::u16string utf8ToWide(std::string_view text);

} // namespace vostrel
