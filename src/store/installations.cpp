/*
 * Decides whether a folder holds a usable game installation, and finds the ones below a root.
 * Scanning and looking up the current selection both go through the same inspection but treat its
 * failures differently: a scan skips the folder, while the lookup passes the error to its caller.
 * No result is kept, so each call reads the disk again.
 */
#include "store/installations.h"

#include "base/text_rules.h"
#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "store/file_operations.h"
#include "store/install_paths.h"
#include "store/linked_paths.h"
#include "store/settings.h"
#include "store/whole_files.h"

#include <system_error>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

// A Windows executable (MZ header) starts with these two bytes.
constexpr char executableMagic[] = {'M', 'Z'};
constexpr std::size_t executableHeadBytes = 4;

// A folder gives false just as a missing path does, so callers need no separate test for
// existence.
bool isRegularFile(const fs::path& path) {
    fs::file_status status;
    (void)platform::pathStatus(path, status);
    return status.type() == fs::file_type::regular;
}

// False also for a file that cannot be read: then it is no executable to start.
bool startsLikeWindowsExecutable(const fs::path& path) {
    try {
        const std::string head = readFileRange(path, 0, executableHeadBytes);
        // The size is tested first, so an empty or one-byte file gives false before head[1] is
        // read.
        return head.size() >= 2 && head[0] == executableMagic[0] && head[1] == executableMagic[1];
    } catch (const LauncherError&) {
        return false;
    }
}

} // namespace

// Works on the text of the path and resolves no links; a relative path is taken from the current
// directory. A trailing separator would leave an empty last element, which isSameDirectory would
// count as a difference.
fs::path normalisedDirectory(const fs::path& directory) {
    fs::path normal = fs::absolute(directory).lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path(); // "/a/b/" and "/a/b" are one directory
    }
    return normal;
}

// Compares element by element, case included, without asking the disk, so both paths should come
// from normalisedDirectory. Both must also end together: /a/b against /a/b/c agrees until the left
// side runs out, then gives false.
bool isSameDirectory(const fs::path& a, const fs::path& b) {
    auto left = a.begin();
    auto right = b.begin();
    for (; left != a.end() && right != b.end(); ++left, ++right) {
        if (left->native() != right->native()) {
            return false;
        }
    }
    return left == a.end() && right == b.end();
}

bool isSameInstallation(const InstalledRelease& a, const InstalledRelease& b) {
    return isSameDirectory(a.directory, b.directory);
}

InstalledRelease inspectInstallation(const fs::path& directory) {
    const fs::path executable = gameExecutablePath(directory);
    const fs::path versionFile = versionFilePath(directory);
    // Links are refused before the files are opened, since the reads below would follow them.
    // Missing files pass these three calls and are caught by the regular-file test.
    refuseLinkedPath(directory);
    refuseLinkedPath(executable);
    refuseLinkedPath(versionFile);
    if (!isRegularFile(executable) || !isRegularFile(versionFile)) {
        throw LauncherError(std::string("Package needs ") + gameExecutableName +
                            " and VERSION.txt.");
    }
    std::string version = readWholeFile(versionFile, maxVersionFileBytes);
    // Trims the end only, so a final line break is accepted while leading space stays for
    // isValidVersion to judge.
    while (!version.empty() && isAsciiSpace(version.back())) {
        version.pop_back();
    }
    if (!isValidVersion(version)) {
        throw LauncherError("Package VERSION.txt is not a major.minor.patch version.");
    }
    if (!startsLikeWindowsExecutable(executable)) {
        throw LauncherError("This package does not contain a Windows executable.");
    }
    return InstalledRelease{normalisedDirectory(directory), version};
}

// The root's own installation, if there is one, comes first; the releases follow in the order
// listFolder gives them, unsorted. A linked or unlistable releases folder throws instead of
// returning a partial list.
std::vector<InstalledRelease> scanInstallations(const InstallPaths& paths) {
    std::vector<InstalledRelease> installations;
    try {
        installations.push_back(inspectInstallation(paths.root));
    } catch (const std::exception&) {
        // The root need not hold a game; a launcher alone is a valid root.
    }

    const fs::path& releases = paths.releases;
    refuseLinkedPath(releases);
    fs::file_status status;
    (void)platform::pathStatus(releases, status);
    // Without a releases folder the root's result stands alone; going on would turn this ordinary
    // state into a listing error.
    if (status.type() == fs::file_type::not_found) {
        return installations;
    }
    std::vector<platform::FolderEntry> entries;
    if (const std::error_code listed = platform::listFolder(releases, entries)) {
        failFileAction(FileAction::Read, releases, listed);
    }
    for (const platform::FolderEntry& entry : entries) {
        // Each entry has its own try, so one bad folder does not hide those after it.
        try {
            installations.push_back(inspectInstallation(releases / entry.name));
        } catch (const std::exception&) {
            // Files, half-removed folders and links are simply not installations.
        }
    }
    return installations;
}

// There is no fall-back to another installation: if the selected folder fails inspection, the
// caller gets that error.
InstalledRelease currentInstallation(const InstallPaths& paths) {
    const LauncherSettings settings = loadSettings(paths);
    return inspectInstallation(selectionDirectory(paths, settings.selected));
}

} // namespace vostrel
