#pragma once

// The byte-level pieces that the gzip and the ZIP reader share: bounded
// little-endian fields and the CRC-32 both formats carry.

#include <cstddef>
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

namespace detail {

// Carries the CRC register (as it stands between bytes, not inverted) through
// `length` bytes, at least 64 and a whole number of 16-byte pieces.
using Crc32Folding = std::uint32_t (*)(const unsigned char* bytes, std::size_t length,
                                       std::uint32_t crc);

// The folding built on the processor's carry-less multiplication (crc32_x86.cpp),
// or nullptr where the launcher was built for a processor family without it.
// Whether this processor has it is processor_builds.h's to say.
Crc32Folding crc32InstructionFolding();

} // namespace detail

} // namespace vostrel
