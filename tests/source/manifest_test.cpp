/*
 * Checks the manifest parser by handing it JSON text and comparing either the refusal sentence or
 * the parsed values with what is expected. The text is built from the inside out: a package object
 * goes into a release, releases go into a list, and the list goes into a manifest, with defaults
 * that form an acceptable document so that a case spells out just the part it breaks. One table
 * covers accepted and refused documents, and separate tests cover the size limit, the values kept
 * after parsing, and reading a single package from an already parsed object.
 */
#include "source/manifest.h"

#include "support/failure.h"

#include <gtest/gtest.h>

#include <string>

using vostrel::parseManifestDocument;
using vostrel::parseReleaseManifest;
using vostrel::readPackageRef;
using vostrel::ReleaseManifest;
using vostrel::test::failureOf;

namespace {

// The parentheses matter: with braces, std::string would take 64 and 'a' as two characters instead
// of making 64 copies of 'a'.
const std::string lowerSum(64, 'a');
// Sixteen hex digits repeated four times, so 64 characters. The capitals make it visible whether
// the parser lowers a checksum, which lowerSum could not show.
const std::string upperSum = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

std::string package(const std::string& url = "https://cdn.example.org/p.zip",
                    const std::string& sha256 = lowerSum) {
    return R"({"url":")" + url + R"(","sha256":")" + sha256 + R"("})";
}

// A release object; extra is spliced in after the version (with its leading comma).
std::string release(const std::string& version,
                    const std::string& extra = R"(,"windows":)" + package()) {
    // With an empty extra and version 1.0.0 this gives {"version":"1.0.0"}, a well-formed release
    // with no packages.
    return R"({"version":")" + version + "\"" + extra + "}";
}

// The schema is pasted without quotes so that a case can pass any JSON token, such as null, {} or
// a quoted "1", while latest is always put in quotes. An empty releases argument gives an empty
// array.
std::string manifest(const std::string& releases, const std::string& latest = "1.0.0",
                     const std::string& schema = "1") {
    return R"({"schema":)" + schema + R"(,"latest":")" + latest + R"(","releases":[)" + releases +
           "]}";
}

// The versions run from 1.0.0 to 1.0.(count - 1), so none is a duplicate and the default latest,
// 1.0.0, is in the list. An entry takes about 150 bytes, so 10001 of them come to roughly 1.5 MB,
// below the manifest size limit. Much longer entries would be refused for their size before their
// number was looked at.
std::string manyReleases(int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        // The comma goes before each entry except the first, because a comma after the last one
        // would make the array invalid JSON.
        list += (i == 0 ? "" : ",") + release("1.0." + std::to_string(i));
    }
    return list;
}

// The sentence the manifest is refused with, or "" when it is accepted.
std::string refusal(std::string_view text) {
    return failureOf([&] { parseReleaseManifest(text); });
}

// These are plain character pointers, but the table stores them in a std::string, so the
// comparison is by content and not by address.
constexpr const char* invalidWindows = "Invalid package URL or SHA256 for windows";
constexpr const char* invalidLinux = "Invalid package URL or SHA256 for linux";
constexpr const char* badVersion = "Invalid or duplicate release version.";
constexpr const char* badSchema = "Unsupported launcher manifest schema.";
constexpr const char* badList = "Invalid release list.";
constexpr const char* notObject = "Expected a manifest object.";

} // namespace

// A row with two faults pins down which one is reported, so changing the order of the parser's
// checks can fail rows here even though the same documents are still refused.
TEST(ReleaseManifest, AcceptsAndRefusesDocuments) {
    // Its version equals the default latest, so a manifest holding just this release also passes
    // the final check that latest is listed.
    const std::string ok = release("1.0.0");
    struct Case {
        std::string text;
        std::string refusedWith; // "" when accepted
    };
    const Case cases[] = {
        {manifest(ok), ""},

        // Syntax is checked on the whole text before any field.
        {R"({"schema":2,"latest":)", "Incomplete release manifest."},
        {manifest(ok, "1.0.0", "2") + "x", "Trailing release manifest data."},
        {R"({"schema":2,"x":1,"x":1})", "Duplicate release manifest key."},
        {manifest(ok, "1.0.0", "1.0"), "Invalid release manifest separator."},
        {manifest(release("1.0.0", R"(,"windows":)" + package() + R"(,"extra":[true])")),
         "Unsupported value in release manifest."},

        // The root and its schema.
        {"[]", notObject},
        {R"("schema")", notObject},
        {R"({"latest":"1.0.0","releases":[]})", "Missing release manifest field: schema"},
        {manifest(ok, "1.0.0", R"("1")"), badSchema},
        {manifest(ok, "1.0.0", "01"), badSchema},
        {manifest(ok, "1.0.0", "2"), badSchema},
        {manifest(ok, "1.0.0", "null"), badSchema},
        {manifest(ok, "1.0.0", "{}"), badSchema},
        {manifest(ok, "bad", "2"), badSchema}, // schema is checked before latest

        // latest.
        {R"({"schema":1,"releases":[]})", "Missing release manifest field: latest"},
        {R"({"schema":1,"latest":100,"releases":[]})", "Expected a text field: latest"},
        {manifest(ok, "1.0"), "Invalid latest version."},
        {manifest(ok, "v1.0.0"), "Invalid latest version."},
        {manifest("", "bad"), "Invalid latest version."}, // latest is checked before the list

        // The release list.
        {R"({"schema":1,"latest":"1.0.0"})", "Missing release manifest field: releases"},
        {manifest(""), badList},
        {R"({"schema":1,"latest":"1.0.0","releases":{"version":"1.0.0"}})", badList},
        {R"({"schema":1,"latest":"1.0.0","releases":"1.0.0"})", badList},
        {R"({"schema":1,"latest":"1.0.0","releases":null})", badList},
        {manifest(manyReleases(10000)), ""},
        {manifest(manyReleases(10001)), badList},

        // Release versions.
        {manifest("1"), notObject},
        {manifest(ok + ",[]"), notObject},
        {manifest(R"({"windows":)" + package() + "}"), "Missing release manifest field: version"},
        {manifest(R"({"version":100,"windows":)" + package() + "}"),
         "Expected a text field: version"},
        {manifest(release("1.0")), badVersion},
        {manifest(release("1.0.0 ")), badVersion},
        {manifest(release("")), badVersion},
        {manifest(ok + "," + release("1.0.0")), badVersion},
        {manifest(ok + "," + release("1.0.1") + "," + release("1.0.0")), badVersion},
        {manifest(release("1.2.3") + "," + release("01.2.3") + "," + ok), ""},

        // Release notes.
        {manifest(release("1.0.0", R"(,"notes":"","windows":)" + package())), ""},
        {manifest(release("1.0.0", R"(,"notes":"https://example.org/n","windows":)" + package())),
         ""},
        {manifest(release("1.0.0", R"(,"notes":"http://example.org/n","windows":)" + package())),
         "Release notes must use HTTPS."},
        {manifest(release("1.0.0", R"(,"notes":" https://example.org/n","windows":)" + package())),
         "Release notes must use HTTPS."},
        {manifest(release("1.0.0", R"(,"notes":1,"windows":)" + package())),
         "Expected a text field: notes"},
        {manifest(release("1.0.0", R"(,"notes":null,"windows":)" + package())),
         "Expected a text field: notes"},
        // Notes are checked before the packages.
        {manifest(release("1.0.0", R"(,"notes":"ftp://x")")), "Release notes must use HTTPS."},

        // Packages.
        {manifest(release("1.0.0", R"(,"linux":)" + package())), ""},
        {manifest(release("1.0.0", "")), "Release has no packages."},
        {manifest(release("1.0.0", R"(,"macos":)" + package())), "Release has no packages."},
        {manifest(release("1.0.0", R"(,"Windows":)" + package())), "Release has no packages."},
        {manifest(release("1.0.0", R"(,"windows":)" + package("https://a/p", upperSum))), ""},
        {manifest(release("1.0.0", R"(,"windows":)" + package("https://a/p", lowerSum + "a"))),
         invalidWindows},
        {manifest(release("1.0.0", R"(,"windows":)" + package("https://a/p", lowerSum.substr(1)))),
         invalidWindows},
        {manifest(
             release("1.0.0", R"(,"windows":)" + package("https://a/p", "g" + lowerSum.substr(1)))),
         invalidWindows},
        {manifest(release("1.0.0", R"(,"windows":)" + package("https://a/p", ""))), invalidWindows},
        {manifest(release("1.0.0", R"(,"windows":)" + package("http://a/p"))), invalidWindows},
        {manifest(release("1.0.0", R"(,"windows":)" + package(""))), invalidWindows},
        {manifest(release("1.0.0", R"(,"windows":)" +
                                       package("https://a/p", "\\u0041" + lowerSum.substr(1)))),
         ""},
        {manifest(release("1.0.0", R"(,"linux":)" + package("https://a/p", upperSum + "0"))),
         invalidLinux},
        // The windows package is read first, so its fault is the one reported.
        {manifest(
             release("1.0.0", R"(,"linux":)" + package("x") + R"(,"windows":)" + package("y"))),
         invalidWindows},
        {manifest(release("1.0.0", R"(,"windows":{"url":"https://a/p"})")),
         "Missing release manifest field: sha256"},
        {manifest(release("1.0.0", R"(,"windows":{"sha256":")" + lowerSum + "\"}")),
         "Missing release manifest field: url"},
        {manifest(release("1.0.0", R"(,"windows":{})")), "Missing release manifest field: url"},
        {manifest(release("1.0.0", R"(,"windows":{"url":1,"sha256":")" + lowerSum + "\"}")),
         "Expected a text field: url"},
        {manifest(release("1.0.0", R"(,"windows":{"url":"https://a/p","sha256":null})")),
         "Expected a text field: sha256"},
        {manifest(release("1.0.0", R"(,"windows":"https://a/p")")), notObject},
        {manifest(release("1.0.0", R"(,"windows":null)")), notObject},
        {manifest(release("1.0.0", R"(,"linux":[])")), notObject},

        // Members nobody reads are ignored at every level.
        {R"({"schema":1,"mirror":{"a":[1,2,null]},"latest":"1.0.0","releases":[)" +
             release("1.0.0", R"(,"size":123,"windows":{"url":"https://a/p","sha256":")" +
                                  lowerSum + R"(","arch":"x64"},"macos":"x")") +
             "]}",
         ""},

        // latest must name a listed release, checked only after every release passed.
        {manifest(ok, "9.9.9"), "Latest version is missing from release list."},
        {manifest(ok, "01.0.0"), "Latest version is missing from release list."},
        {manifest(ok + "," + release("1.0.1", ""), "9.9.9"), "Release has no packages."},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row. The
    // text is cut to 400 characters because the rows with thousands of releases would flood the
    // output.
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.text), c.refusedWith) << "manifest: " << c.text.substr(0, 400);
    }
}

// The limit is tested from both sides, with a valid document and with broken text, to show that
// length is judged before syntax.
TEST(ReleaseManifest, BoundsTheTextBeforeReadingIt) {
    const std::string body = manifest(release("1.0.0"));
    // Spaces after the closing brace are allowed, so padding changes the length and nothing else.
    // The body must be shorter than the limit, or the unsigned subtraction would wrap round to a
    // huge count.
    std::string atLimit = body + std::string(vostrel::maxManifestBytes - body.size(), ' ');
    // The padding makes the size equal to maxManifestBytes, so this really pins the constant to 2
    // * 1024 * 1024. The literal sizes further down depend on that value.
    ASSERT_EQ(atLimit.size(), 2'097'152u);
    EXPECT_EQ(refusal(atLimit), "");

    const std::string tooLarge = "Release manifest is too large.";
    // One more space gives 2,097,153 bytes of otherwise acceptable text, so the size is the sole
    // ground for refusal.
    EXPECT_EQ(refusal(atLimit + " "), tooLarge);
    // Refused for its size even though its syntax is broken as well.
    EXPECT_EQ(refusal(std::string(2'097'153, '[')), tooLarge);
    // One bracket fewer passes the size check and meets the nesting limit instead. The depth must
    // be bounded, since a parser that recursed for each of two million brackets could exhaust the
    // stack.
    EXPECT_EQ(refusal(std::string(2'097'152, '[')), "Release manifest nesting is too deep.");
}

TEST(ReleaseManifest, KeepsTheDocumentAsWritten) {
    // The three releases differ in shape: linux alone without notes, both platforms with notes,
    // and windows alone with empty notes. The second one is latest, so a parser that moved it to
    // the front would be noticed.
    const std::string text =
        R"({"schema":1,"latest":"1.2.3","releases":[)" +
        release("2.0.0", R"(,"linux":)" + package("https://cdn.example.org/l.tar.gz", upperSum)) +
        "," +
        release("1.2.3", R"(,"notes":"https://example.org/1.2.3","windows":)" +
                             package("https://cdn.example.org/w.zip", upperSum) + R"(,"linux":)" +
                             package("https://cdn.example.org/l2.tar.gz")) +
        "," + release("01.2.3", R"(,"notes":"","windows":)" + package()) + "]}";
    const ReleaseManifest result = parseReleaseManifest(text);

    EXPECT_EQ(result.latest, "1.2.3");
    // This has to be an ASSERT, because the indexing below would read past the end of a shorter
    // list.
    ASSERT_EQ(result.releases.size(), 3u);
    // upperSum with its letters lowered. Checksums are the exception to keeping the text as
    // written.
    const std::string lowered = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

    // The document's order is kept; nothing is sorted.
    const auto& first = result.releases[0];
    EXPECT_EQ(first.version, "2.0.0");
    // A release without notes reads the same as the third one, whose notes are given as "", so
    // callers cannot tell the two apart.
    EXPECT_EQ(first.notes, "");
    // A platform the release does not mention yields an empty package rather than a failure.
    EXPECT_TRUE(first.windows.empty());
    EXPECT_EQ(first.windows.sha256, "");
    EXPECT_EQ(first.linux.url, "https://cdn.example.org/l.tar.gz");
    EXPECT_EQ(first.linux.sha256, lowered);

    const auto& second = result.releases[1];
    EXPECT_EQ(second.version, "1.2.3");
    EXPECT_EQ(second.notes, "https://example.org/1.2.3");
    EXPECT_EQ(second.windows.url, "https://cdn.example.org/w.zip");
    EXPECT_EQ(second.windows.sha256, lowered);
    EXPECT_EQ(second.linux.url, "https://cdn.example.org/l2.tar.gz");
    EXPECT_EQ(second.linux.sha256, lowerSum);

    const auto& third = result.releases[2];
    // The leading zero survives, so the version is stored as text and not rebuilt from its
    // numbers.
    EXPECT_EQ(third.version, "01.2.3");
    EXPECT_EQ(third.notes, "");
    EXPECT_FALSE(third.windows.empty());
    EXPECT_TRUE(third.linux.empty());
}

TEST(ReleaseManifest, ReadsOnePackage) {
    // This object has no schema, latest or releases and still parses, because
    // parseManifestDocument checks syntax and leaves the required fields to parseReleaseManifest.
    const auto object = parseManifestDocument(R"({"version":"1.0.0","windows":)" +
                                              package("https://a/p", upperSum) + "}");
    const vostrel::PackageRef windows = readPackageRef(object, "windows");
    EXPECT_EQ(windows.url, "https://a/p");
    EXPECT_EQ(windows.sha256, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(readPackageRef(object, "linux").empty());
    // Keys match by exact case, so "WINDOWS" counts as absent even though "windows" is there.
    EXPECT_TRUE(readPackageRef(object, "WINDOWS").empty());
    // Something that is not an object has no members, so no package either.
    EXPECT_TRUE(readPackageRef(parseManifestDocument("[]"), "windows").empty());

    // The key ends the sentence as given, with no full stop.
    const auto broken = parseManifestDocument(R"({"beos":)" + package("http://a/p") + "}");
    // The document is parsed outside the lambda, so the sentence caught here can come from
    // readPackageRef alone. The key is one the manifest parser does not read, which shows that the
    // message is built from the argument.
    EXPECT_EQ(failureOf([&] { readPackageRef(broken, "beos"); }),
              "Invalid package URL or SHA256 for beos");
}
