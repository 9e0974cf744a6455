#pragma once

// The byte-level pieces that the gzip and the ZIP reader share: bounded
// little-endian fields and the CRC-32 both formats carry.

#include <cstdint>
#include <string_view>

namespace vostrel {

// Little-endian fields at `position`; "Truncated archive." when the field does not
// lie wholly inside `bytes`.
std::uint16_t readLe16(std::string_view bytes, std::uint64_t position);
std::uint32_t readLe32(std::string_view bytes, std::uint64_t position);

// The CRC-32 of gzip and ZIP (reflected polynomial 0xEDB88320). Data that arrives
// in pieces is summed by passing the CRC of the pieces before: crc32(b, crc32(a))
// equals crc32(a + b).
std::uint32_t crc32(std::string_view bytes, std::uint32_t before = 0);

} // namespace vostrel
