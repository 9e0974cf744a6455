/*
 * Reads little-endian integers out of a byte view and computes the CRC-32 that the archive formats
 * carry. Both field readers check the whole range first, then assemble the value byte by byte, so
 * neither alignment nor the processor's byte order matters. The checksum keeps one register that
 * passes from the instruction folding to the eight-byte table loop and then to the single-byte
 * loop.
 */
#include "package/byte_fields.h"

#include "package/processor_builds.h"
#include "platform/launcher_error.h"

#include <array>

namespace vostrel {

namespace {

// Subtracting only after the position check keeps a huge `position` from wrapping round, as
// `position + width` could.
bool fieldFits(std::string_view bytes, std::uint64_t position, std::uint64_t width) {
    return position <= bytes.size() && bytes.size() - position >= width;
}

// The cast to unsigned char keeps bytes from 0x80 up from sign-extending into the higher bits.
// Callers check the range first.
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
            // Feeds one more zero byte through the register that table k - 1 left.
            tables[k][value] = (previous >> 8) ^ tables[0][previous & 0xFFU];
        }
    }
    return tables;
}

constexpr CrcTables crcTables = makeCrcTables();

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

std::uint32_t crc32(std::string_view bytes, std::uint32_t before) {
    // Undoes the final inversion of the previous call, so the register resumes where it stood; a
    // `before` of 0 starts it at all ones. Empty input returns `before` unchanged.
    std::uint32_t crc = ~before;
    const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    // Long runs go to the carry-less multiplication where the processor has it,
    // whole 16-byte pieces of them; the tables take the rest.
    constexpr std::size_t shortestFolded = 64;
    // The flag must be false wherever crc32InstructionFolding() gives nullptr, since its result is
    // called directly.
    if (left >= shortestFolded && featuresInUse().carrylessMultiply) {
        // For 100 bytes, 96 are folded and 4 are left.
        const std::size_t folded = left & ~std::size_t{15};
        crc = detail::crc32InstructionFolding()(next, folded, crc);
        next += folded;
        left -= folded;
    }
    const auto& t = crcTables;
    while (left >= 8) {
        const std::uint32_t low = crc ^ (next[0] | static_cast<std::uint32_t>(next[1]) << 8 |
                                         static_cast<std::uint32_t>(next[2]) << 16 |
                                         static_cast<std::uint32_t>(next[3]) << 24);
        // The first byte still has seven bytes after it, hence t[7]; the eighth has none, hence
        // t[0].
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

} // namespace vostrel
