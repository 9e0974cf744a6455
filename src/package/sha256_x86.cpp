// SHA-256 compression on the SHA instructions of x86 processors (SHA256RNDS2,
// SHA256MSG1, SHA256MSG2), about four times faster than the portable compression.
// Only this file's functions are built for those instructions, through the
// compiler's target attribute, so the launcher still starts on a processor without
// them; sha256Hex takes this path only while the processor says it has them
// (processor_builds.h). For
// other processor families, or compilers without the attribute, the file offers
// no compression and sha256Hex stays portable.

#include "package/sha256_detail.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)

#include <immintrin.h>

namespace vostrel::detail {
namespace {

#define VOSTREL_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds: `message` holds the next four schedule words plus their round
// constants. SHA256RNDS2 runs two rounds on the state split into the words
// (A, B, E, F) and (C, D, G, H), taking the two sums from the low half of its
// third operand and returning the new (A, B, E, F); the old (A, B, E, F) is then
// exactly the new (C, D, G, H), so the two halves swap roles after each call.
VOSTREL_SHA_TARGET inline void fourRounds(__m128i& abef, __m128i& cdgh, __m128i message) {
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
}

// The next four schedule words W[t..t+3] from the four groups before them
// (FIPS 180-4, 6.2.2 step 1): SHA256MSG1 adds sigma0 of W[t-15..t-12] to
// W[t-16..t-13]; W[t-7..t-4] is added by hand, taken across the two most recent
// groups; SHA256MSG2 adds sigma1 of W[t-2] and W[t-1], the last two of which it
// computes itself.
VOSTREL_SHA_TARGET inline __m128i nextGroup(__m128i back4, __m128i back3, __m128i back2,
                                            __m128i back1) {
    const __m128i partial =
        _mm_add_epi32(_mm_sha256msg1_epu32(back4, back3), _mm_alignr_epi8(back1, back2, 4));
    return _mm_sha256msg2_epu32(partial, back1);
}

VOSTREL_SHA_TARGET void compressWithShaInstructions(Sha256Words& hash, const unsigned char* blocks,
                                                    std::size_t count) {
    // Message words are big-endian: reverse the bytes inside each 32-bit lane.
    const __m128i wordBytesSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    const auto* constants = reinterpret_cast<const __m128i*>(sha256RoundConstants.data());

    // H0..H7 are a..h; the instructions want the lanes, from high to low, as
    // (a, b, e, f) and (c, d, g, h).
    const __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hash.data()));
    const __m128i efgh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hash.data() + 4));
    const __m128i dcba = _mm_shuffle_epi32(abcd, 0x1B);
    const __m128i hgfe = _mm_shuffle_epi32(efgh, 0x1B);
    __m128i abef = _mm_unpackhi_epi64(hgfe, dcba);
    __m128i cdgh = _mm_unpacklo_epi64(hgfe, dcba);

    for (; count > 0; --count, blocks += sha256BlockSize) {
        const __m128i startAbef = abef;
        const __m128i startCdgh = cdgh;
        const auto* words = reinterpret_cast<const __m128i*>(blocks);
        // The schedule as a ring of four groups of four words; group i replaces
        // group i - 4 just before its rounds.
        __m128i group[4];
        for (int i = 0; i < 4; ++i) {
            group[i] = _mm_shuffle_epi8(_mm_loadu_si128(words + i), wordBytesSwap);
            fourRounds(abef, cdgh, _mm_add_epi32(group[i], _mm_loadu_si128(constants + i)));
        }
#pragma GCC unroll 12
        for (int i = 4; i < 16; ++i) {
            group[i & 3] =
                nextGroup(group[i & 3], group[(i + 1) & 3], group[(i + 2) & 3], group[(i + 3) & 3]);
            fourRounds(abef, cdgh, _mm_add_epi32(group[i & 3], _mm_loadu_si128(constants + i)));
        }
        abef = _mm_add_epi32(abef, startAbef);
        cdgh = _mm_add_epi32(cdgh, startCdgh);
    }

    // Back from (a, b, e, f) and (c, d, g, h) to a..h in order.
    const __m128i dcbaOut = _mm_unpackhi_epi64(cdgh, abef);
    const __m128i hgfeOut = _mm_unpacklo_epi64(cdgh, abef);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hash.data()), _mm_shuffle_epi32(dcbaOut, 0x1B));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hash.data() + 4), _mm_shuffle_epi32(hgfeOut, 0x1B));
}

#undef VOSTREL_SHA_TARGET

} // namespace

Sha256Compression sha256InstructionCompression() {
    return &compressWithShaInstructions;
}

} // namespace vostrel::detail

#else

namespace vostrel::detail {

Sha256Compression sha256InstructionCompression() {
    return nullptr;
}

} // namespace vostrel::detail

#endif
