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
#include "store/staging_folders.h"
#include "store/update_lock.h"
#include "store/whole_files.h"

#include <algorithm>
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

// How much of the package is hashed between two looks at the stop request.
constexpr std::size_t verifyBlockBytes = 4 * 1024 * 1024;

// Hashes the package block by block, publishing the share done, and refuses it
// unless it has the expected checksum.
void verifyWatched(std::string_view bytes, const std::string& expectedSha256,
                   JobProgress* progress) {
    startPhase(progress, JobPhase::Verifying, bytes.size());
    Sha256Stream hash = startSha256();
    for (std::size_t done = 0; done < bytes.size();) {
        stopIfCancelled(progress, installCancelled);
        const std::size_t block = std::min(verifyBlockBytes, bytes.size() - done);
        addSha256(hash, bytes.substr(done, block));
        done += block;
        reportBytes(progress, done, bytes.size());
    }
    requireMatchingChecksum(finishSha256(hash), expectedSha256);
}

// Reads, verifies and unpacks the package in memory. The package bytes are dropped
// on return; only the entries are kept for writing.
std::vector<ArchiveEntry> readCheckedEntries(const fs::path& package,
                                             const std::string& expectedSha256,
                                             JobProgress* progress) {
    const std::string bytes = readWholeFile(package, maxPackageBytes);
    verifyWatched(bytes, expectedSha256, progress);
    stopIfCancelled(progress, installCancelled);
    // Decoding comes before the entries' count is known: unpacking, share unknown.
    startPhase(progress, JobPhase::Unpacking, 0);
    std::vector<ArchiveEntry> entries = readPackageEntries(bytes);
    checkArchiveEntries(entries);
    return entries;
}

std::uint64_t totalEntryBytes(const std::vector<ArchiveEntry>& entries) {
    std::uint64_t total = 0;
    for (const ArchiveEntry& entry : entries) {
        total += entry.data.size();
    }
    return total;
}

// Writes the entries in archive order below the staging folder, in the letter case
// the archive gives. The entry rules already refused names that differ only in ASCII
// case; a file that exists before its own entry is written means the file system
// folded two names together anyway (short names, case folding beyond ASCII).
// Returns the files written.
std::vector<fs::path> writeEntries(const fs::path& staging,
                                   const std::vector<ArchiveEntry>& entries,
                                   JobProgress* progress) {
    startPhase(progress, JobPhase::Unpacking, totalEntryBytes(entries), entries.size());
    StagingFolders folders{staging, {}};
    std::vector<fs::path> written;
    std::uint64_t entriesDone = 0;
    std::uint64_t bytesDone = 0;
    for (const ArchiveEntry& entry : entries) {
        stopIfCancelled(progress, installCancelled);
        const fs::path target = staging / utf8Path(entry.path);
        if (entry.isDirectory) {
            makeStagedFolder(folders, target);
        } else {
            if (!writeStagedFile(folders, target, entry.data)) {
                throw LauncherError("Archive output aliases an existing file: " + entry.path);
            }
            written.push_back(target);
        }
        bytesDone += entry.data.size();
        reportEntries(progress, ++entriesDone, bytesDone);
    }
    return written;
}

} // namespace

InstalledRelease installPackage(const fs::path& root, const fs::path& package,
                                const std::string& expectedSha256,
                                const std::string& expectedVersion, JobProgress* progress) {
    requireChecksumText(expectedSha256);
    if (!expectedVersion.empty() && !isValidVersion(expectedVersion)) {
        throw LauncherError("Invalid expected version.");
    }

    // Held until this function returns or throws: no selection, rollback, source
    // change or other install may touch the settings or releases meanwhile.
    const UpdateLock lock = acquireUpdateLock(root);
    const InstallPaths paths = installPaths(root);

    // Every check that can refuse the package runs before the first byte is written.
    const std::vector<ArchiveEntry> entries = readCheckedEntries(package, expectedSha256, progress);

    refuseLinkedPath(paths.launcherData);
    requireFreeSpace(paths.launcherData, totalEntryBytes(entries));
    const fs::path staging = stagingDirectoryPath(paths, uniqueToken());
    createFolders(staging);
    // Until the game has moved out of it and is selected, a failure takes the
    // staging folder with it.
    TemporaryPath stagingGuard(staging);

    const std::vector<fs::path> written = writeEntries(staging, entries, progress);
    // The release's files reach the disk before the move that makes them visible
    // and the selection that names them: otherwise a power cut soon after could
    // leave a selected release of empty files.
    flushWrittenFiles(staging, written);
    const fs::path game = findContentRoot(staging);
    InstalledRelease release = inspectInstallation(game);
    if (!expectedVersion.empty() && release.version != expectedVersion) {
        throw LauncherError("Package version does not match its release manifest.");
    }

    // The last moment a stop is obeyed: from here the release is moved into place and
    // selected without interruption.
    stopIfCancelled(progress, installCancelled);
    startPhase(progress, JobPhase::Finishing, 0);

    // A fresh name for every install, so the same version can be installed again
    // beside itself and the earlier one stays selectable.
    const fs::path destination = paths.releases / utf8Path(release.version + "-" + uniqueToken());
    refuseLinkedPath(destination);
    createFolders(paths.releases);
    // The one move that makes the release visible: staging and releases share
    // launcher-data, so this is a rename, never a copy.
    movePath(game, destination);
    flushFolder(paths.releases);
    if (game != staging) {
        removePath(staging); // its one folder has just moved out
    }

    release.directory = normalisedDirectory(destination);
    recordSelection(root, release.directory);
    stagingGuard.keep();
    return release;
}

} // namespace vostrel
