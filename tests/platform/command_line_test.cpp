/*
 * Compares the single command line built from a list of arguments with expected strings, one table
 * row per list. The rows cover spaces, empty arguments, quotes and runs of backslashes.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

using vostrel::platform::quoteWindowsCommandLine;

TEST(WindowsCommandLine, QuotesEveryArgumentAsTheParserExpects) {
    struct Case {
        std::vector<std::u16string> arguments;
        std::u16string line;
    };
    // Backslashes are special only in front of a quote: a run of n becomes 2n before the closing
    // quote and 2n+1 before a quote inside the argument.
    const Case cases[] = {
        {{u"curl"}, u"\"curl\""},
        {{u"C:\\Windows\\System32\\curl.exe", u"--silent"},
         u"\"C:\\Windows\\System32\\curl.exe\" \"--silent\""},
        {{u"with space"}, u"\"with space\""},
        {{u""}, u"\"\""},
        {{u"a", u"", u"b"}, u"\"a\" \"\" \"b\""},
        {{u"dir\\"}, u"\"dir\\\\\""},             // trailing backslash doubled
        {{u"dir\\\\"}, u"\"dir\\\\\\\\\""},       // two trailing become four
        {{u"say \"hi\""}, u"\"say \\\"hi\\\"\""}, // bare quote: one backslash
        {{u"a\\\\\"b"}, u"\"a\\\\\\\\\\\"b\""},   // two backslashes then quote: five
        {{u"C:\\a b\\c"}, u"\"C:\\a b\\c\""},     // backslashes mid-path unchanged
        {{u"\\\\server\\share"}, u"\"\\\\server\\share\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quoteWindowsCommandLine(c.arguments), c.line);
    }
}
