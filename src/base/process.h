#pragma once

// Starting another program: curl for every transfer, the game for Play. Arguments
// are UTF-8 text here and become UTF-16 only at the Windows call.

#include "platform/platform.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

// Starts arguments[0] (a full path) with the given UTF-8 arguments. Waiting for the
// exit, it returns the program's exit status once it ended; without waiting it
// returns 0 at once and the program's end is never observed. An empty working
// directory keeps the launcher's own. Throws when the program cannot start.
std::uint32_t runProcess(const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingDirectory, platform::Wait wait);

// Starts arguments[0] like runProcess waiting for it, but hands the running
// program back to be watched (and ended early) by the caller. Throws the same
// sentences as runProcess when it cannot start.
platform::ChildProcess startWatchedProcess(const std::vector<std::string>& arguments,
                                           const std::filesystem::path& workingDirectory);

// Strict UTF-8 to UTF-16; invalid bytes throw "Invalid UTF-8 process argument.".
std::u16string utf8ToWide(std::string_view text);

} // namespace vostrel
