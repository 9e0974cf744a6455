#pragma once

// SHA-256 (FIPS 180-4), whole or streamed, and the rules of the checksum text a
// player or a release list gives for a package: its form, and the comparison that
// decides whether a package is the one that was meant.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vostrel {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits (H0 to H7, each as eight
// digits, most significant first). The bytes are hashed where they lie, in one pass.
std::string sha256Hex(std::string_view bytes);

// The same digest as its eight words H0 to H7: a key that is compared and kept
// without text, for remembering many names.
using Sha256Words = std::array<std::uint32_t, 8>;
Sha256Words sha256Words(std::string_view bytes);

// SHA-256 over bytes that arrive in pieces: start, add every piece in order,
// finish once. The digest is the same as sha256Hex of all pieces joined.
struct Sha256Stream {
    Sha256Words hash{};                      // H0 to H7 so far
    std::array<unsigned char, 64> pending{}; // the start of a block not yet complete
    std::size_t pendingSize = 0;
    std::uint64_t length = 0; // bytes added in all
    void (*compress)(Sha256Words&, const unsigned char*, std::size_t) = nullptr;
};
Sha256Stream startSha256();
void addSha256(Sha256Stream& stream, std::string_view bytes);
std::string finishSha256(Sha256Stream& stream);
Sha256Words finishSha256Words(Sha256Stream& stream);

inline constexpr char checksumMismatchSentence[] =
    "Package SHA256 does not match. Nothing was installed.";

// Refuses a checksum text that is not exactly 64 ASCII hexadecimal digits (either
// case). Nothing is trimmed: a space, a line break or a "0x" prefix makes it fail.
// Throws LauncherError "Enter the package's 64-character SHA256 checksum.".
void requireChecksumText(std::string_view checksumText);

// Compares the package's SHA-256 with a checksum text that requireChecksumText
// accepted; upper and lower case digits are the same checksum.
// Throws LauncherError "Package SHA256 does not match. Nothing was installed.".
void verifyPackageChecksum(std::string_view package, std::string_view checksumText);

// The same comparison for a digest already computed (finishSha256).
void requireMatchingChecksum(std::string_view digestHex, std::string_view checksumText);

} // namespace vostrel
