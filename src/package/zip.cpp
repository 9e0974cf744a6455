#include "package/zip.h"

#include "package/archive_bytes.h"
#include "package/bounded_inflate.h"
#include "package/byte_fields.h"
#include "package/sha256.h"
#include "platform/launcher_error.h"

#include <algorithm>
#include <string>
#include <utility>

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
// end of the package; a false record inside a comment cannot satisfy that. `tail`
// holds the package's last bytes, from `tailStart` on.
EndRecord findEndRecord(std::string_view tail, std::uint64_t tailStart) {
    if (tail.size() < endRecordSize) {
        throw LauncherError("Incomplete ZIP package.");
    }
    const std::uint64_t last = tail.size() - endRecordSize;
    const std::uint64_t lowest = last > maxCommentLength ? last - maxCommentLength : 0;
    for (std::uint64_t position = last + 1; position-- > lowest;) {
        if (readLe32(tail, position) == endRecordSignature &&
            position + endRecordSize + readLe16(tail, position + endField::commentLength) ==
                tail.size()) {
            EndRecord end;
            end.position = tailStart + position;
            const std::uint16_t entryCount = readLe16(tail, position + endField::entryCount);
            if (readLe16(tail, position + endField::diskNumber) != 0 ||
                readLe16(tail, position + endField::directoryDisk) != 0 ||
                readLe16(tail, position + endField::entriesOnDisk) != entryCount ||
                entryCount == zip64EntryCount) {
                throw LauncherError("Split and ZIP64 archives are not supported.");
            }
            end.entryCount = entryCount;
            const std::uint64_t size = readLe32(tail, position + endField::directorySize);
            end.directoryOffset = readLe32(tail, position + endField::directoryOffset);
            if (end.directoryOffset + size != end.position) {
                throw LauncherError("Invalid ZIP directory bounds.");
            }
            return end;
        }
    }
    throw LauncherError("Missing ZIP directory.");
}

// One entry as the central directory describes it. Its name is kept as a digest,
// which the local header's copy must match; the entry is handed on with that copy.
struct DirectoryEntry {
    Sha256Words nameDigest{};
    std::uint64_t nameLength = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t local = 0; // where its local header starts
    bool isDirectory = false;
    std::size_t order = 0; // its place in the directory
};

// Exactly `count` bytes of the directory; the package cannot end sooner, since its
// size was known when the end record was found.
std::string directoryBytes(ArchiveCursor& cursor, std::uint64_t count) {
    std::string bytes = readBytes(cursor, count);
    if (bytes.size() != count) {
        throw LauncherError(packageChanged);
    }
    return bytes;
}

// Reads and checks the central directory, record by record, from the cursor at its
// start, telling the sink each entry as it is listed; the cursor then stands at its
// end.
std::vector<DirectoryEntry> readDirectory(ArchiveCursor& cursor, const EndRecord& end,
                                          const EntrySink& sink) {
    std::vector<DirectoryEntry> entries;
    entries.reserve(end.entryCount);
    std::uint64_t total = 0;
    const std::uint64_t directoryEnd = end.position;
    for (std::uint32_t index = 0; index < end.entryCount; ++index) {
        const std::uint64_t start = cursor.position;
        if (directoryEnd - start < centralHeaderSize) {
            throw LauncherError("Invalid ZIP directory entry.");
        }
        const std::string header = directoryBytes(cursor, centralHeaderSize);
        if (readLe32(header, 0) != centralHeaderSignature) {
            throw LauncherError("Invalid ZIP directory entry.");
        }
        DirectoryEntry entry;
        entry.flags = readLe16(header, centralField::flags);
        entry.method = readLe16(header, centralField::method);
        if ((entry.flags & encryptedFlag) != 0 ||
            (entry.method != methodStored && entry.method != methodDeflated) ||
            readLe16(header, centralField::startDisk) != 0) {
            throw LauncherError("Unsupported or encrypted ZIP entry.");
        }
        const std::uint64_t nameLength = readLe16(header, centralField::nameLength);
        const std::uint64_t headerLength = centralHeaderSize + nameLength +
                                           readLe16(header, centralField::extraLength) +
                                           readLe16(header, centralField::commentLength);
        if (directoryEnd - start < headerLength) {
            throw LauncherError("Truncated ZIP name.");
        }
        const std::string name = directoryBytes(cursor, nameLength);
        const std::uint32_t attributes = readLe32(header, centralField::externalAttributes);
        const std::uint32_t unixType = (attributes >> 16) & unixTypeMask;
        if (unixType != 0 && unixType != unixDirectory && unixType != unixRegularFile) {
            throw LauncherError("Links and special files are forbidden in packages.");
        }
        entry.isDirectory = name.ends_with('/');
        if ((attributes & dosDirectoryAttribute) != 0 && !entry.isDirectory) {
            throw LauncherError("Invalid ZIP directory.");
        }
        requireSafeArchivePath(name);
        entry.nameDigest = sha256Words(name);
        entry.nameLength = nameLength;
        entry.size = readLe32(header, centralField::size);
        countExpandedSize(entry.size, total);
        if (sink.listed) {
            sink.listed(name, entry.isDirectory, entry.size);
        }
        entry.local = readLe32(header, centralField::localHeaderOffset);
        if (entry.local >= end.directoryOffset) {
            throw LauncherError("Invalid local ZIP header.");
        }
        entry.compressedSize = readLe32(header, centralField::compressedSize);
        entry.crc = readLe32(header, centralField::crc);
        entry.order = index;
        entries.push_back(std::move(entry));
        if (!skipTo(cursor, start + headerLength)) {
            throw LauncherError(packageChanged);
        }
    }
    if (cursor.position != directoryEnd) {
        throw LauncherError("Unexpected ZIP directory data.");
    }
    return entries;
}

// The SHA-256 of the package's bytes from `cursor` to the end, as the cursor passes
// them; empty when fewer than `length` bytes come.
std::string digestOfRest(ArchiveCursor& cursor, std::uint64_t length) {
    Sha256Stream hash = startSha256();
    std::uint64_t done = 0;
    for (std::string_view piece = takeBytes(cursor, length); !piece.empty();
         piece = takeBytes(cursor, length - done)) {
        addSha256(hash, piece);
        done += piece.size();
    }
    return done == length ? finishSha256(hash) : std::string();
}

// Reads the entry's local header where the stream has arrived and checks it against
// the directory; returns where its data starts, and its name in `name`.
std::uint64_t readLocalHeader(ArchiveCursor& cursor, const DirectoryEntry& entry,
                              const EndRecord& end, std::uint64_t packageSize, std::string& name) {
    const std::string header =
        readBytes(cursor, std::min(localHeaderSize, packageSize - entry.local));
    if (readLe32(header, 0) != localHeaderSignature ||
        readLe16(header, localField::flags) != entry.flags ||
        readLe16(header, localField::method) != entry.method) {
        throw LauncherError("Invalid local ZIP header.");
    }
    const std::uint64_t localNameLength = readLe16(header, localField::nameLength);
    const std::uint64_t dataStart =
        entry.local + localHeaderSize + localNameLength + readLe16(header, localField::extraLength);
    if (dataStart > end.directoryOffset || end.directoryOffset - dataStart < entry.compressedSize ||
        localNameLength != entry.nameLength) {
        throw LauncherError("ZIP local name or data mismatch.");
    }
    name = readBytes(cursor, localNameLength);
    if (sha256Words(name) != entry.nameDigest) {
        throw LauncherError("ZIP local name or data mismatch.");
    }
    return dataStart;
}

// Hands the entry's data on as it is decoded from the stream, checked against the
// directory's size and CRC-32.
void streamEntryData(ArchiveCursor& cursor, const DirectoryEntry& entry, std::uint64_t dataStart,
                     const EntrySink& sink) {
    std::uint32_t crc = 0;
    const auto hand = [&](std::string_view piece) {
        crc = crc32(piece, crc);
        sink.data(piece);
        return true;
    };
    const std::uint64_t dataEnd = dataStart + entry.compressedSize;
    if (entry.method == methodDeflated) {
        inflateExactStream([&] { return takeBytes(cursor, dataEnd - cursor.position); }, hand,
                           entry.compressedSize, entry.size);
    } else {
        if (entry.compressedSize != entry.size) {
            throw LauncherError("Invalid stored ZIP size.");
        }
        while (cursor.position < dataEnd) {
            const std::string_view piece = takeBytes(cursor, dataEnd - cursor.position);
            if (piece.empty()) {
                throw LauncherError(packageChanged);
            }
            hand(piece);
        }
    }
    if (crc != entry.crc) {
        throw LauncherError("ZIP entry failed its CRC check.");
    }
}

// Reads one entry from its local header on, where the cursor stands, and hands it
// to the sink.
void readEntry(ArchiveCursor& cursor, const DirectoryEntry& entry, const EndRecord& end,
               std::uint64_t packageSize, const EntrySink& sink) {
    std::string name;
    const std::uint64_t dataStart = readLocalHeader(cursor, entry, end, packageSize, name);
    if (entry.isDirectory && (entry.compressedSize != 0 || entry.size != 0)) {
        throw LauncherError("ZIP directory contains data.");
    }
    sink.start(ArchiveEntry{std::move(name), {}, entry.isDirectory}, entry.size, entry.order);
    if (!skipTo(cursor, dataStart)) {
        throw LauncherError(packageChanged);
    }
    streamEntryData(cursor, entry, dataStart, sink);
    sink.end();
}

// True when, in the order of their local headers, each entry's header, name and
// data at least end before the next header begins: the usual layout, read in one
// pass. (An entry's local extra field may still reach into the next one; that is
// refused as the stream arrives there.)
bool liesInOrder(const std::vector<const DirectoryEntry*>& byPlace) {
    for (std::size_t i = 1; i < byPlace.size(); ++i) {
        const DirectoryEntry& before = *byPlace[i - 1];
        if (byPlace[i]->local <
            before.local + localHeaderSize + before.nameLength + before.compressedSize) {
            return false;
        }
    }
    return true;
}

} // namespace

void streamZip(ArchiveBytes& source, const EntrySink& sink) {
    // The directory is read first, from the tail, apart from the stream, a piece at
    // a time; its digest is kept, and when the stream passes the directory, its
    // bytes there must have the same one.
    const std::uint64_t tailLength = std::min(source.size, endRecordSize + maxCommentLength);
    const EndRecord end = findEndRecord(source.readAt(source.size - tailLength, tailLength),
                                        source.size - tailLength);
    Sha256Stream directoryHash = startSha256();
    ArchiveBytes directory = streamFrom(source, end.directoryOffset, [&](std::string_view piece) {
        addSha256(directoryHash, piece);
    });
    ArchiveCursor directoryCursor{&directory, {}, end.directoryOffset};
    const std::vector<DirectoryEntry> entries = readDirectory(directoryCursor, end, sink);
    if (!skipTo(directoryCursor, source.size) || !takeBytes(directoryCursor, 1).empty()) {
        throw LauncherError(packageChanged);
    }
    const std::string directoryDigest = finishSha256(directoryHash);
    const std::uint64_t directoryLength = source.size - end.directoryOffset;
    std::uint64_t total = 0;
    for (const DirectoryEntry& entry : entries) {
        total += entry.size;
    }
    sink.planned(entries.size(), total);

    std::vector<const DirectoryEntry*> byPlace;
    byPlace.reserve(entries.size());
    for (const DirectoryEntry& entry : entries) {
        byPlace.push_back(&entry);
    }
    std::stable_sort(
        byPlace.begin(), byPlace.end(),
        [](const DirectoryEntry* a, const DirectoryEntry* b) { return a->local < b->local; });
    ArchiveCursor cursor{&source, {}, 0};
    if (liesInOrder(byPlace)) {
        // One pass, each entry from its local header to the end of its data.
        for (const DirectoryEntry* place : byPlace) {
            const DirectoryEntry& entry = *place;
            if (cursor.position > entry.local) {
                throw LauncherError("Invalid local ZIP header.");
            }
            if (!skipTo(cursor, entry.local)) {
                throw LauncherError(packageChanged);
            }
            readEntry(cursor, entry, end, source.size, sink);
        }
        if (!skipTo(cursor, end.directoryOffset) ||
            digestOfRest(cursor, directoryLength) != directoryDigest ||
            !takeBytes(cursor, 1).empty()) {
            throw LauncherError(packageChanged);
        }
        return;
    }
    // Entries that share bytes: the package is kept whole where it can be read again
    // (a copy the source makes, or else memory) and read in directory order.
    std::string held;
    ArchiveBytes kept;
    if (source.keepRest) {
        kept = source.keepRest(cursor);
    } else {
        held = readBytes(cursor, source.size);
        kept = heldPackage(held);
    }
    ArchiveBytes keptDirectory = streamFrom(kept, end.directoryOffset);
    ArchiveCursor keptDirectoryCursor{&keptDirectory, {}, end.directoryOffset};
    if (kept.size != source.size || !takeBytes(cursor, 1).empty() ||
        digestOfRest(keptDirectoryCursor, directoryLength) != directoryDigest) {
        throw LauncherError(packageChanged);
    }
    for (const DirectoryEntry& entry : entries) {
        ArchiveBytes from = streamFrom(kept, entry.local);
        ArchiveCursor at{&from, {}, entry.local};
        readEntry(at, entry, end, source.size, sink);
    }
}

std::vector<ArchiveEntry> readZip(std::string_view package) {
    ArchiveBytes source = heldPackage(package);
    std::vector<ArchiveEntry> entries;
    std::vector<std::size_t> order;
    streamZip(source, collectingSink(entries, order));
    return inArchiveOrder(std::move(entries), order);
}

} // namespace vostrel
