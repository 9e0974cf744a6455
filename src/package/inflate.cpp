#include "package/inflate.h"

#include "package/inflate_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

// The launcher's DEFLATE decoder (RFC 1951). The shape follows the format: the top
// loop reads block headers and hands each block to the function for its kind
// (stored, fixed codes, dynamic codes); the compressed kinds share one symbol
// decoder driven by lookup tables. "Format note" comments explain the parts of the
// format that the code depends on. The fast loop that decodes most symbols lives
// in inflate_fast_loop.cpp.

namespace vostrel {
namespace detail {

// What a streaming decode adds to the decoder: where the input comes from and the
// output goes to, and the two buffers between them. The input buffer is refilled
// from the source's pieces; the output window keeps the last 32 KiB as history for
// matches and hands everything before them on.
struct Stream {
    // Bytes that are always written before they are read, so none of the time of a
    // decode goes into clearing them (a package of many small files starts a
    // decode for each).
    struct Buffer {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t size = 0;
    };

    const std::function<std::string_view()>* nextInput = nullptr;
    const std::function<bool(std::string_view)>* takeOutput = nullptr;
    Buffer input;
    std::string_view pending;   // the rest of the source's current piece, not copied yet
    bool inputFinished = false; // the source has given its last piece
    Buffer window;
    unsigned char* emitted = nullptr; // output before this has been handed on
    std::uint64_t handedOn = 0;       // bytes handed on so far
    std::uint64_t outputLimit = 0;    // the most output the stream may produce
    // The output area ends at the limit rather than at the window's end: the
    // decoder stops there as a one-shot decode stops at the end of its area.
    bool outputCapped = false;
    bool refused = false; // takeOutput asked to stop
};

} // namespace detail

namespace {

using namespace detail;

// --- format constants --------------------------------------------------------------

constexpr unsigned maxCodeLength = 15;          // longest literal/length or distance code
constexpr unsigned maxCodeLengthCodeLength = 7; // code-length codes are 3-bit lengths
constexpr unsigned literalLengthSymbols = 288;  // 0-255 literals, 256 end, 257-287 lengths
constexpr unsigned distanceSymbols = 32;        // 0-29 used, 30 and 31 never valid
constexpr unsigned codeLengthSymbols = 19;
constexpr unsigned endOfBlockSymbol = 256;
constexpr unsigned firstLengthSymbol = 257;
constexpr unsigned validLengthSymbolsEnd = 286;  // 286 and 287 only fill the fixed code
constexpr unsigned validDistanceSymbolsEnd = 30; // 30 and 31 likewise

// Base values and extra bits of the length symbols 257-285 and the distance symbols
// 0-29 (RFC 1951, 3.2.5).
constexpr std::array<std::uint16_t, 29> lengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> lengthExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> distanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> distanceExtraBits = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                            4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                            9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Format note: the code-length code lengths are stored in this order, so that the
// lengths most often unused (and left out by a short HCLEN) come last.
constexpr std::array<std::uint8_t, codeLengthSymbols> codeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr std::uint32_t makeEntry(std::uint32_t flags, std::uint32_t value, std::uint32_t drop = 0,
                                  std::uint32_t codeLength = 0) {
    return flags | (value << valueShift) | drop | (codeLength << codeLengthShift);
}

// What each symbol means without its code, the bits to drop holding only its extra
// bits; the builder adds the code's length to both length fields.
constexpr std::array<std::uint32_t, literalLengthSymbols> literalLengthMeanings = [] {
    std::array<std::uint32_t, literalLengthSymbols> meanings{};
    for (unsigned symbol = 0; symbol < literalLengthSymbols; ++symbol) {
        if (symbol < endOfBlockSymbol) {
            meanings[symbol] = makeEntry(literalFlag, symbol);
        } else if (symbol == endOfBlockSymbol) {
            meanings[symbol] = makeEntry(endFlag, 0);
        } else if (symbol < validLengthSymbolsEnd) {
            const unsigned index = symbol - firstLengthSymbol;
            meanings[symbol] = makeEntry(0, lengthBase[index], lengthExtraBits[index]);
        } else {
            meanings[symbol] = makeEntry(stopFlag, 0);
        }
    }
    return meanings;
}();

constexpr std::array<std::uint32_t, distanceSymbols> distanceMeanings = [] {
    std::array<std::uint32_t, distanceSymbols> meanings{};
    for (unsigned symbol = 0; symbol < distanceSymbols; ++symbol) {
        meanings[symbol] = symbol < validDistanceSymbolsEnd
                               ? makeEntry(0, distanceBase[symbol], distanceExtraBits[symbol])
                               : makeEntry(stopFlag, 0);
    }
    return meanings;
}();

constexpr std::array<std::uint32_t, codeLengthSymbols> codeLengthMeanings = [] {
    std::array<std::uint32_t, codeLengthSymbols> meanings{};
    for (unsigned symbol = 0; symbol < codeLengthSymbols; ++symbol) {
        meanings[symbol] = makeEntry(0, symbol);
    }
    return meanings;
}();

// Which incomplete codes a table accepts besides complete ones.
enum class Incomplete {
    Refuse,
    // Format note: a distance code may consist of a single code of length 1 (one
    // distance symbol is used, and one bit is still sent for it), or of no code at
    // all when the block holds only literals. The unassigned patterns stop decoding.
    AllowSingleOrNone,
};

// The low `length` bits of `code` (at most 16) in reverse order: all 16 bits are
// reversed by swapping ever larger groups, and the top `length` of them kept.
inline unsigned reverseBits(unsigned code, unsigned length) {
    code = ((code & 0x5555) << 1) | ((code >> 1) & 0x5555);
    code = ((code & 0x3333) << 2) | ((code >> 2) & 0x3333);
    code = ((code & 0x0F0F) << 4) | ((code >> 4) & 0x0F0F);
    code = ((code & 0x00FF) << 8) | ((code >> 8) & 0x00FF);
    return code >> (16 - length);
}

// Builds the table for the code with the given lengths (0: symbol unused). Returns
// false, leaving the table unusable, when the lengths do not form a code the
// decoder accepts.
bool buildTable(std::uint32_t* table, std::size_t tableSize, unsigned rootBits,
                const std::uint8_t* lengths, unsigned symbolCount, const std::uint32_t* meanings,
                Incomplete incomplete) {
    std::array<unsigned, maxCodeLength + 1> count{};
    for (unsigned symbol = 0; symbol < symbolCount; ++symbol) {
        ++count[lengths[symbol]];
    }
    count[0] = 0;

    // Format note: the lengths define a prefix code only when the codes fit the bit
    // patterns (Kraft's inequality). `left` counts the patterns of each length not
    // yet taken by shorter codes; below zero the set is over-subscribed, above zero
    // at the end it is incomplete.
    int left = 1;
    unsigned codes = 0;
    for (unsigned length = 1; length <= maxCodeLength; ++length) {
        left = 2 * left - static_cast<int>(count[length]);
        if (left < 0) {
            return false;
        }
        codes += count[length];
    }
    const std::size_t rootSize = std::size_t{1} << rootBits;
    if (left > 0) {
        const bool singleOfLengthOne = codes == 1 && count[1] == 1;
        if (incomplete != Incomplete::AllowSingleOrNone || (codes != 0 && !singleOfLengthOne)) {
            return false;
        }
    }

    // Symbols sorted by code length, and by symbol within one length: the order in
    // which the canonical code hands out its codes.
    std::array<unsigned, maxCodeLength + 2> offset{};
    for (unsigned length = 1; length <= maxCodeLength; ++length) {
        offset[length + 1] = offset[length] + count[length];
    }
    std::array<std::uint16_t, literalLengthSymbols> sorted{};
    for (unsigned symbol = 0; symbol < symbolCount; ++symbol) {
        if (lengths[symbol] != 0) {
            sorted[offset[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
        }
    }

    // Format note: codes are assigned in increasing numeric order, shorter codes
    // first, and each code is sent most significant bit first, while the bit buffer
    // hands out bits least significant first. So the table index of a code is its
    // bit-reversed value.
    unsigned code = 0;
    unsigned next = 0; // position in `sorted`
    std::size_t subtableEnd = rootSize;
    std::size_t subtableOffset = 0;
    unsigned subtableBits = 0;
    unsigned currentPrefix = ~0u;
    // The first level is built one code length at a time, at the width of that
    // length: doubling it (the new half a copy of the old) fills the slots of the
    // shorter codes, whose patterns leave the new bit free, and each code of the
    // length then takes its one slot. Slots that no code reaches keep the first
    // slot's stop entry; only an incomplete code that is accepted leaves any.
    table[0] = makeEntry(stopFlag, 0, 1, 1);
    for (unsigned length = 1; length <= maxCodeLength; ++length, code <<= 1) {
        if (length <= rootBits) {
            const std::size_t width = std::size_t{1} << (length - 1);
            std::memcpy(table + width, table, width * sizeof *table);
            for (unsigned k = 0; k < count[length]; ++k, ++code) {
                table[reverseBits(code, length)] =
                    meanings[sorted[next++]] + length + (length << codeLengthShift);
            }
            continue;
        }
        for (unsigned k = 0; k < count[length]; ++k, ++code) {
            const std::uint32_t meaning = meanings[sorted[next++]];
            const unsigned tailBits = length - rootBits;
            const unsigned prefix = code >> tailBits;
            if (prefix != currentPrefix) {
                // A new root slot: its second-level table is as wide as the longest
                // code below the slot, found by letting the codes still to come fill
                // the slot's patterns in order of length.
                subtableBits = tailBits;
                int room = (1 << subtableBits) - static_cast<int>(count[length] - k);
                for (unsigned longer = length + 1; room > 0 && longer <= maxCodeLength; ++longer) {
                    ++subtableBits;
                    room = 2 * room - static_cast<int>(count[longer]);
                }
                // Cannot trigger for a complete code (the sizes above are the worst
                // case); kept so that no input can write past the table.
                if (subtableEnd + (std::size_t{1} << subtableBits) > tableSize) {
                    return false;
                }
                subtableOffset = subtableEnd;
                subtableEnd += std::size_t{1} << subtableBits;
                currentPrefix = prefix;
                table[reverseBits(prefix, rootBits)] = makeEntry(
                    linkFlag, static_cast<std::uint32_t>(subtableOffset), rootBits, subtableBits);
            }
            const std::uint32_t entry = meaning + tailBits + (tailBits << codeLengthShift);
            const std::size_t subtableSize = std::size_t{1} << subtableBits;
            for (std::size_t slot = reverseBits(code & ((1u << tailBits) - 1), tailBits);
                 slot < subtableSize; slot += std::size_t{1} << tailBits) {
                table[subtableOffset + slot] = entry;
            }
        }
    }
    return true;
}

// --- decoder state -----------------------------------------------------------------

Stream::Buffer uncleared(std::size_t size) {
    return {std::make_unique_for_overwrite<unsigned char[]>(size), size};
}

// Careful refill: one byte at a time until more than 48 bits are held, which is
// enough for the longest symbol with its extra bits (15 + 5 + 15 + 13 bits). Past
// the end of the input the bytes are zero, as if the stream went on with zeros.
// Leaves at most 56 bits, so a later word-at-a-time refill never shifts by 64.
inline void refillCarefully(const unsigned char*& in, const unsigned char* inEnd,
                            std::uint64_t& bits, unsigned& bitCount, std::size_t& overrun) {
    while (bitCount <= 48) {
        if (in != inEnd) {
            bits |= std::uint64_t{*in++} << bitCount;
        } else {
            ++overrun;
        }
        bitCount += 8;
    }
}

// --- streaming ---------------------------------------------------------------------

constexpr std::size_t historyBytes = 32768;         // the farthest a match reaches back
constexpr std::size_t windowRoomBytes = 256 * 1024; // new output between two hand-overs
// Room for a whole stored block (at most 65,535 bytes) besides what is unread, so
// that a block whose bytes are not all there is refused before any is copied.
constexpr std::size_t inputBufferBytes = 128 * 1024;
// Bytes kept before `in` when the input buffer moves: the bit buffer may hold up to
// seven whole bytes that a stored block gives back.
constexpr std::size_t inputLookback = 8;

// Moves the unread input (and the lookback) to the front of the input buffer and
// fills the rest from the source.
void pullInput(Decoder& d) {
    Stream& s = *d.stream;
    unsigned char* const begin = s.input.bytes.get();
    const std::size_t keep = std::min(inputLookback, static_cast<std::size_t>(d.in - begin));
    const std::size_t kept = static_cast<std::size_t>(d.inEnd - (d.in - keep));
    std::memmove(begin, d.in - keep, kept);
    d.in = begin + keep;
    std::size_t filled = kept;
    while (filled < s.input.size && !s.inputFinished) {
        if (s.pending.empty()) {
            s.pending = (*s.nextInput)();
            s.inputFinished = s.pending.empty();
            continue;
        }
        const std::size_t taken = std::min(s.input.size - filled, s.pending.size());
        std::memcpy(begin + filled, s.pending.data(), taken);
        s.pending.remove_prefix(taken);
        filled += taken;
    }
    d.inEnd = begin + filled;
}

// Ends the output area at the window's end, or at the output limit when that
// comes first.
void placeOutputEnd(Decoder& d) {
    Stream& s = *d.stream;
    unsigned char* const windowEnd = s.window.bytes.get() + s.window.size;
    const std::uint64_t allowed = s.outputLimit - s.handedOn;
    s.outputCapped = allowed < static_cast<std::size_t>(windowEnd - d.out);
    d.outEnd = s.outputCapped ? d.out + allowed : windowEnd;
}

// Hands the new output on and slides the window, so that only the history stays.
// False when the taker refused it.
bool makeRoom(Decoder& d) {
    Stream& s = *d.stream;
    if (d.out != s.emitted) {
        const std::string_view output(reinterpret_cast<const char*>(s.emitted),
                                      static_cast<std::size_t>(d.out - s.emitted));
        if (!(*s.takeOutput)(output)) {
            s.refused = true;
            return false;
        }
    }
    s.handedOn += static_cast<std::size_t>(d.out - s.emitted);
    if (static_cast<std::size_t>(d.out - d.outBegin) > historyBytes) {
        std::memmove(d.outBegin, d.out - historyBytes, historyBytes);
        d.out = d.outBegin + historyBytes;
    }
    s.emitted = d.out;
    placeOutputEnd(d);
    return true;
}

// Before a careful refill: in a streaming decode, bring in more input while the
// source has some, so that zeros are only ever added past the true end.
inline void topUpInput(Decoder& d) {
    if (d.stream != nullptr && !d.stream->inputFinished &&
        static_cast<std::size_t>(d.inEnd - d.in) < 16) {
        pullInput(d);
    }
}

unsigned takeBits(Decoder& d, unsigned count) {
    if (d.bitCount < count) {
        topUpInput(d);
        refillCarefully(d.in, d.inEnd, d.bits, d.bitCount, d.overrun);
    }
    const auto value = static_cast<unsigned>(lowBits(d.bits, count));
    d.bits >>= count;
    d.bitCount -= count;
    return value;
}

// --- block bodies ------------------------------------------------------------------

// Decodes symbols one at a time near the ends of the input and output, until the
// end of the block, a stopping point, or (streaming) until more input or room is
// needed.
SymbolsEnd decodeSymbolsCarefully(Decoder& d) {
    const std::uint32_t* const literalLength = d.literalLength.data();
    const std::uint32_t* const distance = d.distance.data();
    const unsigned char* in = d.in;
    const unsigned char* const inEnd = d.inEnd;
    std::uint64_t bits = d.bits;
    unsigned bitCount = d.bitCount;
    std::size_t overrun = d.overrun;
    unsigned char* const outBegin = d.outBegin;
    unsigned char* out = d.out;
    unsigned char* const outEnd = d.outEnd;
    const bool streaming = d.stream != nullptr;
    const bool inputFinished = streaming && d.stream->inputFinished;
    const bool outputCapped = streaming && d.stream->outputCapped;
    const bool unlimited = streaming && d.stream->outputLimit == UINT64_MAX;

    const auto drop = [&](unsigned count) {
        bits >>= count;
        bitCount -= count;
    };
    // The entry of the code at the bottom of the bits; for a code longer than the
    // root, the root's bits are dropped on the way to its second-level entry.
    const auto lookUp = [&](const std::uint32_t* table, unsigned rootBits) {
        std::uint32_t entry = table[lowBits(bits, rootBits)];
        if (entry & linkFlag) {
            drop(entry & dropMask);
            entry = followLink(table, entry, bits);
        }
        return entry;
    };

    SymbolsEnd result;
    for (;;) {
        // A streaming decode leaves the careful loop for more input while the
        // source has some, and for room before the output could run out.
        if (streaming) {
            if ((!inputFinished && static_cast<std::size_t>(inEnd - in) < fastInputRoom) ||
                (!outputCapped && static_cast<std::size_t>(outEnd - out) < maxMatchLength)) {
                result = SymbolsEnd::NearEnd;
                break;
            }
            // Bits of the zeros added past the end have been used up: the stream
            // was cut. A decode with an output limit runs on through the zeros
            // as a one-shot decode does, until it stops or the limit is reached;
            // without a limit nothing else would end it.
            if (unlimited && overrun * 8 > bitCount) {
                result = SymbolsEnd::Stop;
                break;
            }
        }
        refillCarefully(in, inEnd, bits, bitCount, overrun);
        std::uint32_t entry = lookUp(literalLength, literalLengthRootBits);
        if (entry & literalFlag) {
            if (out == outEnd) {
                result = SymbolsEnd::Stop;
                break;
            }
            drop(entry & dropMask);
            *out++ = static_cast<unsigned char>(entry >> valueShift);
            continue;
        }
        // At least 49 bits are held: enough for a length code, its extra bits, a
        // distance code and its extra bits.
        if (entry & (endFlag | stopFlag)) {
            drop(entry & dropMask);
            result = (entry & endFlag) ? SymbolsEnd::EndOfBlock : SymbolsEnd::Stop;
            break;
        }
        const std::size_t length = valueOf(entry, bits);
        drop(entry & dropMask);

        entry = lookUp(distance, distanceRootBits);
        if (entry & stopFlag) {
            drop(entry & dropMask);
            result = SymbolsEnd::Stop;
            break;
        }
        const std::size_t matchDistance = valueOf(entry, bits);
        drop(entry & dropMask);

        if (matchDistance > static_cast<std::size_t>(out - outBegin) ||
            length > static_cast<std::size_t>(outEnd - out)) {
            result = SymbolsEnd::Stop;
            break;
        }
        // Format note: a match may overlap its own output (distance < length),
        // repeating the last `distance` bytes; a copy byte by byte does that. The
        // two common cases take one call: no overlap, and one byte repeated (a
        // stream cut short runs on through zeros as long runs of the latter).
        const unsigned char* from = out - matchDistance;
        if (matchDistance >= length) {
            std::memcpy(out, from, length);
            out += length;
        } else if (matchDistance == 1) {
            std::memset(out, *from, length);
            out += length;
        } else {
            for (unsigned char* const matchEnd = out + length; out != matchEnd;) {
                *out++ = *from++;
            }
        }
    }

    d.in = in;
    d.bits = bits;
    d.bitCount = bitCount;
    d.overrun = overrun;
    d.out = out;
    return result;
}

// In a streaming decode: more input when it runs short, room when the output does.
// False when the output was refused.
bool serviceStream(Decoder& d) {
    if (!d.stream->inputFinished && static_cast<std::size_t>(d.inEnd - d.in) < fastInputRoom) {
        pullInput(d);
    }
    if (!d.stream->outputCapped && static_cast<std::size_t>(d.outEnd - d.out) < fastOutputRoom) {
        return makeRoom(d);
    }
    return true;
}

// Decodes one block's symbols with the tables in place; true at its end-of-block.
// The fast loop does the bulk; the careful one takes over near the ends of the
// input and output, and a streaming decode moves those ends on and goes back to
// the fast loop.
bool decodeCodes(Decoder& d) {
    for (;;) {
        SymbolsEnd end = decodeSymbolsFast(d);
        if (end == SymbolsEnd::NearEnd) {
            if (d.stream != nullptr) {
                if (!serviceStream(d)) {
                    return false;
                }
                if (fastLoopFits(d.in, d.inEnd, d.out, d.outEnd)) {
                    continue;
                }
            }
            end = decodeSymbolsCarefully(d);
            if (end == SymbolsEnd::NearEnd) { // streaming only: input or room ran short
                if (!serviceStream(d)) {
                    return false;
                }
                continue;
            }
        }
        return end == SymbolsEnd::EndOfBlock;
    }
}

bool decodeStored(Decoder& d) {
    // Format note: a stored block starts at the next byte boundary; the rest of the
    // current byte is padding. The bits held always end on a byte boundary of the
    // input, so dropping `bitCount % 8` bits reaches it.
    d.bits >>= d.bitCount % 8;
    d.bitCount -= d.bitCount % 8;
    const unsigned length = takeBits(d, 16);
    const unsigned complement = takeBits(d, 16);
    if (complement != (~length & 0xFFFF)) {
        return false;
    }
    // The block's bytes are copied straight from the input: give back the whole
    // bytes still held in the bit buffer (the zero bytes past the end excepted).
    const std::size_t held = d.bitCount / 8;
    const std::size_t heldPastEnd = held < d.overrun ? held : d.overrun;
    d.in -= held - heldPastEnd;
    d.bits = 0;
    d.bitCount = 0;
    d.overrun = 0;
    if (d.stream != nullptr) {
        // Like a one-shot decode, nothing of a block is copied that would pass the
        // output limit or whose bytes are not all there; the block may span output
        // hand-overs.
        const std::uint64_t allowed = d.stream->outputLimit - d.stream->handedOn -
                                      static_cast<std::size_t>(d.out - d.stream->emitted);
        if (length > allowed) {
            return false;
        }
        if (static_cast<std::size_t>(d.inEnd - d.in) < length && !d.stream->inputFinished) {
            pullInput(d);
        }
        if (static_cast<std::size_t>(d.inEnd - d.in) < length) {
            return false; // cut short: nothing of the block is copied
        }
        for (std::size_t left = length; left > 0;) {
            if (d.out == d.outEnd) {
                if (!makeRoom(d)) {
                    return false;
                }
                continue;
            }
            const std::size_t part = std::min(left, static_cast<std::size_t>(d.outEnd - d.out));
            std::memcpy(d.out, d.in, part);
            d.in += part;
            d.out += part;
            left -= part;
        }
        return true;
    }
    if (length > static_cast<std::size_t>(d.inEnd - d.in) ||
        length > static_cast<std::size_t>(d.outEnd - d.out)) {
        return false;
    }
    if (length > 0) {
        std::memcpy(d.out, d.in, length);
        d.in += length;
        d.out += length;
    }
    return true;
}

// Format note: the fixed code of RFC 1951, 3.2.6. It is complete: symbols 286 and
// 287 and distances 30 and 31 have codes but never occur in valid data. Its codes
// are at most 9 bits long, so its tables are first levels only. They are built
// once; each decode copies them in, which costs less than building them for
// every small file of a package.
struct FixedTables {
    std::array<std::uint32_t, std::size_t{1} << literalLengthRootBits> literalLength;
    std::array<std::uint32_t, std::size_t{1} << distanceRootBits> distance;
};

const FixedTables& fixedTables() {
    static const FixedTables tables = [] {
        std::array<std::uint8_t, literalLengthSymbols + distanceSymbols> lengths{};
        for (unsigned symbol = 0; symbol < literalLengthSymbols; ++symbol) {
            lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
        }
        for (unsigned symbol = 0; symbol < distanceSymbols; ++symbol) {
            lengths[literalLengthSymbols + symbol] = 5;
        }
        FixedTables built{};
        buildTable(built.literalLength.data(), built.literalLength.size(), literalLengthRootBits,
                   lengths.data(), literalLengthSymbols, literalLengthMeanings.data(),
                   Incomplete::Refuse);
        buildTable(built.distance.data(), built.distance.size(), distanceRootBits,
                   lengths.data() + literalLengthSymbols, distanceSymbols, distanceMeanings.data(),
                   Incomplete::Refuse);
        return built;
    }();
    return tables;
}

bool decodeFixed(Decoder& d) {
    if (!d.fixedTablesLoaded) {
        const FixedTables& fixed = fixedTables();
        std::memcpy(d.literalLength.data(), fixed.literalLength.data(), sizeof fixed.literalLength);
        std::memcpy(d.distance.data(), fixed.distance.data(), sizeof fixed.distance);
        d.fixedTablesLoaded = true;
    }
    return decodeCodes(d);
}

bool decodeDynamic(Decoder& d) {
    // Format note: HLIT and HDIST may announce up to 288 and 32 lengths; the extra
    // symbols get table entries that stop decoding if they are ever used.
    const unsigned literalLengthCount = takeBits(d, 5) + 257;
    const unsigned distanceCount = takeBits(d, 5) + 1;
    const unsigned codeLengthCount = takeBits(d, 4) + 4;

    std::array<std::uint8_t, codeLengthSymbols> codeLengthLengths{};
    for (unsigned i = 0; i < codeLengthCount; ++i) {
        codeLengthLengths[codeLengthOrder[i]] = static_cast<std::uint8_t>(takeBits(d, 3));
    }
    d.fixedTablesLoaded = false;
    if (!buildTable(d.codeLength.data(), d.codeLength.size(), codeLengthRootBits,
                    codeLengthLengths.data(), codeLengthSymbols, codeLengthMeanings.data(),
                    Incomplete::Refuse)) {
        return false;
    }

    // Format note: the literal/length and distance lengths form one sequence, and a
    // repeat may run from the one into the other.
    std::array<std::uint8_t, literalLengthSymbols + distanceSymbols> lengths{};
    const unsigned total = literalLengthCount + distanceCount;
    unsigned filled = 0;
    while (filled < total) {
        if (d.bitCount < maxCodeLengthCodeLength) {
            topUpInput(d);
            refillCarefully(d.in, d.inEnd, d.bits, d.bitCount, d.overrun);
        }
        const std::uint32_t entry = d.codeLength[lowBits(d.bits, codeLengthRootBits)];
        d.bits >>= entry & dropMask;
        d.bitCount -= entry & dropMask;
        const unsigned symbol = entry >> valueShift;
        if (symbol < 16) {
            lengths[filled++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        unsigned repeat = 0;
        if (symbol == 16) {
            if (filled == 0) {
                return false; // nothing to repeat
            }
            value = lengths[filled - 1];
            repeat = 3 + takeBits(d, 2);
        } else if (symbol == 17) {
            repeat = 3 + takeBits(d, 3);
        } else {
            repeat = 11 + takeBits(d, 7);
        }
        if (repeat > total - filled) {
            return false;
        }
        for (; repeat > 0; --repeat) {
            lengths[filled++] = value;
        }
    }

    if (!buildTable(d.literalLength.data(), d.literalLength.size(), literalLengthRootBits,
                    lengths.data(), literalLengthCount, literalLengthMeanings.data(),
                    Incomplete::Refuse) ||
        !buildTable(d.distance.data(), d.distance.size(), distanceRootBits,
                    lengths.data() + literalLengthCount, distanceCount, distanceMeanings.data(),
                    Incomplete::AllowSingleOrNone)) {
        return false;
    }
    return decodeCodes(d);
}

// Decodes blocks until the final one has ended (true) or decoding stops (false).
bool decodeBlocks(Decoder& d) {
    for (;;) {
        // Format note: every block starts with BFINAL (1 bit) and BTYPE (2 bits).
        const bool final = takeBits(d, 1) != 0;
        bool blockDone = false;
        switch (takeBits(d, 2)) {
        case 0:
            blockDone = decodeStored(d);
            break;
        case 1:
            blockDone = decodeFixed(d);
            break;
        case 2:
            blockDone = decodeDynamic(d);
            break;
        default: // BTYPE 3 is reserved
            break;
        }
        if (!blockDone || final) {
            return blockDone;
        }
    }
}

} // namespace

std::size_t inflateRaw(unsigned char* output, std::size_t capacity, const unsigned char* input,
                       std::size_t inputLength) noexcept {
    Decoder d;
    d.in = input;
    d.inEnd = input + inputLength;
    d.outBegin = output;
    d.out = output;
    d.outEnd = output + capacity;
    decodeBlocks(d);
    return static_cast<std::size_t>(d.out - output);
}

InflateEnd inflateStream(const std::function<std::string_view()>& nextInput,
                         const std::function<bool(std::string_view)>& takeOutput,
                         std::uint64_t outputLimit) {
    Stream s;
    s.nextInput = &nextInput;
    s.takeOutput = &takeOutput;
    s.outputLimit = outputLimit;
    s.input = uncleared(inputBufferBytes);
    s.window = uncleared(historyBytes + windowRoomBytes);
    // Its tables too are written before they are read.
    const auto d = std::make_unique_for_overwrite<Decoder>();
    d->stream = &s;
    d->in = s.input.bytes.get();
    d->inEnd = s.input.bytes.get();
    d->outBegin = s.window.bytes.get();
    d->out = s.window.bytes.get();
    s.emitted = d->out;
    placeOutputEnd(*d);

    InflateEnd end;
    const bool complete = decodeBlocks(*d);
    // What was decoded before a stop is handed on too, as a one-shot decode leaves
    // it in its output area.
    if (!s.refused) {
        makeRoom(*d);
    }
    // Whole bytes the bit buffer still holds belong after the stream; the zeros added
    // past the end of the input are not among them unless the stream was cut short.
    const std::size_t held = d->bitCount / 8;
    const bool cutShort = d->overrun > held;
    end.produced = s.handedOn;
    if (s.refused) {
        end.outcome = InflateOutcome::Refused;
    } else if (complete && !cutShort) {
        end.outcome = InflateOutcome::Complete;
        const std::size_t given = held - d->overrun;
        end.leftover.assign(reinterpret_cast<const char*>(d->in - given),
                            static_cast<std::size_t>(d->inEnd - d->in) + given);
        end.unread = s.pending;
    } else if (s.handedOn == s.outputLimit) {
        end.outcome = InflateOutcome::Cut;
    }
    return end;
}

namespace {

// Input held whole, as one piece.
std::function<std::string_view()> wholeInput(std::string_view input) {
    return [input, given = false]() mutable {
        const std::string_view piece = given ? std::string_view{} : input;
        given = true;
        return piece;
    };
}

} // namespace

InflateEnd inflateStream(std::string_view input,
                         const std::function<bool(std::string_view)>& takeOutput,
                         std::uint64_t outputLimit) {
    return inflateStream(wholeInput(input), takeOutput, outputLimit);
}

} // namespace vostrel
