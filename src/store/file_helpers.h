#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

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
};

InstallPaths installPaths(const std::filesystem::path& root);

// Temporary names below launcher-data, made unique by a token from uniqueToken().
std::filesystem::path settingsTemporaryPath(const InstallPaths& paths, const std::string& token);
std::filesystem::path manifestDownloadPath(const InstallPaths& paths, const std::string& token);
std::filesystem::path packageDownloadPath(const InstallPaths& paths, const std::string& token);
std::filesystem::path stagingDirectoryPath(const InstallPaths& paths, const std::string& token);
// A download's partial file: beside the destination, named after it.
std::filesystem::path partialDownloadPath(const std::filesystem::path& destination,
                                          const std::string& token);

// The game executable and the version file of an installation directory.
std::filesystem::path gameExecutablePath(const std::filesystem::path& installation);
std::filesystem::path versionFilePath(const std::filesystem::path& installation);

// UTF-8 text to a native path. Text that is not well-formed UTF-8 fails with a
// LauncherError whose sentence contains "Cannot convert character sequence".
std::filesystem::path utf8Path(std::string_view text);

// A native path as UTF-8 text (backslashes on Windows); the form every message
// shows. Fails like utf8Path when the path cannot be expressed in UTF-8.
std::string pathText(const std::filesystem::path& path);

// Refuses links, junctions and special files anywhere along the path: each
// existing prefix of the absolute, normalised path must be a plain directory or
// regular file. The message names the first offending prefix. Prefixes that do not
// exist yet pass.
void refuseLinkedPath(const std::filesystem::path& path);

// Creates or truncates the file and writes all bytes. The parent directory must
// exist. "Could not write " + path on failure; a partly written file stays.
void writeWholeFile(const std::filesystem::path& path, const std::string& bytes);

// The whole content of a regular file of at most `limit` bytes, unchanged.
std::string readWholeFile(const std::filesystem::path& path, std::uintmax_t limit);

} // namespace vostrel
