#pragma once

#include <cstddef>
#include <cstdint>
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

// Decodes the `compressedLength` bytes at `offset` in `package`, which must expand
// to exactly `expectedLength` bytes.
// Throws LauncherError "Archive expansion exceeds supported limits." before
// allocating anything when the compressed range is over 256 MiB, the expected
// length over 1 GiB, or the range does not lie inside the package; and
// "Compressed archive data is invalid." when the output length differs.
// An expected length of 0 returns "" without looking at the compressed bytes.
std::string inflateExact(std::string_view package, std::uint64_t offset,
                         std::uint64_t compressedLength, std::uint64_t expectedLength);

} // namespace vostrel
