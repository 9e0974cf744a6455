#include "package/tar_gz.h"

#include "package/byte_fields.h"
#include "package/inflate.h"
#include "platform/launcher_error.h"

#include <map>
#include <string>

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

// Where the DEFLATE data of the gzip member starts.
std::uint64_t gzipDataStart(std::string_view package) {
    if (package.size() < gzipMinimumSize || package.substr(0, 3) != "\x1F\x8B\x08") {
        throw LauncherError("Expected a gzip TAR package.");
    }
    const auto flags = static_cast<unsigned char>(package[gzipFlagsOffset]);
    if (flags > gzipKnownFlags) {
        throw LauncherError("Invalid gzip flags.");
    }
    std::uint64_t position = gzipFixedHeaderSize;
    if ((flags & gzipExtraFlag) != 0) {
        position = gzipFixedHeaderSize + gzipExtraLengthSize +
                   std::uint64_t{readLe16(package, gzipFixedHeaderSize)};
    }
    for (unsigned char textFlag : {gzipNameFlag, gzipCommentFlag}) {
        if ((flags & textFlag) == 0) {
            continue;
        }
        const std::size_t end = position >= package.size()
                                    ? std::string_view::npos
                                    : package.find('\0', static_cast<std::size_t>(position));
        if (end == std::string_view::npos) {
            throw LauncherError("Invalid gzip header.");
        }
        position = end + 1;
    }
    if ((flags & gzipHeaderCrcFlag) != 0) {
        position += gzipHeaderCrcSize;
    }
    if (position > package.size() - gzipTrailerSize) {
        throw LauncherError("Truncated gzip header.");
    }
    return position;
}

std::string inflateGzipMember(std::string_view package) {
    const std::uint64_t start = gzipDataStart(package);
    const std::uint64_t trailer = package.size() - gzipTrailerSize;
    std::string stream = inflateExact(package, start, trailer - start,
                                      readLe32(package, trailer + gzipTrailerSizeOffset));
    if (crc32(stream) != readLe32(package, trailer + gzipTrailerCrcOffset)) {
        throw LauncherError("Gzip package failed its CRC check.");
    }
    return stream;
}

// Reads the records "LENGTH KEY=VALUE\n" of an extended header's data into `pending`.
void readExtendedRecords(std::string_view stream, std::uint64_t start, std::uint64_t end,
                         ExtendedMetadata& pending) {
    std::uint64_t record = start;
    while (record < end) {
        const std::string_view window =
            stream.substr(static_cast<std::size_t>(record), maxExtendedLengthDigits + 1);
        const std::size_t space = window.find(' ');
        if (space == std::string_view::npos) {
            throw LauncherError("Invalid TAR extended header.");
        }
        if (space == 0) {
            throw LauncherError("Invalid TAR extended record.");
        }
        std::uint64_t length = 0;
        for (char c : window.substr(0, space)) {
            if (c < '0' || c > '9') {
                throw LauncherError("Invalid TAR extended length.");
            }
            length = length * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (length == 0 || length > end - record || length - 1 <= space ||
            stream[static_cast<std::size_t>(record + length - 1)] != '\n') {
            throw LauncherError("Invalid TAR extended record.");
        }
        const std::string_view body = stream.substr(static_cast<std::size_t>(record) + space + 1,
                                                    static_cast<std::size_t>(length) - space - 2);
        const std::size_t equals = body.find('=');
        if (equals == std::string_view::npos) {
            throw LauncherError("Invalid TAR metadata.");
        }
        const std::string_view key = body.substr(0, equals);
        if (key != "path" && key != "mtime" && key != "atime" && key != "ctime") {
            throw LauncherError("Unsupported TAR extended metadata: " + std::string(key));
        }
        if (pending.contains(key)) {
            throw LauncherError("Duplicate TAR metadata.");
        }
        pending.emplace(key, body.substr(equals + 1));
        record += length;
    }
}

std::vector<ArchiveEntry> readTarStream(std::string_view stream) {
    if (stream.size() < tarBlockSize) {
        throw LauncherError("Incomplete TAR package.");
    }
    std::vector<ArchiveEntry> entries;
    ExtendedMetadata pending;
    std::uint64_t fileTotal = 0;
    std::uint64_t position = 0;
    while (true) {
        const std::string_view header =
            stream.substr(static_cast<std::size_t>(position), tarBlockSize);
        if (isZeroBlock(header)) {
            if (!pending.empty()) {
                throw LauncherError("Incomplete TAR package.");
            }
            return entries; // whatever follows the first zero block is ignored
        }
        if (parseTarNumber(header, tarChecksumOffset, tarChecksumWidth) != headerChecksum(header)) {
            throw LauncherError("Invalid TAR header checksum.");
        }
        parseTarNumber(header, tarModeOffset, 8);
        const std::uint64_t size = parseOctal(header, tarSizeOffset, 12, maxArchiveTotalSize);
        const std::uint64_t dataStart = position + tarBlockSize;
        if (size > maxArchiveEntrySize || stream.size() - dataStart < size) {
            throw LauncherError("Invalid TAR file size.");
        }
        std::string name(fieldText(header, tarNameOffset, tarNameWidth));
        const std::string_view prefix = fieldText(header, tarPrefixOffset, tarPrefixWidth);
        if (!prefix.empty()) {
            name = std::string(prefix) + "/" + name;
        }
        const char type = header[tarTypeOffset];
        if (type == 'x') {
            if (!pending.empty()) {
                throw LauncherError("Unexpected repeated TAR metadata.");
            }
            readExtendedRecords(stream, dataStart, dataStart + size, pending);
        } else {
            if (type != '\0' && type != '0' && type != '5') {
                throw LauncherError("Links and special TAR files are forbidden.");
            }
            if (const auto path = pending.find("path"); path != pending.end()) {
                name = path->second;
            }
            pending.clear();
            const bool isDirectory = type == '5';
            if (isDirectory && size != 0) {
                throw LauncherError("TAR directory contains data.");
            }
            requireSafeArchivePath(name);
            ArchiveEntry entry{std::move(name), {}, isDirectory};
            if (!isDirectory) {
                // A TAR file's own size was bounded with its header above; only the
                // running total is left, and TAR words its refusal without "the".
                fileTotal += size;
                if (fileTotal > maxArchiveTotalSize) {
                    throw LauncherError("Package expands beyond supported size.");
                }
                entry.data = stream.substr(static_cast<std::size_t>(dataStart),
                                           static_cast<std::size_t>(size));
            }
            entries.push_back(std::move(entry));
        }
        position = dataStart + (size + tarBlockSize - 1) / tarBlockSize * tarBlockSize;
        if (position > stream.size() || stream.size() - position < tarBlockSize) {
            throw LauncherError("Incomplete TAR package.");
        }
    }
}

} // namespace

std::uint64_t parseTarNumber(std::string_view stream, std::uint64_t offset, std::size_t width) {
    return parseOctal(stream, offset, width, 0);
}

std::vector<ArchiveEntry> readTarGz(std::string_view package) {
    const std::string stream = inflateGzipMember(package);
    return readTarStream(stream);
}

} // namespace vostrel
