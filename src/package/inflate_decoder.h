#pragma once

// The DEFLATE decoder's inner parts, shared by the decoder (inflate.cpp) and its
// fast loop (inflate_fast_loop.cpp): the layout of a decoding-table entry, the
// decoder's state, the bit buffer's refills and the room one pass of the fast loop
// needs. Nothing outside those two files includes it.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vostrel::detail {

constexpr unsigned maxMatchLength = 258;

// --- decoding tables -------------------------------------------------------------
//
// A code is decoded by looking up the next `rootBits` bits of the bit buffer in a
// first-level table. Codes no longer than the root fill every slot whose low bits
// are the code (the slots differ only in bits that belong to what follows). A root
// slot whose codes are longer links to a second-level table indexed by the bits
// after the root; its width is that of the longest code below the slot.
//
// One table entry is a 32-bit word:
//   bits  0-5   bits to drop: the code's length, and for a length or distance
//               symbol the extra bits that follow the code, so that one shift
//               drops both; a link drops the root's bits, and its second-level
//               entries the rest of their code (bits 6-7 are always zero, so
//               the low byte is the count)
//   bits  8-11  the code's own length (in a second-level table, what is left of
//               it), where its extra bits start; in a link, the index width of
//               the second-level table
//   bits 12-15  kind: literal, end of block, link, stop (no flag: length, distance
//               or code-length symbol)
//   bits 16-31  value: the literal byte, the base length or distance, the
//               code-length symbol, or in a link the offset of the second-level table
//
// Every table is a fixed array with room for the largest set of second-level
// tables that any complete code of its kind can need, so building never allocates.
// The sizes are the worst case over all complete codes with at most 288 (resp. 32)
// symbols and lengths up to 15 bits under a root of 11 (resp. 9) bits: the first
// level plus, summed over the root slots, a second-level table as wide as the
// longest code below each slot, maximised over how many codes have each length.
// Incomplete codes are refused except the two tiny ones that need no second level.
// worstCaseCounts in tests/package/inflate_test.cpp runs that search; its test
// (Inflate.TableSizesAreTheRoomTheWorstCodeNeeds) recomputes both sizes, and a new
// root width needs its result here.

constexpr std::uint32_t dropMask = 0x3F;
constexpr unsigned codeLengthShift = 8;
constexpr std::uint32_t codeLengthMask = 0xF;
constexpr std::uint32_t literalFlag = 0x1000;
constexpr std::uint32_t endFlag = 0x2000;
constexpr std::uint32_t linkFlag = 0x4000;
constexpr std::uint32_t stopFlag = 0x8000;
constexpr unsigned valueShift = 16;

constexpr unsigned literalLengthRootBits = 11;
constexpr unsigned distanceRootBits = 9;
constexpr unsigned codeLengthRootBits = 7; // its longest code: never needs a second level
constexpr std::size_t literalLengthTableSize = 2342;
constexpr std::size_t distanceTableSize = 594;
constexpr std::size_t codeLengthTableSize = std::size_t{1} << codeLengthRootBits;

struct Stream; // what a streaming decode adds (inflate.cpp)

struct Decoder {
    // Bit reader. Format note: DEFLATE packs its fields least significant bit first,
    // so the buffer is filled from the bottom and consumed by shifting right.
    const unsigned char* in;
    const unsigned char* inEnd;
    std::uint64_t bits = 0;
    unsigned bitCount = 0;   // valid bits in `bits`; at most 63
    std::size_t overrun = 0; // zero bytes added past the end of the input
    // Output area.
    unsigned char* outBegin;
    unsigned char* out;
    unsigned char* outEnd;
    bool fixedTablesLoaded = false;
    Stream* stream = nullptr; // null: one-shot decode of one input into one output area

    std::array<std::uint32_t, literalLengthTableSize> literalLength;
    std::array<std::uint32_t, distanceTableSize> distance;
    std::array<std::uint32_t, codeLengthTableSize> codeLength;
};

inline std::uint64_t lowBits(std::uint64_t bits, unsigned count) {
    return bits & ((std::uint64_t{1} << count) - 1);
}

// Eight input bytes as one little-endian word, read with one load.
inline std::uint64_t loadLittleEndian64(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t swapped = 0;
        for (unsigned i = 0; i < 8; ++i) {
            swapped = (swapped << 8) | ((word >> (8 * i)) & 0xFF);
        }
        word = swapped;
    }
    return word;
}

// Fast refill, allowed while at least 8 input bytes remain: load 8 bytes at once,
// place them above the held bits and advance over the whole bytes that fitted.
// Afterwards 56 to 63 bits are held. The bits above `bitCount` then belong to the
// next, partly loaded byte; the following refill ORs the same bits in again.
// Only the low six bits of `bitCount` are read: the fast loop lets the bits above
// them carry borrows (see there).
inline void refillFast(const unsigned char*& in, std::uint64_t& bits, unsigned& bitCount) {
    bits |= loadLittleEndian64(in) << (bitCount & 63);
    in += (63 - (bitCount & 63)) >> 3;
    bitCount |= 56;
}

// A word stored as eight little-endian bytes.
inline void storeLittleEndian64(unsigned char* p, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t swapped = 0;
        for (unsigned i = 0; i < 8; ++i) {
            swapped = (swapped << 8) | ((word >> (8 * i)) & 0xFF);
        }
        word = swapped;
    }
    std::memcpy(p, &word, sizeof word);
}

// The second-level entry that `link` leads to, once the link's root bits have been
// dropped from `bits`.
inline std::uint32_t followLink(const std::uint32_t* table, std::uint32_t link,
                                std::uint64_t bits) {
    return table[(link >> valueShift) + lowBits(bits, (link >> codeLengthShift) & codeLengthMask)];
}

// The base value of a length or distance entry plus the extra bits that follow its
// code, which is at the bottom of `bits`. (For these entries the kind bits are
// clear, so the code's length may be masked with six bits, as a shift masks its
// count anyway.)
inline std::size_t valueOf(std::uint32_t entry, std::uint64_t bits) {
    return (entry >> valueShift) +
           (lowBits(bits, entry & dropMask) >> ((entry >> codeLengthShift) & 63));
}

// The fast loop runs while two word refills are possible (each advances at most 7
// bytes and reads 8) and while two literals, the longest match and the overshoot
// of a chunked copy fit into the output: one pass of the loop needs no more.
constexpr std::size_t chunkSlack = 48; // output room needed after a match to copy in chunks
constexpr std::size_t fastOutputRoom = 2 + maxMatchLength + chunkSlack;
constexpr std::size_t fastInputRoom = 16;

enum class SymbolsEnd { EndOfBlock, Stop, NearEnd };

// Whether the input and output have the room one pass of the fast loop needs.
inline bool fastLoopFits(const unsigned char* in, const unsigned char* inEnd,
                         const unsigned char* out, const unsigned char* outEnd) {
    return static_cast<std::size_t>(inEnd - in) >= fastInputRoom &&
           static_cast<std::size_t>(outEnd - out) >= fastOutputRoom;
}

// Decodes literal/length and distance symbols with the fast loop until the end of
// the block, a stopping point, or until the input or output end comes near
// (inflate_fast_loop.cpp). It needs the room of fastLoopFits, or returns NearEnd at
// once.
SymbolsEnd decodeSymbolsFast(Decoder& d);

} // namespace vostrel::detail
