#include "store/kept_downloads.h"

#include "base/text_rules.h"
#include "platform/launcher_error.h"
#include "store/file_operations.h"
#include "store/linked_paths.h"
#include "store/record_files.h"
#include "store/whole_files.h"

#include <set>
#include <vector>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view recordFirstLine = "VOSTREL_RESUME 1";
constexpr std::string_view completeWord = "complete";
constexpr std::string_view partialWord = "partial";

// Unchanged for `age`, or dated after now: a clock set back leaves no way to tell
// a file's age, and only files no process holds are ever judged so.
bool isUnchangedFor(const fs::path& path, std::chrono::hours age) {
    std::int64_t written = 0;
    const std::error_code error = platform::lastWriteTime(path, written);
    if (error) {
        return error == std::errc::no_such_file_or_directory;
    }
    const std::int64_t now = platform::unixTimeSeconds();
    return written < now - std::chrono::duration_cast<std::chrono::seconds>(age).count() ||
           written > now;
}

bool isPresent(const fs::path& path) {
    fs::file_status status;
    (void)platform::pathStatus(path, status);
    return status.type() != fs::file_type::not_found;
}

// True when `path` is a plain file with no other name: the only thing a kept
// download's file may be. A link (never followed), a folder, a pipe or another
// special file, or a file that a hard link elsewhere shares, is not.
bool isUsableFile(const fs::path& path) {
    fs::file_status status;
    if (platform::pathStatus(path, status) || status.type() != fs::file_type::regular) {
        return false;
    }
    std::uint64_t names = 0;
    return !platform::linkCount(path, names) && names == 1;
}

// True when something stands under a lock's name that is no plain file (a link, a
// folder, a pipe): nobody's hold, since it cannot be opened as a lock at all.
bool isNoLock(const fs::path& lock) {
    fs::file_status status;
    (void)platform::pathStatus(lock, status);
    const fs::file_type type = status.type();
    return type != fs::file_type::not_found && type != fs::file_type::regular;
}

// Removes the header dumps that transfers of the kept download `kept` left when
// their launcher was killed; only the holder of its lock calls this.
void removeHeaderDumps(const KeptDownloadPaths& kept) {
    const std::string start = keptHeadersNameStart(kept);
    std::vector<platform::FolderEntry> entries;
    (void)platform::listFolder(kept.lock.parent_path(), entries);
    for (const platform::FolderEntry& entry : entries) {
        if (entry.name.string().starts_with(start)) {
            (void)platform::removeTree(kept.lock.parent_path() / entry.name);
        }
    }
}

// How a kept download's files are removed: a failure reported with its sentence, or
// quietly, what cannot be removed staying for a later sweep.
enum class Removal { Reported, Quiet };

// The one removal of a kept download's bytes and record; its lock stays.
void removeKeptFiles(const KeptDownloadPaths& kept, Removal removal) {
    for (const fs::path& file : {kept.record, kept.bytes}) {
        if (removal == Removal::Reported) {
            removePath(file);
        } else {
            (void)platform::removeTree(file);
        }
    }
}

// Ends a hold on a kept download and removes its lock file, which nothing needs
// once the bytes are gone.
void dropHold(platform::ExclusiveFile& hold, const fs::path& lock) {
    hold = platform::ExclusiveFile();
    (void)platform::removeFile(lock);
}

// Removes what stands under a kept download's name but cannot be used as its file.
// A link goes itself; a hard link loses only this name, and the file it shares
// stays as it was.
void clearUnusable(const fs::path& path) {
    if (isPresent(path) && !isUsableFile(path)) {
        removeTree(path);
    }
}

} // namespace

std::string keptRecordText(const KeptRecord& record) {
    return std::string(recordFirstLine) + "\n" + record.address + "\n" + record.validator + "\n" +
           std::string(record.complete ? completeWord : partialWord) + "\n";
}

std::optional<KeptRecord> readKeptRecord(std::string_view text) {
    const std::optional<std::vector<std::string_view>> read = recordLines(text, maxKeptRecordBytes);
    if (!read) {
        return std::nullopt;
    }
    const std::vector<std::string_view>& lines = *read;
    if (lines.size() != 4 || lines[0] != recordFirstLine || !isHttpsAddress(lines[1]) ||
        (!lines[2].empty() && !isValidatorText(lines[2])) ||
        (lines[3] != completeWord && lines[3] != partialWord)) {
        return std::nullopt;
    }
    return KeptRecord{std::string(lines[1]), std::string(lines[2]), lines[3] == completeWord};
}

std::optional<KeptDownload> holdKeptDownload(const InstallPaths& paths, std::string_view sha256) {
    const KeptDownloadPaths kept = keptDownloadPaths(paths, sha256);
    refuseLinkedPath(paths.launcherData);
    createFolders(paths.launcherData);
    if (isNoLock(kept.lock)) {
        removeTree(kept.lock);
    }
    // Held by another process, or not to be opened at all: not this process's to use.
    platform::ExclusiveFile hold;
    if (platform::openExclusiveFile(kept.lock, hold)) {
        return std::nullopt;
    }
    clearUnusable(kept.bytes);
    clearUnusable(kept.record);
    removeHeaderDumps(kept);
    return KeptDownload{kept, std::move(hold)};
}

std::optional<KeptRecord> loadKeptRecord(const KeptDownload& kept) {
    const std::optional<std::string> text =
        readRecordFile(kept.paths.record, maxKeptRecordBytes, UnreadableRecord::None);
    return text ? readKeptRecord(*text) : std::nullopt;
}

void saveKeptRecord(const KeptDownload& kept, const KeptRecord& record) {
    const std::string text = keptRecordText(record);
    if (text.size() > maxKeptRecordBytes) {
        return; // an address this long is downloaded without being kept
    }
    if (const std::error_code error = replaceRecordFile(kept.paths.record, text)) {
        failFileAction(FileAction::Flush, kept.paths.record, error);
    }
}

std::uint64_t keptBytesSize(const KeptDownload& kept) {
    fs::file_status status;
    if (platform::pathStatus(kept.paths.bytes, status) || status.type() != fs::file_type::regular) {
        return 0;
    }
    std::uintmax_t size = 0;
    return platform::fileSize(kept.paths.bytes, size) ? 0 : size;
}

void discardKeptDownload(const KeptDownload& kept) {
    removeKeptFiles(kept.paths, Removal::Reported);
}

void forgetEmptyKeptDownload(const KeptDownload& kept) noexcept {
    if (keptBytesSize(kept) == 0) {
        removeKeptFiles(kept.paths, Removal::Quiet);
    }
}

void releaseKeptDownload(KeptDownload&& kept) {
    dropHold(kept.hold, kept.paths.lock);
}

void removeFreeKeptDownloads(const InstallPaths& paths, std::string_view keep,
                             std::optional<std::chrono::hours> olderThan) {
    const std::string spared =
        keep.empty() ? std::string() : keptDownloadPrefix + asciiLowerText(keep);
    std::set<std::string> stems;
    std::vector<platform::FolderEntry> entries;
    (void)platform::listFolder(paths.launcherData, entries);
    for (const platform::FolderEntry& entry : entries) {
        const std::string name = entry.name.string();
        for (const std::string_view suffix : {keptLockSuffix, keptBytesSuffix, keptRecordSuffix}) {
            if (name.starts_with(keptDownloadPrefix) && name.ends_with(suffix)) {
                stems.insert(name.substr(0, name.size() - suffix.size()));
            }
        }
    }
    stems.erase(spared);
    for (const std::string& stem : stems) {
        const KeptDownloadPaths kept = keptDownloadPathsNamed(paths, stem);
        // Removing a tree never follows a link or junction: the status answers
        // symlink for both, on every system.
        if (isNoLock(kept.lock)) {
            (void)platform::removeTree(kept.lock);
        }
        // Files that could never be continued go whatever their age.
        const bool unusable = (isPresent(kept.bytes) && !isUsableFile(kept.bytes)) ||
                              (isPresent(kept.record) && !isUsableFile(kept.record));
        if (olderThan && !unusable && isPresent(kept.bytes) &&
            !(isUnchangedFor(kept.bytes, *olderThan) && isUnchangedFor(kept.record, *olderThan))) {
            continue;
        }
        // Whoever holds the lock is using these files now.
        platform::ExclusiveFile hold;
        if (platform::openExclusiveFile(kept.lock, hold)) {
            continue;
        }
        removeKeptFiles(kept, Removal::Quiet);
        removeHeaderDumps(kept);
        dropHold(hold, kept.lock);
    }
}

} // namespace vostrel
