/*
 * Checks three text rules against tables of accepted and refused spellings: version numbers, https
 * addresses in general, and the stricter form demanded of a source address. The tables put near
 * misses beside the accepted forms, and the length limits are tested at the last accepted size and
 * one byte beyond. A failing row prints its text.
 */
#include "base/text_rules.h"

#include <gtest/gtest.h>

using vostrel::isHttpsAddress;
using vostrel::isSourceAddress;
using vostrel::isValidVersion;

TEST(VersionRule, AcceptsAndRefuses) {
    // A version is three numbers of one to eight digits with dots between them. Leading zeros are
    // allowed, so 007.0.01 passes. A number of nine digits is tried in each of the three places,
    // so that a limit missing for one of them shows.
    const std::pair<std::string, bool> cases[] = {
        {"0.0.0", true},
        {"1.2.3", true},
        {"01.2.3", true},
        {"007.0.01", true},
        {"99999999.99999999.99999999", true},
        {"999999999.1.1", false},
        {"1.999999999.1", false},
        {"1.1.999999999", false},
        {"1.2", false},
        {"1.2.3.4", false},
        {".1.2", false},
        {"1.2.", false},
        {"1..2", false},
        {"v1.2.3", false},
        {"1.2.3 ", false},
        {" 1.2.3", false},
        {"1.2.3-beta", false},
        {"", false},
        {"+1.2.3", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(isValidVersion(text), valid) << text;
    }
}

TEST(HttpsAddressRule, AcceptsAndRefuses) {
    // The scheme must be in lower case and the host not empty. A question mark, hash, at sign or
    // backslash is refused before the first slash of the path but allowed after it, while spaces
    // and control characters are refused in the path too. The row ending in NUL gives its length,
    // 22, to keep that last byte.
    const std::pair<std::string, bool> cases[] = {
        {"https://a", true},
        {"https://", false},
        {"https:/", false},
        {"HTTPS://example.org/", false},
        {"http://example.org/", false},
        {"https:///path", false},
        {"https://example.org:8443/x", true},
        {"https://[::1]:8443/x", true},
        {"https://user@example.org/", false},
        {"https://example.org?x", false},
        {"https://example.org#x", false},
        {"https://example.org\\x", false},
        {"https://example.org/a?b#c@d\\e", true},
        {"https://example.org/a b", false},
        {"https://example.org/a\tb", false},
        {"https://example.org/a\nb", false},
        {"https://example.org/a\x7F", false},
        {std::string("https://example.org/a\0", 22), false},
        {"https://example.org/caf\xC3\xA9", true},
        {"https://example.org/\xFF", true}, // bytes are not checked for UTF-8 here
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(isHttpsAddress(text), valid) << text;
    }
    const std::string base = "https://example.org/";
    // The base has 20 bytes, so 4076 letters bring the address to the limit of 4096.
    const std::string longest = base + std::string(4096 - base.size(), 'a');
    EXPECT_TRUE(isHttpsAddress(longest));
    EXPECT_FALSE(isHttpsAddress(longest + "a"));
}

// A release source spells its host one way only, so that the official host is told
// by its text: every other spelling curl would reach the same host by is refused.
TEST(SourceAddressRule, AcceptsOnlyTheCanonicalSpellingOfAHost) {
    const std::pair<std::string, bool> cases[] = {
        {"https://releases.example.org/vostrel/launcher.json", true},
        {"https://xn--bcher-kva.example/x", true},
        {"https://1a.example/x", true},
        {"https://127.0.0.1:18443/x", true},
        {"https://255.255.255.255:1/x", true},
        {"https://h:65535/x", true},
        {"https://[::1]:18443/x", true},
        {"https://[::]/x", true},
        {"https://[2001:db8::1:0:0:1]/x", true},
        {"https://[1:0:0:1::1]/x", true},
        {"https://[2001:db8:0:1:1:1:1:1]/x", true},
        {"https://h/a%20b?c#d", true}, // only the host and port are judged
        // Another spelling of 127.0.0.1:18443 (curl reaches the same server).
        {"https://127.1:18443/x", false},
        {"https://2130706433:18443/x", false},
        {"https://0x7f000001:18443/x", false},
        {"https://0x7f.1:18443/x", false},
        {"https://0177.0.0.1:18443/x", false},
        {"https://127.0.0.1:018443/x", false},
        {"https://%31%32%37.0.0.1:18443/x", false},
        {"https://\uFF11\uFF12\uFF17.0.0.1:18443/x", false}, // fullwidth 127
        {"https://[::ffff:127.0.0.1]:18443/x", false},
        {"https://[::ffff:7f00:1]:18443/x", false},
        // Another spelling of a host name or an IPv6 address.
        {"https://%72eleases.example.org/x", false},
        {"https://Releases.example.org/x", false},
        {"https://\uFF52eleases.example.org/x", false}, // fullwidth r
        {"https://releases.example.org./x", false},
        {"https://[0:0::1]/x", false},
        {"https://[::0001]/x", false},
        {"https://[::A]/x", false},
        {"https://[0:0:0:0:0:0:0:1]/x", false},
        {"https://[2001:db8::1:1:1:1:1]/x", false}, // "::" for a single zero group
        {"https://[1::1:0:0:0:1]/x", false},        // not the longest run
        {"https://[2001:db8:0:0:1::1]/x", false},   // not the first of equal runs
        {"https://[::127.0.0.1]/x", false},
        {"https://[fe80::1%25eth0]/x", false},
        // Not a host at all, or not a port.
        {"https://1.2.3.4.5/x", false},
        {"https://256.0.0.1/x", false},
        {"https://a..b/x", false},
        {"https://-a.example/x", false},
        {"https://a_b.example/x", false},
        {"https://" + std::string(64, 'a') + ".example/x", false},
        {"https://" + std::string(63, 'a') + ".example/x", true},
        {"https://[::1/x", false},
        {"https://[::1]x/x", false},
        {"https://h:/x", false},
        {"https://h:0/x", false},
        {"https://h:65536/x", false},
        {"https://h:443:443/x", false},
        {"https://user@h/x", false},
        {"https://h\\x", false},
        {"HTTPS://h/x", false},
        {"http://h/x", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(isSourceAddress(text), valid) << text;
    }
    // A host name of 253 bytes is the longest.
    std::string longest = std::string(61, 'a');
    // Adds three labels of 63 letters, each with its dot: 61 + 3 * 64 = 253.
    for (int label = 0; label < 3; ++label) {
        longest += '.' + std::string(63, 'a');
    }
    // Guards the sum above; with another length the next two checks would not sit on the limit.
    EXPECT_EQ(longest.size(), 253u);
    EXPECT_TRUE(isSourceAddress("https://" + longest));
    // The extra letter makes the first label 62 long, still within the 63 allowed, so the refusal
    // can only come from the total of 254.
    EXPECT_FALSE(isSourceAddress("https://a" + longest));
}
