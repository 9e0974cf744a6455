#pragma once

// The fixed layout below the installation root: where the settings, the lock, the
// releases and every temporary file of the launcher live.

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
// The start of every pending copy's name of `file`: its name and the marker.
std::string pendingCopyNameStart(const std::filesystem::path& file);
std::filesystem::path manifestDownloadPath(const InstallPaths& paths, const std::string& token);
std::filesystem::path packageDownloadPath(const InstallPaths& paths, const std::string& token);
std::filesystem::path stagingDirectoryPath(const InstallPaths& paths, const std::string& token);
std::filesystem::path discardedFolderPath(const InstallPaths& paths, const std::string& token);
// The private copy of a package read again in another order, in a folder beside
// the staging folder: stage-T-package/package.
std::filesystem::path packageCopyFolderPath(const std::filesystem::path& staging);
std::filesystem::path packageCopyPath(const std::filesystem::path& copyFolder);
// A new release's folder below releases: its version, "-" and a token.
std::filesystem::path releaseFolderPath(const InstallPaths& paths, const std::string& version,
                                        const std::string& token);
// A download's partial file: beside the destination, named after it.
std::filesystem::path partialDownloadPath(const std::filesystem::path& destination,
                                          const std::string& token);
// curl's dump of the response headers of a transfer into `partial`, beside it.
std::filesystem::path partialHeadersPath(const std::filesystem::path& partial);

// A package download kept across tries (kept_downloads.h): "resume-" and the
// package's SHA-256 H in lower case, then one suffix for each of its files; curl's
// dumps of the response headers are named "resume-H.headers" + pendingMarker + a token.
inline constexpr char keptDownloadPrefix[] = "resume-";
inline constexpr std::string_view keptBytesSuffix = ".package";
inline constexpr std::string_view keptRecordSuffix = ".txt";
inline constexpr std::string_view keptLockSuffix = ".lock";

struct KeptDownloadPaths {
    std::filesystem::path bytes;
    std::filesystem::path record;
    std::filesystem::path lock;
};

// The files of the kept download whose names start with `stem` ("resume-" and H).
KeptDownloadPaths keptDownloadPathsNamed(const InstallPaths& paths, const std::string& stem);
// The kept download of the package whose checksum is `sha256` (64 hexadecimal
// digits, either case; the names use lower case).
KeptDownloadPaths keptDownloadPaths(const InstallPaths& paths, std::string_view sha256);
// The start of the name of every dump of the response headers of `kept`.
std::string keptHeadersNameStart(const KeptDownloadPaths& kept);
// One such dump's path.
std::filesystem::path keptHeadersPath(const KeptDownloadPaths& kept, const std::string& token);

// The game executable and the version file of an installation directory.
std::filesystem::path gameExecutablePath(const std::filesystem::path& installation);
std::filesystem::path versionFilePath(const std::filesystem::path& installation);

} // namespace vostrel
