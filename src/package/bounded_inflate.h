#pragma once

// The launcher's bounds on decoding package data, apart from the decoder itself
// (inflate.h), which knows nothing of them: how much compressed input one decode may
// read, how much output it may give, and the refusal, in the player's words, of a
// stream that expands to less than the length its archive claims (a longer one is
// cut at that length). The ZIP and the gzip/TAR readers both decode through here.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vostrel {

// Throws LauncherError "Archive expansion exceeds supported limits." when a
// compressed range is over the package limit (256 MiB) or the length it claims to
// expand to is over the archive total (1 GiB): checked before anything is decoded
// or allocated.
void requireExpansionWithinLimits(std::uint64_t compressedLength, std::uint64_t expectedLength);

// Decodes compressed bytes that arrive in pieces (`nextInput` as for inflateStream,
// giving no more than the compressed range) into exactly `expectedLength` bytes,
// handed to `takeOutput` as they are decoded. The limits above first; then
// "Compressed archive data is invalid." unless the decoder's outcome says the
// stream ended at exactly that length or was cut there: a stream that ends short
// of it or is damaged before it is refused (so is one whose piece `takeOutput`
// refuses). A longer stream is cut at the claimed length: its first
// `expectedLength` bytes are handed on and the rest is never decoded, so the check
// of what was handed on (the archive's CRC-32) judges it. An expected length of 0
// decodes nothing.
void inflateExactStream(const std::function<std::string_view()>& nextInput,
                        const std::function<bool(std::string_view)>& takeOutput,
                        std::uint64_t compressedLength, std::uint64_t expectedLength);

// The same for the `compressedLength` bytes at `offset` in `package`, returned
// whole; a range outside the package counts as over the limits. A length the input
// can produce is decoded in one go into its final place.
std::string inflateExact(std::string_view package, std::uint64_t offset,
                         std::uint64_t compressedLength, std::uint64_t expectedLength);

} // namespace vostrel
