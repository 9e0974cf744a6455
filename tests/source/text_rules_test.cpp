/*
 * Runs the version and address rules over tables of text and expected verdict, printing the text
 * when a verdict differs. The address rule's length limit is tested apart from its table, with a
 * built string.
 */
#include "source/text_rules.h"

#include <gtest/gtest.h>

using vostrel::isHttpsAddress;
using vostrel::isValidVersion;

TEST(VersionRule, AcceptsAndRefuses) {
    // Each of the three parts may have up to eight digits, and nine are refused in any position.
    // Leading zeros are accepted, as in 007.0.01.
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
    // The base has 20 characters, so 4076 are added to reach 4096, the longest accepted; one more
    // is refused.
    const std::string longest = base + std::string(4096 - base.size(), 'a');
    EXPECT_TRUE(isHttpsAddress(longest));
    EXPECT_FALSE(isHttpsAddress(longest + "a"));
}
