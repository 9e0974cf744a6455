// CRC-32 on the carry-less multiplication of x86 processors (PCLMULQDQ), several
// times faster than the tables of crc32 in byte_fields.cpp: the register is
// carried through the data 512 bits at a time by multiplying it with x^n mod P for
// the distance it moves, then reduced to 32 bits with Barrett's method. As with
// SHA-256, only this file is built for those instructions, and crc32 takes this
// path only while the processor says it has them (processor_builds.h).

#include "package/byte_fields.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)

#include <immintrin.h>

namespace vostrel::detail {
namespace {

#define VOSTREL_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

// The constants of the bit-reflected CRC-32 polynomial P = 0x104C11DB7, each a
// remainder x^k mod P (bit-reflected, shifted by one) for the distance a fold moves
// the register: 512 bits and 128 bits (the pair for the low and the high half of a
// 128-bit lane), 64 bits for the last fold to 32, and for the reduction P itself
// and its Barrett quotient floor(x^64 / P).
constexpr long long foldBy512Low = 0x154442bd4;
constexpr long long foldBy512High = 0x1c6e41596;
constexpr long long foldBy128Low = 0x1751997d0;
constexpr long long foldBy128High = 0x0ccaa009e;
constexpr long long foldBy64 = 0x163cd6124;
constexpr long long polynomial = 0x1db710641;
constexpr long long barrettQuotient = 0x1f7011641;

// The lane carried over 128 or 512 bits and added to the data found there.
VOSTREL_CLMUL_TARGET inline __m128i fold(__m128i lane, __m128i constants, __m128i data) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00),
                                       _mm_clmulepi64_si128(lane, constants, 0x11)),
                         data);
}

VOSTREL_CLMUL_TARGET inline __m128i load(const unsigned char* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

VOSTREL_CLMUL_TARGET std::uint32_t foldedCrc32(const unsigned char* bytes, std::size_t length,
                                               std::uint32_t crc) {
    const __m128i by512 = _mm_set_epi64x(foldBy512High, foldBy512Low);
    const __m128i by128 = _mm_set_epi64x(foldBy128High, foldBy128Low);

    // Four lanes, the register added to the first.
    __m128i lane0 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i lane1 = load(bytes + 16);
    __m128i lane2 = load(bytes + 32);
    __m128i lane3 = load(bytes + 48);
    bytes += 64;
    length -= 64;
    for (; length >= 64; bytes += 64, length -= 64) {
        lane0 = fold(lane0, by512, load(bytes));
        lane1 = fold(lane1, by512, load(bytes + 16));
        lane2 = fold(lane2, by512, load(bytes + 32));
        lane3 = fold(lane3, by512, load(bytes + 48));
    }
    // The four lanes into one, and the last whole 16-byte pieces into it.
    __m128i lane = fold(lane0, by128, lane1);
    lane = fold(lane, by128, lane2);
    lane = fold(lane, by128, lane3);
    for (; length >= 16; bytes += 16, length -= 16) {
        lane = fold(lane, by128, load(bytes));
    }

    // 128 bits to 64: the low half moved onto the high one.
    lane = _mm_xor_si128(_mm_clmulepi64_si128(lane, by128, 0x10), _mm_srli_si128(lane, 8));
    // 64 bits to 32.
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    lane = _mm_xor_si128(
        _mm_clmulepi64_si128(_mm_and_si128(lane, low32), _mm_set_epi64x(0, foldBy64), 0x00),
        _mm_srli_si128(lane, 4));
    // Barrett reduction: the quotient estimated by one multiplication, its multiple
    // of P taken away by another.
    const __m128i reduction = _mm_set_epi64x(barrettQuotient, polynomial);
    const __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(lane, low32), reduction, 0x10);
    const __m128i multiple = _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), reduction, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(lane, multiple), 1));
}

} // namespace

Crc32Folding crc32InstructionFolding() {
    return foldedCrc32;
}

} // namespace vostrel::detail

#else

namespace vostrel::detail {

Crc32Folding crc32InstructionFolding() {
    return nullptr;
}

} // namespace vostrel::detail

#endif
