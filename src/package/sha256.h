#pragma once

#include <string>
#include <string_view>

namespace vostrel {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits (H0 to H7, each as eight
// digits, most significant first). The bytes are hashed where they lie, in one pass.
std::string sha256Hex(std::string_view bytes);

// Refuses a checksum text that is not exactly 64 ASCII hexadecimal digits (either
// case). Nothing is trimmed: a space, a line break or a "0x" prefix makes it fail.
// Throws LauncherError "Enter the package's 64-character SHA256 checksum.".
void requireChecksumText(std::string_view checksumText);

// Compares the package's SHA-256 with a checksum text that requireChecksumText
// accepted; upper and lower case digits are the same checksum.
// Throws LauncherError "Package SHA256 does not match. Nothing was installed.".
void verifyPackageChecksum(std::string_view package, std::string_view checksumText);

} // namespace vostrel
