/*
 * Judges text by its bytes alone and makes ASCII lower-case copies. Each check looks at the length
 * before the contents, so oversized input is refused unscanned. No state is kept between calls.
 */
#include "source/text_rules.h"

#include <algorithm>

namespace vostrel {

namespace {
constexpr std::size_t maxVersionBytes = 32;
constexpr std::size_t maxVersionPartDigits = 8;
constexpr std::size_t minAddressBytes = 9;
constexpr std::size_t maxAddressBytes = 4096;
constexpr std::string_view httpsPrefix = "https://";
} // namespace

bool isValidVersion(std::string_view text) {
    // Three 8-digit parts and two stops take 26 bytes, so the upper bound only cuts long input
    // short.
    if (text.empty() || text.size() > maxVersionBytes) {
        return false;
    }
    int stops = 0;
    std::size_t digits = 0;
    for (const char c : text) {
        if (c == '.') {
            if (digits == 0) {
                return false; // leading or doubled full stop
            }
            ++stops;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > maxVersionPartDigits) {
                return false;
            }
        } else {
            return false;
        }
    }
    // The loop checks a part only at the stop after it, so the last part is checked here: "1.2."
    // ends with digits at 0 and fails.
    return stops == 2 && digits > 0;
}

bool isHttpsAddress(std::string_view text) {
    if (text.size() < minAddressBytes || text.size() > maxAddressBytes) {
        return false;
    }
    if (text.substr(0, httpsPrefix.size()) != httpsPrefix) {
        return false;
    }
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the 0x20 test.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) {
            return false;
        }
    }
    const std::string_view rest = text.substr(httpsPrefix.size());
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.empty()) {
        return false;
    }
    return authority.find_first_of("#?@\\") == std::string_view::npos;
}

bool isSha256Text(std::string_view text) {
    constexpr std::size_t sha256Digits = 64;
    return text.size() == sha256Digits && std::all_of(text.begin(), text.end(), isHexDigit);
}

bool isValidatorText(std::string_view text) {
    // Bytes from 0x80 up fail either way: negative if char is signed, above 0x7e if not.
    return !text.empty() && text.size() <= maxValidatorBytes &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

std::string asciiLowerText(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = asciiLower(c);
    }
    return lower;
}

} // namespace vostrel
