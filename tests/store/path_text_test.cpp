/*
 * Checks the conversions between UTF-8 text and file paths: utf8Path makes a path from text,
 * pathText makes text from a path. Well-formed text must survive the round trip, and input without
 * a valid UTF-8 form must fail with a message, not come back altered.
 */
#include "store/path_text.h"
#include "support/failure.h"
#include "support/system_traits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using vostrel::pathText;
using vostrel::test::failureOf;

TEST(Utf8Path, ConvertsWellFormedTextAndRefusesTheRest) {
    EXPECT_EQ(vostrel::utf8Path("releases/1.2.3"), fs::path("releases/1.2.3"));
    EXPECT_EQ(vostrel::pathText(vostrel::utf8Path("na\xC3\xAFve r\xC3\xA9sum\xC3\xA9")),
              "na\xC3\xAFve r\xC3\xA9sum\xC3\xA9");
    // The u8 literals build the expected path independently of the system's narrow encoding.
    EXPECT_EQ(vostrel::utf8Path("na\xC3\xAFve/r\xC3\xA9sum\xC3\xA9"),
              fs::path(u8"na\u00EFve") / fs::path(u8"r\u00E9sum\u00E9"));
    EXPECT_EQ(vostrel::utf8Path(""), fs::path());
    // In order: a byte UTF-8 never uses, the same between letters, an overlong slash, a surrogate
    // and a cut-off sequence. The second literal is split because "\xFFb" would read as one hex
    // escape.
    for (const std::string bad : {"\xFF",
                                  "a\xFF"
                                  "b",
                                  "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82"}) {
        const std::string message = failureOf([&] { vostrel::utf8Path(bad); });
        EXPECT_NE(message.find("Cannot convert character sequence"), std::string::npos) << message;
    }
}

TEST(PathText, RefusesAPathThatIsNotUtf8) {
    const fs::path raw = vostrel::test::pathWithoutUtf8Form();
    const std::string message = failureOf([&] { vostrel::pathText(raw); });
    EXPECT_NE(message.find("Cannot convert character sequence"), std::string::npos) << message;
    EXPECT_EQ(vostrel::pathText(fs::path("/tmp/plain name")),
              fs::path("/tmp/plain name").make_preferred().string());
}

TEST(PathText, ShowsTheSystemsOwnSeparators) {
    // Parts joined with "/" show as one native path: backslashes on Windows.
    const fs::path joined = fs::path("games") / "vostrel/launcher-data";
    // The separator is a wide character on Windows, hence the cast.
    const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
    EXPECT_EQ(vostrel::pathText(joined),
              "games" + separator + "vostrel" + separator + "launcher-data");
}
