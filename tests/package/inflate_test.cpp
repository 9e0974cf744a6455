#include "package/bounded_inflate.h"
#include "package/inflate.h"

#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "support/each_build.h"
#include "support/host_tools.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using vostrel::inflateExact;
using vostrel::InflateOutcome;
using vostrel::inflateRaw;
using vostrel::inflateStream;
using vostrel::LauncherError;
using vostrel::test::forEachBuild;

namespace {

const std::string invalidData = "Compressed archive data is invalid.";
const std::string beyondLimits = "Archive expansion exceeds supported limits.";

// Decodes with inflateExact; the result, or the message it threw.
std::string decodeOrMessage(const std::string& stream, std::uint64_t expectedLength) {
    try {
        return inflateExact(stream, 0, stream.size(), expectedLength);
    } catch (const LauncherError& error) {
        return error.what();
    }
}

// Writes DEFLATE streams bit by bit: fields least significant bit first and
// Huffman codes most significant bit first, as the format sends them, with one
// call per block header and per symbol so that a hand-made case reads like the
// stream it makes. The raw field writers stay public for the cases that break a
// header on purpose.
enum class Final { No, Yes };

// Canonical codes for a list of lengths (RFC 1951, 3.2.2).
std::vector<std::uint32_t> canonicalCodes(const std::vector<int>& lengths) {
    std::array<std::uint32_t, 17> count{};
    for (const int length : lengths) {
        ++count[length];
    }
    count[0] = 0;
    std::array<std::uint32_t, 17> next{};
    for (int length = 1; length <= 16; ++length) {
        next[length] = (next[length - 1] + count[length - 1]) << 1;
    }
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        if (lengths[symbol] != 0) {
            codes[symbol] = next[lengths[symbol]]++;
        }
    }
    return codes;
}

// The codes a dynamic block header announced.
struct DynamicCodes {
    std::vector<int> literalLengthLengths;
    std::vector<int> distanceLengths;
    std::vector<std::uint32_t> literalLength;
    std::vector<std::uint32_t> distance;
};

class DeflateWriter {
public:
    // --- fields and codes ---
    void put(std::uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            pushBit((value >> i) & 1);
        }
    }
    void putCode(std::uint32_t code, unsigned length) {
        for (unsigned i = length; i-- > 0;) {
            pushBit((code >> i) & 1);
        }
    }
    void alignToByte() {
        while (bitCount_ % 8 != 0) {
            pushBit(0);
        }
    }
    void putBytes(const std::string& bytes) {
        alignToByte();
        bytes_ += bytes;
        bitCount_ += 8 * bytes.size();
    }
    const std::string& bytes() const { return bytes_; }

    // --- block headers ---
    // BFINAL and BTYPE (0 stored, 1 fixed, 2 dynamic, 3 reserved).
    void blockHeader(Final final, std::uint32_t type) {
        put(final == Final::Yes ? 1 : 0, 1);
        put(type, 2);
    }
    // A stored block's header with any LEN and NLEN; storedBlock writes a valid one.
    void storedHeader(Final final, std::uint32_t length, std::uint32_t lengthComplement) {
        blockHeader(final, 0);
        alignToByte();
        put(length, 16);
        put(lengthComplement, 16);
    }
    void storedBlock(Final final, const std::string& bytes) {
        storedHeader(final, static_cast<std::uint32_t>(bytes.size()),
                     static_cast<std::uint32_t>(~bytes.size() & 0xFFFF));
        putBytes(bytes);
    }
    void fixedHeader(Final final) { blockHeader(final, 1); }
    // A dynamic header up to its code-length code: the counts of literal/length and
    // distance lengths to follow, and the code-length code's lengths in stored order
    // (16, 17, 18, 0, 8, ...; all 19 are written).
    void codeLengthCodeHeader(Final final, std::size_t literalLengthCount,
                              std::size_t distanceCount, const std::array<int, 19>& lengths) {
        blockHeader(final, 2);
        put(static_cast<std::uint32_t>(literalLengthCount - 257), 5);
        put(static_cast<std::uint32_t>(distanceCount - 1), 5);
        put(19 - 4, 4);
        for (const int length : lengths) {
            put(static_cast<std::uint32_t>(length), 3);
        }
    }
    // A whole dynamic header for the given code lengths. Its code-length code gives
    // each of the lengths 0-15 a 4-bit code (its own value) and leaves the repeat
    // symbols out, so the lengths are written one by one.
    DynamicCodes dynamicHeader(Final final, std::vector<int> literalLengthLengths,
                               std::vector<int> distanceLengths) {
        std::array<int, 19> codeLengthLengths{};
        std::fill(codeLengthLengths.begin() + 3, codeLengthLengths.end(), 4);
        codeLengthCodeHeader(final, literalLengthLengths.size(), distanceLengths.size(),
                             codeLengthLengths);
        for (const int length : literalLengthLengths) {
            putCode(static_cast<std::uint32_t>(length), 4);
        }
        for (const int length : distanceLengths) {
            putCode(static_cast<std::uint32_t>(length), 4);
        }
        DynamicCodes codes;
        codes.literalLength = canonicalCodes(literalLengthLengths);
        codes.distance = canonicalCodes(distanceLengths);
        codes.literalLengthLengths = std::move(literalLengthLengths);
        codes.distanceLengths = std::move(distanceLengths);
        return codes;
    }

    // --- symbols ---
    // The fixed literal/length code (RFC 1951, 3.2.6).
    void fixedSymbol(unsigned symbol) {
        if (symbol < 144) {
            putCode(0x30 + symbol, 8);
        } else if (symbol < 256) {
            putCode(0x190 + symbol - 144, 9);
        } else if (symbol < 280) {
            putCode(symbol - 256, 7);
        } else {
            putCode(0xC0 + symbol - 280, 8);
        }
    }
    void fixedLiterals(const std::string& text) {
        for (const char c : text) {
            fixedSymbol(static_cast<unsigned char>(c));
        }
    }
    // The fixed distance code: every symbol in 5 bits.
    void fixedDistance(unsigned symbol) { putCode(symbol, 5); }
    void symbol(const DynamicCodes& codes, unsigned symbol) {
        putCode(codes.literalLength.at(symbol),
                static_cast<unsigned>(codes.literalLengthLengths.at(symbol)));
    }
    void distanceSymbol(const DynamicCodes& codes, unsigned symbol) {
        putCode(codes.distance.at(symbol), static_cast<unsigned>(codes.distanceLengths.at(symbol)));
    }

private:
    void pushBit(unsigned bit) {
        if (bitCount_ % 8 == 0) {
            bytes_.push_back('\0');
        }
        bytes_.back() = static_cast<char>(bytes_.back() | (bit << (bitCount_ % 8)));
        ++bitCount_;
    }
    std::string bytes_;
    std::size_t bitCount_ = 0;
};

// --- zlib as the reference encoder ---------------------------------------------------

struct EncoderSettings {
    int level;
    int strategy;
    int windowBits; // negative: raw DEFLATE
    int memLevel;
};

std::string compressWithZlib(const std::string& data, const EncoderSettings& settings) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, settings.level, Z_DEFLATED, settings.windowBits,
                           settings.memLevel, settings.strategy),
              Z_OK);
    std::string packed(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

std::string fileSlice(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    bytes.resize(std::min(bytes.size(), limit));
    return bytes;
}

struct Sample {
    std::string name;
    std::string data;
};

std::vector<Sample> samples() {
    std::mt19937_64 random(7);
    Sample text{"text", ""};
    for (const auto& entry : std::filesystem::directory_iterator(
             vostrel::test::fromHostPath("/usr/share/common-licenses"))) {
        if (entry.is_regular_file() && text.data.size() < 300'000) {
            text.data += fileSlice(entry.path(), 100'000);
        }
    }
    Sample binary{"binary", fileSlice(vostrel::platform::executablePath().value(), 300'000)};
    Sample noise{"incompressible", std::string(200'000, '\0')};
    for (char& c : noise.data) {
        c = static_cast<char>(random());
    }
    // Runs and short repeats: matches at distance 1 and at distances below the
    // 16-byte copy chunk, which the decoder writes as repeated patterns.
    Sample runs{"runs", ""};
    while (runs.data.size() < 200'000) {
        const std::size_t period = 1 + random() % 20;
        const std::string unit = noise.data.substr(random() % 1000, period);
        for (std::size_t n = random() % 400; n > 0; --n) {
            runs.data += unit;
        }
    }
    return {text, binary, noise, runs};
}

std::vector<EncoderSettings> encoderSettings() {
    std::vector<EncoderSettings> all;
    for (int level = 0; level <= 9; ++level) {
        all.push_back({level, Z_DEFAULT_STRATEGY, -15, 8});
    }
    for (const int strategy : {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
        for (const int level : {1, 6, 9}) {
            all.push_back({level, strategy, -15, 8});
        }
    }
    for (int windowBits = 9; windowBits <= 14; ++windowBits) {
        all.push_back({6, Z_DEFAULT_STRATEGY, -windowBits, 8});
        all.push_back({9, Z_FILTERED, -windowBits, 8});
    }
    // A small memory level makes zlib end blocks often: many dynamic headers.
    all.push_back({9, Z_DEFAULT_STRATEGY, -15, 1});
    return all;
}

// --- the table-size worst case -------------------------------------------------------

// Code-length counts (index: length) of a complete prefix code with at most
// `symbols` codes of at most `maxLength` bits (15 at most) whose second-level tables are as large
// as any such code can need under a first level of `rootBits` bits; `tableSize` receives the
// first-level size plus those second-level tables. Exhaustive search over the number of codes of
// each length, shortest first: a root slot's second-level table is as wide as the longest code
// below the slot.
std::array<int, 16> worstCaseCounts(int symbols, int rootBits, int maxLength, int& tableSize) {
    constexpr int impossible = -1'000'000;
    const int stride = symbols + 1;
    std::vector<int> memo(16 * stride * stride, impossible - 1);
    // Largest second-level total from length `length` on, with `left` unused
    // patterns of that length and at most `budget` codes still to hand out.
    std::function<int(int, int, int, int*)> best = [&](int length, int left, int budget,
                                                       int* choice) {
        if (left == 0) {
            return 0;
        }
        if (length > maxLength || left > budget) {
            return impossible;
        }
        int& memoised = memo[(length * stride + left) * stride + budget];
        if (memoised != impossible - 1 && choice == nullptr) {
            return memoised;
        }
        int bestValue = impossible;
        const long used = (1L << length) - left;
        for (int count = 0; count <= std::min(left, budget); ++count) {
            int gain = 0;
            if (length > rootBits) {
                const long slot = 1L << (length - rootBits);
                gain = static_cast<int>(((used + count) / slot - used / slot) * slot);
            }
            const int rest =
                count == left ? 0 : best(length + 1, 2 * (left - count), budget - count, nullptr);
            if (rest > impossible && gain + rest > bestValue) {
                bestValue = gain + rest;
                if (choice != nullptr) {
                    *choice = count;
                }
            }
        }
        memoised = bestValue;
        return bestValue;
    };
    std::array<int, 16> counts{};
    tableSize = (1 << rootBits) + best(1, 2, symbols, nullptr);
    int left = 2;
    int budget = symbols;
    for (int length = 1; length <= maxLength && left > 0; ++length) {
        best(length, left, budget, &counts[length]);
        left = 2 * (left - counts[length]);
        budget -= counts[length];
    }
    return counts;
}

// Lengths for `order` (symbols in the order they get ever longer codes) from counts.
std::vector<int> lengthsFromCounts(const std::array<int, 16>& counts,
                                   const std::vector<unsigned>& order, std::size_t symbols) {
    std::vector<int> lengths(symbols, 0);
    std::size_t next = 0;
    for (int length = 1; length <= 15; ++length) {
        for (int i = 0; i < counts[length]; ++i) {
            lengths.at(order.at(next++)) = length;
        }
    }
    return lengths;
}

constexpr std::array<unsigned, 29> lengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                 15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<unsigned, 29> lengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<unsigned, 30> distanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<unsigned, 30> distanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                    4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                    9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// --- streaming ---------------------------------------------------------------------

struct Streamed {
    InflateOutcome outcome;
    std::string output;
    std::string after; // leftover then unread: the input past the stream's end
    int handOvers = 0;
};

// Feeds `input` to inflateStream in pieces of random sizes up to `largestPiece`
// (one byte now and then), each piece in an allocation of exactly its size so the
// sanitizer build sees any read past a piece; `refuseAfter` hand-overs are taken
// before the taker says stop.
Streamed streamInPieces(const std::string& input, std::mt19937_64& random, std::size_t largestPiece,
                        int refuseAfter = -1, std::uint64_t outputLimit = UINT64_MAX) {
    std::size_t at = 0;
    std::unique_ptr<char[]> piece;
    Streamed result{};
    const auto end = inflateStream(
        [&] {
            std::size_t size = 1 + random() % largestPiece;
            if (random() % 8 == 0) {
                size = 1;
            }
            size = std::min(size, input.size() - at);
            piece = std::make_unique<char[]>(size);
            std::memcpy(piece.get(), input.data() + at, size);
            at += size;
            return std::string_view(piece.get(), size);
        },
        [&](std::string_view output) {
            EXPECT_FALSE(output.empty());
            if (result.handOvers++ == refuseAfter) {
                return false;
            }
            result.output += output;
            return true;
        },
        outputLimit);
    result.outcome = end.outcome;
    result.after = end.leftover + std::string(end.unread);
    return result;
}

} // namespace

TEST(Inflate, ZlibStreamsDecodeToTheOriginal) {
    for (const Sample& sample : samples()) {
        for (const EncoderSettings& settings : encoderSettings()) {
            const std::string packed = compressWithZlib(sample.data, settings);
            forEachBuild([&] {
                const std::string decoded = decodeOrMessage(packed, sample.data.size());
                EXPECT_TRUE(decoded == sample.data)
                    << sample.name << " level " << settings.level << " strategy "
                    << settings.strategy << " window " << settings.windowBits << " memLevel "
                    << settings.memLevel;
            });
        }
    }
}

// A smaller output area stops the decoder at the first literal, match or stored
// block that no longer fits; what it wrote is always the start of the real output.
TEST(Inflate, SmallerOutputAreaGivesAPrefixAndNeverMore) {
    const std::vector<Sample> all = samples();
    for (const Sample& sample : {all[0], all[3]}) {
        for (const int level : {0, 1, 9}) {
            const std::string packed = compressWithZlib(sample.data, {level, 0, -15, 8});
            for (std::size_t capacity = 0; capacity < sample.data.size();
                 capacity = capacity * 3 + 1) {
                std::vector<unsigned char> output(capacity);
                const std::size_t produced = inflateRaw(
                    output.data(), capacity, reinterpret_cast<const unsigned char*>(packed.data()),
                    packed.size());
                ASSERT_LE(produced, capacity);
                EXPECT_EQ(std::string(output.begin(), output.begin() + produced),
                          sample.data.substr(0, produced))
                    << sample.name << " level " << level << " capacity " << capacity;
            }
        }
    }
}

// Cut and damaged streams must stay inside their ranges (the sanitizer build
// checks every access) and never report more than the capacity.
TEST(Inflate, CutAndDamagedStreamsStayInBounds) {
    std::mt19937_64 random(99);
    const std::vector<Sample> all = samples();
    const std::string original = all[0].data.substr(0, 20'000) + all[3].data.substr(0, 20'000);
    for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        const std::string packed = compressWithZlib(original, {6, strategy, -15, 8});
        std::vector<unsigned char> output(original.size());
        forEachBuild([&] {
            for (std::size_t cut = 0; cut < packed.size(); cut += 1 + cut / 4) {
                // The cut stream lives in an allocation of exactly its size.
                const std::vector<unsigned char> input(packed.begin(), packed.begin() + cut);
                EXPECT_LE(inflateRaw(output.data(), output.size(), input.data(), input.size()),
                          output.size());
            }
            for (int trial = 0; trial < 3000; ++trial) {
                std::vector<unsigned char> input(packed.begin(), packed.end());
                for (int flips = 1 + trial % 4; flips > 0; --flips) {
                    // Damage mostly the start, where the block header and its code are.
                    const std::size_t at = random() % (trial % 2 ? 64 : input.size());
                    input[at] = static_cast<unsigned char>(input[at] ^ (1u << (random() % 8)));
                }
                EXPECT_LE(inflateRaw(output.data(), output.size(), input.data(), input.size()),
                          output.size());
            }
        });
    }
}

// Matches at every distance from 1 to 40, each at lengths around the widths the
// decoder copies in, one literal apart: the bytes the reference decoder gives, also
// when the output area ends inside a match or just after one.
TEST(Inflate, MatchesAtEveryShortDistanceAndLength) {
    constexpr unsigned maxMatch = 258;
    std::mt19937_64 random(11);
    DeflateWriter w;
    w.fixedHeader(Final::Yes);
    std::string expected;
    const auto putLiteral = [&] {
        const auto byte = static_cast<unsigned char>(random());
        w.fixedSymbol(byte);
        expected += static_cast<char>(byte);
    };
    for (int i = 0; i < 40; ++i) {
        putLiteral();
    }
    for (unsigned distance = 1; distance <= 40; ++distance) {
        for (const unsigned length : {3u, 7u, 8u, 9u, 16u, 17u, 31u, 32u, 33u, 65u, maxMatch}) {
            const auto lengthIndex = static_cast<unsigned>(
                std::upper_bound(lengthBase.begin(), lengthBase.end(), length) -
                lengthBase.begin() - 1);
            const auto distanceIndex = static_cast<unsigned>(
                std::upper_bound(distanceBase.begin(), distanceBase.end(), distance) -
                distanceBase.begin() - 1);
            w.fixedSymbol(257 + lengthIndex);
            w.put(length - lengthBase[lengthIndex], lengthExtra[lengthIndex]);
            w.fixedDistance(distanceIndex);
            w.put(distance - distanceBase[distanceIndex], distanceExtra[distanceIndex]);
            for (unsigned i = 0; i < length; ++i) {
                expected += expected[expected.size() - distance];
            }
            putLiteral();
        }
    }
    w.fixedSymbol(256);
    const std::string& packed = w.bytes();
    const auto* input = reinterpret_cast<const unsigned char*>(packed.data());

    std::string reference(expected.size(), '\0');
    z_stream stream{};
    ASSERT_EQ(inflateInit2(&stream, -15), Z_OK);
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(reference.data());
    stream.avail_out = static_cast<uInt>(reference.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    inflateEnd(&stream);
    ASSERT_TRUE(reference == expected);

    // Output areas ending every 131 bytes: each distance has matches close to an end.
    forEachBuild([&] {
        for (std::size_t capacity = expected.size(); capacity > 0;
             capacity -= std::min<std::size_t>(capacity, 131)) {
            std::string output(capacity, '\0');
            const std::size_t produced = inflateRaw(reinterpret_cast<unsigned char*>(output.data()),
                                                    capacity, input, packed.size());
            // All of it, or all but the match that no longer fits.
            EXPECT_TRUE(produced == capacity ||
                        (produced < capacity && produced + maxMatch > capacity &&
                         capacity < expected.size()))
                << "capacity " << capacity << ", produced " << produced;
            EXPECT_TRUE(output.compare(0, produced, expected, 0, produced) == 0)
                << "capacity " << capacity;
        }
    });
}

TEST(Inflate, HandMadeStreams) {
    struct Case {
        const char* name;
        std::function<void(DeflateWriter&)> write;
        std::uint64_t expectedLength;
        std::string result; // decoded bytes, or the message
    };
    // 'a' 'b', a match of 10 at distance 2, 'c' 'd', end: "ab" + "ababababab" + "cd".
    const auto literalsMatchLiterals = [](DeflateWriter& w) {
        w.fixedHeader(Final::Yes);
        w.fixedLiterals("ab");
        w.fixedSymbol(264); // length 10
        w.fixedDistance(1); // distance 2
        w.fixedLiterals("cd");
        w.fixedSymbol(256);
    };
    const std::string matched = "ababababababcd";
    // Literal/length code: 'a' (1 bit), end of block and length 3 (2 bits each).
    std::vector<int> threeSymbols(258, 0);
    threeSymbols['a'] = 1;
    threeSymbols[256] = 2;
    threeSymbols[257] = 2;
    // Code-length code: 16, 17, 18 and 0 get 2 bits each, so the codes are 00 for
    // 0, 01 for 16, 10 for 17 and 11 for 18.
    const std::array<int, 19> repeatsAndZero = {2, 2, 2, 2};

    const std::vector<Case> cases = {
        {"stored block", [](DeflateWriter& w) { w.storedBlock(Final::Yes, "stored bytes"); }, 12,
         "stored bytes"},
        {"fixed block",
         [](DeflateWriter& w) {
             w.fixedHeader(Final::Yes);
             w.fixedLiterals("fixed \xF0\xFF");
             w.fixedSymbol(256);
         },
         8, "fixed \xF0\xFF"},
        {"dynamic block",
         [&](DeflateWriter& w) {
             const DynamicCodes codes = w.dynamicHeader(Final::Yes, threeSymbols, {1, 1});
             w.symbol(codes, 'a');
             w.symbol(codes, 257);
             w.distanceSymbol(codes, 0); // distance 1
             w.symbol(codes, 'a');
             w.symbol(codes, 257);
             w.distanceSymbol(codes, 1); // distance 2
             w.symbol(codes, 256);
         },
         8, "aaaaaaaa"},
        {"stored, empty stored, fixed, dynamic, then garbage",
         [&](DeflateWriter& w) {
             w.storedBlock(Final::No, "one ");
             w.storedBlock(Final::No, "");
             w.fixedHeader(Final::No);
             w.fixedLiterals("two ");
             w.fixedSymbol(256);
             const DynamicCodes codes = w.dynamicHeader(Final::Yes, threeSymbols, {1, 1});
             w.symbol(codes, 'a');
             w.symbol(codes, 256);
             w.putBytes("garbage after the final block");
         },
         9, "one two a"},
        {"single distance code of length 1",
         [&](DeflateWriter& w) {
             const DynamicCodes codes = w.dynamicHeader(Final::Yes, threeSymbols, {1});
             w.symbol(codes, 'a');
             w.symbol(codes, 257);
             w.distanceSymbol(codes, 0);
             w.symbol(codes, 256);
         },
         4, "aaaa"},
        {"the unassigned distance pattern of a single code",
         [&](DeflateWriter& w) {
             const DynamicCodes codes = w.dynamicHeader(Final::Yes, threeSymbols, {1});
             w.symbol(codes, 'a');
             w.symbol(codes, 257);
             w.putCode(1, 1);
             w.symbol(codes, 256);
         },
         4, invalidData},
        {"no distance code in a block of literals",
         [&](DeflateWriter& w) {
             const DynamicCodes codes = w.dynamicHeader(Final::Yes, threeSymbols, {0});
             w.symbol(codes, 'a');
             w.symbol(codes, 'a');
             w.symbol(codes, 256);
         },
         2, "aa"},
        {"incomplete literal/length code",
         [&](DeflateWriter& w) {
             std::vector<int> lengths = threeSymbols;
             lengths[257] = 3;
             const DynamicCodes codes = w.dynamicHeader(Final::Yes, lengths, {1, 1});
             w.symbol(codes, 'a');
             w.symbol(codes, 256);
         },
         1, invalidData},
        {"over-subscribed literal/length code",
         [&](DeflateWriter& w) {
             std::vector<int> lengths = threeSymbols;
             lengths['b'] = 2;
             const DynamicCodes codes = w.dynamicHeader(Final::Yes, lengths, {1, 1});
             w.symbol(codes, 'a');
             w.symbol(codes, 256);
         },
         1, invalidData},
        {"incomplete distance code of two codes",
         [&](DeflateWriter& w) {
             const DynamicCodes codes = w.dynamicHeader(Final::Yes, threeSymbols, {1, 2});
             w.symbol(codes, 'a');
             w.symbol(codes, 256);
         },
         1, invalidData},
        {"repeat of the previous length with none before",
         [&](DeflateWriter& w) {
             w.codeLengthCodeHeader(Final::Yes, 257, 1, repeatsAndZero);
             w.putCode(1, 2); // symbol 16 first
             w.put(0, 2);
         },
         1, invalidData},
        {"repeat past the announced lengths",
         [&](DeflateWriter& w) {
             w.codeLengthCodeHeader(Final::Yes, 257, 1, repeatsAndZero);
             for (int i = 0; i < 2; ++i) { // 2 x 138 zeros: 276 > 258 lengths
                 w.putCode(3, 2);
                 w.put(127, 7);
             }
         },
         1, invalidData},
        {"stored block with a wrong NLEN",
         [](DeflateWriter& w) {
             w.storedHeader(Final::Yes, 3, 0xFFFD);
             w.putBytes("abc");
         },
         3, invalidData},
        {"stored block longer than the input",
         [](DeflateWriter& w) {
             w.storedHeader(Final::Yes, 4, 0xFFFB);
             w.putBytes("abc");
         },
         3, invalidData},
        {"distance before the first byte",
         [](DeflateWriter& w) {
             w.fixedHeader(Final::Yes);
             w.fixedLiterals("a");
             w.fixedSymbol(257);
             w.fixedDistance(1); // distance 2, one byte written
             w.fixedSymbol(256);
         },
         4, invalidData},
        {"length symbol 286",
         [](DeflateWriter& w) {
             w.fixedHeader(Final::Yes);
             w.fixedLiterals("a");
             w.fixedSymbol(286);
             w.fixedDistance(0);
             w.fixedSymbol(256);
         },
         4, invalidData},
        {"distance symbol 30",
         [](DeflateWriter& w) {
             w.fixedHeader(Final::Yes);
             w.fixedLiterals("a");
             w.fixedSymbol(257);
             w.fixedDistance(30);
             w.fixedSymbol(256);
         },
         4, invalidData},
        {"block type 3",
         [](DeflateWriter& w) {
             w.storedBlock(Final::No, "abc");
             w.blockHeader(Final::Yes, 3);
             w.putBytes("abc");
         },
         6, invalidData},
        {"match of 258 at distance 1",
         [](DeflateWriter& w) {
             w.fixedHeader(Final::Yes);
             w.fixedLiterals("x");
             w.fixedSymbol(285);
             w.fixedDistance(0);
             w.fixedLiterals("y");
             w.fixedSymbol(256);
         },
         260, std::string(259, 'x') + "y"},
        {"whole stream", literalsMatchLiterals, 14, matched},
        {"cut between literals", literalsMatchLiterals, 1, "a"},
        {"cut between a match and a literal", literalsMatchLiterals, 12, matched.substr(0, 12)},
        {"cut between the last literals", literalsMatchLiterals, 13, matched.substr(0, 13)},
        {"cut inside a match", literalsMatchLiterals, 5, invalidData},
        {"expected length larger than real", literalsMatchLiterals, 15, invalidData},
        {"stream ends before its end-of-block",
         [](DeflateWriter& w) {
             w.fixedHeader(Final::Yes);
             w.fixedLiterals("abc");
         },
         3, "abc"},
        {"stream ends inside a stored block",
         [](DeflateWriter& w) {
             w.blockHeader(Final::Yes, 0);
             w.alignToByte();
             w.put(3, 16);
         },
         3, invalidData},
    };
    for (const Case& c : cases) {
        DeflateWriter w;
        c.write(w);
        EXPECT_EQ(decodeOrMessage(w.bytes(), c.expectedLength), c.result) << c.name;
    }
}

// The decoder's table sizes (literalLengthTableSize, distanceTableSize in
// inflate_decoder.h) are this search's results for its root widths: all 288
// literal/length symbols under an 11-bit first level, all 32 distance symbols under
// a 9-bit one, codes of at most 15 bits. A new root width needs the search run again here.
TEST(Inflate, TableSizesAreTheRoomTheWorstCodeNeeds) {
    const struct {
        int symbols;
        int rootBits;
        int tableSize;
    } layouts[] = {{288, 11, 2342}, {32, 9, 594}};
    for (const auto& layout : layouts) {
        int tableSize = 0;
        worstCaseCounts(layout.symbols, layout.rootBits, 15, tableSize);
        EXPECT_EQ(tableSize, layout.tableSize)
            << layout.symbols << " symbols, " << layout.rootBits << " root bits";
    }
    // The code-length code's root is as wide as its longest code (7 bits), so it
    // never needs a second level.
    int flat = 0;
    worstCaseCounts(19, 7, 7, flat);
    EXPECT_EQ(flat, 1 << 7);
}

// The first-level tables have fixed room for second-level tables; the codes that
// need the most of it must still decode, every symbol of them.
TEST(Inflate, CodesNeedingTheLargestTablesDecode) {
    int literalLengthTable = 0;
    int distanceTable = 0;
    const std::array<int, 16> literalLengthCounts =
        worstCaseCounts(288, 11, 15, literalLengthTable);
    const std::array<int, 16> distanceCounts = worstCaseCounts(32, 9, 15, distanceTable);

    // End of block gets the shortest code; length symbols and distances with extra
    // bits get the longest ones, literals sit in between.
    std::vector<unsigned> literalLengthOrder = {256};
    for (unsigned symbol = 0; symbol < 256; ++symbol) {
        literalLengthOrder.push_back(symbol);
    }
    for (unsigned symbol = 257; symbol < 288; ++symbol) {
        literalLengthOrder.push_back(symbol);
    }
    std::vector<unsigned> distanceOrder;
    for (unsigned symbol = 0; symbol < 32; ++symbol) {
        distanceOrder.push_back(symbol);
    }
    const std::vector<int> literalLengthLengths =
        lengthsFromCounts(literalLengthCounts, literalLengthOrder, 288);
    const std::vector<int> distanceLengths = lengthsFromCounts(distanceCounts, distanceOrder, 32);

    DeflateWriter w;
    std::string expected;
    // 32 KiB of history first, so that every distance can be used.
    std::mt19937_64 random(5);
    std::string history(32768, '\0');
    for (char& c : history) {
        c = static_cast<char>('a' + random() % 26);
    }
    w.storedBlock(Final::No, history);
    expected = history;
    const DynamicCodes codes = w.dynamicHeader(Final::Yes, literalLengthLengths, distanceLengths);
    const auto putMatch = [&](unsigned lengthIndex, unsigned lengthExtraValue,
                              unsigned distanceSymbol, unsigned distanceExtraValue) {
        w.symbol(codes, 257 + lengthIndex);
        w.put(lengthExtraValue, lengthExtra[lengthIndex]);
        w.distanceSymbol(codes, distanceSymbol);
        w.put(distanceExtraValue, distanceExtra[distanceSymbol]);
        const std::size_t length = lengthBase[lengthIndex] + lengthExtraValue;
        const std::size_t distance = distanceBase[distanceSymbol] + distanceExtraValue;
        for (std::size_t i = 0; i < length; ++i) {
            expected += expected[expected.size() - distance];
        }
    };
    for (unsigned symbol = 0; symbol < 256; ++symbol) {
        if (literalLengthLengths[symbol] != 0) {
            w.symbol(codes, symbol);
            expected += static_cast<char>(symbol);
        }
    }
    unsigned distanceSymbol = 0;
    for (unsigned index = 0; index < 29; ++index) {
        if (literalLengthLengths[257 + index] == 0) {
            continue;
        }
        while (distanceLengths[distanceSymbol % 30] == 0) {
            ++distanceSymbol;
        }
        const unsigned d = distanceSymbol++ % 30;
        putMatch(index, (1u << lengthExtra[index]) - 1, d, (1u << distanceExtra[d]) - 1);
    }
    for (unsigned d = 0; d < 30; ++d) {
        if (distanceLengths[d] != 0) {
            putMatch(0, 0, d, distanceExtra[d] > 0 ? 1 : 0);
        }
    }
    w.symbol(codes, 256);

    forEachBuild([&] {
        const std::string decoded = decodeOrMessage(w.bytes(), expected.size());
        EXPECT_TRUE(decoded == expected) << decoded.substr(0, 100);
    });
}

TEST(InflateExact, BoundsAreCheckedBeforeAnythingIsAllocated) {
    DeflateWriter w;
    w.storedBlock(Final::Yes, "0123456789");
    const std::string stream = w.bytes();
    const std::string package = "header" + stream + "trailer";
    const auto outcome = [&](std::uint64_t offset, std::uint64_t compressed,
                             std::uint64_t expected) {
        try {
            return inflateExact(package, offset, compressed, expected);
        } catch (const LauncherError& error) {
            return std::string(error.what());
        }
    };
    EXPECT_EQ(outcome(6, stream.size(), 10), "0123456789");
    EXPECT_EQ(outcome(6, stream.size() + 7, 10), "0123456789"); // trailer ignored
    EXPECT_EQ(outcome(6, stream.size() + 8, 10), beyondLimits); // one byte past the end
    EXPECT_EQ(outcome(package.size(), 0, 10), invalidData);
    EXPECT_EQ(outcome(package.size() + 1, 0, 10), beyondLimits);
    EXPECT_EQ(outcome(~std::uint64_t{0}, 2, 10), beyondLimits);
    EXPECT_EQ(outcome(6, ~std::uint64_t{0} - 5, 10), beyondLimits);
    EXPECT_EQ(outcome(6, 268'435'457, 10), beyondLimits);
    EXPECT_EQ(outcome(6, stream.size(), 1'073'741'825), beyondLimits);
    // A length within the bounds that these bytes cannot produce: decoded as far as
    // they go, without room taken for the claim.
    EXPECT_EQ(outcome(6, stream.size(), 1'073'741'824), invalidData);
    EXPECT_EQ(outcome(6, 268'435'457, 0), beyondLimits);
    // Nothing is decoded for an empty result, whatever the bytes are.
    EXPECT_EQ(outcome(0, package.size(), 0), "");
    EXPECT_EQ(outcome(0, 0, 0), "");
    EXPECT_EQ(inflateExact("", 0, 0, 0), "");
    EXPECT_EQ(outcome(0, 0, 1), invalidData);

    // A compressed range of exactly 256 MiB is within bounds (and not DEFLATE here).
    const std::string large(268'435'456, '\xFF');
    try {
        inflateExact(large, 0, large.size(), 1);
        ADD_FAILURE();
    } catch (const LauncherError& error) {
        EXPECT_EQ(error.what(), invalidData);
    }
}

// In pieces of any size the streamed output is the original, and the bytes after
// the stream come back whole, whether the decoder buffered them or never saw them.
TEST(InflateStream, PiecesOfAnySizeGiveTheOriginalAndTheBytesAfterIt) {
    std::mt19937_64 random(5);
    const std::string after = "bytes after the stream";
    for (const Sample& sample : samples()) {
        for (const EncoderSettings& settings : encoderSettings()) {
            const std::string packed = compressWithZlib(sample.data, settings);
            for (const std::size_t largestPiece : {std::size_t{7}, std::size_t{100'000}}) {
                const Streamed streamed = streamInPieces(packed + after, random, largestPiece);
                EXPECT_EQ(streamed.outcome, InflateOutcome::Complete);
                EXPECT_TRUE(streamed.output == sample.data)
                    << sample.name << " level " << settings.level << " strategy "
                    << settings.strategy << " window " << settings.windowBits << " pieces up to "
                    << largestPiece;
                EXPECT_EQ(streamed.after, after);
            }
        }
    }
}

// A stream cut anywhere is invalid, having handed on the start of the output (and
// at most one symbol decoded from the zeros standing in for the missing input);
// damaged streams stay inside their buffers; a refusal stops the decode at once.
TEST(InflateStream, CutDamagedAndRefusedStreams) {
    std::mt19937_64 random(3);
    const std::vector<Sample> all = samples();
    const std::string original = all[0].data + all[3].data;
    for (const int level : {0, 6}) {
        const std::string packed = compressWithZlib(original, {level, 0, -15, 8});
        for (std::size_t cut = 0; cut < packed.size(); cut += 1 + cut / 3) {
            const Streamed streamed = streamInPieces(packed.substr(0, cut), random, 5000);
            EXPECT_EQ(streamed.outcome, InflateOutcome::Invalid) << "cut " << cut;
            const std::size_t sure =
                streamed.output.size() - std::min<std::size_t>(streamed.output.size(), 258);
            EXPECT_TRUE(original.compare(0, sure, streamed.output, 0, sure) == 0) << "cut " << cut;
            EXPECT_EQ(streamed.after, "");
        }
        for (int trial = 0; trial < 500; ++trial) {
            std::string damaged = packed;
            for (int flips = 1 + trial % 4; flips > 0; --flips) {
                const std::size_t at = random() % (trial % 2 ? 64 : damaged.size());
                damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
            }
            streamInPieces(damaged, random, 3000);
        }
        const Streamed refused = streamInPieces(packed, random, 5000, 1);
        EXPECT_EQ(refused.outcome, InflateOutcome::Refused);
        EXPECT_EQ(refused.handOvers, 2);
        EXPECT_TRUE(original.compare(0, refused.output.size(), refused.output) == 0);
    }
}

// With an output limit the streamed decode stops exactly where inflateRaw stops
// with that capacity, having handed on the same bytes, also when the stream is cut
// short and the zeros standing in for the rest fill the output; a decode that
// reaches the limit before the stream's end is cut.
TEST(InflateStream, AnOutputLimitStopsWhereAOneShotDecodeStops) {
    std::mt19937_64 random(11);
    const std::vector<Sample> all = samples();
    for (const Sample& sample : {all[0], all[3]}) {
        for (const int level : {0, 1, 9}) {
            const std::string whole = compressWithZlib(sample.data, {level, 0, -15, 8});
            const std::size_t size = sample.data.size();
            for (const std::size_t limit :
                 {std::size_t{0}, std::size_t{37}, std::size_t{300}, std::size_t{4000},
                  std::size_t{70'000}, size / 2, size - 1, size, size + 1}) {
                for (const std::string& packed : {whole, whole.substr(0, whole.size() * 2 / 3)}) {
                    std::vector<unsigned char> output(limit);
                    const std::size_t produced = inflateRaw(
                        output.data(), limit, reinterpret_cast<const unsigned char*>(packed.data()),
                        packed.size());
                    const Streamed streamed = streamInPieces(packed, random, 20'000, -1, limit);
                    EXPECT_EQ(streamed.output.size(), produced)
                        << sample.name << " limit " << limit;
                    EXPECT_TRUE(streamed.output ==
                                std::string(output.begin(), output.begin() + produced));
                    // A decode that filled the output up to the limit was cut there.
                    EXPECT_EQ(streamed.outcome, limit >= sample.data.size() && packed == whole
                                                    ? InflateOutcome::Complete
                                                : produced == limit ? InflateOutcome::Cut
                                                                    : InflateOutcome::Invalid);
                }
            }
        }
    }
}
