#include "package/sha256.h"
#include "package/processor_builds.h"
#include "package/sha256_detail.h"

#include "base/text_rules.h"
#include "platform/launcher_error.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vostrel {
namespace {

constexpr std::size_t blockSize = detail::sha256BlockSize;
constexpr std::size_t lengthFieldSize = 8; // message length in bits, at the end of the last block
constexpr std::size_t digestTextSize = 64;

using detail::sha256RoundConstants;

// Initial hash values of SHA-256 (FIPS 180-4, 5.3.3).
constexpr Sha256Words initialHash = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline std::uint32_t loadBigEndian32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// The four functions of FIPS 180-4, 4.1.2.
inline std::uint32_t bigSigma0(std::uint32_t x) {
    return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}
inline std::uint32_t bigSigma1(std::uint32_t x) {
    return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
}
inline std::uint32_t smallSigma0(std::uint32_t x) {
    return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3);
}
inline std::uint32_t smallSigma1(std::uint32_t x) {
    return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10);
}

// One round. Instead of shifting the eight working variables along after every
// round, the caller rotates the roles of the arguments: only d and h change, and
// eight calls in a row bring every variable back to its own name.
// Ch(e,f,g) = g ^ (e & (f ^ g)) and Maj(a,b,c) = (a & b) ^ (c & (a ^ b)) are the
// standard's functions written with fewer operations.
inline void round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d,
                  std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                  std::uint32_t constantPlusWord) {
    const std::uint32_t t1 = h + bigSigma1(e) + (g ^ (e & (f ^ g))) + constantPlusWord;
    const std::uint32_t t2 = bigSigma0(a) + ((a & b) ^ (c & (a ^ b)));
    d += t1;
    h = t1 + t2;
}

// The message schedule lives in a ring of 16 words on the stack: word t of the
// 64-word schedule (FIPS 180-4, 6.2.2 step 1) replaces word t - 16 just before
// round t needs it. Computing it inside the rounds lets the processor overlap
// the schedule with the rounds' long chain of dependent additions.
template <int t> inline std::uint32_t scheduleWord(std::uint32_t (&w)[16]) {
    if constexpr (t >= 16) {
        w[t & 15] += smallSigma1(w[(t - 2) & 15]) + w[(t - 7) & 15] + smallSigma0(w[(t - 15) & 15]);
    }
    return sha256RoundConstants[t] + w[t & 15];
}

// Eight rounds with compile-time word indices, so that the whole compression is
// unrolled and every ring index is a constant.
template <int t>
inline void eightRounds(std::uint32_t (&w)[16], std::uint32_t& a, std::uint32_t& b,
                        std::uint32_t& c, std::uint32_t& d, std::uint32_t& e, std::uint32_t& f,
                        std::uint32_t& g, std::uint32_t& h) {
    round(a, b, c, d, e, f, g, h, scheduleWord<t + 0>(w));
    round(h, a, b, c, d, e, f, g, scheduleWord<t + 1>(w));
    round(g, h, a, b, c, d, e, f, scheduleWord<t + 2>(w));
    round(f, g, h, a, b, c, d, e, scheduleWord<t + 3>(w));
    round(e, f, g, h, a, b, c, d, scheduleWord<t + 4>(w));
    round(d, e, f, g, h, a, b, c, scheduleWord<t + 5>(w));
    round(c, d, e, f, g, h, a, b, scheduleWord<t + 6>(w));
    round(b, c, d, e, f, g, h, a, scheduleWord<t + 7>(w));
}

// The portable compression (FIPS 180-4, 6.2.2), the reference for the one built on
// the processor's SHA instructions.
void compressPortable(Sha256Words& hash, const unsigned char* blocks, std::size_t count) {
    for (; count > 0; --count, blocks += blockSize) {
        std::uint32_t w[16];
        for (int t = 0; t < 16; ++t) {
            w[t] = loadBigEndian32(blocks + 4 * t);
        }
        std::uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3];
        std::uint32_t e = hash[4], f = hash[5], g = hash[6], h = hash[7];
        eightRounds<0>(w, a, b, c, d, e, f, g, h);
        eightRounds<8>(w, a, b, c, d, e, f, g, h);
        eightRounds<16>(w, a, b, c, d, e, f, g, h);
        eightRounds<24>(w, a, b, c, d, e, f, g, h);
        eightRounds<32>(w, a, b, c, d, e, f, g, h);
        eightRounds<40>(w, a, b, c, d, e, f, g, h);
        eightRounds<48>(w, a, b, c, d, e, f, g, h);
        eightRounds<56>(w, a, b, c, d, e, f, g, h);
        hash[0] += a;
        hash[1] += b;
        hash[2] += c;
        hash[3] += d;
        hash[4] += e;
        hash[5] += f;
        hash[6] += g;
        hash[7] += h;
    }
}

} // namespace

Sha256Stream startSha256() {
    const detail::Sha256Compression instructions = detail::sha256InstructionCompression();
    Sha256Stream stream;
    stream.hash = initialHash;
    stream.compress = featuresInUse().shaInstructions && instructions != nullptr
                          ? instructions
                          : &compressPortable;
    return stream;
}

void addSha256(Sha256Stream& stream, std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t size = bytes.size();
    stream.length += size;
    // First complete a block left over from the previous piece.
    if (stream.pendingSize > 0) {
        const std::size_t taken = std::min(size, blockSize - stream.pendingSize);
        std::memcpy(stream.pending.data() + stream.pendingSize, data, taken);
        stream.pendingSize += taken;
        data += taken;
        size -= taken;
        if (stream.pendingSize < blockSize) {
            return;
        }
        stream.compress(stream.hash, stream.pending.data(), 1);
        stream.pendingSize = 0;
    }
    // Whole blocks are hashed straight from the caller's bytes; only a tail is kept.
    const std::size_t wholeBlocks = size / blockSize;
    stream.compress(stream.hash, data, wholeBlocks);
    stream.pendingSize = size % blockSize;
    std::memcpy(stream.pending.data(), data + wholeBlocks * blockSize, stream.pendingSize);
}

Sha256Words finishSha256Words(Sha256Stream& stream) {
    unsigned char buffer[2 * blockSize] = {};
    const std::size_t tail = stream.pendingSize;
    std::memcpy(buffer, stream.pending.data(), tail);
    buffer[tail] = 0x80;
    // The length field must fit after the 0x80 byte; when it does not (tail of 56
    // bytes or more), the padding spills into a second block.
    const std::size_t paddedSize =
        tail + 1 + lengthFieldSize <= blockSize ? blockSize : 2 * blockSize;
    const std::uint64_t bitLength = stream.length * 8;
    for (std::size_t i = 0; i < lengthFieldSize; ++i) {
        buffer[paddedSize - 1 - i] = static_cast<unsigned char>(bitLength >> (8 * i));
    }
    stream.compress(stream.hash, buffer, paddedSize / blockSize);
    return stream.hash;
}

std::string finishSha256(Sha256Stream& stream) {
    const Sha256Words words = finishSha256Words(stream);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(digestTextSize, '0');
    for (std::size_t word = 0; word < words.size(); ++word) {
        for (std::size_t nibble = 0; nibble < 8; ++nibble) {
            text[word * 8 + nibble] = digits[(words[word] >> (28 - 4 * nibble)) & 0xF];
        }
    }
    return text;
}

Sha256Words sha256Words(std::string_view bytes) {
    Sha256Stream stream = startSha256();
    addSha256(stream, bytes);
    return finishSha256Words(stream);
}

std::string sha256Hex(std::string_view bytes) {
    Sha256Stream stream = startSha256();
    addSha256(stream, bytes);
    return finishSha256(stream);
}

void requireChecksumText(std::string_view checksumText) {
    if (!isSha256Text(checksumText)) {
        throw LauncherError("Enter the package's 64-character SHA256 checksum.");
    }
}

void requireMatchingChecksum(std::string_view digestHex, std::string_view checksumText) {
    if (digestHex != asciiLowerText(checksumText)) {
        throw LauncherError(checksumMismatchSentence, FailureKind::ChecksumMismatch);
    }
}

void verifyPackageChecksum(std::string_view package, std::string_view checksumText) {
    requireMatchingChecksum(sha256Hex(package), checksumText);
}

} // namespace vostrel
