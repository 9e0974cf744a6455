#pragma once

// The installations below a root: a folder holds a usable game when it has the
// Windows executable vostrel.exe and a valid VERSION.txt. The root itself may be one,
// and so may every folder below R/launcher-data/releases. Installation folders are
// kept in one normalised spelling, so that equal folders compare equal.

#include "store/install_paths.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vostrel {

// A directory that holds a usable game: vostrel.exe and a VERSION.txt.
struct InstalledRelease {
    std::filesystem::path directory; // absolute and lexically normalised
    std::string version;             // VERSION.txt without trailing whitespace
};

// The largest VERSION.txt the launcher reads.
inline constexpr std::uintmax_t maxVersionFileBytes = 64;

// The absolute, lexically normalised form every installation directory is kept in
// (without a trailing separator), so that equal directories have equal spellings.
std::filesystem::path normalisedDirectory(const std::filesystem::path& directory);

// True when two normalised directories are the same: component by component, each
// component's text compared exactly (case-sensitive).
bool isSameDirectory(const std::filesystem::path& a, const std::filesystem::path& b);

// Two installed releases name the same installation when their directories do.
bool isSameInstallation(const InstalledRelease& a, const InstalledRelease& b);

// Checks that a directory holds a usable game and reads its version. The messages
// speak of a package because freshly unpacked packages go through the same check.
InstalledRelease inspectInstallation(const std::filesystem::path& directory);

// Every usable installation: the root installation first when it is one, then the
// directories below R/launcher-data/releases in listing order. Broken entries are
// left out; only a linked or unreadable releases directory fails the scan.
std::vector<InstalledRelease> scanInstallations(const InstallPaths& paths);

// The installation the settings select, checked afresh.
InstalledRelease currentInstallation(const InstallPaths& paths);

} // namespace vostrel
