/*
 * Checks the little-endian readers at and beyond the edges of their input, and the launcher's
 * CRC-32 against zlib's. The CRC test runs its whole body through forEachBuild, over seeded random
 * data cut at various starts and lengths.
 */
#include "package/byte_fields.h"

#include "platform/launcher_error.h"
#include "support/each_build.h"
#include "support/failure.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

using namespace vostrel;

namespace {

// The same seed gives the same bytes on every platform, so a failure can be repeated.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator() & 0xFFU);
    }
    return bytes;
}

} // namespace

TEST(ArchiveFieldReaders, ReadLittleEndianInsideTheBytesOnly) {
    const std::string bytes("\x01\x02\x03\x04\x05", 5);
    EXPECT_EQ(readLe16(bytes, 0), 0x0201);
    EXPECT_EQ(readLe16(bytes, 3), 0x0504);
    EXPECT_EQ(readLe32(bytes, 1), 0x05040302U);
    // Bytes above 0x7F show whether a signed char would spread its sign into the higher bytes.
    EXPECT_EQ(readLe32(std::string("\xFF\xFE\xFD\xFC", 4), 0), 0xFCFDFEFFU);
    // At 4 only one of two bytes is left. The largest position plus 2 wraps round to 1, which a
    // bounds check done by plain addition would accept.
    const std::uint64_t outside[] = {4, 5, 6, 0xFFFFFFFFFFFFFFFFULL};
    for (std::uint64_t position : outside) {
        EXPECT_THROW(readLe16(bytes, position), LauncherError) << position;
    }
    for (std::uint64_t position : {2ULL, 5ULL, 0xFFFFFFFFFFFFFFFEULL}) {
        EXPECT_EQ(test::failureOf([&] { readLe32(bytes, position); }), "Truncated archive.")
            << position;
    }
}

TEST(ArchiveCrc32, MatchesTheReferenceAtEveryAlignmentAndLength) {
    test::forEachBuild([] {
        EXPECT_EQ(crc32(""), 0U);
        EXPECT_EQ(crc32("123456789"), 0xCBF43926U);
        const std::string data = randomBytes(4096, 7);
        for (std::size_t start : {0, 1, 3, 7}) {
            // Lengths sit on and beside multiples of 8, 16 and 64, where code working in blocks
            // hands over to its tail.
            for (std::size_t length :
                 {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 1000, 4000}) {
                const std::string_view part = std::string_view(data).substr(start, length);
                const auto expected = ::crc32(0, reinterpret_cast<const Bytef*>(part.data()),
                                              static_cast<uInt>(part.size()));
                EXPECT_EQ(crc32(part), expected) << start << "+" << length;
                // The same sum taken in two pieces, cut anywhere.
                const std::size_t cut = length / 3;
                // The first piece's sum seeds the second; lengths 0 and 1 make the first piece
                // empty.
                EXPECT_EQ(crc32(part.substr(cut), crc32(part.substr(0, cut))), expected)
                    << start << "+" << length;
            }
        }
    });
}
