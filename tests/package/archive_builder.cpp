/*
 * Assembles TAR, gzip and ZIP bytes in strings that tests can join or damage. A TAR header starts
 * as a zeroed block, gets its fields by offset and is sealed last, so a later edit must seal it
 * again. Gzip members and deflated ZIP items share rawDeflate for the payload and zlibCrc for the
 * checksum of the uncompressed data. buildZip writes the local records while it gathers the
 * central directory, then appends that directory and the end record.
 */
#include "archive_builder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>

namespace vostrel::test {

namespace {

// Zero-padded on the left: octal(8, 6) gives "000010". The width is only a minimum, so a value
// needing more digits yields a longer string, which would shift the header fields behind it.
std::string octal(std::uint64_t value, std::size_t digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(digits),
                  static_cast<unsigned long long>(value));
    return text;
}

std::uint32_t zlibCrc(const std::string& data) {
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

} // namespace

void putLe16(std::string& bytes, std::size_t position, std::uint16_t value) {
    bytes.at(position) = static_cast<char>(value & 0xFF);
    bytes.at(position + 1) = static_cast<char>(value >> 8);
}

// Low half first: 0x04034B50 becomes the bytes 50 4B 03 04.
void putLe32(std::string& bytes, std::size_t position, std::uint32_t value) {
    putLe16(bytes, position, static_cast<std::uint16_t>(value & 0xFFFF));
    putLe16(bytes, position + 2, static_cast<std::uint16_t>(value >> 16));
}

// Each number is written one byte short of its field, leaving a zero as terminator. Names may take
// up to 100 bytes and prefixes up to 155; a longer name runs into the mode field, which then
// overwrites part of it.
std::string tarHeader(const std::string& name, char type, std::uint64_t size,
                      const std::string& prefix) {
    std::string header(tarBlock, '\0');
    header.replace(0, name.size(), name);
    header.replace(100, 7, "0000644");
    header.replace(108, 7, "0000000");
    header.replace(116, 7, "0000000");
    header.replace(124, 11, octal(size, 11));
    header.replace(136, 11, "00000000000");
    header[156] = type;
    header.replace(257, 6, std::string("ustar\0", 6));
    header.replace(263, 2, "00");
    header.replace(345, prefix.size(), prefix);
    sealTarHeader(header);
    return header;
}

// Replaces only as many bytes as `text` has, so the tail of a longer old value stays.
void setTarField(std::string& header, std::size_t offset, const std::string& text) {
    header.replace(offset, text.size(), text);
    sealTarHeader(header);
}

void sealTarHeader(std::string& bytes, std::size_t offset) {
    // The sum is taken with the checksum field itself read as eight spaces; an all-zero header
    // therefore gives 256, stored as "000400", a zero byte and the last remaining space.
    bytes.replace(offset + 148, 8, 8, ' ');
    unsigned sum = 0;
    for (std::size_t i = 0; i < tarBlock; ++i) {
        // Without the cast, bytes from 0x80 up would count as negative where char is signed.
        sum += static_cast<unsigned char>(bytes[offset + i]);
    }
    bytes.replace(offset + 148, 7, octal(sum, 6) + std::string(1, '\0'));
}

std::string tarPadded(const std::string& data) {
    // The outer modulo keeps full blocks unpadded: 512 bytes get 0 more, 513 get 511.
    return data + std::string((tarBlock - data.size() % tarBlock) % tarBlock, '\0');
}

std::string tarMember(const std::string& name, const std::string& data, char type) {
    return tarHeader(name, type, data.size()) + tarPadded(data);
}

std::string tarDirectory(const std::string& name) {
    return tarHeader(name, '5', 0);
}

std::string paxRecord(const std::string& key, const std::string& value) {
    const std::size_t body = 1 + key.size() + 1 + value.size() + 1; // " key=value\n"
    // The length counts its own digits, so it is searched for upwards. For path=ab the body is 9:
    // 10 fails because 2 + 9 is 11, and 11 fits.
    std::size_t length = body + 1;
    while (std::to_string(length).size() + body != length) {
        ++length;
    }
    return std::to_string(length) + " " + key + "=" + value + "\n";
}

std::string paxHeader(const std::string& records) {
    return tarMember("PaxHeader/entry", records, 'x');
}

std::string tarEnd() {
    return std::string(2 * tarBlock, '\0');
}

std::string rawDeflate(const std::string& data, int level) {
    z_stream stream{};
    // Negative window bits make zlib omit its own header and trailer, as both gzip and ZIP need.
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // Room for the worst case lets a single deflate call with Z_FINISH reach the end of the
    // stream.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The flags are only set here; a caller that announces optional fields must append them to the
// header itself.
std::string gzipHeader(unsigned char flags) {
    return std::string("\x1F\x8B\x08", 3) + static_cast<char>(flags) + std::string(4, '\0') +
           std::string("\x00\x03", 2);
}

std::string gzipMember(const std::string& stream, const std::string& header, int level) {
    std::string member = header + rawDeflate(stream, level) + std::string(8, '\0');
    putLe32(member, member.size() - 8, zlibCrc(stream));
    putLe32(member, member.size() - 4, static_cast<std::uint32_t>(stream.size()));
    return member;
}

ZipLayout buildZip(const std::vector<ZipItem>& items, const std::string& comment) {
    ZipLayout zip;
    std::string directory;
    std::vector<std::size_t> directoryOffsets;
    for (const ZipItem& item : items) {
        const std::string stored = item.method == 8 ? rawDeflate(item.data) : item.data;
        std::string local(30, '\0');
        putLe32(local, 0, 0x04034B50);
        putLe16(local, 4, 20);
        putLe16(local, zipField::localFlags, item.flags);
        putLe16(local, zipField::localMethod, item.method);
        putLe32(local, 14, zlibCrc(item.data));
        putLe32(local, 18, static_cast<std::uint32_t>(stored.size()));
        putLe32(local, 22, static_cast<std::uint32_t>(item.data.size()));
        putLe16(local, zipField::localNameLength, static_cast<std::uint16_t>(item.name.size()));
        zip.local.push_back(zip.bytes.size());

        std::string central(46, '\0');
        putLe32(central, 0, 0x02014B50);
        // The high byte 3 names Unix as the host system, under which the upper half of the
        // external attributes holds the file mode.
        putLe16(central, 4, 0x031E);
        putLe16(central, 6, 20);
        putLe16(central, zipField::centralFlags, item.flags);
        putLe16(central, zipField::centralMethod, item.method);
        putLe32(central, zipField::centralCrc, zlibCrc(item.data));
        putLe32(central, zipField::centralCompressed, static_cast<std::uint32_t>(stored.size()));
        putLe32(central, zipField::centralSize, static_cast<std::uint32_t>(item.data.size()));
        putLe16(central, zipField::centralNameLength, static_cast<std::uint16_t>(item.name.size()));
        putLe32(central, zipField::centralAttributes, item.externalAttributes);
        // Taken before the local record is appended, so it equals the offset just kept in
        // zip.local.
        putLe32(central, zipField::centralLocalOffset,
                static_cast<std::uint32_t>(zip.bytes.size()));
        // Relative for now, because the directory's start is known only once all local records are
        // written. One stored item "a" holding 3 bytes puts its central header at 30 + 1 + 3 = 34
        // and the end record at 81.
        directoryOffsets.push_back(directory.size());
        directory += central + item.name;

        zip.bytes += local + item.name + stored;
    }
    const std::size_t directoryStart = zip.bytes.size();
    for (std::size_t offset : directoryOffsets) {
        zip.central.push_back(directoryStart + offset);
    }
    zip.bytes += directory;
    zip.end = zip.bytes.size();
    std::string end(22, '\0');
    putLe32(end, 0, 0x06054B50);
    putLe16(end, zipField::endDiskEntries, static_cast<std::uint16_t>(items.size()));
    putLe16(end, zipField::endTotalEntries, static_cast<std::uint16_t>(items.size()));
    putLe32(end, zipField::endDirectorySize, static_cast<std::uint32_t>(directory.size()));
    putLe32(end, zipField::endDirectoryOffset, static_cast<std::uint32_t>(directoryStart));
    putLe16(end, zipField::endCommentLength, static_cast<std::uint16_t>(comment.size()));
    zip.bytes += end + comment;
    return zip;
}

} // namespace vostrel::test
