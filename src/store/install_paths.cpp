/*
 * Turns an installation root, tokens, versions and checksums into paths by joining text alone;
 * nothing here looks at the disk or creates a file. installPaths comes first, since the builders
 * of launcher-data names take its result. For a kept download the checksum gives a stem, the stem
 * gives three sibling files, and the lock file's name gives the stem back for the header dumps.
 * Tokens go in as given, so the same token returns the same path.
 */
#include "store/install_paths.h"

#include "base/text_rules.h"
#include "store/path_text.h"

namespace vostrel {

namespace fs = std::filesystem;

namespace {

// curl's dump of the response headers is named after the file the body goes to.
constexpr char headersMarker[] = ".headers";

} // namespace

InstallPaths installPaths(const fs::path& root) {
    InstallPaths paths;
    paths.root = root;
    paths.launcherData = root / "launcher-data";
    paths.settingsFile = paths.launcherData / "settings.txt";
    paths.updateLock = paths.launcherData / "update.lock";
    paths.releases = paths.launcherData / "releases";
    paths.trustRecord = paths.launcherData / "trust.txt";
    return paths;
}

// Appending with += extends the last name instead of adding a level, so the copy sits in the
// file's own folder: settings.txt with token T becomes settings.txt.pending-T.
fs::path pendingCopyPath(const fs::path& file, const std::string& token) {
    fs::path temporary = file;
    temporary += pendingMarker + token;
    return temporary;
}

// Must spell the name as pendingCopyPath does, or a search by this start would miss its copies.
std::string pendingCopyNameStart(const fs::path& file) {
    return file.filename().string() + pendingMarker;
}

fs::path manifestDownloadPath(const InstallPaths& paths, const std::string& token) {
    return paths.launcherData / (manifestDownloadPrefix + token + ".json");
}

fs::path packageDownloadPath(const InstallPaths& paths, const std::string& token) {
    return paths.launcherData / (packageDownloadPrefix + token + ".package");
}

fs::path stagingDirectoryPath(const InstallPaths& paths, const std::string& token) {
    return paths.launcherData / (stagingPrefix + token);
}

fs::path discardedFolderPath(const InstallPaths& paths, const std::string& token) {
    return paths.launcherData / (discardedPrefix + token);
}

// Works on a copy because += changes its left side. The result still begins with stagingPrefix, so
// a match on that prefix finds this folder too.
fs::path packageCopyFolderPath(const fs::path& staging) {
    return fs::path(staging) += "-package";
}

fs::path packageCopyPath(const fs::path& copyFolder) {
    return copyFolder / "package";
}

fs::path releaseFolderPath(const InstallPaths& paths, const std::string& version,
                           const std::string& token) {
    // Version 1.2.3 and token T give releases/1.2.3-T; text that is not well-formed UTF-8 throws
    // here.
    return paths.releases / utf8Path(version + "-" + token);
}

fs::path partialDownloadPath(const fs::path& destination, const std::string& token) {
    fs::path partial = destination;
    partial += ".part-" + token;
    return partial;
}

fs::path partialHeadersPath(const fs::path& partial) {
    return fs::path(partial) += headersMarker;
}

KeptDownloadPaths keptDownloadPathsNamed(const InstallPaths& paths, const std::string& stem) {
    return {paths.launcherData / (stem + std::string(keptBytesSuffix)),
            paths.launcherData / (stem + std::string(keptRecordSuffix)),
            paths.launcherData / (stem + std::string(keptLockSuffix))};
}

KeptDownloadPaths keptDownloadPaths(const InstallPaths& paths, std::string_view sha256) {
    return keptDownloadPathsNamed(paths, keptDownloadPrefix + asciiLowerText(sha256));
}

// Only the last extension is swapped: resume-H.lock becomes resume-H.headers.pending-, ready for a
// token.
std::string keptHeadersNameStart(const KeptDownloadPaths& kept) {
    fs::path start = kept.lock.filename();
    start.replace_extension(std::string(headersMarker) + pendingMarker);
    return start.string();
}

fs::path keptHeadersPath(const KeptDownloadPaths& kept, const std::string& token) {
    return kept.lock.parent_path() / (keptHeadersNameStart(kept) + token);
}

fs::path gameExecutablePath(const fs::path& installation) {
    return installation / gameExecutableName;
}

fs::path versionFilePath(const fs::path& installation) {
    return installation / versionFileName;
}

} // namespace vostrel
