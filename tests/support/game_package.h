#pragma once

#include <filesystem>
#include <string>

namespace vostrel::test {

// Writes a release package of a valid game of `version` to `package`, made by the
// tools publishers use: `zip` for a name ending in ".zip", GNU tar and gzip for
// anything else. With `enclosed` the game sits in one folder inside the package,
// otherwise at its top. Fails the test when a tool fails.
void packGame(const std::filesystem::path& package, const std::string& version, bool enclosed);

} // namespace vostrel::test
