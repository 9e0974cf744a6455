#include "package/install.h"

#include "base/text_rules.h"
#include "base/unique_token.h"
#include "package/archive_bytes.h"
#include "package/entry_rules.h"
#include "package/package_blocks.h"
#include "package/sha256.h"
#include "package/tar_gz.h"
#include "package/zip.h"
#include "platform/launcher_error.h"
#include "store/file_operations.h"
#include "store/install_paths.h"
#include "store/linked_paths.h"
#include "store/path_text.h"
#include "store/staged_release.h"
#include "store/staging_folders.h"
#include "store/update_lock.h"
#include "store/whole_files.h"

#include "platform/platform.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

// What the install knows while entries arrive and are written below the staging
// folder (by `folders`, which holds the file being written), in the order the
// reader hands them on.
struct Unpacking {
    StagingFolders& folders;
    JobProgress* progress = nullptr;
    EntryListCheck check;
    std::optional<std::uint64_t> freeAtStart; // of the volume, before the first entry
    bool totalKnown = false;                  // the archive told its total beforehand
    bool listJudged = false;                  // the reader judged the whole entry list
    bool stagingMade = false;
    std::uint64_t entriesDone = 0;
    std::uint64_t packageSize = 0;
    std::uint64_t packageBytesDone = 0;      // of the package, taken by the reader so far
    std::uint64_t plannedBytes = 0;          // the entries' total, when told beforehand
    std::unique_ptr<TemporaryPath> keptCopy; // a copy of the package read again, if any

    explicit Unpacking(StagingFolders& writer) : folders(writer) {}
};

// Writes each entry as it arrives, in the letter case the archive gives. The entry
// rules refuse an entry that breaks them with the entries before it, before any of
// its bytes are written; a file that exists before its own entry is written means
// the file system folded two names together anyway (short names, case folding
// beyond ASCII).
EntrySink writingSink(Unpacking& unpacking) {
    EntrySink sink;
    // A ZIP lists its entries in its directory, which is read before anything is
    // written: every rule the list alone decides (the count, the sizes and their
    // total, the names) is applied to the whole list then, so a package that breaks
    // one costs no disk writes at all.
    sink.listed = [&unpacking](std::string_view path, bool isDirectory, std::uint64_t size) {
        checkNextEntry(unpacking.check, path, isDirectory, size);
    };
    sink.planned = [&unpacking](std::uint64_t entries, std::uint64_t bytes) {
        finishEntryListCheck(unpacking.check);
        // Before the first entry is written, the volume must hold all of them.
        requireRoom(unpacking.freeAtStart, bytes);
        unpacking.totalKnown = true;
        unpacking.listJudged = true;
        unpacking.plannedBytes = bytes;
        startPhase(unpacking.progress, JobPhase::Unpacking, unpacking.packageSize, entries);
        reportBytes(unpacking.progress, unpacking.packageBytesDone, unpacking.packageSize);
    };
    sink.start = [&unpacking](const ArchiveEntry& entry, std::uint64_t size, std::size_t) {
        stopIfCancelled(unpacking.progress, installCancelled);
        if (!unpacking.listJudged) {
            checkNextEntry(unpacking.check, entry.path, entry.isDirectory, size);
        }
        if (!unpacking.totalKnown) {
            // The total grows entry by entry: the volume must hold all so far.
            requireRoom(unpacking.freeAtStart, unpacking.check.total);
        }
        // The staging folder comes into being only once the first entry has passed
        // the rules (for a ZIP, once the whole directory has).
        if (!unpacking.stagingMade) {
            createFolders(unpacking.folders.staging);
            unpacking.stagingMade = true;
        }
        const fs::path target = unpacking.folders.staging / utf8Path(entry.path);
        if (entry.isDirectory) {
            makeStagedFolder(unpacking.folders, target);
            return;
        }
        if (!createStagedFile(unpacking.folders, target)) {
            throw LauncherError("Archive output aliases an existing file: " + entry.path);
        }
    };
    sink.data = [&unpacking](std::string_view piece) {
        appendStagedFile(unpacking.folders, piece);
    };
    sink.end = [&unpacking] {
        closeStagedFile(unpacking.folders);
        reportEntries(unpacking.progress, ++unpacking.entriesDone, unpacking.packageBytesDone);
    };
    return sink;
}

// Copies the rest of the package, as the stream gives it, into a private folder
// beside the staging folder, which goes when the unpacking ends; a source that
// reads the copy. A reader that must go over the package in another order reads
// exactly the bytes that were hashed, in bounded memory.
ArchiveBytes keepRestOnDisk(Unpacking& unpacking, ArchiveCursor& cursor) {
    const std::uint64_t start = cursor.position;
    requireRoom(unpacking.freeAtStart, unpacking.plannedBytes + (unpacking.packageSize - start));
    const fs::path folder = packageCopyFolderPath(unpacking.folders.staging);
    createFolders(folder);
    unpacking.keptCopy = std::make_unique<TemporaryPath>(folder);
    const fs::path file = packageCopyPath(folder);
    writeNewFileFrom(
        file, [&cursor] { return takeBytes(cursor, UINT64_MAX); }, FileAccess::Shared, Flush::No);
    ArchiveBytes kept;
    kept.size = cursor.position;
    kept.readAt = [file, start](std::uint64_t offset, std::uint64_t length) {
        return offset < start
                   ? std::string()
                   : readFileRange(file, offset - start, static_cast<std::size_t>(length));
    };
    return kept;
}

// The package as the readers see it: its blocks as the reading thread hashed them,
// with the progress and the stop request looked at between blocks, and its tail
// read apart.
ArchiveBytes blockSource(PackageBlocks& blocks, std::uint64_t size, std::string_view first,
                         Unpacking& unpacking) {
    ArchiveBytes source;
    source.size = size;
    source.readAt = [&blocks](std::uint64_t offset, std::uint64_t length) {
        return blocks.readRange(offset, static_cast<std::size_t>(length));
    };
    source.keepRest = [&unpacking](ArchiveCursor& cursor) {
        return keepRestOnDisk(unpacking, cursor);
    };
    source.next = [&blocks, first, givenFirst = false, &unpacking, size]() mutable {
        stopIfCancelled(unpacking.progress, installCancelled);
        const std::string_view block = givenFirst ? blocks.nextBlock() : first;
        givenFirst = true;
        unpacking.packageBytesDone += block.size();
        reportBytes(unpacking.progress, unpacking.packageBytesDone, size);
        return block;
    };
    return source;
}

// Reads, verifies and unpacks the package into the staging folder in one pass. When
// anything is wrong with the package, the rest of it is still hashed first: a
// tampered package is always reported as tampered, whatever else it breaks.
void unpackVerified(PackageBlocks& blocks, std::uint64_t size, const std::string& expectedSha256,
                    StagingFolders& folders, const fs::path& launcherData, JobProgress* progress) {
    Unpacking unpacking(folders);
    unpacking.progress = progress;
    unpacking.packageSize = size;
    unpacking.freeAtStart = freeSpaceOf(launcherData);
    startPhase(progress, JobPhase::Unpacking, size);
    try {
        const std::string_view first = blocks.nextBlock();
        ArchiveBytes source = blockSource(blocks, size, first, unpacking);
        const EntrySink sink = writingSink(unpacking);
        // ZIP packages start with a local header ("PK"); everything else goes to the
        // gzip reader, which names the expected format when the bytes are neither.
        if (first.size() >= 2 && first[0] == 'P' && first[1] == 'K') {
            streamZip(source, sink);
        } else {
            streamTarGz(source, sink);
        }
        if (!unpacking.listJudged) {
            finishEntryListCheck(unpacking.check);
        }
        finishStagedFiles(unpacking.folders);
    } catch (const LauncherError& error) {
        // A stop ends the install at once: the rest of the package is not hashed.
        if (error.kind() == FailureKind::Cancelled) {
            throw;
        }
        requireMatchingChecksum(blocks.finish(), expectedSha256);
        throw;
    }
    requireMatchingChecksum(blocks.finish(), expectedSha256);
}

} // namespace

InstalledRelease installPackage(const InstallPaths& paths, const fs::path& package,
                                const std::string& expectedSha256,
                                const std::string& expectedVersion, JobProgress* progress) {
    requireChecksumText(expectedSha256);
    if (!expectedVersion.empty() && !isValidVersion(expectedVersion)) {
        throw LauncherError("Invalid expected version.");
    }

    // Held until this function returns or throws: no selection, rollback, source
    // change or other install may touch the settings or releases meanwhile. The
    // package may be a download an earlier launcher left in launcher-data, which
    // the clean-up under the lock would otherwise take for a leftover.
    const UpdateLock lock = acquireUpdateLock(paths, package);

    // The package is opened once, and every byte of it is read through that handle;
    // the path is looked at again only for links along it.
    refuseLinkedPath(package);
    PackageBlocks blocks(package, maxPackageBytes, progress);
    const std::uint64_t size = blocks.openedSize();
    refuseLinkedPath(paths.launcherData);
    const fs::path staging = stagingDirectoryPath(paths, uniqueToken());
    // Made by the unpacking once the first entry has passed the rules. Until the
    // game has moved out of it and is selected, a failure takes it with it.
    TemporaryPath stagingGuard(staging);

    InstalledRelease release;
    fs::path game;
    try {
        {
            StagingFolders folders;
            folders.staging = staging;
            // The staging folder is gone when the sentence is read; the root is not.
            folders.shownAs = "the new release into " + pathText(paths.launcherData.parent_path());
            folders.progress = progress;
            unpackVerified(blocks, size, expectedSha256, folders, paths.launcherData, progress);
            flushStagedRelease(folders);
        }
        game = findContentRoot(staging);
        release = inspectInstallation(game);
        if (!expectedVersion.empty() && release.version != expectedVersion) {
            throw LauncherError("Package version does not match its release manifest.");
        }

        // The last moment a stop is obeyed: from here the release is moved into place
        // and selected without interruption.
        stopIfCancelled(progress, installCancelled);
    } catch (const LauncherError& error) {
        // The launcher is ending: removing thousands of files now would race the end
        // of the process and could leave half a folder. The staging folder stays
        // whole, and the next holder of the update lock removes it.
        if (error.kind() == FailureKind::Cancelled && progress != nullptr &&
            progress->leaveForSweep.load()) {
            stagingGuard.keep();
        }
        throw;
    }
    startPhase(progress, JobPhase::Finishing, 0);
    release.directory = commitStagedRelease(paths, staging, game, release.version);
    stagingGuard.keep();
    return release;
}

} // namespace vostrel
