#pragma once

// What both archive readers and the install transaction share: the entry record and
// the rules every entry name and every entry list must pass before anything reaches
// the disk. The readers' field access and checksum are in byte_fields.h.

#include "base/archive_path.h"
#include "package/sha256.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

// Bounds every package is held to, whatever its format.
inline constexpr std::uintmax_t maxPackageBytes = 268'435'456;      // the file, held whole: 256 MiB
inline constexpr std::uint64_t maxArchiveEntrySize = 268'435'456;   // one file, 256 MiB
inline constexpr std::uint64_t maxArchiveTotalSize = 1'073'741'824; // all files, 1 GiB
inline constexpr std::size_t maxArchiveEntryCount = 50'000;

// One file or directory read from a package. The path is the archive's own UTF-8
// name with "/" between segments; a directory's may end with "/".
struct ArchiveEntry {
    std::string path;
    std::string data; // empty for a directory
    bool isDirectory = false;
};

// The two rules each reader applies to an entry as soon as it reads its header, so
// that a hostile name or size stops the package before any data is decoded:
// "Unsafe archive path: " + the name for a name that fails isSafeArchivePath, and
// "Package expands beyond the supported size." for a file over its bound or a
// running total (of the files so far, this one included) over the package bound.
void requireSafeArchivePath(std::string_view path);
void countExpandedSize(std::uint64_t size, std::uint64_t& total);

// How an archive reader hands on what it finds while it reads: each entry's start
// (its path and kind in `entry`, whose data stays empty, its size, and its place in
// the archive's own order) before any of its data, then its data in pieces, then its
// end once the reader's checks of it have passed. When the format lists its entries
// before the first one (a ZIP's central directory), `listed` (when set) is told each
// as it is read from that list, and `planned` then gives the number of entries and
// their total size; the local records are held to the list, so a sink that judged
// the list there need not judge the entries again.
struct EntrySink {
    std::function<void(std::string_view path, bool isDirectory, std::uint64_t size)> listed;
    std::function<void(std::uint64_t entries, std::uint64_t bytes)> planned;
    std::function<void(const ArchiveEntry& entry, std::uint64_t size, std::size_t order)> start;
    std::function<void(std::string_view piece)> data;
    std::function<void()> end;
};

// A sink that keeps every entry whole, in the archive's own order.
EntrySink collectingSink(std::vector<ArchiveEntry>& entries, std::vector<std::size_t>& order);
std::vector<ArchiveEntry> inArchiveOrder(std::vector<ArchiveEntry> entries,
                                         const std::vector<std::size_t>& order);

// The rules of checkArchiveEntries applied one entry at a time, as entries arrive:
// each entry is refused the moment it breaks a rule with the entries before it, so
// the first refusal can differ from the whole list's when a list breaks several.
struct EntryListCheck {
    std::size_t count = 0;
    std::uint64_t total = 0;
    // The keys (ASCII lower case, no trailing "/") as SHA-256 digests.
    std::set<Sha256Words> fileKeys;
    std::set<Sha256Words> directoryKeys;
    std::set<Sha256Words> folderKeys; // every ancestor named so far
};
void checkNextEntry(EntryListCheck& check, std::string_view path, bool isDirectory,
                    std::uint64_t size);
// After the last entry: refuses a list without entries.
void finishEntryListCheck(const EntryListCheck& check);

// Refuses an entry list the install must not write: no entries or too many, an
// unsafe or non-UTF-8 path, sizes over the bounds, two entries landing on one name
// (ASCII letter case and a trailing "/" ignored), or a file that another entry
// needs as a folder.
void checkArchiveEntries(const std::vector<ArchiveEntry>& entries);

} // namespace vostrel
