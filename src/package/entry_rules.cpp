#include "package/entry_rules.h"

#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "store/file_helpers.h"
#include "store/file_operations.h"

#include <array>
#include <set>

namespace vostrel {

namespace {

bool fieldFits(std::string_view bytes, std::uint64_t position, std::uint64_t width) {
    return position <= bytes.size() && bytes.size() - position >= width;
}

std::uint32_t byteAt(std::string_view bytes, std::uint64_t position) {
    return static_cast<unsigned char>(bytes[static_cast<std::size_t>(position)]);
}

// Eight tables, so the checksum advances eight bytes per step ("slicing by 8"):
// table[k][b] is the CRC register after byte b followed by k zero bytes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables makeCrcTables() {
    CrcTables tables{};
    for (std::uint32_t value = 0; value < 256; ++value) {
        std::uint32_t crc = value;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? (crc >> 1) ^ 0xEDB88320U : crc >> 1;
        }
        tables[0][value] = crc;
    }
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::size_t value = 0; value < 256; ++value) {
            const std::uint32_t previous = tables[k - 1][value];
            tables[k][value] = (previous >> 8) ^ tables[0][previous & 0xFFU];
        }
    }
    return tables;
}

constexpr CrcTables crcTables = makeCrcTables();

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLowerText(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = asciiLower(c);
    }
    return lower;
}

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

std::uint16_t readLe16(std::string_view bytes, std::uint64_t position) {
    if (!fieldFits(bytes, position, 2)) {
        throw LauncherError("Truncated archive.");
    }
    return static_cast<std::uint16_t>(byteAt(bytes, position) | byteAt(bytes, position + 1) << 8);
}

std::uint32_t readLe32(std::string_view bytes, std::uint64_t position) {
    if (!fieldFits(bytes, position, 4)) {
        throw LauncherError("Truncated archive.");
    }
    return byteAt(bytes, position) | byteAt(bytes, position + 1) << 8 |
           byteAt(bytes, position + 2) << 16 | byteAt(bytes, position + 3) << 24;
}

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFU;
    const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    const auto& t = crcTables;
    while (left >= 8) {
        const std::uint32_t low = crc ^ (next[0] | static_cast<std::uint32_t>(next[1]) << 8 |
                                         static_cast<std::uint32_t>(next[2]) << 16 |
                                         static_cast<std::uint32_t>(next[3]) << 24);
        crc = t[7][low & 0xFFU] ^ t[6][(low >> 8) & 0xFFU] ^ t[5][(low >> 16) & 0xFFU] ^
              t[4][low >> 24] ^ t[3][next[4]] ^ t[2][next[5]] ^ t[1][next[6]] ^ t[0][next[7]];
        next += 8;
        left -= 8;
    }
    while (left-- > 0) {
        crc = (crc >> 8) ^ t[0][(crc ^ *next++) & 0xFFU];
    }
    return ~crc;
}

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

void checkArchiveEntries(const std::vector<ArchiveEntry>& entries) {
    if (entries.empty() || entries.size() > maxArchiveEntryCount) {
        throw LauncherError("Archive has no files or too many entries.");
    }
    std::set<std::string, std::less<>> fileKeys;
    std::set<std::string, std::less<>> directoryKeys;
    std::uint64_t total = 0;
    for (const ArchiveEntry& entry : entries) {
        if (!isSafeArchivePath(entry.path)) {
            throw LauncherError("Unsafe archive path: " + entry.path);
        }
        std::string key = entryKey(entry.path);
        total += entry.data.size();
        if (entry.data.size() > maxArchiveEntrySize || total > maxArchiveTotalSize) {
            throw LauncherError("Package expands beyond the supported size.");
        }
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
