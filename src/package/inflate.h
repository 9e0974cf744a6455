#pragma once

// A DEFLATE decoder (RFC 1951) and nothing else: raw streams in, bytes out, the
// outcome reported as a code. What the launcher allows a package to expand to, and
// how a refusal reads, is bounded_inflate.h's business.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vostrel {

// Decodes raw DEFLATE data (no zlib or gzip framing) from `input` into `output`
// and returns the number of bytes written, 0 to `capacity`. It never throws, never
// reads outside the input and never writes outside the output area; a malformed
// stream simply ends early or yields wrong bytes, which the callers' size and
// CRC-32 checks refuse. Bytes after the final block are ignored.
std::size_t inflateRaw(unsigned char* output, std::size_t capacity, const unsigned char* input,
                       std::size_t inputLength) noexcept;

enum class InflateOutcome {
    Complete, // the final block ended and every byte was handed on
    Cut,      // the output reached its limit before the final block ended: the rest of
              // the stream, whatever it holds, was not decoded
    Invalid,  // the stream is damaged or ends before its final block does, short of the limit
    Refused,  // the output taker asked to stop
};

struct InflateEnd {
    InflateOutcome outcome = InflateOutcome::Invalid;
    std::uint64_t produced = 0; // output bytes the taker accepted

    // After a complete stream: the input read past its end, first what the decoder
    // had buffered, then the rest of the source's last piece, which it never looked
    // at (valid as long as that piece is).
    std::string leftover;
    std::string_view unread;
};

// Decodes raw DEFLATE data that arrives in pieces and hands the output on in pieces,
// in memory that does not depend on the stream (about 430 KiB). `nextInput` gives
// the next piece, which must stay valid until the following call, or an empty one
// at the end; `takeOutput` receives every output byte in order and returns false to
// stop the decode. Never throws by itself.
//
// The output stops at `outputLimit` bytes exactly where inflateRaw with that
// capacity stops; unless the stream's final block ended right there, the decode is
// then Cut, also when a stream cut short had the zeros that stand in for its
// missing input fill the output up to the limit. Whatever was decoded before
// the decode stopped is handed on, also for an invalid stream; the last bytes of a
// stream cut short may come from the zeros that stand in for the missing input.
InflateEnd inflateStream(const std::function<std::string_view()>& nextInput,
                         const std::function<bool(std::string_view)>& takeOutput,
                         std::uint64_t outputLimit = UINT64_MAX);

// The same for input held whole.
InflateEnd inflateStream(std::string_view input,
                         const std::function<bool(std::string_view)>& takeOutput,
                         std::uint64_t outputLimit = UINT64_MAX);

// The most output any valid DEFLATE stream of `compressedLength` bytes can give: the
// longest match (258 bytes) in the shortest codes (1 bit each for the length and
// the distance) is 1032 bytes per input byte. Memory taken for an output longer
// than this would follow what an archive claims, not what it holds.
constexpr std::uint64_t mostOutputOf(std::uint64_t compressedLength) {
    return (compressedLength + 1) * 1032;
}

} // namespace vostrel
