#include "package/tar_gz.h"

#include "package/archive_bytes.h"
#include "package/bounded_inflate.h"
#include "package/byte_fields.h"
#include "platform/launcher_error.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vostrel {

namespace {

constexpr std::uint64_t tarBlockSize = 512;
constexpr std::size_t gzipMinimumSize = 18; // 10-byte header and 8-byte trailer
constexpr std::size_t gzipTrailerSize = 8;
constexpr unsigned char gzipHeaderCrcFlag = 0x02;
constexpr unsigned char gzipExtraFlag = 0x04;
constexpr unsigned char gzipNameFlag = 0x08;
constexpr unsigned char gzipCommentFlag = 0x10;
constexpr unsigned char gzipKnownFlags = 0x1F;

// Offsets inside a gzip member (RFC 1952): the fixed header, the length of the
// optional extra field right after it, and the trailer's two fields.
constexpr std::size_t gzipFlagsOffset = 3;
constexpr std::uint64_t gzipFixedHeaderSize = 10;
constexpr std::uint64_t gzipExtraLengthSize = 2;
constexpr std::uint64_t gzipHeaderCrcSize = 2;
constexpr std::uint64_t gzipTrailerCrcOffset = 0;
constexpr std::uint64_t gzipTrailerSizeOffset = 4;

// Offsets inside a TAR header.
constexpr std::uint64_t tarNameOffset = 0;
constexpr std::size_t tarNameWidth = 100;
constexpr std::uint64_t tarModeOffset = 100;
constexpr std::uint64_t tarSizeOffset = 124;
constexpr std::uint64_t tarChecksumOffset = 148;
constexpr std::size_t tarChecksumWidth = 8;
constexpr std::uint64_t tarTypeOffset = 156;
constexpr std::uint64_t tarPrefixOffset = 345;
constexpr std::size_t tarPrefixWidth = 155;

// A pax record's length and its space must lie within this many bytes of its start.
constexpr std::uint64_t maxExtendedLengthDigits = 9;

using ExtendedMetadata = std::map<std::string, std::string, std::less<>>;

// The shared octal rule; `cap` (when non-zero) refuses values growing past it,
// before the next digit could overflow anything.
std::uint64_t parseOctal(std::string_view stream, std::uint64_t offset, std::size_t width,
                         std::uint64_t cap) {
    if (offset > stream.size() || stream.size() - offset < width) {
        throw LauncherError("Invalid TAR numeric field.");
    }
    std::uint64_t value = 0;
    bool closed = false;
    for (char c : stream.substr(static_cast<std::size_t>(offset), width)) {
        if (c == '\0' || c == ' ') {
            closed = value != 0;
            continue;
        }
        if (c < '0' || c > '7' || closed) {
            throw LauncherError("Invalid TAR numeric field.");
        }
        if (cap != 0 && value > cap) {
            throw LauncherError("TAR numeric field is too large.");
        }
        value = value * 8 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Field text up to its first zero byte.
std::string_view fieldText(std::string_view stream, std::uint64_t offset, std::size_t width) {
    const std::string_view field = stream.substr(static_cast<std::size_t>(offset), width);
    return field.substr(0, field.find('\0'));
}

bool isZeroBlock(std::string_view block) {
    return block.find_first_not_of('\0') == std::string_view::npos;
}

std::uint64_t headerChecksum(std::string_view header) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const bool inChecksumField =
            i >= tarChecksumOffset && i < tarChecksumOffset + tarChecksumWidth;
        sum += inChecksumField ? ' ' : static_cast<unsigned char>(header[i]);
    }
    return sum;
}

// Reads the gzip header from the start of the package; where the DEFLATE data of the
// member starts.
std::uint64_t readGzipHeader(ArchiveCursor& cursor, std::uint64_t packageSize) {
    if (packageSize < gzipMinimumSize) {
        throw LauncherError("Expected a gzip TAR package.");
    }
    const std::string fixed = readBytes(cursor, gzipFixedHeaderSize);
    if (std::string_view(fixed).substr(0, 3) != "\x1F\x8B\x08") {
        throw LauncherError("Expected a gzip TAR package.");
    }
    const auto flags = static_cast<unsigned char>(fixed[gzipFlagsOffset]);
    if (flags > gzipKnownFlags) {
        throw LauncherError("Invalid gzip flags.");
    }
    std::uint64_t position = gzipFixedHeaderSize;
    if ((flags & gzipExtraFlag) != 0) {
        position = gzipFixedHeaderSize + gzipExtraLengthSize +
                   std::uint64_t{readLe16(readBytes(cursor, gzipExtraLengthSize), 0)};
    }
    for (unsigned char textFlag : {gzipNameFlag, gzipCommentFlag}) {
        if ((flags & textFlag) == 0) {
            continue;
        }
        // The text runs to its zero byte, which must come before the package ends.
        if (position >= packageSize || !skipTo(cursor, position) || !skipPast(cursor, '\0')) {
            throw LauncherError("Invalid gzip header.");
        }
        position = cursor.position;
    }
    if ((flags & gzipHeaderCrcFlag) != 0) {
        position += gzipHeaderCrcSize;
    }
    if (position > packageSize - gzipTrailerSize) {
        throw LauncherError("Truncated gzip header.");
    }
    return position;
}

// Reads the records "LENGTH KEY=VALUE\n" of an extended header's data as they
// arrive. It keeps each record's key and only the value of "path", the one the
// install uses, so a long time stamp or comment costs no memory. The first fault is
// kept and reported once the data and the bytes after it have arrived, as if the
// records were read whole then: a record's length field may reach past the data,
// and what it finds there decides the refusal.
struct ExtendedRecords {
    enum class Part { Length, Key, Value, Newline };
    Part part = Part::Length;
    std::uint64_t dataLeft = 0;     // of the header's data, still to arrive
    std::uint64_t recordLeft = 0;   // of the current record's key, value and newline
    std::string length;             // the current record's length field and its space
    std::uint64_t lengthInData = 0; // of those bytes, how many are the data's
    std::string key;
    std::string value;
    bool sawEquals = false;
    ExtendedMetadata read;
    std::optional<std::string> fault;
};

// A key or a "path" value is held up to the length of the longest ZIP name
// (65,535 bytes). A longer one is refused anyway, for its length (paths over 1,000
// bytes are unsafe, and the four keys are short), so only its start is kept,
// followed by "...": a hostile record of hundreds of megabytes then costs no more
// memory than a ZIP name, and the sentence that names it stays one a player can
// be shown.
constexpr std::size_t maxHeldExtendedText = 65'535;

void appendHeld(std::string& held, std::string_view more) {
    if (held.size() > maxHeldExtendedText) {
        return; // already cut
    }
    const std::size_t room = maxHeldExtendedText - held.size();
    if (more.size() <= room) {
        held.append(more);
        return;
    }
    held.append(more.substr(0, room));
    held += "...";
}

bool isAllowedExtendedKey(std::string_view key) {
    return key == "path" || key == "mtime" || key == "atime" || key == "ctime";
}

// The length field has ended with its space, or has filled the window it may take.
void startExtendedRecord(ExtendedRecords& records) {
    const std::string_view field = records.length;
    const std::size_t space = field.find(' ');
    if (space == std::string_view::npos) {
        records.fault = "Invalid TAR extended header.";
        return;
    }
    if (space == 0) {
        records.fault = "Invalid TAR extended record.";
        return;
    }
    std::uint64_t length = 0;
    for (char c : field.substr(0, space)) {
        if (c < '0' || c > '9') {
            records.fault = "Invalid TAR extended length.";
            return;
        }
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Bytes from the record's start to the end of the data.
    const std::uint64_t toEnd = records.dataLeft + records.lengthInData;
    if (length == 0 || length > toEnd || length - 1 <= space) {
        records.fault = "Invalid TAR extended record.";
        return;
    }
    records.recordLeft = length - field.size();
    records.key.clear();
    records.value.clear();
    records.sawEquals = false;
    records.part =
        records.recordLeft == 1 ? ExtendedRecords::Part::Newline : ExtendedRecords::Part::Key;
}

// The record's last byte has arrived: it must be its newline, then its key is read.
void finishExtendedRecord(ExtendedRecords& records, char last) {
    if (last != '\n') {
        records.fault = "Invalid TAR extended record.";
    } else if (!records.sawEquals) {
        records.fault = "Invalid TAR metadata.";
    } else if (!isAllowedExtendedKey(records.key)) {
        records.fault = "Unsupported TAR extended metadata: " + records.key;
    } else if (records.read.contains(records.key)) {
        records.fault = "Duplicate TAR metadata.";
    } else {
        records.read.emplace(records.key, std::move(records.value));
    }
    records.length.clear();
    records.lengthInData = 0;
    records.part = ExtendedRecords::Part::Length;
}

// One more byte of a record's length field: the record starts at its space, or
// is refused once the field fills the window it may take without one.
void addLengthByte(ExtendedRecords& records, char c) {
    constexpr std::size_t lengthWindow = maxExtendedLengthDigits + 1;
    records.length += c;
    if (c == ' ' || records.length.size() == lengthWindow) {
        startExtendedRecord(records);
    }
}

// Takes the next piece of the header's data.
void feedExtendedRecords(ExtendedRecords& records, std::string_view piece) {
    while (!piece.empty() && !records.fault) {
        switch (records.part) {
        case ExtendedRecords::Part::Length: {
            const char c = piece.front();
            piece.remove_prefix(1);
            --records.dataLeft;
            ++records.lengthInData;
            addLengthByte(records, c);
            break;
        }
        case ExtendedRecords::Part::Key:
        case ExtendedRecords::Part::Value: {
            // Up to the byte before the newline.
            const std::size_t count = static_cast<std::size_t>(
                std::min<std::uint64_t>(piece.size(), records.recordLeft - 1));
            std::string_view body = piece.substr(0, count);
            piece.remove_prefix(count);
            records.dataLeft -= count;
            records.recordLeft -= count;
            if (records.part == ExtendedRecords::Part::Key) {
                const std::size_t equals = body.find('=');
                appendHeld(records.key, body.substr(0, equals));
                if (equals != std::string_view::npos) {
                    records.sawEquals = true;
                    records.part = ExtendedRecords::Part::Value;
                    body.remove_prefix(equals + 1);
                } else {
                    body = {};
                }
            }
            if (records.key == "path") {
                appendHeld(records.value, body);
            }
            if (records.recordLeft == 1) {
                records.part = ExtendedRecords::Part::Newline;
            }
            break;
        }
        case ExtendedRecords::Part::Newline:
            finishExtendedRecord(records, piece.front());
            piece.remove_prefix(1);
            --records.dataLeft;
            break;
        }
    }
}

// Takes bytes after the data, which only a length field cut short by the data's
// end may still read.
void feedLookahead(ExtendedRecords& records, std::string_view ahead) {
    for (char c : ahead) {
        if (records.fault || records.part != ExtendedRecords::Part::Length ||
            records.length.empty()) {
            return;
        }
        addLengthByte(records, c);
    }
}

// All that can decide the records has arrived: their metadata, or their refusal.
ExtendedMetadata finishExtendedRecords(ExtendedRecords& records) {
    if (!records.fault && records.part == ExtendedRecords::Part::Length &&
        !records.length.empty()) {
        records.fault = "Invalid TAR extended header."; // no space within its window
    }
    if (records.fault) {
        throw LauncherError(*records.fault);
    }
    return std::move(records.read);
}

// Reads a TAR stream piece by piece as it is decoded. The stream's whole length is
// known before the first piece (the gzip trailer gives it, and the decode must
// produce exactly that much), so every header is checked against it just as if the
// stream were held whole, and the refusals come in the same order.
struct TarReader {
    enum class Part { Header, Data, Padding, Ended };

    std::uint64_t streamSize = 0;
    std::uint64_t position = 0; // where the current header starts in the stream
    Part part = Part::Header;
    std::string header; // the current header block, as far as it has arrived
    std::uint64_t dataSize = 0;
    std::uint64_t dataDone = 0;
    ExtendedRecords records; // of the current extended header
    std::uint64_t paddingLeft = 0;
    // An extended header's records are read once this many bytes of the stream
    // after its data have arrived too: a malformed record's length field may reach
    // past the data, and what it finds there decides the refusal.
    std::uint64_t lookaheadMissing = 0;
    bool extendedWaiting = false;
    bool nextHeaderMissing = false; // refused once the waiting records have been read
    bool extended = false;          // the current header's data are pax records
    ExtendedMetadata pending;
    std::uint64_t fileTotal = 0;
    const EntrySink* sink = nullptr; // takes files and folders as they arrive
    std::size_t entryCount = 0;
};

void startTar(TarReader& tar, std::uint64_t streamSize) {
    tar.streamSize = streamSize;
    if (streamSize < tarBlockSize) {
        throw LauncherError("Incomplete TAR package.");
    }
}

// After an entry's data: skips to the next header. False when no whole header
// fits into the rest of the stream.
bool advanceToNextHeader(TarReader& tar) {
    const std::uint64_t dataStart = tar.position + tarBlockSize;
    const std::uint64_t next =
        dataStart + (tar.dataSize + tarBlockSize - 1) / tarBlockSize * tarBlockSize;
    tar.paddingLeft = next - dataStart - tar.dataSize;
    tar.position = next;
    tar.header.clear();
    tar.part = tar.paddingLeft > 0 ? TarReader::Part::Padding : TarReader::Part::Header;
    return next <= tar.streamSize && tar.streamSize - next >= tarBlockSize;
}

// A file or folder header: the entry is checked and handed on before its data.
void startEntry(TarReader& tar) {
    const std::string_view header = tar.header;
    const char type = header[tarTypeOffset];
    if (type != '\0' && type != '0' && type != '5') {
        throw LauncherError("Links and special TAR files are forbidden.");
    }
    std::string name(fieldText(header, tarNameOffset, tarNameWidth));
    const std::string_view prefix = fieldText(header, tarPrefixOffset, tarPrefixWidth);
    if (!prefix.empty()) {
        name = std::string(prefix) + "/" + name;
    }
    if (const auto path = tar.pending.find("path"); path != tar.pending.end()) {
        name = path->second;
    }
    tar.pending.clear();
    const bool isDirectory = type == '5';
    if (isDirectory && tar.dataSize != 0) {
        throw LauncherError("TAR directory contains data.");
    }
    requireSafeArchivePath(name);
    if (!isDirectory) {
        // A TAR file's own size was bounded with its header; only the running total
        // is left, and TAR words its refusal without "the".
        tar.fileTotal += tar.dataSize;
        if (tar.fileTotal > maxArchiveTotalSize) {
            throw LauncherError("Package expands beyond supported size.", FailureKind::TooLarge);
        }
    }
    tar.sink->start(ArchiveEntry{std::move(name), {}, isDirectory}, tar.dataSize, tar.entryCount++);
}

void readHeader(TarReader& tar) {
    const std::string_view header = tar.header;
    if (isZeroBlock(header)) {
        if (!tar.pending.empty()) {
            throw LauncherError("Incomplete TAR package.");
        }
        tar.part = TarReader::Part::Ended; // whatever follows the first zero block is ignored
        return;
    }
    if (parseTarNumber(header, tarChecksumOffset, tarChecksumWidth) != headerChecksum(header)) {
        throw LauncherError("Invalid TAR header checksum.");
    }
    parseTarNumber(header, tarModeOffset, 8);
    const std::uint64_t size = parseOctal(header, tarSizeOffset, 12, maxArchiveTotalSize);
    const std::uint64_t dataStart = tar.position + tarBlockSize;
    if (size > maxArchiveEntrySize || tar.streamSize - dataStart < size) {
        throw LauncherError("Invalid TAR file size.");
    }
    tar.dataSize = size;
    tar.dataDone = 0;
    tar.extended = header[tarTypeOffset] == 'x';
    if (tar.extended) {
        tar.records = ExtendedRecords{};
        tar.records.dataLeft = size;
    } else {
        startEntry(tar);
    }
    tar.part = TarReader::Part::Data;
}

void readWaitingExtendedRecords(TarReader& tar) {
    tar.extendedWaiting = false;
    tar.pending = finishExtendedRecords(tar.records);
    if (tar.nextHeaderMissing) {
        throw LauncherError("Incomplete TAR package.");
    }
}

// The header's data has all arrived: an extended header waits for its lookahead,
// a file or folder ends.
void finishEntry(TarReader& tar) {
    if (tar.extended) {
        if (!tar.pending.empty()) {
            throw LauncherError("Unexpected repeated TAR metadata.");
        }
        const std::uint64_t dataEnd = tar.position + tarBlockSize + tar.dataSize;
        tar.lookaheadMissing = std::min(maxExtendedLengthDigits, tar.streamSize - dataEnd);
        tar.extendedWaiting = true;
        tar.nextHeaderMissing = !advanceToNextHeader(tar);
        if (tar.lookaheadMissing == 0) {
            readWaitingExtendedRecords(tar);
        }
        return;
    }
    tar.sink->end();
    if (!advanceToNextHeader(tar)) {
        throw LauncherError("Incomplete TAR package.");
    }
}

// Takes the stream's bytes up to the last one of this piece.
void feedTar(TarReader& tar, std::string_view piece) {
    const auto take = [&](std::uint64_t wanted) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(wanted, piece.size()));
        const std::string_view taken = piece.substr(0, count);
        piece.remove_prefix(count);
        return taken;
    };
    const auto lookAhead = [&] {
        const std::string_view ahead = piece.substr(
            0,
            static_cast<std::size_t>(std::min<std::uint64_t>(tar.lookaheadMissing, piece.size())));
        feedLookahead(tar.records, ahead);
        tar.lookaheadMissing -= ahead.size();
        if (tar.lookaheadMissing == 0) {
            readWaitingExtendedRecords(tar);
        }
    };
    // An entry's data is complete: the entry is kept, or an extended header waits
    // for its lookahead, which may already be in this piece.
    const auto dataArrived = [&] {
        finishEntry(tar);
        if (tar.extendedWaiting) {
            lookAhead();
        }
    };
    if (tar.extendedWaiting) {
        lookAhead();
    }
    while (!piece.empty() && tar.part != TarReader::Part::Ended) {
        switch (tar.part) {
        case TarReader::Part::Header:
            tar.header.append(take(tarBlockSize - tar.header.size()));
            if (tar.header.size() == tarBlockSize) {
                readHeader(tar);
                if (tar.part == TarReader::Part::Data && tar.dataSize == 0) {
                    dataArrived();
                }
            }
            break;
        case TarReader::Part::Data: {
            const std::string_view taken = take(tar.dataSize - tar.dataDone);
            tar.dataDone += taken.size();
            if (tar.extended) {
                feedExtendedRecords(tar.records, taken);
            } else {
                tar.sink->data(taken);
            }
            if (tar.dataDone == tar.dataSize) {
                dataArrived();
            }
            break;
        }
        case TarReader::Part::Padding:
            tar.paddingLeft -= take(tar.paddingLeft).size();
            if (tar.paddingLeft == 0) {
                tar.part = TarReader::Part::Header;
            }
            break;
        case TarReader::Part::Ended:
            break;
        }
    }
}

// The whole stream has been fed.
void finishTar(TarReader& tar) {
    if (tar.extendedWaiting) {
        readWaitingExtendedRecords(tar);
    }
    if (tar.part != TarReader::Part::Ended) {
        throw LauncherError("Incomplete TAR package.");
    }
}

} // namespace

std::uint64_t parseTarNumber(std::string_view stream, std::uint64_t offset, std::size_t width) {
    return parseOctal(stream, offset, width, 0);
}

void streamTarGz(ArchiveBytes& source, const EntrySink& sink) {
    ArchiveCursor cursor{&source, {}, 0};
    const std::uint64_t start = readGzipHeader(cursor, source.size);
    const std::uint64_t trailer = source.size - gzipTrailerSize;
    // The trailer is read first, apart from the stream: it gives the TAR stream's
    // length, which bounds every header. The stream's own copy must agree with it.
    const std::string trailerBytes = source.readAt(trailer, gzipTrailerSize);
    const std::uint64_t streamSize = readLe32(trailerBytes, gzipTrailerSizeOffset);
    const std::uint32_t expectedCrc = readLe32(trailerBytes, gzipTrailerCrcOffset);
    requireExpansionWithinLimits(trailer - start, streamSize);

    // The TAR stream is read as the decoder hands it on and is never held whole. A
    // fault in it, or in what the sink does with an entry, is kept until the decode
    // has ended: damaged compressed data and a failed CRC check are reported before
    // anything the TAR reader found.
    TarReader tar;
    tar.sink = &sink;
    std::exception_ptr tarFault;
    const auto readTar = [&](const std::function<void()>& step) {
        if (!tarFault) {
            try {
                step();
            } catch (const LauncherError&) {
                tarFault = std::current_exception();
            }
        }
    };
    readTar([&] { startTar(tar, streamSize); });
    std::uint32_t crc = 0;
    if (!skipTo(cursor, start)) {
        throw LauncherError("Truncated gzip header.");
    }
    inflateExactStream([&] { return takeBytes(cursor, trailer - cursor.position); },
                       [&](std::string_view piece) {
                           crc = crc32(piece, crc);
                           readTar([&] { feedTar(tar, piece); });
                           return true;
                       },
                       trailer - start, streamSize);
    if (!skipTo(cursor, trailer) || readBytes(cursor, gzipTrailerSize) != trailerBytes) {
        throw LauncherError(packageChanged);
    }
    if (crc != expectedCrc) {
        throw LauncherError("Gzip package failed its CRC check.");
    }
    if (tarFault) {
        std::rethrow_exception(tarFault);
    }
    finishTar(tar);
}

std::vector<ArchiveEntry> readTarGz(std::string_view package) {
    ArchiveBytes source = heldPackage(package);
    std::vector<ArchiveEntry> entries;
    std::vector<std::size_t> order;
    streamTarGz(source, collectingSink(entries, order));
    return entries;
}

} // namespace vostrel
