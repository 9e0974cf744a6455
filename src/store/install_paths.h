#pragma once

// The fixed layout below the installation root: where the settings, the lock, the
// releases and every temporary file of the launcher live.

#include <filesystem>
#include <string>

namespace vostrel {

// The only executable name the launcher knows; every installation holds it.
inline constexpr char gameExecutableName[] = "vostrel.exe";
// The file naming an installation's version.
inline constexpr char versionFileName[] = "VERSION.txt";

// The fixed layout below the installation root R. Derived from R alone and never
// stored; everything the launcher writes (apart from a screenshot) lies below
// launcherData.
struct InstallPaths {
    std::filesystem::path root;         // R, the root installation itself
    std::filesystem::path launcherData; // R/launcher-data
    std::filesystem::path settingsFile; // R/launcher-data/settings.txt
    std::filesystem::path updateLock;   // R/launcher-data/update.lock
    std::filesystem::path releases;     // R/launcher-data/releases
    std::filesystem::path trustRecord;  // R/launcher-data/trust.txt
};

InstallPaths installPaths(const std::filesystem::path& root);

// Temporary names below launcher-data, made unique by a token from uniqueToken():
// each starts with its prefix (a pending copy of a file replaced whole, the
// settings or the trust record, with that file's name and the marker).
inline constexpr char pendingMarker[] = ".pending-";
inline constexpr char manifestDownloadPrefix[] = "manifest-";
inline constexpr char packageDownloadPrefix[] = "download-";
inline constexpr char stagingPrefix[] = "stage-";
// A leftover folder set aside by a quick sweep, removed later by anyone, lock or not.
inline constexpr char discardedPrefix[] = "discarded-";
std::filesystem::path pendingCopyPath(const std::filesystem::path& file, const std::string& token);
std::filesystem::path manifestDownloadPath(const InstallPaths& paths, const std::string& token);
std::filesystem::path packageDownloadPath(const InstallPaths& paths, const std::string& token);
std::filesystem::path stagingDirectoryPath(const InstallPaths& paths, const std::string& token);
// A download's partial file: beside the destination, named after it.
std::filesystem::path partialDownloadPath(const std::filesystem::path& destination,
                                          const std::string& token);

// The game executable and the version file of an installation directory.
std::filesystem::path gameExecutablePath(const std::filesystem::path& installation);
std::filesystem::path versionFilePath(const std::filesystem::path& installation);

} // namespace vostrel
