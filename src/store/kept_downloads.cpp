#include "store/kept_downloads.h"

#include "platform/launcher_error.h"
#include "source/text_rules.h"
#include "source/unique_token.h"
#include "store/file_operations.h"
#include "store/linked_paths.h"
#include "store/whole_files.h"

#include <vector>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view recordFirstLine = "VOSTREL_RESUME 1";
constexpr std::string_view completeWord = "complete";
constexpr std::string_view partialWord = "partial";
constexpr std::string_view bytesSuffix = ".package";
constexpr std::string_view recordSuffix = ".txt";
constexpr std::string_view lockSuffix = ".lock";
constexpr std::string_view headersSuffix = ".headers";

KeptDownloadPaths pathsNamed(const fs::path& launcherData, const std::string& stem) {
    return {launcherData / (stem + std::string(bytesSuffix)),
            launcherData / (stem + std::string(recordSuffix)),
            launcherData / (stem + std::string(lockSuffix)),
            launcherData / (stem + std::string(headersSuffix))};
}

bool isUnchangedFor(const fs::path& path, std::chrono::hours age) {
    std::int64_t written = 0;
    const std::error_code error = platform::lastWriteTime(path, written);
    return error == std::errc::no_such_file_or_directory ||
           (!error && written < platform::unixTimeSeconds() -
                                    std::chrono::duration_cast<std::chrono::seconds>(age).count());
}

bool isPresent(const fs::path& path) {
    std::error_code unknown;
    return platform::pathStatus(path, unknown).type() != fs::file_type::not_found;
}

} // namespace

KeptDownloadPaths keptDownloadPaths(const InstallPaths& paths, std::string_view sha256) {
    return pathsNamed(paths.launcherData, keptDownloadPrefix + asciiLowerText(sha256));
}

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
        (lines[3] != completeWord && lines[3] != partialWord)) {
        return std::nullopt;
    }
    // A validator is one header value: printable ASCII, nothing that could end it.
    for (const char c : lines[2]) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) {
            return std::nullopt;
        }
    }
    return KeptRecord{std::string(lines[1]), std::string(lines[2]), lines[3] == completeWord};
}

std::optional<KeptDownload> holdKeptDownload(const fs::path& root, std::string_view sha256) {
    const InstallPaths paths = installPaths(root);
    const KeptDownloadPaths kept = keptDownloadPaths(paths, sha256);
    refuseLinkedPath(kept.lock);
    createFolders(paths.launcherData);
    std::optional<platform::ExclusiveFile> hold = platform::openExclusiveFile(kept.lock);
    if (!hold) {
        return std::nullopt;
    }
    refuseLinkedPath(kept.bytes);
    refuseLinkedPath(kept.record);
    refuseLinkedPath(kept.headers);
    return KeptDownload{kept, std::move(*hold)};
}

std::optional<KeptRecord> loadKeptRecord(const KeptDownload& kept) {
    try {
        return readKeptRecord(readWholeFile(kept.paths.record, maxKeptRecordBytes));
    } catch (const LauncherError&) {
        return std::nullopt;
    }
}

void saveKeptRecord(const KeptDownload& kept, const KeptRecord& record) {
    const std::string text = keptRecordText(record);
    if (text.size() > maxKeptRecordBytes) {
        return; // an address this long is downloaded without being kept
    }
    if (const std::error_code error =
            replaceWholeFile(kept.paths.record.parent_path(), kept.paths.record,
                             pendingCopyPath(kept.paths.record, uniqueToken()), text)) {
        failFileAction(FileAction::Flush, kept.paths.record, error);
    }
}

void discardKeptDownload(const KeptDownload& kept) {
    removePath(kept.paths.record);
    removePath(kept.paths.bytes);
    removePath(kept.paths.headers);
}

void releaseKeptDownload(KeptDownload&& kept) {
    const fs::path lock = kept.paths.lock;
    kept.hold = platform::ExclusiveFile();
    (void)platform::removeFile(lock);
}

void removeFreeKeptDownloads(const InstallPaths& paths, std::string_view keep,
                             std::optional<std::chrono::hours> olderThan) {
    const std::string spared =
        keep.empty() ? std::string() : keptDownloadPrefix + asciiLowerText(keep);
    std::vector<std::string> stems;
    std::vector<platform::FolderEntry> entries;
    (void)platform::listFolder(paths.launcherData, entries);
    for (const platform::FolderEntry& entry : entries) {
        const std::string name = entry.name.string();
        if (name.starts_with(keptDownloadPrefix) && name.ends_with(lockSuffix)) {
            stems.push_back(name.substr(0, name.size() - lockSuffix.size()));
        } else if (name.starts_with(keptDownloadPrefix) && name.ends_with(bytesSuffix)) {
            stems.push_back(name.substr(0, name.size() - bytesSuffix.size()));
        }
    }
    for (const std::string& stem : stems) {
        const KeptDownloadPaths kept = pathsNamed(paths.launcherData, stem);
        if (stem == spared) {
            continue;
        }
        // A link or junction is never followed, whatever its name: the status
        // answers symlink for both, on every system.
        std::error_code ignored;
        if (fs::is_symlink(platform::pathStatus(kept.lock, ignored)) ||
            fs::is_symlink(platform::pathStatus(kept.bytes, ignored))) {
            continue;
        }
        if (olderThan && isPresent(kept.bytes) &&
            !(isUnchangedFor(kept.bytes, *olderThan) && isUnchangedFor(kept.record, *olderThan))) {
            continue;
        }
        // Whoever holds the lock is using these files now.
        std::optional<platform::ExclusiveFile> hold = platform::openExclusiveFile(kept.lock);
        if (!hold) {
            continue;
        }
        (void)platform::removeFile(kept.bytes);
        (void)platform::removeFile(kept.record);
        (void)platform::removeFile(kept.headers);
        *hold = platform::ExclusiveFile();
        (void)platform::removeFile(kept.lock);
    }
}

} // namespace vostrel
