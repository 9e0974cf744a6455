#pragma once

// The two programs the launcher starts for the player: the game of an installation,
// and the web browser on a release's notes. Each is refused before anything starts
// when the installation or the address does not pass its check.

#include <filesystem>
#include <string>

namespace vostrel {

// Checks the installation again and starts its vostrel.exe with the installation
// folder as working directory, without waiting. Takes no lock: the game may run
// while the launcher changes other installations, and in several copies.
void launchGame(const std::filesystem::path& directory);

// Hands an HTTPS release-note address to the web browser. Anything else is
// refused before a program is started.
void openReleaseNotes(const std::string& address);

} // namespace vostrel
