/*
 * Checks writing and reading of whole files against real files in a temporary folder, or against
 * /proc for a size the system misreports. Refusals are compared by their exact sentence: failureOf
 * gives the LauncherError's text, or an empty string when the call went through, so a refusal that
 * stops happening fails the comparison too. Some refused writes are followed by a look at the
 * disk, since the sentence alone would not show that nothing changed.
 */
#include "platform/launcher_error.h"
#include "store/path_text.h"
#include "store/whole_files.h"
#include "support/failure.h"
#include "support/host_tools.h"
#include "support/system_traits.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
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

} // namespace

TEST(WriteNewFile, CreatesOnlyNewFilesAndRefuses) {
    TempDir dir;
    const fs::path file = dir / "out.bin";
    // The length is given because the literal holds a NUL: without it the string would end after
    // "a". CR, LF and 0xFF would show a conversion on the way.
    const std::string bytes("a\0b\r\n\xFF", 6);
    vostrel::writeNewFile(file, bytes);
    EXPECT_EQ(readFile(file), bytes);
    vostrel::writeNewFile(dir / "empty", "");
    EXPECT_EQ(fs::file_size(dir / "empty"), 0u);
    // What is there already is never opened, let alone overwritten.
    EXPECT_EQ(failureOf([&] { vostrel::writeNewFile(file, "short"); }),
              "Could not write " + pathText(file));
    EXPECT_EQ(readFile(file), bytes);

    // Missing parent folders are not made on the way: the write fails and leaves no "missing"
    // behind.
    EXPECT_EQ(failureOf([&] { vostrel::writeNewFile(dir / "missing/out.bin", "x"); }),
              "Could not write " + pathText(dir / "missing/out.bin"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    fs::create_directory(dir / "folder");
    EXPECT_EQ(failureOf([&] { vostrel::writeNewFile(dir / "folder", "x"); }),
              "Could not write " + pathText(dir / "folder"));
}

TEST(WriteNewFile, RefusesALinkBeforeOpeningIt) {
    if (!vostrel::test::seesFileLinks()) {
        GTEST_SKIP() << "Wine follows links to files";
    }
    // A link is refused before anything is opened, so its target stays untouched.
    TempDir dir;
    writeFile(dir / "target", "keep");
    makeHostLink(dir / "target", dir / "link");
    // An existing file gives "Could not write "; this other sentence shows that the link itself
    // was recognised, not merely that the name was taken.
    EXPECT_EQ(failureOf([&] { vostrel::writeNewFile(dir / "link", "x"); }),
              linkedOrSpecial + pathText(dir / "link"));
    EXPECT_EQ(readFile(dir / "target"), "keep");
}

TEST(ReadWholeFile, HonoursTheLimitExactly) {
    TempDir dir;
    // Every limit the launcher reads with: VERSION.txt, .sha256, settings, manifest.
    for (const std::uintmax_t limit : {64u, 4096u, 16384u, 2097152u}) {
        // For the limit 64, "at" holds 64 bytes and comes back whole, while "over" holds 65 and is
        // refused rather than cut to 64.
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
    const std::string bytes("line\r\n\0\xFF\xFE tail\n", 13);
    writeFile(dir / "f", bytes);
    EXPECT_EQ(vostrel::readWholeFile(dir / "f", 100), bytes);
    writeFile(dir / "empty", "");
    // A limit of 0 still admits an empty file, whose 0 bytes do not exceed it.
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
    // A file used as a folder ("file/under") counts as missing, like a name that is not there. For
    // "link/inside" the refusal names the link in the middle of the path, not the file asked for.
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
    // The test rests on this 0: a reported size above 64 could be refused before a byte was read,
    // and the count kept while reading would go untested.
    ASSERT_EQ(fs::file_size(cpuinfo), 0u);
    const std::string whole = vostrel::readWholeFile(cpuinfo, 1 << 20);
    // More than 64 bytes must really be there, or the read below would rightly succeed.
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
    EXPECT_EQ(failureOf([&] { vostrel::readWholeFile(dir / "fifo", 100); }),
              linkedOrSpecial + pathText(dir / "fifo"));
}
