#include "package/inflate_decoder.h"
#include "package/processor_builds.h"

// The DEFLATE decoder's fast loop: where nearly all of a decode's time goes. It
// decodes while the input and output are far from their ends, reading the input a
// word at a time and copying matches in chunks that may run past them into room
// known to exist; inflate.cpp's careful loop takes over near the ends.

namespace vostrel::detail {
namespace {

constexpr std::size_t copyChunk = 16;
constexpr std::size_t wordChunk = 8;

// For a pattern of 1 to 7 bytes: the factor that repeats it through a word (the
// copies do not overlap, so the product has no carries), and the bytes of the
// whole patterns that fit into a word.
constexpr std::array<std::uint64_t, wordChunk> patternRepeat = [] {
    std::array<std::uint64_t, wordChunk> factors{};
    for (unsigned length = 1; length < wordChunk; ++length) {
        for (unsigned shift = 0; shift < 64; shift += 8 * length) {
            factors[length] |= std::uint64_t{1} << shift;
        }
    }
    return factors;
}();
constexpr std::array<std::uint8_t, wordChunk> patternStride = {0, 8, 8, 6, 8, 5, 6, 7};

// Decodes literal/length and distance symbols until the end of the block, a
// stopping point, or until the input or output end comes near.
//
// Bits: every word refill loads a whole 64-bit word of input, so right after it
// all 64 bits of `bits` are input, also those above `bitCount`; after dropping n
// bits the lowest 64 - n still are. So a lookup may peek past `bitCount` as long
// as it stays within those 64. A refill leaves at least 56 bits to drop, and
// between two refills the loop drops at most 50: three literal/length codes with
// the extra bits of the last (15 + 15 + 20), or a length and a distance code with
// their extra bits (20 + 28, 11 more bits looked at for the next code). Lookups of
// codes not yet known to be needed look at no more than 11 bits past the last of
// those. The pieces of input read by refills lie inside the fastInputRoom bytes.
//
// Output: a pass writes at most two literals before a match, and a match's copy
// runs at most chunkSlack bytes past its end, all inside fastOutputRoom.
//
// Each build of the loop is a function of its own that starts a page: how fast it
// runs was seen to change by 4% with where it lay, at the same cache-line
// alignment; at a page start it lies the same way in every build.
[[gnu::always_inline]] inline SymbolsEnd decodeSymbolsFastBody(Decoder& d) {
    // Working copies in locals: stores through `out` may alias anything, so the
    // compiler could not keep the decoder's fields in registers. The tables are
    // read through `d`, at fixed offsets from one register.
    const auto& literalLength = d.literalLength;
    const auto& distance = d.distance;
    const unsigned char* in = d.in;
    const unsigned char* const inEnd = d.inEnd;
    std::uint64_t bits = d.bits;
    // Only the low byte of `bitCount` is the count (at most 63). Dropping subtracts
    // a whole table entry, whose low byte is the count to drop: what it takes from
    // the bits above the low byte does not change the low byte, and saves masking.
    unsigned bitCount = d.bitCount;
    unsigned char* const outBegin = d.outBegin;
    unsigned char* out = d.out;
    unsigned char* const outEnd = d.outEnd;

    // `entry` is the table entry of the code at the bottom of `bits`. Taking a code
    // drops it (for a link, the root's bits) and keeps the bits as they were in
    // `taken`, for its extra bits; the entries of what follows are then looked up in
    // both tables before it is known which one it belongs to, so that whichever way
    // the branch on `entry` goes, the lookup it needs is under way, also when the
    // branch was mispredicted.
    std::uint32_t entry;
    std::uint64_t taken;
    std::uint32_t nextLiteralLength;
    std::uint32_t nextDistance;

    SymbolsEnd result = SymbolsEnd::NearEnd;
    if (!fastLoopFits(in, inEnd, out, outEnd)) {
        return result;
    }
    refillFast(in, bits, bitCount);
    entry = literalLength[lowBits(bits, literalLengthRootBits)];
    for (;;) {
        // Here `entry` is the first-level entry of the code at the bottom of
        // `bits`, and the input and output have the room of fastLoopFits.
        refillFast(in, bits, bitCount);

        // Literals come in runs: up to three per refill. The run ends at a code
        // that is not a literal's, which has been taken.
        unsigned literals = 0;
#pragma GCC unroll 3
        for (; literals < 3; ++literals) {
            taken = bits;
            bits >>= entry & dropMask;
            bitCount -= entry;
            nextLiteralLength = literalLength[lowBits(bits, literalLengthRootBits)];
            nextDistance = distance[lowBits(bits, distanceRootBits)];
            if ((entry & literalFlag) == 0) {
                break;
            }
            *out++ = static_cast<unsigned char>(entry >> valueShift);
            entry = nextLiteralLength;
        }
        if (literals == 3) {
            if (!fastLoopFits(in, inEnd, out, outEnd)) {
                break;
            }
            continue;
        }
        if (literals != 0) {
            // After literals, the rest of a long code and a distance may need 38
            // more bits: refill again. The entries looked up stay right, since a
            // refill only adds bits above.
            refillFast(in, bits, bitCount);
        }

        if (entry & linkFlag) {
            // A code longer than the root: its root bits were dropped; the
            // second-level entry tells the rest.
            entry = followLink(literalLength.data(), entry, bits);
            taken = bits;
            bits >>= entry & dropMask;
            bitCount -= entry;
            nextLiteralLength = literalLength[lowBits(bits, literalLengthRootBits)];
            nextDistance = distance[lowBits(bits, distanceRootBits)];
            if (entry & literalFlag) {
                *out++ = static_cast<unsigned char>(entry >> valueShift);
                entry = nextLiteralLength;
                if (!fastLoopFits(in, inEnd, out, outEnd)) {
                    break;
                }
                continue;
            }
        }
        if (entry & (endFlag | stopFlag)) {
            result = (entry & endFlag) ? SymbolsEnd::EndOfBlock : SymbolsEnd::Stop;
            break;
        }
        const std::size_t length = valueOf(entry, taken);

        entry = nextDistance;
        if (entry & linkFlag) {
            bits >>= entry & dropMask;
            bitCount -= entry;
            entry = followLink(distance.data(), entry, bits);
        }
        taken = bits;
        bits >>= entry & dropMask;
        bitCount -= entry;
        if (entry & stopFlag) {
            result = SymbolsEnd::Stop;
            break;
        }
        const std::size_t matchDistance = valueOf(entry, taken);
        if (matchDistance > static_cast<std::size_t>(out - outBegin)) {
            result = SymbolsEnd::Stop;
            break;
        }
        // The next code's first-level entry, looked up while the match is copied.
        entry = literalLength[lowBits(bits, literalLengthRootBits)];

        unsigned char* const matchEnd = out + length;
        const unsigned char* from = out - matchDistance;
        if (matchDistance >= copyChunk) {
            // The chunks never overlap their own source (distance >= 16), and a
            // chunk only reads bytes written before it. Copies may run up to 31
            // bytes past the match, into room that is known to exist and that
            // later output overwrites. Most matches are short: two chunks are
            // copied without testing the length.
            std::memcpy(out, from, copyChunk);
            std::memcpy(out + copyChunk, from + copyChunk, copyChunk);
            out += 2 * copyChunk;
            from += 2 * copyChunk;
            while (out < matchEnd) {
                std::memcpy(out, from, copyChunk);
                out += copyChunk;
                from += copyChunk;
            }
        } else if (matchDistance >= wordChunk) {
            // Format note: a match may overlap its own output (distance < length),
            // repeating the last `distance` bytes. A copy in pieces no longer than
            // the distance reads only bytes already written, so 8-byte pieces
            // repeat the pattern as the format intends (running up to 7 bytes past
            // the match, into room that exists).
            do {
                std::memcpy(out, from, wordChunk);
                out += wordChunk;
                from += wordChunk;
            } while (out < matchEnd);
        } else if (static_cast<std::size_t>(out - outBegin) >= wordChunk) {
            // A pattern shorter than a word: the last `distance` bytes (read from
            // the last word written) repeated to fill a word, stored at a stride
            // that is a whole number of patterns; up to 7 bytes past the match.
            const std::uint64_t pattern =
                (loadLittleEndian64(out - wordChunk) >> (64 - 8 * matchDistance)) *
                patternRepeat[matchDistance];
            const std::size_t stride = patternStride[matchDistance];
            do {
                storeLittleEndian64(out, pattern);
                out += stride;
            } while (out < matchEnd);
        } else {
            // A short pattern among the first bytes of the output area.
            while (out != matchEnd) {
                *out++ = *from++;
            }
        }
        out = matchEnd;
        if (!fastLoopFits(in, inEnd, out, outEnd)) {
            break;
        }
    }

    d.in = in;
    d.bits = bits;
    d.bitCount = bitCount & 0xFF;
    d.out = out;
    return result;
}

// The loop is built twice: portably, and for the bit-field instructions of x86
// processors (BMI2: shifts and masks by a count in any register, without flags),
// which take fewer instructions for its shifts and masks (a few percent faster).
// The processor is asked once which one it can run.
[[gnu::noinline, gnu::aligned(4096)]] SymbolsEnd decodeSymbolsFastPortable(Decoder& d) {
    return decodeSymbolsFastBody(d);
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
[[gnu::noinline, gnu::aligned(4096), gnu::target("bmi2")]] SymbolsEnd
decodeSymbolsFastBitFields(Decoder& d) {
    return decodeSymbolsFastBody(d);
}

#else
// Never chosen: no processor of this build's family has the instructions.
SymbolsEnd decodeSymbolsFastBitFields(Decoder& d) {
    return decodeSymbolsFastPortable(d);
}
#endif

} // namespace

SymbolsEnd decodeSymbolsFast(Decoder& d) {
    return featuresInUse().bitFields ? decodeSymbolsFastBitFields(d) : decodeSymbolsFastPortable(d);
}

} // namespace vostrel::detail
