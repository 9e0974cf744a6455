#include "platform/utf8.h"

#include <gtest/gtest.h>

using vostrel::platform::isValidUtf8;
using vostrel::platform::utf8ToUtf16;

TEST(Utf8, ConvertsWellFormedText) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"", u""},
        {"plain ascii", u"plain ascii"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        const auto converted = utf8ToUtf16(c.in);
        ASSERT_TRUE(converted.has_value()) << c.in;
        EXPECT_EQ(*converted, c.out) << c.in;
        EXPECT_TRUE(isValidUtf8(c.in));
    }
}

TEST(Utf8, RefusesEveryIllFormedSequence) {
    const std::string cases[] = {
        "\xFF",             // never a UTF-8 byte
        "\x80",             // stray continuation
        "\xC0\xAF",         // overlong '/'
        "\xC1\xBF",         // overlong
        "\xE0\x80\xAF",     // overlong three-byte
        "\xF0\x80\x80\xAF", // overlong four-byte
        "\xED\xA0\x80",     // encoded high surrogate
        "\xED\xBF\xBF",     // encoded low surrogate
        "\xF4\x90\x80\x80", // U+110000
        "\xF5\x80\x80\x80", // lead byte past the range
        "\xC3",             // truncated at the end
        "\xE2\x82",         // truncated at the end
        "ab\xE2\x82z",      // truncated in the middle
        "\xC3\x28",         // continuation replaced by ASCII
    };
    for (const std::string& c : cases) {
        EXPECT_FALSE(utf8ToUtf16(c).has_value()) << testing::PrintToString(c);
        EXPECT_FALSE(isValidUtf8(c));
    }
}
