#include "package/entry_rules.h"

#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "source/text_rules.h"
#include "store/file_operations.h"
#include "store/install_paths.h"
#include "store/path_text.h"

#include <set>

namespace vostrel {

namespace {

bool isForbiddenSegmentByte(unsigned char c) {
    switch (c) {
    case '"':
    case '*':
    case '<':
    case '>':
    case '?':
    case '|':
    case 0x7F:
        return true;
    default:
        return c >= 0x01 && c <= 0x1F;
    }
}

// Names Windows maps to devices in every folder, whatever extension follows.
bool isReservedDeviceName(std::string_view segment) {
    std::string base = asciiLowerText(segment.substr(0, segment.find('.')));
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    if (base == "con" || base == "prn" || base == "aux" || base == "nul" || base == "conin$" ||
        base == "conout$" || base == "clock$") {
        return true;
    }
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
           base[3] >= '1' && base[3] <= '9';
}

bool isSafeSegment(std::string_view segment) {
    if (segment.empty() || segment == "." || segment == "..") {
        return false;
    }
    if (segment.back() == '.' || segment.back() == ' ') {
        return false;
    }
    for (char c : segment) {
        if (isForbiddenSegmentByte(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return !isReservedDeviceName(segment);
}

// Two entries with one key land on one name on the player's disk.
std::string entryKey(std::string_view path) {
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    return asciiLowerText(path);
}

} // namespace

bool isSafeArchivePath(std::string_view path) {
    if (path.empty() || path.size() > maxArchivePathLength || path.front() == '/') {
        return false;
    }
    if (path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
        return false;
    }
    // One trailing "/" marks a directory and does not make an empty last segment.
    if (path.back() == '/') {
        path.remove_suffix(1);
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment = path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!isSafeSegment(segment)) {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

void requireSafeArchivePath(std::string_view path) {
    if (!isSafeArchivePath(path)) {
        throw LauncherError("Unsafe archive path: " + std::string(path));
    }
}

void countExpandedSize(std::uint64_t size, std::uint64_t& total) {
    total += size;
    if (size > maxArchiveEntrySize || total > maxArchiveTotalSize) {
        throw LauncherError("Package expands beyond the supported size.");
    }
}

void checkArchiveEntries(const std::vector<ArchiveEntry>& entries) {
    if (entries.empty() || entries.size() > maxArchiveEntryCount) {
        throw LauncherError("Archive has no files or too many entries.");
    }
    std::set<std::string, std::less<>> fileKeys;
    std::set<std::string, std::less<>> directoryKeys;
    std::uint64_t total = 0;
    for (const ArchiveEntry& entry : entries) {
        requireSafeArchivePath(entry.path);
        std::string key = entryKey(entry.path);
        countExpandedSize(entry.data.size(), total);
        if (fileKeys.contains(key) || directoryKeys.contains(key)) {
            throw LauncherError("Duplicate or conflicting archive path: " + entry.path);
        }
        (entry.isDirectory ? directoryKeys : fileKeys).insert(std::move(key));
    }
    // Only now that every file is known: a file may come after an entry below it.
    for (const ArchiveEntry& entry : entries) {
        const std::string lower = asciiLowerText(entry.path);
        utf8Path(lower); // refuses names that are not well-formed UTF-8
        for (std::size_t slash = lower.rfind('/'); slash != std::string::npos && slash > 0;
             slash = lower.rfind('/', slash - 1)) {
            if (fileKeys.contains(std::string_view(lower).substr(0, slash))) {
                throw LauncherError("File/directory conflict in archive.");
            }
        }
    }
}

std::filesystem::path findContentRoot(const std::filesystem::path& staging) {
    std::error_code error;
    if (std::filesystem::exists(
            std::filesystem::symlink_status(gameExecutablePath(staging), error))) {
        return staging;
    }
    std::filesystem::path only;
    int count = 0;
    std::filesystem::directory_iterator item(staging, error);
    for (; !error && item != std::filesystem::directory_iterator(); item.increment(error)) {
        only = item->path();
        ++count;
    }
    if (error) {
        failFileAction(FileAction::Read, staging, error);
    }
    // A link or junction is no folder of the package, whatever it leads to.
    if (count != 1 ||
        !std::filesystem::is_directory(std::filesystem::symlink_status(only, error)) ||
        platform::isReparsePoint(only)) {
        throw LauncherError(
            "Package must contain the game at its root or in one enclosing folder.");
    }
    return only;
}

} // namespace vostrel
