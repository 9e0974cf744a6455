#include "package/entry_rules.h"

#include "base/archive_path.h"
#include "base/text_rules.h"
#include "package/sha256.h"
#include "platform/launcher_error.h"
#include "store/path_text.h"

#include <set>

namespace vostrel {

void requireSafeArchivePath(std::string_view path) {
    if (!isSafeArchivePath(path)) {
        throw LauncherError("Unsafe archive path: " + std::string(path));
    }
}

void countExpandedSize(std::uint64_t size, std::uint64_t& total) {
    total += size;
    if (size > maxArchiveEntrySize || total > maxArchiveTotalSize) {
        throw LauncherError("Package expands beyond the supported size.", FailureKind::TooLarge);
    }
}

namespace {

// Two entries with one key land on one name on the player's disk.
std::string entryKey(std::string_view path) {
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    return asciiLowerText(path);
}

// How the checks remember a key: by its SHA-256. Equal keys have equal digests, so
// nothing that must be refused passes, and 50,000 names of 1,000 bytes cost a few
// megabytes instead of fifty.
Sha256Words remembered(std::string_view key) {
    return sha256Words(key);
}

// The name rules of one entry against the entries before it; its key is kept.
void checkEntryName(EntryListCheck& check, std::string_view path, bool isDirectory,
                    std::uint64_t size) {
    requireSafeArchivePath(path);
    const Sha256Words key = remembered(entryKey(path));
    countExpandedSize(size, check.total);
    if (check.fileKeys.contains(key) || check.directoryKeys.contains(key)) {
        throw LauncherError("Duplicate or conflicting archive path: " + std::string(path));
    }
    (isDirectory ? check.directoryKeys : check.fileKeys).insert(key);
}

// Calls `visit` with each ancestor of the path, in ASCII lower case, deepest first
// (for a/b/c.txt: a/b, then a). Refuses names that are not well-formed UTF-8.
template <typename Visit> void forEachAncestor(std::string_view path, Visit visit) {
    const std::string lower = asciiLowerText(path);
    utf8Path(lower);
    for (std::size_t slash = lower.rfind('/'); slash != std::string::npos && slash > 0;
         slash = lower.rfind('/', slash - 1)) {
        visit(std::string_view(lower).substr(0, slash));
    }
}

void refuseFileAncestor(const EntryListCheck& check, const Sha256Words& ancestor) {
    if (check.fileKeys.contains(ancestor)) {
        throw LauncherError("File/directory conflict in archive.");
    }
}

} // namespace

void checkNextEntry(EntryListCheck& check, std::string_view path, bool isDirectory,
                    std::uint64_t size) {
    if (++check.count > maxArchiveEntryCount) {
        throw LauncherError("Archive has no files or too many entries.");
    }
    checkEntryName(check, path, isDirectory, size);
    // A file may come before or after an entry below it: each entry's folders are
    // checked against the files so far, and each file against the folders so far.
    forEachAncestor(path, [&](std::string_view ancestor) {
        const Sha256Words key = remembered(ancestor);
        refuseFileAncestor(check, key);
        check.folderKeys.insert(key);
    });
    if (!isDirectory && check.folderKeys.contains(remembered(entryKey(path)))) {
        throw LauncherError("File/directory conflict in archive.");
    }
}

void finishEntryListCheck(const EntryListCheck& check) {
    if (check.count == 0) {
        throw LauncherError("Archive has no files or too many entries.");
    }
}

void checkArchiveEntries(const std::vector<ArchiveEntry>& entries) {
    if (entries.empty() || entries.size() > maxArchiveEntryCount) {
        throw LauncherError("Archive has no files or too many entries.");
    }
    EntryListCheck check;
    for (const ArchiveEntry& entry : entries) {
        checkEntryName(check, entry.path, entry.isDirectory, entry.data.size());
    }
    // Only now that every file is known: a file may come after an entry below it.
    for (const ArchiveEntry& entry : entries) {
        forEachAncestor(entry.path, [&](std::string_view ancestor) {
            refuseFileAncestor(check, remembered(ancestor));
        });
    }
}

EntrySink collectingSink(std::vector<ArchiveEntry>& entries, std::vector<std::size_t>& order) {
    EntrySink sink;
    sink.planned = [](std::uint64_t, std::uint64_t) {};
    sink.start = [&entries, &order](const ArchiveEntry& entry, std::uint64_t, std::size_t place) {
        entries.push_back(entry);
        order.push_back(place);
    };
    sink.data = [&entries](std::string_view piece) { entries.back().data.append(piece); };
    sink.end = [] {};
    return sink;
}

std::vector<ArchiveEntry> inArchiveOrder(std::vector<ArchiveEntry> entries,
                                         const std::vector<std::size_t>& order) {
    std::vector<ArchiveEntry> ordered(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ordered[order[i]] = std::move(entries[i]);
    }
    return ordered;
}

} // namespace vostrel
