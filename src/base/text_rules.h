#pragma once

// The text rules the store, the source and the package code share: what a release
// version, a fetchable address and a SHA-256 checksum look like, and the ASCII byte
// classes of the launcher's own formats, which never depend on the C locale.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vostrel {

// A release version, held as its text and never converted to numbers.
using Version = std::string;

// A release version: major.minor.patch, each part 1 to 8 ASCII digits, compared
// only byte for byte (1.2.3 and 01.2.3 are different versions, and no version is
// "newer" than another).
bool isValidVersion(std::string_view text);

// An address the launcher is willing to fetch or open: "https://", a non-empty
// authority without '#', '?', '@' or '\', no control bytes, spaces or DEL, and
// 9 to 4096 bytes in all. Nothing else is normalised or checked.
bool isHttpsAddress(std::string_view text);

// A release source address: an HTTPS address whose host and port are written the
// one way this rule accepts for them, so that the update check can tell the
// official host by comparing text; other spellings that curl reads as the same
// host (127.1, 2130706433, %31..., Releases.example.org, [0:0::1]) are refused.
// No user information, and the host one of:
// - a host name of lower-case ASCII letters, digits and hyphens in dot-separated
//   labels of 1 to 63 bytes (253 in all) that neither start nor end with a hyphen,
//   the last label starting with a letter (a name whose last label is a number is
//   read as an IPv4 address by curl); no percent-encoding and no trailing dot;
// - an IPv4 address as a dotted quad, each part 0 to 255 without leading zeros;
// - a bracketed IPv6 address in its RFC 5952 text: lower-case hexadecimal groups
//   without leading zeros, the longest run of two or more zero groups (the first
//   of equal runs) written "::", no dotted IPv4 part and no zone. IPv4-mapped
//   addresses (::ffff:0:0/96) are refused: they are another spelling of an IPv4
//   address.
// An optional port follows: ':' and 1 to 65535 without leading zeros.
bool isSourceAddress(std::string_view text);

// What the player reads when a release source is not a source address: the
// sentence of the download runner's refusal of an address that is not HTTPS.
inline constexpr char httpsAddressSentence[] =
    "Update sources and package downloads must use HTTPS.";

// ASCII byte classes of the launcher's own formats, independent of the C locale.
// Whitespace is space, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with ASCII letters in lower case; every other byte unchanged.
std::string asciiLowerText(std::string_view text);

// A number written as 1 to `maxDigits` ASCII decimal digits and nothing else (no
// sign, no space); `maxDigits` is at most 19, so that every such number fits in 64
// bits. Leading zeros are allowed.
std::optional<std::uint64_t> readDecimal(std::string_view text, std::size_t maxDigits);

// The same, written the one way a number is: without a leading zero ("0" alone is
// zero).
std::optional<std::uint64_t> readCanonicalDecimal(std::string_view text, std::size_t maxDigits);

// A SHA-256 checksum as text: exactly 64 ASCII hexadecimal digits, either case.
bool isSha256Text(std::string_view text);

// A server's validator of a body (its ETag or Last-Modified) that the launcher sends
// back in an If-Range header: 1 to 256 bytes of printable ASCII, so nothing in it
// can end that header or start another one.
inline constexpr std::size_t maxValidatorBytes = 256;
bool isValidatorText(std::string_view text);

} // namespace vostrel
