/*
 * Checks how install paths are laid out, how text and paths convert, which paths are refused for
 * their links, and how whole files are read and written. Most tests build a small tree in a
 * temporary folder, call one helper through failureOf and compare the resulting text, where an
 * empty string means that nothing failed. The link tests share expectRefusals, which pairs a path
 * with the prefix its message must name. Some tests change the working directory, which belongs to
 * the whole process, and put it back before they judge the result.
 */
#include "platform/launcher_error.h"
#include "source/text_rules.h"
#include "store/file_helpers.h"
#include "store/official_source.h"
#include "support/failure.h"
#include "support/host_tools.h"
#include "support/system_traits.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace fs = std::filesystem;
using vostrel::LauncherError;
using vostrel::pathText;
using vostrel::test::failureOf;
using vostrel::test::hostLinkRefusal;
using vostrel::test::makeFifo;
using vostrel::test::makeHostLink;
using vostrel::test::readFile;
using vostrel::test::TempDir;
using vostrel::test::writeFile;

namespace {

const std::string linkedOrSpecial = "Linked or special paths are not supported: ";

// A path refuseLinkedPath refuses, and the prefix its message has to name.
struct LinkedCase {
    fs::path path;
    fs::path offender;
};

// The expected sentence is built by a function from the offending prefix, so one loop serves both
// hostLinkRefusal and the fixed linkedOrSpecial wording. The path under test is printed when a
// case fails.
void expectRefusals(std::initializer_list<LinkedCase> cases,
                    const std::function<std::string(const fs::path&)>& message) {
    for (const LinkedCase& c : cases) {
        EXPECT_EQ(failureOf([&] { vostrel::refuseLinkedPath(c.path); }), message(c.offender))
            << c.path;
    }
}

} // namespace

TEST(InstallPaths, LaysOutEverythingBelowLauncherData) {
    const auto paths = vostrel::installPaths("/games/vostrel");
    EXPECT_EQ(paths.root, fs::path("/games/vostrel"));
    EXPECT_EQ(paths.launcherData, fs::path("/games/vostrel/launcher-data"));
    EXPECT_EQ(paths.settingsFile, fs::path("/games/vostrel/launcher-data/settings.txt"));
    EXPECT_EQ(paths.updateLock, fs::path("/games/vostrel/launcher-data/update.lock"));
    EXPECT_EQ(paths.releases, fs::path("/games/vostrel/launcher-data/releases"));
    // The token "12-34" goes to a different place in each name: at the end for settings and
    // staging, before the extension for the manifest and the package.
    EXPECT_EQ(vostrel::settingsTemporaryPath(paths, "12-34"),
              fs::path("/games/vostrel/launcher-data/settings.txt.pending-12-34"));
    EXPECT_EQ(vostrel::manifestDownloadPath(paths, "12-34"),
              fs::path("/games/vostrel/launcher-data/manifest-12-34.json"));
    EXPECT_EQ(vostrel::packageDownloadPath(paths, "12-34"),
              fs::path("/games/vostrel/launcher-data/download-12-34.package"));
    EXPECT_EQ(vostrel::stagingDirectoryPath(paths, "12-34"),
              fs::path("/games/vostrel/launcher-data/stage-12-34"));
    // The partial name is the full target name plus a suffix, so the partial file lies in the same
    // folder as its target.
    EXPECT_EQ(vostrel::partialDownloadPath("/x/manifest-1.json", "5-6"),
              fs::path("/x/manifest-1.json.part-5-6"));
    EXPECT_EQ(vostrel::gameExecutablePath("/a/b"), fs::path("/a/b/vostrel.exe"));
    EXPECT_EQ(vostrel::versionFilePath("/a/b"), fs::path("/a/b/VERSION.txt"));
    // The name is a C string, so its characters are compared; EXPECT_EQ would compare two
    // pointers.
    EXPECT_STREQ(vostrel::gameExecutableName, "vostrel.exe");
}

TEST(OfficialSource, IsAnHttpsAddressOfTheLauncherManifest) {
    const std::string address = vostrel::officialManifestAddress();
    EXPECT_TRUE(vostrel::isHttpsAddress(address)) << address;
    // rfind with position 0 can match at the start alone, which makes it a "starts with" test.
    EXPECT_EQ(address.rfind("https://", 0), 0u);
    const std::string path = "/vostrel/launcher.json";
    // Guards the subtraction below: with an address shorter than the 22 characters of the path,
    // the unsigned difference would wrap round and substr would throw.
    ASSERT_GT(address.size(), path.size());
    EXPECT_EQ(address.substr(address.size() - path.size()), path);
}

TEST(Utf8Path, ConvertsWellFormedTextAndRefusesTheRest) {
    EXPECT_EQ(vostrel::utf8Path("releases/1.2.3"), fs::path("releases/1.2.3"));
    EXPECT_EQ(vostrel::pathText(vostrel::utf8Path("na\xC3\xAFve r\xC3\xA9sum\xC3\xA9")),
              "na\xC3\xAFve r\xC3\xA9sum\xC3\xA9");
    // The u8 literals spell the same letters by code point, which shows that the bytes were read
    // as UTF-8 and not in some local code page.
    EXPECT_EQ(vostrel::utf8Path("na\xC3\xAFve/r\xC3\xA9sum\xC3\xA9"),
              fs::path(u8"na\u00EFve") / fs::path(u8"r\u00E9sum\u00E9"));
    EXPECT_EQ(vostrel::utf8Path(""), fs::path());
    // In order: a byte that UTF-8 does not use, the same byte between plain letters, an overlong
    // form of "/", an encoded surrogate (U+D800) and a three-byte sequence cut after two. The
    // second literal is split because "\xFFb" would be read as one longer hex escape.
    for (const std::string bad : {"\xFF",
                                  "a\xFF"
                                  "b",
                                  "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82"}) {
        const std::string message = failureOf([&] { vostrel::utf8Path(bad); });
        // The phrase is searched for instead of comparing the whole message, so the text around it
        // may differ.
        EXPECT_NE(message.find("Cannot convert character sequence"), std::string::npos) << message;
    }
}

TEST(PathText, RefusesAPathThatIsNotUtf8) {
    const fs::path raw = vostrel::test::pathWithoutUtf8Form();
    const std::string message = failureOf([&] { vostrel::pathText(raw); });
    EXPECT_NE(message.find("Cannot convert character sequence"), std::string::npos) << message;
    // make_preferred gives the expected text the system's separators, which pathText shows as
    // well.
    EXPECT_EQ(vostrel::pathText(fs::path("/tmp/plain name")),
              fs::path("/tmp/plain name").make_preferred().string());
}

TEST(PathText, ShowsTheSystemsOwnSeparators) {
    // Parts joined with "/" show as one native path: backslashes on Windows.
    const fs::path joined = fs::path("games") / "vostrel/launcher-data";
    // On Windows the separator is a wide character, hence the cast; "/" and "\" both fit in a
    // char.
    const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
    EXPECT_EQ(vostrel::pathText(joined),
              "games" + separator + "vostrel" + separator + "launcher-data");
}

TEST(RefuseLinkedPath, PassesPlainAndMissingPaths) {
    TempDir dir;
    writeFile(dir / "a/b/file.txt", "x");
    // A path that does not exist passes, also below a missing folder or below a plain file: there
    // is no link to name. Dots, a trailing slash and a ".." after a plain folder pass too.
    for (const fs::path& path : {dir / "a", dir / "a/b/file.txt", dir / "a/b/", dir / "a/missing",
                                 dir / "a/missing/deeper", dir / "a/b/file.txt/under-a-file",
                                 dir / "a/./b/../b/file.txt"}) {
        EXPECT_EQ(failureOf([&] { vostrel::refuseLinkedPath(path); }), "") << path;
    }
}

TEST(RefuseLinkedPath, NamesTheFirstLinkedPrefix) {
    TempDir dir;
    writeFile(dir / "real/inner/file.txt", "x");
    makeHostLink(dir / "real", dir / "link");
    // Through "link" this second link can also be reached as link/innerlink, which gives a path
    // with two links in it, of which the outer one must be named.
    makeHostLink(dir / "real/inner", dir / "real/innerlink");
    expectRefusals(
        {
            {dir / "link", dir / "link"},
            {dir / "link/inner/file.txt", dir / "link"},
            // the link to "real" is the first one even though "innerlink" is another
            {dir / "link/innerlink/file.txt", dir / "link"},
            {dir / "real/innerlink/file.txt", dir / "real/innerlink"},
            // resolved lexically: ".." takes "link" out of the path before anything is asked
            {dir / "real/inner/../innerlink/file.txt", dir / "real/innerlink"},
        },
        hostLinkRefusal);
}

// The system walks "link/.." through the link's target, so the folder a path with
// ".." lands in depends on every link before the "..": such a link is refused
// although the resolved text no longer contains it.
TEST(RefuseLinkedPath, RefusesALinkBeforeAParentStep) {
    TempDir dir;
    writeFile(dir / "elsewhere/inner/x.txt", "x");
    writeFile(dir / "root/g/x.txt", "x");
    // As text, root/link/../g is root/g, which exists. The system would follow the link to
    // elsewhere/inner, step up to elsewhere and look for elsewhere/g, which does not.
    makeHostLink(dir / "elsewhere/inner", dir / "root/link");
    // The offender is named in its resolved form: the "." in root/./link and the "g/.." in
    // root/g/../link are gone from the message.
    expectRefusals(
        {
            {dir / "root/link/../g/x.txt", dir / "root/link"},
            {dir / "root/./link/../../root/g", dir / "root/link"},
            {dir / "root/g/../link/../g", dir / "root/link"},
        },
        hostLinkRefusal);
    // The reading helper gives the same refusal, although the resolved text names a file that
    // exists and fits the limit.
    EXPECT_EQ(failureOf([&] { vostrel::readWholeFile(dir / "root/link/../g/x.txt", 100); }),
              hostLinkRefusal(dir / "root/link"));

    // Parent steps without links stay fine, relative ones included (a root given as
    // "../game" on the command line).
    const fs::path saved = fs::current_path();
    fs::current_path(dir / "root/g");
    // From root/g this leads up to root and down again to root/g/x.txt. The message is stored
    // first, so the working directory is back before anything is judged.
    const std::string relative = failureOf([] { vostrel::refuseLinkedPath("../g/x.txt"); });
    fs::current_path(saved);
    EXPECT_EQ(relative, "");
    EXPECT_EQ(failureOf([&] { vostrel::refuseLinkedPath(dir / "root/g/../g/x.txt"); }), "");
}

TEST(RefuseLinkedPath, NamesALinkToAFileOrToNothing) {
    if (!vostrel::test::seesFileLinks()) {
        GTEST_SKIP() << "Wine follows links to files and hides dangling ones";
    }
    TempDir dir;
    writeFile(dir / "real/inner/file.txt", "x");
    makeHostLink(dir / "real/inner/file.txt", dir / "real/inner/filelink");
    // The target is never created, so the link dangles. A check that follows links would report
    // that nothing is there.
    makeHostLink(dir / "nowhere", dir / "dangling");
    // "dangling/child" must not count as a missing path, since missing paths pass. The walk has to
    // look at the link itself and stop there.
    expectRefusals(
        {
            {dir / "real/inner/filelink", dir / "real/inner/filelink"},
            {dir / "dangling", dir / "dangling"},
            {dir / "dangling/child", dir / "dangling"},
        },
        [](const fs::path& offender) { return linkedOrSpecial + pathText(offender); });
}

TEST(RefuseLinkedPath, WorksOnRelativePaths) {
    TempDir dir;
    fs::create_directories(dir / "real");
    makeHostLink(dir / "real", dir / "link");
    const fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    const std::string linked = failureOf([] { vostrel::refuseLinkedPath("link/x"); });
    const std::string plain = failureOf([] { vostrel::refuseLinkedPath("real/x"); });
    fs::current_path(saved);
    // The path was given as "link/x", but the message names the link by its absolute path, taken
    // from the working directory at the time of the call.
    EXPECT_EQ(linked, hostLinkRefusal(dir / "link"));
    EXPECT_EQ(plain, "");
}

// On Windows a path starts with a drive ("C:"), which on its own names that drive's
// working directory: that folder has nothing to do with an absolute path.
TEST(RefuseLinkedPath, IgnoresAWorkingDirectoryReachedThroughALink) {
    TempDir dir;
    writeFile(dir / "real/file.txt", "x");
    makeHostLink(dir / "real", dir / "link");
    const fs::path saved = fs::current_path();
    fs::current_path(dir / "link");
    const std::string plain = failureOf([&] { vostrel::refuseLinkedPath(dir / "real/file.txt"); });
    // The counterpart from the same working directory: here the link is part of the path itself
    // and is refused.
    const std::string linked = failureOf([&] { vostrel::refuseLinkedPath(dir / "link/file.txt"); });
    fs::current_path(saved);
    EXPECT_EQ(plain, "");
    EXPECT_EQ(linked, hostLinkRefusal(dir / "link"));
}

TEST(RefuseLinkedPath, RefusesSpecialFiles) {
    if (!vostrel::test::hasSpecialFiles()) {
        GTEST_SKIP() << "Windows has no FIFOs or device files";
    }
    TempDir dir;
    makeFifo(dir / "fifo");
    EXPECT_EQ(failureOf([&] { vostrel::refuseLinkedPath(dir / "fifo"); }),
              linkedOrSpecial + pathText(dir / "fifo"));
    // A device file outside the temporary folder, so the check is about the kind of file and not
    // about where it lies.
    EXPECT_EQ(failureOf([&] { vostrel::refuseLinkedPath("/dev/null"); }),
              linkedOrSpecial + "/dev/null");
}

// A root reached through a junction (on Linux a symbolic link to a folder): every
// helper refuses it and names the link, before anything below it is touched.
TEST(RefuseLinkedPath, EveryHelperRefusesARootReachedThroughALinkedFolder) {
    TempDir dir;
    writeFile(dir / "real/launcher-data/settings.txt", "kept");
    makeHostLink(dir / "real", dir / "root");
    // The settings file really exists behind the link, so the failures below cannot come from a
    // missing file.
    const fs::path settings = dir / "root/launcher-data/settings.txt";
    const std::string message = hostLinkRefusal(dir / "root");
    EXPECT_EQ(failureOf([&] { vostrel::refuseLinkedPath(dir / "root"); }), message);
    EXPECT_EQ(failureOf([&] { vostrel::refuseLinkedPath(settings); }), message);
    EXPECT_EQ(failureOf([&] { vostrel::readWholeFile(settings, 100); }), message);
    EXPECT_EQ(failureOf([&] { vostrel::writeWholeFile(settings, "changed"); }), message);
    EXPECT_EQ(failureOf([&] { vostrel::writeWholeFile(dir / "root/new.txt", "x"); }), message);
    // Read through the real folder, not through the link: the old content shows that the refused
    // write did not truncate the file.
    EXPECT_EQ(readFile(dir / "real/launcher-data/settings.txt"), "kept");
    // A write that opened the file before checking would have left this one behind, even if it
    // failed afterwards.
    EXPECT_FALSE(fs::exists(dir / "real/new.txt"));
}

TEST(WriteWholeFile, CreatesReplacesAndRefuses) {
    TempDir dir;
    const fs::path file = dir / "out.bin";
    // The length is given because the NUL in second place would otherwise end the string after one
    // byte. The CR, LF and 0xFF would show any text conversion on the way to the disk.
    const std::string bytes("a\0b\r\n\xFF", 6);
    vostrel::writeWholeFile(file, bytes);
    EXPECT_EQ(readFile(file), bytes);
    // Five bytes over six: without truncation the old 0xFF would remain as the last byte.
    vostrel::writeWholeFile(file, "short");
    EXPECT_EQ(readFile(file), "short"); // truncated, not overlaid
    vostrel::writeWholeFile(file, "");
    EXPECT_EQ(fs::file_size(file), 0u);

    EXPECT_EQ(failureOf([&] { vostrel::writeWholeFile(dir / "missing/out.bin", "x"); }),
              "Could not write " + pathText(dir / "missing/out.bin"));
    // Missing parent folders are not created by a write, not even when it fails.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // A folder in the place of the file gives the same sentence as a missing parent.
    fs::create_directory(dir / "folder");
    EXPECT_EQ(failureOf([&] { vostrel::writeWholeFile(dir / "folder", "x"); }),
              "Could not write " + pathText(dir / "folder"));
}

TEST(WriteWholeFile, RefusesALinkBeforeOpeningIt) {
    if (!vostrel::test::seesFileLinks()) {
        GTEST_SKIP() << "Wine follows links to files";
    }
    // A link is refused before anything is opened, so its target stays untouched.
    TempDir dir;
    writeFile(dir / "target", "keep");
    makeHostLink(dir / "target", dir / "link");
    EXPECT_EQ(failureOf([&] { vostrel::writeWholeFile(dir / "link", "x"); }),
              linkedOrSpecial + pathText(dir / "link"));
    EXPECT_EQ(readFile(dir / "target"), "keep");
}

TEST(ReadWholeFile, HonoursTheLimitExactly) {
    TempDir dir;
    // Every limit the launcher reads with: VERSION.txt, .sha256, settings, manifest.
    for (const std::uintmax_t limit : {64u, 4096u, 16384u, 2097152u}) {
        const std::string atLimit(limit, 'v');
        writeFile(dir / "at", atLimit);
        writeFile(dir / "over", atLimit + "v");
        EXPECT_EQ(vostrel::readWholeFile(dir / "at", limit), atLimit) << limit;
        EXPECT_EQ(failureOf([&] { vostrel::readWholeFile(dir / "over", limit); }),
                  "Missing or oversized file: " + pathText(dir / "over"))
            << limit;
    }
}

TEST(ReadWholeFile, ReturnsBytesUnchanged) {
    TempDir dir;
    // The explicit length keeps the bytes after the NUL in the string, among them two that are not
    // valid UTF-8. The reader must neither convert nor check them.
    const std::string bytes("line\r\n\0\xFF\xFE tail\n", 13);
    writeFile(dir / "f", bytes);
    EXPECT_EQ(vostrel::readWholeFile(dir / "f", 100), bytes);
    writeFile(dir / "empty", "");
    // Zero bytes fit a limit of zero, so an empty file is content and not a failure.
    EXPECT_EQ(vostrel::readWholeFile(dir / "empty", 0), "");
    EXPECT_EQ(vostrel::readWholeFile(dir / "empty", 10), "");
}

TEST(ReadWholeFile, RefusesWhatIsNotAReadableRegularFile) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    writeFile(dir / "file", "x");
    writeFile(dir / "real/inside", "x");
    makeHostLink(dir / "real", dir / "link");
    const std::string missing = "Missing or oversized file: ";
    struct Case {
        fs::path path;
        std::string message;
    };
    // The first three share one sentence, whatever made the file unusable. For the last, the link
    // is named instead of the file, so the link check comes before the file itself is judged.
    const Case cases[] = {
        {dir / "folder", missing + pathText(dir / "folder")},
        {dir / "nothing", missing + pathText(dir / "nothing")},
        {dir / "file/under", missing + pathText(dir / "file/under")},
        {dir / "link/inside", hostLinkRefusal(dir / "link")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf([&] { vostrel::readWholeFile(c.path, 100); }), c.message) << c.path;
    }
}

// The limit holds for the bytes actually read, not only for the size the system
// reports first: files of /proc report 0 bytes and hold more, as a file that grows
// while it is read would.
TEST(ReadWholeFile, StopsAtTheLimitWhateverSizeWasReported) {
    if (!vostrel::test::hasSpecialFiles()) {
        GTEST_SKIP() << "Windows has no /proc";
    }
    const fs::path cpuinfo = "/proc/cpuinfo";
    // Needed for the test to mean anything: if the system reported the real size, a check of that
    // size alone could refuse the file.
    ASSERT_EQ(fs::file_size(cpuinfo), 0u);
    const std::string whole = vostrel::readWholeFile(cpuinfo, 1 << 20);
    // The file must hold more than the limit used below, otherwise reading it would rightly
    // succeed. With 0 bytes reported and 64 allowed, the count kept during the read is what
    // refuses it.
    ASSERT_GT(whole.size(), 64u);
    EXPECT_EQ(failureOf([&] { vostrel::readWholeFile(cpuinfo, 64); }),
              "Missing or oversized file: /proc/cpuinfo");
}

TEST(ReadWholeFile, RefusesAFifoBeforeOpeningIt) {
    if (!vostrel::test::hasSpecialFiles()) {
        GTEST_SKIP() << "Windows has no FIFOs";
    }
    // A FIFO would block a plain read forever; it is refused before any open.
    TempDir dir;
    makeFifo(dir / "fifo");
    // The sentence is that of the path check and not "Missing or oversized file", which tells the
    // two refusals apart.
    EXPECT_EQ(failureOf([&] { vostrel::readWholeFile(dir / "fifo", 100); }),
              linkedOrSpecial + pathText(dir / "fifo"));
}
