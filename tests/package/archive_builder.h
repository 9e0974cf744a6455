#pragma once

// Byte-level builders for the archives the reader tests feed the launcher: TAR
// headers and pax records, gzip members, and ZIP records with known offsets so a
// test can damage exactly one field.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vostrel::test {

void putLe16(std::string& bytes, std::size_t position, std::uint16_t value);
void putLe32(std::string& bytes, std::size_t position, std::uint32_t value);

// --- TAR -----------------------------------------------------------------------

inline constexpr std::size_t tarBlock = 512;

// A 512-byte ustar header with octal mode, size and a valid checksum.
std::string tarHeader(const std::string& name, char type, std::uint64_t size,
                      const std::string& prefix = "");
// Writes `text` (unterminated) into the header field at `offset`, then reseals it.
void setTarField(std::string& header, std::size_t offset, const std::string& text);
// Recomputes the checksum of the header starting at `offset`.
void sealTarHeader(std::string& bytes, std::size_t offset = 0);
// The data padded with zero bytes to whole blocks.
std::string tarPadded(const std::string& data);
// Header plus padded data.
std::string tarMember(const std::string& name, const std::string& data, char type = '0');
std::string tarDirectory(const std::string& name);
// One pax record "LENGTH key=value\n" with its length computed.
std::string paxRecord(const std::string& key, const std::string& value);
// An extended ("x") header carrying the given record text.
std::string paxHeader(const std::string& records);
// The end of an archive: two zero blocks.
std::string tarEnd();

// --- gzip ----------------------------------------------------------------------

// Raw DEFLATE (no framing) at the given zlib level; 0 gives stored blocks.
std::string rawDeflate(const std::string& data, int level = 6);
// The plain 10-byte gzip header (no optional fields).
std::string gzipHeader(unsigned char flags = 0);
// `header` + raw DEFLATE of the stream + CRC-32 and length trailer.
std::string gzipMember(const std::string& stream, const std::string& header = gzipHeader(),
                       int level = 6);

// --- ZIP -----------------------------------------------------------------------

struct ZipItem {
    std::string name;
    std::string data;
    std::uint16_t method = 0; // 0 stored, 8 deflated by zlib, anything else stored as is
    std::uint16_t flags = 0;
    std::uint32_t externalAttributes = 0;
};

// A well-formed archive and where its records start.
struct ZipLayout {
    std::string bytes;
    std::vector<std::size_t> local;   // local header of each item
    std::vector<std::size_t> central; // central directory header of each item
    std::size_t end = 0;              // end of central directory record
};

ZipLayout buildZip(const std::vector<ZipItem>& items, const std::string& comment = "");

// Offsets of the fields tests damage.
namespace zipField {
inline constexpr std::size_t centralFlags = 8, centralMethod = 10, centralCrc = 16,
                             centralCompressed = 20, centralSize = 24, centralNameLength = 28,
                             centralExtraLength = 30, centralDisk = 34, centralAttributes = 38,
                             centralLocalOffset = 42, centralName = 46;
inline constexpr std::size_t localFlags = 6, localMethod = 8, localNameLength = 26,
                             localExtraLength = 28, localName = 30;
inline constexpr std::size_t endDisk = 4, endDirectoryDisk = 6, endDiskEntries = 8,
                             endTotalEntries = 10, endDirectorySize = 12, endDirectoryOffset = 16,
                             endCommentLength = 20;
} // namespace zipField

} // namespace vostrel::test
