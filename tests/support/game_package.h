#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vostrel::test {

// Release packages of a stand-in game, made by scripts/pack_game.sh (the demo's
// packer too) with the tools publishers use. Each fails the test when a tool fails.

// Where a package holds its game: at its top, or in one folder there.
enum class GameAt { Top, InOneFolder };

// Writes a package of a valid game of `version` to `package`: `zip` for a name
// ending in ".zip", GNU tar and gzip for anything else.
void packGame(const std::filesystem::path& package, const std::string& version, GameAt at);

// The same script with any of its options (see the script), for example
// {"--python-zip", "--enclosed"}.
void packGameWith(const std::filesystem::path& package, const std::string& version,
                  const std::vector<std::string>& options);

// The bytes of the game executable in those packages.
std::string packedGameExecutable(const std::string& version);

} // namespace vostrel::test
