/*
 * Checks and reads short texts byte by byte: versions, addresses, decimal numbers, checksums and
 * validators. isSourceAddress builds on isHttpsAddress, then splits off the port and tries the
 * host as an IPv6 literal, a dotted quad or a host name. Ports and quad parts go through
 * readCanonicalDecimal, which refuses leading zeros. The functions keep no state, and text that
 * breaks a rule comes back as false or nothing rather than as an exception.
 */
#include "base/text_rules.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace vostrel {

namespace {
constexpr std::size_t maxVersionBytes = 32;
constexpr std::size_t maxVersionPartDigits = 8;
// The eight bytes of the prefix and at least one more.
constexpr std::size_t minAddressBytes = 9;
constexpr std::size_t maxAddressBytes = 4096;
constexpr std::string_view httpsPrefix = "https://";

// Limits of a source address's host and port.
constexpr std::size_t maxHostNameBytes = 253;
constexpr std::size_t maxLabelBytes = 63;
constexpr std::uint64_t maxPort = 65535;
constexpr std::uint64_t maxQuadPart = 255;
constexpr std::size_t ipv6Groups = 8;
constexpr std::size_t maxGroupDigits = 4;

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool isLowerLetter(char c) {
    return c >= 'a' && c <= 'z';
}

// A port or a part of a dotted quad: up to five digits, written canonically.
constexpr std::size_t maxSmallNumberDigits = 5;

bool isDottedQuad(std::string_view host) {
    for (int part = 0; part < 4; ++part) {
        const std::size_t stop = host.find('.');
        // A full stop must follow the first three parts and not the fourth: 1.2.3 fails at its
        // third part, 1.2.3.4.5 at its fourth.
        if ((part < 3) == (stop == std::string_view::npos)) {
            return false; // fewer or more than four parts
        }
        const std::optional<std::uint64_t> value =
            readCanonicalDecimal(host.substr(0, stop), maxSmallNumberDigits);
        if (!value || *value > maxQuadPart) {
            return false;
        }
        host.remove_prefix(part < 3 ? stop + 1 : host.size());
    }
    return true;
}

bool isHostName(std::string_view host) {
    if (host.empty() || host.size() > maxHostNameBytes) {
        return false;
    }
    // Lives outside the loop because the last label is looked at again after it.
    std::string_view label;
    while (true) {
        const std::size_t stop = host.find('.');
        label = host.substr(0, stop);
        if (label.empty() || label.size() > maxLabelBytes || label.front() == '-' ||
            label.back() == '-') {
            return false; // also an empty label: a leading, doubled or trailing dot
        }
        for (const char c : label) {
            if (!isLowerLetter(c) && !isDigit(c) && c != '-') {
                return false;
            }
        }
        if (stop == std::string_view::npos) {
            break;
        }
        host.remove_prefix(stop + 1);
    }
    // Refuses names such as 127.1, whose last label starts with a digit.
    return isLowerLetter(label.front());
}

using Ipv6Groups = std::array<std::uint16_t, ipv6Groups>;

// Groups of 1 to 4 hexadecimal digits separated by single colons, at most `room`
// of them, into `groups`; the count, or nothing. The empty text holds none.
std::optional<std::size_t> readIpv6Groups(std::string_view text, std::uint16_t* groups,
                                          std::size_t room) {
    std::size_t count = 0;
    while (!text.empty()) {
        const std::size_t stop = text.find(':');
        const std::string_view group = text.substr(0, stop);
        // The count is checked before the write below, so a text with too many groups never runs
        // past room. An empty group comes from a leading or doubled colon.
        if (count == room || group.empty() || group.size() > maxGroupDigits ||
            !std::all_of(group.begin(), group.end(), isHexDigit)) {
            return std::nullopt;
        }
        std::uint16_t value = 0;
        for (const char c : group) {
            const char lower = asciiLower(c);
            // At most four digits reach this loop, so the value fits 16 bits.
            value = static_cast<std::uint16_t>(value * 16 +
                                               (isDigit(lower) ? lower - '0' : lower - 'a' + 10));
        }
        groups[count++] = value;
        if (stop == std::string_view::npos) {
            return count;
        }
        text.remove_prefix(stop + 1);
        if (text.empty()) {
            return std::nullopt; // a trailing single colon
        }
    }
    return count;
}

std::optional<Ipv6Groups> readIpv6(std::string_view text) {
    Ipv6Groups groups{};
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        const std::optional<std::size_t> count = readIpv6Groups(text, groups.data(), ipv6Groups);
        // Without a gap all eight groups must be written out; a failed read holds no count and
        // compares unequal.
        return count == ipv6Groups ? std::optional(groups) : std::nullopt;
    }
    // "::" stands for at least one zero group.
    Ipv6Groups tail{};
    // Each side may hold seven groups at most, which leaves one for the gap. A second "::" ends up
    // in the right-hand text, where its empty group fails.
    const std::optional<std::size_t> before =
        readIpv6Groups(text.substr(0, gap), groups.data(), ipv6Groups - 1);
    const std::optional<std::size_t> after =
        readIpv6Groups(text.substr(gap + 2), tail.data(), ipv6Groups - 1);
    if (!before || !after || *before + *after > ipv6Groups - 1) {
        return std::nullopt;
    }
    // Groups after the gap are set against the end, and the zeros between stay from the
    // initialisation: 1::2:3 puts 1 in group 0, and 2 and 3 in groups 6 and 7.
    std::copy_n(tail.begin(), *after, groups.end() - static_cast<std::ptrdiff_t>(*after));
    return groups;
}

// RFC 5952's text of an IPv6 address (section 4), without the mixed notation.
std::string ipv6Text(const Ipv6Groups& groups) {
    // Stays past the last group when no run is long enough, so the text loop below never meets it.
    std::size_t runStart = ipv6Groups;
    std::size_t runLength = 1; // a single zero group is not shortened
    for (std::size_t at = 0; at < ipv6Groups;) {
        std::size_t end = at;
        while (end < ipv6Groups && groups[end] == 0) {
            ++end;
        }
        // Strictly longer, so the first of equal runs wins: 2001:db8:0:0:1:0:0:1 becomes
        // 2001:db8::1:0:0:1.
        if (end - at > runLength) {
            runStart = at;
            runLength = end - at;
        }
        at = end == at ? at + 1 : end;
    }
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    for (std::size_t at = 0; at < ipv6Groups;) {
        if (at == runStart) {
            text += "::";
            at += runLength;
            continue;
        }
        // The "::" already ends in a colon, and the first group needs none before it.
        if (!text.empty() && text.back() != ':') {
            text += ':';
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (groups[at] >> shift) & 0xFU;
            // Skips leading zeros but keeps the last digit, so a zero group is written 0.
            started = started || digit != 0 || shift == 0;
            if (started) {
                text += digits[digit];
            }
        }
        ++at;
    }
    return text;
}

bool isIpv6Literal(std::string_view host) {
    if (host.size() < 2 || host.front() != '[' || host.back() != ']') {
        return false;
    }
    const std::string_view text = host.substr(1, host.size() - 2);
    const std::optional<Ipv6Groups> groups = readIpv6(text);
    constexpr Ipv6Groups mappedPrefix{0, 0, 0, 0, 0, 0xFFFF, 0, 0};
    // The first six groups decide; the last two of the prefix are not compared.
    if (!groups || std::equal(groups->begin(), groups->begin() + 6, mappedPrefix.begin())) {
        return false;
    }
    // Writing the groups back and comparing refuses every spelling but one: 0:0::1 can be read but
    // is written ::1.
    return ipv6Text(*groups) == text;
}

} // namespace

bool isValidVersion(std::string_view text) {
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
        const auto byte = static_cast<unsigned char>(c);
        // Compared as unsigned, since bytes from 0x80 up would be negative in a signed char and
        // fall under 0x20; this check lets them through.
        if (byte <= 0x20 || byte == 0x7F) {
            return false;
        }
    }
    const std::string_view rest = text.substr(httpsPrefix.size());
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.empty()) {
        return false;
    }
    // Only the authority is searched, so a query after the first slash passes.
    return authority.find_first_of("#?@\\") == std::string_view::npos;
}

bool isSourceAddress(std::string_view text) {
    if (!isHttpsAddress(text)) {
        return false;
    }
    const std::string_view rest = text.substr(httpsPrefix.size());
    std::string_view host = rest.substr(0, rest.find('/'));
    // A port follows the colon after the host; an IPv6 literal's colons are inside
    // its brackets.
    const std::size_t colon = host.find(':', host.starts_with('[') ? host.find(']') : 0);
    // An opening bracket without a closing one makes the search start at npos and find nothing;
    // isIpv6Literal then refuses the host.
    if (colon != std::string_view::npos) {
        const std::optional<std::uint64_t> port =
            readCanonicalDecimal(host.substr(colon + 1), maxSmallNumberDigits);
        // A colon with nothing after it is refused too, as readDecimal takes no empty text.
        if (!port || *port == 0 || *port > maxPort) {
            return false;
        }
        host = host.substr(0, colon);
    }
    return host.starts_with('[') ? isIpv6Literal(host) : isDottedQuad(host) || isHostName(host);
}

std::optional<std::uint64_t> readDecimal(std::string_view text, std::size_t maxDigits) {
    // The largest 19-digit number is below 2^64, about 1.8e19, so the sum below cannot overflow; a
    // larger maxDigits is cut to 19.
    constexpr std::size_t mostDigitsIn64Bits = 19;
    if (text.empty() || text.size() > std::min(maxDigits, mostDigitsIn64Bits) ||
        !std::all_of(text.begin(), text.end(), isDigit)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::optional<std::uint64_t> readCanonicalDecimal(std::string_view text, std::size_t maxDigits) {
    // A lone 0 passes, while 00 and 080 do not.
    if (text.size() > 1 && text[0] == '0') {
        return std::nullopt;
    }
    return readDecimal(text, maxDigits);
}

bool isSha256Text(std::string_view text) {
    constexpr std::size_t sha256Digits = 64;
    return text.size() == sha256Digits && std::all_of(text.begin(), text.end(), isHexDigit);
}

bool isValidatorText(std::string_view text) {
    // Bytes from 0x80 up fail whether char is signed or not: as negative values below 0x20, or as
    // values above 0x7e.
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
