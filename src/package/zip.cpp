#include "package/zip.h"

#include "package/byte_fields.h"
#include "package/inflate.h"
#include "platform/launcher_error.h"

#include <string>

namespace vostrel {

namespace {

constexpr std::uint32_t endRecordSignature = 0x06054B50;
constexpr std::uint32_t centralHeaderSignature = 0x02014B50;
constexpr std::uint32_t localHeaderSignature = 0x04034B50;
constexpr std::uint64_t endRecordSize = 22;
constexpr std::uint64_t maxCommentLength = 65'535;
constexpr std::uint64_t centralHeaderSize = 46;
constexpr std::uint64_t localHeaderSize = 30;

// Field offsets of the three records (the ZIP application note, sections 4.3.7,
// 4.3.12 and 4.3.16), each from the record's signature.
namespace endField {
constexpr std::uint64_t diskNumber = 4;
constexpr std::uint64_t directoryDisk = 6;
constexpr std::uint64_t entriesOnDisk = 8;
constexpr std::uint64_t entryCount = 10;
constexpr std::uint64_t directorySize = 12;
constexpr std::uint64_t directoryOffset = 16;
constexpr std::uint64_t commentLength = 20;
} // namespace endField
namespace centralField {
constexpr std::uint64_t flags = 8;
constexpr std::uint64_t method = 10;
constexpr std::uint64_t crc = 16;
constexpr std::uint64_t compressedSize = 20;
constexpr std::uint64_t size = 24;
constexpr std::uint64_t nameLength = 28;
constexpr std::uint64_t extraLength = 30;
constexpr std::uint64_t commentLength = 32;
constexpr std::uint64_t startDisk = 34;
constexpr std::uint64_t externalAttributes = 38;
constexpr std::uint64_t localHeaderOffset = 42;
} // namespace centralField
namespace localField {
constexpr std::uint64_t flags = 6;
constexpr std::uint64_t method = 8;
constexpr std::uint64_t nameLength = 26;
constexpr std::uint64_t extraLength = 28;
} // namespace localField
constexpr std::uint16_t zip64EntryCount = 0xFFFF;
constexpr std::uint16_t encryptedFlag = 0x0001;
constexpr std::uint16_t methodStored = 0;
constexpr std::uint16_t methodDeflated = 8;
constexpr std::uint32_t unixTypeMask = 0xF000;
constexpr std::uint32_t unixDirectory = 0x4000;
constexpr std::uint32_t unixRegularFile = 0x8000;
constexpr std::uint32_t dosDirectoryAttribute = 0x10;

struct EndRecord {
    std::uint64_t position = 0;
    std::uint64_t directoryOffset = 0;
    std::uint16_t entryCount = 0;
};

// The last end record, counting from the end, whose comment reaches exactly to the
// end of the package; a false record inside a comment cannot satisfy that.
EndRecord findEndRecord(std::string_view package) {
    if (package.size() < endRecordSize) {
        throw LauncherError("Incomplete ZIP package.");
    }
    const std::uint64_t last = package.size() - endRecordSize;
    const std::uint64_t lowest = last > maxCommentLength ? last - maxCommentLength : 0;
    for (std::uint64_t position = last + 1; position-- > lowest;) {
        if (readLe32(package, position) == endRecordSignature &&
            position + endRecordSize + readLe16(package, position + endField::commentLength) ==
                package.size()) {
            EndRecord end;
            end.position = position;
            const std::uint16_t entryCount = readLe16(package, position + endField::entryCount);
            if (readLe16(package, position + endField::diskNumber) != 0 ||
                readLe16(package, position + endField::directoryDisk) != 0 ||
                readLe16(package, position + endField::entriesOnDisk) != entryCount ||
                entryCount == zip64EntryCount) {
                throw LauncherError("Split and ZIP64 archives are not supported.");
            }
            end.entryCount = entryCount;
            const std::uint64_t size = readLe32(package, position + endField::directorySize);
            end.directoryOffset = readLe32(package, position + endField::directoryOffset);
            if (end.directoryOffset + size != position) {
                throw LauncherError("Invalid ZIP directory bounds.");
            }
            return end;
        }
    }
    throw LauncherError("Missing ZIP directory.");
}

// The entry's bytes, decoded and checked against the directory's CRC-32.
std::string entryData(std::string_view package, std::uint16_t method, std::uint64_t dataStart,
                      std::uint64_t compressedSize, std::uint64_t size) {
    if (method == methodDeflated) {
        return inflateExact(package, dataStart, compressedSize, size);
    }
    if (compressedSize != size) {
        throw LauncherError("Invalid stored ZIP size.");
    }
    return std::string(
        package.substr(static_cast<std::size_t>(dataStart), static_cast<std::size_t>(size)));
}

} // namespace

std::vector<ArchiveEntry> readZip(std::string_view package) {
    const EndRecord end = findEndRecord(package);
    std::vector<ArchiveEntry> entries;
    std::uint64_t total = 0;
    std::uint64_t cursor = end.directoryOffset;
    for (std::uint32_t index = 0; index < end.entryCount; ++index) {
        if (end.position - cursor < centralHeaderSize ||
            readLe32(package, cursor) != centralHeaderSignature) {
            throw LauncherError("Invalid ZIP directory entry.");
        }
        const std::uint16_t flags = readLe16(package, cursor + centralField::flags);
        const std::uint16_t method = readLe16(package, cursor + centralField::method);
        if ((flags & encryptedFlag) != 0 || (method != methodStored && method != methodDeflated) ||
            readLe16(package, cursor + centralField::startDisk) != 0) {
            throw LauncherError("Unsupported or encrypted ZIP entry.");
        }
        const std::uint64_t nameLength = readLe16(package, cursor + centralField::nameLength);
        const std::uint64_t headerLength = centralHeaderSize + nameLength +
                                           readLe16(package, cursor + centralField::extraLength) +
                                           readLe16(package, cursor + centralField::commentLength);
        if (end.position - cursor < headerLength) {
            throw LauncherError("Truncated ZIP name.");
        }
        const std::string_view name =
            package.substr(static_cast<std::size_t>(cursor + centralHeaderSize),
                           static_cast<std::size_t>(nameLength));
        const std::uint32_t attributes =
            readLe32(package, cursor + centralField::externalAttributes);
        const std::uint32_t unixType = (attributes >> 16) & unixTypeMask;
        if (unixType != 0 && unixType != unixDirectory && unixType != unixRegularFile) {
            throw LauncherError("Links and special files are forbidden in packages.");
        }
        const bool isDirectory = name.ends_with('/');
        if ((attributes & dosDirectoryAttribute) != 0 && !isDirectory) {
            throw LauncherError("Invalid ZIP directory.");
        }
        requireSafeArchivePath(name);
        const std::uint64_t size = readLe32(package, cursor + centralField::size);
        countExpandedSize(size, total);
        const std::uint64_t local = readLe32(package, cursor + centralField::localHeaderOffset);
        if (local >= end.directoryOffset || readLe32(package, local) != localHeaderSignature ||
            readLe16(package, local + localField::flags) != flags ||
            readLe16(package, local + localField::method) != method) {
            throw LauncherError("Invalid local ZIP header.");
        }
        const std::uint64_t localNameLength = readLe16(package, local + localField::nameLength);
        const std::uint64_t dataStart = local + localHeaderSize + localNameLength +
                                        readLe16(package, local + localField::extraLength);
        const std::uint64_t compressedSize =
            readLe32(package, cursor + centralField::compressedSize);
        if (dataStart > end.directoryOffset || end.directoryOffset - dataStart < compressedSize ||
            package.substr(static_cast<std::size_t>(local + localHeaderSize),
                           static_cast<std::size_t>(localNameLength)) != name) {
            throw LauncherError("ZIP local name or data mismatch.");
        }
        ArchiveEntry entry{std::string(name), {}, isDirectory};
        if (isDirectory) {
            if (compressedSize != 0 || size != 0) {
                throw LauncherError("ZIP directory contains data.");
            }
        } else {
            entry.data = entryData(package, method, dataStart, compressedSize, size);
        }
        if (crc32(entry.data) != readLe32(package, cursor + centralField::crc)) {
            throw LauncherError("ZIP entry failed its CRC check.");
        }
        entries.push_back(std::move(entry));
        cursor += headerLength;
    }
    if (cursor != end.position) {
        throw LauncherError("Unexpected ZIP directory data.");
    }
    return entries;
}

} // namespace vostrel
