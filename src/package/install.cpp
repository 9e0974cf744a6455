#include "package/install.h"

#include "package/entry_rules.h"
#include "package/sha256.h"
#include "package/tar_gz.h"
#include "package/zip.h"
#include "platform/launcher_error.h"
#include "source/text_rules.h"
#include "source/unique_token.h"
#include "store/file_operations.h"
#include "store/install_paths.h"
#include "store/linked_paths.h"
#include "store/path_text.h"
#include "store/selection.h"
#include "store/update_lock.h"
#include "store/whole_files.h"

#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

// ZIP packages start with a local header ("PK"); everything else goes to the gzip
// reader, which names the expected format when the bytes are neither.
std::vector<ArchiveEntry> readPackageEntries(std::string_view package) {
    if (package.size() >= 2 && package[0] == 'P' && package[1] == 'K') {
        return readZip(package);
    }
    return readTarGz(package);
}

// Reads, verifies and unpacks the package in memory. The package bytes are dropped
// on return; only the entries are kept for writing.
std::vector<ArchiveEntry> readCheckedEntries(const fs::path& package,
                                             const std::string& expectedSha256) {
    const std::string bytes = readWholeFile(package, maxPackageBytes);
    verifyPackageChecksum(bytes, expectedSha256);
    std::vector<ArchiveEntry> entries = readPackageEntries(bytes);
    checkArchiveEntries(entries);
    return entries;
}

// Writes the entries in archive order below the staging folder, in the letter case
// the archive gives. The entry rules already refused names that differ only in ASCII
// case; a file that exists before its own entry is written means the file system
// folded two names together anyway (short names, case folding beyond ASCII).
void writeEntries(const fs::path& staging, const std::vector<ArchiveEntry>& entries) {
    for (const ArchiveEntry& entry : entries) {
        const fs::path target = staging / utf8Path(entry.path);
        if (entry.isDirectory) {
            createFolders(target);
            continue;
        }
        createFolders(target.parent_path());
        std::error_code error;
        if (fs::exists(fs::symlink_status(target, error))) {
            throw LauncherError("Archive output aliases an existing file: " + entry.path);
        }
        writeWholeFile(target, entry.data);
    }
}

} // namespace

InstalledRelease installPackage(const fs::path& root, const fs::path& package,
                                const std::string& expectedSha256,
                                const std::string& expectedVersion) {
    requireChecksumText(expectedSha256);
    if (!expectedVersion.empty() && !isValidVersion(expectedVersion)) {
        throw LauncherError("Invalid expected version.");
    }

    // Held until this function returns or throws: no selection, rollback, source
    // change or other install may touch the settings or releases meanwhile.
    const UpdateLock lock = acquireUpdateLock(root);
    const InstallPaths paths = installPaths(root);

    // Every check that can refuse the package runs before the first byte is written.
    const std::vector<ArchiveEntry> entries = readCheckedEntries(package, expectedSha256);

    refuseLinkedPath(paths.launcherData);
    const fs::path staging = stagingDirectoryPath(paths, uniqueToken());
    createFolders(staging);
    // Until the game has moved out of it and is selected, a failure takes the
    // staging folder with it.
    TemporaryPath stagingGuard(staging);

    writeEntries(staging, entries);
    const fs::path game = findContentRoot(staging);
    InstalledRelease release = inspectInstallation(game);
    if (!expectedVersion.empty() && release.version != expectedVersion) {
        throw LauncherError("Package version does not match its release manifest.");
    }

    // A fresh name for every install, so the same version can be installed again
    // beside itself and the earlier one stays selectable.
    const fs::path destination = paths.releases / utf8Path(release.version + "-" + uniqueToken());
    refuseLinkedPath(destination);
    createFolders(paths.releases);
    // The one move that makes the release visible: staging and releases share
    // launcher-data, so this is a rename, never a copy.
    movePath(game, destination);
    if (game != staging) {
        removePath(staging); // its one folder has just moved out
    }

    release.directory = normalisedDirectory(destination);
    recordSelection(root, release.directory);
    stagingGuard.keep();
    return release;
}

} // namespace vostrel
