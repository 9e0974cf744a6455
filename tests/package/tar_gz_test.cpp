/*
 * Checks the gzip TAR reader and its number parser against archives assembled in memory. The
 * larger tests are tables: a row names a case, builds its bytes and gives either the lines that
 * summary makes of the entries or the error text that tarFailure returns. TAR cases are wrapped by
 * gzipMember, so the framing is sound and a refusal comes from the TAR layer; the last test starts
 * from a sound TAR stream and damages the gzip bytes around it. Error texts are compared whole, so
 * rewording one in the reader breaks rows here.
 */
#include "package/tar_gz.h"

#include "archive_builder.h"
#include "package/entry_rules.h"
#include "platform/launcher_error.h"
#include "support/failure.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// Turns the outcome of a read into text: the error's message, or an empty string when the package
// is read without an error. The gzip test depends on that empty string to show that its undamaged
// sample is accepted.
std::string tarFailure(const std::string& package) {
    return failureOf([&] { readTarGz(package); });
}

// One line per entry: "D path" for a folder, "F path=data" for a file.
std::vector<std::string> summary(const std::vector<ArchiveEntry>& entries) {
    std::vector<std::string> lines;
    for (const ArchiveEntry& entry : entries) {
        lines.push_back(entry.isDirectory ? "D " + entry.path
                                          : "F " + entry.path + "=" + entry.data);
    }
    return lines;
}

// Replaces the size field, which starts at byte 124 of a TAR header, in a copy of the header. The
// change goes through setTarField because the checksum has to match afterwards: the row "size
// field with spaces" is read successfully, which a stale checksum would prevent.
std::string withSize(std::string header, const std::string& sizeField) {
    setTarField(header, 124, sizeField);
    return header;
}

} // namespace

TEST(TarNumber, ReadsOctalFieldsWithTheirTerminators) {
    // The explicit lengths keep the zero bytes inside the literals, which a plain C string would
    // cut off. Octal 1750 is 512 + 448 + 40 = 1000, and it must come out the same with leading
    // zeros, leading spaces or a mix of spaces and zero bytes behind it. A field of nothing but
    // padding reads as 0. Twelve sevens fill the field without any terminator and give 8^12 - 1.
    const std::pair<std::string, std::uint64_t> valid[] = {
        {std::string("00000001750\0", 12), 1000},
        {std::string("        1750", 12), 1000},
        {std::string("0 5\0\0\0\0\0\0\0\0\0", 12), 5},
        {std::string("1750 \0 \0    ", 12), 1000},
        {std::string(12, '\0'), 0},
        {std::string(12, ' '), 0},
        {"777777777777", 0777777777777ULL},
        {std::string("0000644\0", 8), 0644},
    };
    for (const auto& [field, value] : valid) {
        // Two filler bytes put the field at offset 2, so a parser that ignored its start offset
        // would run into '#' and fail.
        EXPECT_EQ(parseTarNumber("##" + field, 2, field.size()), value) << field;
    }
    // Digits may not resume after a gap: "17 5" is refused, although "0 5" above reads as 5. The
    // literal "1\0" "1" is split in two because "\01" would be taken as a single octal escape. The
    // digit 8, a letter and a minus sign are not octal either. The last two rows set the high bit
    // of the first byte, which is how GNU tar marks a base-256 number; that form is refused even
    // for a small value such as 0x03E8 = 1000.
    const std::string invalid[] = {
        std::string("17 5\0\0\0\0\0\0\0\0", 12),
        std::string("1\0"
                    "1",
                    3),
        "00000000008",
        "0000000001a",
        "-0000000001",
        std::string("\x80\0\0\0\0\0\0\0\0\0\x03\xE8", 12),
        std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12),
    };
    for (const std::string& field : invalid) {
        EXPECT_EQ(failureOf([&] { parseTarNumber(field, 0, field.size()); }),
                  "Invalid TAR numeric field.")
            << field;
    }
    // Offset 1 plus length 4 needs five bytes and the text has four. Only the error's type is
    // checked here, not its message.
    EXPECT_THROW(parseTarNumber("0000", 1, 4), LauncherError); // field past the stream
}

TEST(TarGzReader, ReadsHandBuiltArchives) {
    // The three time keys are accepted and then ignored. A fractional and an empty value are used
    // so that a reader which began to parse them as whole numbers would fail here.
    const std::string pax =
        paxRecord("mtime", "1700000000.5") + paxRecord("atime", "1") + paxRecord("ctime", "");
    // Each row holds a name, the TAR stream before compression and the expected lines. One zero
    // block is enough to end an archive, and what follows it is not looked at, not even as whole
    // blocks. A pax path replaces both name and prefix, so "pre" must not appear in the result; it
    // ends at the first record separator '=', so "path=a=b" gives the path "a=b". A pax header's
    // own name is not checked, as it never becomes an entry. Data of exactly 512 bytes must not be
    // followed by a padding block.
    const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> cases = {
        {"folder, files, two zero blocks and padding",
         tarDirectory("game/") + tarMember("game/VERSION.txt", "1.2.3") +
             tarMember("game/empty", "") + tarEnd() + std::string(4096, '\0'),
         {"D game/", "F game/VERSION.txt=1.2.3", "F game/empty="}},
        {"zero type byte is a file, one zero block ends the archive, then anything",
         tarMember("a", "x", '\0') + std::string(512, '\0') + "garbage",
         {"F a=x"}},
        {"prefix field",
         tarHeader("name.txt", '0', 1, "deep/prefix") + tarPadded("p") + tarEnd(),
         {"F deep/prefix/name.txt=p"}},
        {"pax path replaces prefix and name",
         paxHeader(paxRecord("path", "long/" + std::string(150, 'n'))) +
             tarHeader("short", '0', 1, "pre") + tarPadded("q") + tarEnd(),
         {"F long/" + std::string(150, 'n') + "=q"}},
        {"pax times have no effect",
         paxHeader(pax) + tarDirectory("d/") + paxHeader(pax) + tarMember("d/f", "data") + tarEnd(),
         {"D d/", "F d/f=data"}},
        {"pax value with '=' and an unsafe pax header name",
         tarHeader("../PaxHeader", 'x', paxRecord("path", "a=b").size()) +
             tarPadded(paxRecord("path", "a=b")) + tarMember("x", "1") + tarEnd(),
         {"F a=b=1"}},
        {"empty pax header followed by another",
         paxHeader("") + paxHeader(paxRecord("path", "p")) + tarMember("x", "2") + tarEnd(),
         {"F p=2"}},
        {"pax metadata is consumed by the next entry only",
         paxHeader(paxRecord("path", "first")) + tarMember("x", "1") + tarMember("y", "2") +
             tarEnd(),
         {"F first=1", "F y=2"}},
        {"size field with spaces",
         withSize(tarHeader("s", '0', 0), std::string("   3 \0      ", 12)) + tarPadded("abc") +
             tarEnd(),
         {"F s=abc"}},
        {"file data exactly one block",
         tarMember("b", std::string(512, 'b')) + tarEnd(),
         {"F b=" + std::string(512, 'b')}},
    };
    for (const auto& [name, stream, expected] : cases) {
        // An error is caught per row, so that one refused archive is reported under its name and
        // the remaining rows still run.
        try {
            EXPECT_EQ(summary(readTarGz(gzipMember(stream))), expected) << name;
        } catch (const LauncherError& error) {
            ADD_FAILURE() << name << ": " << error.what();
        }
    }
    // An end block alone reads as no entries, which the entry list rule refuses.
    EXPECT_TRUE(readTarGz(gzipMember(tarEnd())).empty());
}

TEST(TarGzReader, RefusesDamagedOrUnsupportedTarStreams) {
    // Expected for every type byte in the table that is neither a file, a folder nor a pax header
    // of type 'x'. GNU long names ('L' and 'K') and global pax headers are refused with the same
    // text as real links, and so is type '7', although it carries ordinary data.
    const std::string links = "Links and special TAR files are forbidden.";
    // The stream must reach a whole zero block of 512 bytes, so 511 zero bytes do not count as an
    // end. Pax metadata still waiting for its entry at that block is refused with the same text.
    const std::string incomplete = "Incomplete TAR package.";
    // Expected when a pax record's length and its text disagree. The length counts its own digits,
    // the space and the line feed: "9 path=xy" is nine bytes long but has 'y' where the line feed
    // belongs, and a record of length 1 stops before its own space.
    const std::string record = "Invalid TAR extended record.";
    // A sound member put behind the faulty pax headers, so that the metadata has an entry to
    // belong to and the refusal must come from the metadata itself.
    const std::string file = tarMember("game/a", "data");
    std::string badChecksum = tarHeader("a", '0', 0);
    // Written straight into the header after its checksum was made. 'a' to 'b' raises the byte sum
    // by one, so the stored checksum no longer fits.
    badChecksum[0] = 'b';
    std::string badMode = tarHeader("a", '0', 0);
    // The mode field starts at byte 100, and the 9 is not an octal digit. Because setTarField
    // keeps the checksum right, the number parser is what refuses this header.
    setTarField(badMode, 100, "0000694");
    // Each row holds a name, a TAR stream and the exact message. Several rows sit one step past a
    // limit: 599 bytes of data for a declared 600, and 268,435,457 bytes where 256 MiB is
    // 268,435,456. Twelve sevens are valid octal, so they get the message for a value that is too
    // large, not the one for a malformed field. An unknown pax key is refused by name, and keys
    // are case-sensitive: "PATH" is not "path".
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"empty stream", "", incomplete},
        {"shorter than a block", std::string(511, '\0'), incomplete},
        {"no end block", file, incomplete},
        {"end block cut short", file + std::string(511, '\0'), incomplete},
        {"data cut short", tarHeader("a", '0', 600) + std::string(599, 'a'),
         "Invalid TAR file size."},
        {"pax metadata pending at the end", file + paxHeader(paxRecord("mtime", "1")) + tarEnd(),
         incomplete},
        {"header checksum", badChecksum + tarEnd(), "Invalid TAR header checksum."},
        {"mode not octal", badMode + tarEnd(), "Invalid TAR numeric field."},
        {"size with a space between digits",
         withSize(tarHeader("a", '0', 0), "1 1") + tarPadded("x") + tarEnd(),
         "Invalid TAR numeric field."},
        {"size in base-256",
         withSize(tarHeader("a", '0', 0), std::string("\x80\0\0\0\0\0\0\0\0\0\0\x01", 12)) +
             tarPadded("x") + tarEnd(),
         "Invalid TAR numeric field."},
        {"size of twelve sevens", withSize(tarHeader("a", '0', 0), "777777777777") + tarEnd(),
         "TAR numeric field is too large."},
        {"file of 268,435,457 bytes", tarHeader("a", '0', 268'435'457) + tarEnd(),
         "Invalid TAR file size."},
        {"pax header over the size limit", tarHeader("p", 'x', 268'435'457) + tarEnd(),
         "Invalid TAR file size."},
        {"folder with data", tarHeader("d/", '5', 1) + tarPadded("x") + tarEnd(),
         "TAR directory contains data."},
        {"hard link", tarMember("l", "", '1') + tarEnd(), links},
        {"symbolic link", tarMember("l", "", '2') + tarEnd(), links},
        {"character device", tarMember("c", "", '3') + tarEnd(), links},
        {"block device", tarMember("b", "", '4') + tarEnd(), links},
        {"FIFO", tarMember("f", "", '6') + tarEnd(), links},
        {"contiguous file", tarMember("c", "x", '7') + tarEnd(), links},
        {"global pax header", tarMember("g", paxRecord("comment", "x"), 'g') + tarEnd(), links},
        {"GNU long name", tarMember("././@LongLink", "long/name", 'L') + file + tarEnd(), links},
        {"GNU long link", tarMember("././@LongLink", "target", 'K') + file + tarEnd(), links},
        {"two pax headers in a row",
         paxHeader(paxRecord("mtime", "1")) + paxHeader(paxRecord("atime", "1")) + file + tarEnd(),
         "Unexpected repeated TAR metadata."},
        {"pax linkpath", paxHeader(paxRecord("linkpath", "x")) + file + tarEnd(),
         "Unsupported TAR extended metadata: linkpath"},
        {"pax size", paxHeader(paxRecord("size", "4")) + file + tarEnd(),
         "Unsupported TAR extended metadata: size"},
        {"pax upper-case key", paxHeader(paxRecord("PATH", "x")) + file + tarEnd(),
         "Unsupported TAR extended metadata: PATH"},
        {"pax key twice",
         paxHeader(paxRecord("path", "x") + paxRecord("path", "y")) + file + tarEnd(),
         "Duplicate TAR metadata."},
        {"pax length without a space", paxHeader("1234567890 path=x\n") + file + tarEnd(),
         "Invalid TAR extended header."},
        {"pax record starting with a space", paxHeader(" path=x\n") + file + tarEnd(), record},
        {"pax length not decimal", paxHeader("1a path=x\n") + file + tarEnd(),
         "Invalid TAR extended length."},
        {"pax length zero", paxHeader("0 path=x\n") + file + tarEnd(), record},
        {"pax length past the data", paxHeader("99 path=x\n") + file + tarEnd(), record},
        {"pax record without its line feed", paxHeader("9 path=xy") + file + tarEnd(), record},
        {"pax record ending before its space", paxHeader("1 ") + file + tarEnd(), record},
        {"pax record without '='", paxHeader("8 pathx\n") + file + tarEnd(),
         "Invalid TAR metadata."},
        {"unsafe file", tarMember("../evil", "x") + tarEnd(), "Unsafe archive path: ../evil"},
        {"unsafe folder", tarDirectory("/abs/") + tarEnd(), "Unsafe archive path: /abs/"},
        {"unsafe prefix", tarHeader("x", '0', 0, "..") + tarEnd(), "Unsafe archive path: ../x"},
        {"unsafe pax path", paxHeader(paxRecord("path", "C:/x")) + file + tarEnd(),
         "Unsafe archive path: C:/x"},
        // Named whole up to the length of the longest ZIP name, and by their start
        // beyond it.
        {"pax path as long as the longest ZIP name",
         paxHeader(paxRecord("path", std::string(65'535, 'a'))) + file + tarEnd(),
         "Unsafe archive path: " + std::string(65'535, 'a')},
        {"pax path longer than any ZIP name",
         paxHeader(paxRecord("path", std::string(70'000, 'a'))) + file + tarEnd(),
         "Unsafe archive path: " + std::string(65'535, 'a') + "..."},
        {"pax key longer than any ZIP name",
         paxHeader(paxRecord(std::string(70'000, 'k'), "x")) + file + tarEnd(),
         "Unsupported TAR extended metadata: " + std::string(65'535, 'k') + "..."},
    };
    for (const auto& [name, stream, message] : cases) {
        EXPECT_EQ(tarFailure(gzipMember(stream)), message) << name;
    }
}

TEST(TarGzReader, RefusesUnsafeEntryNames) {
    // Covers names that climb out of the target folder, absolute and drive paths, empty and "."
    // segments, and names that Windows cannot store as written. Device names count in any folder,
    // in lower case and with an extension, as "com3.txt" shows; a trailing dot or space is refused
    // because Windows drops it.
    const std::string names[] = {
        "game/../../x", "/etc/x", "C:/x", "a\\b", "game/NUL", "com3.txt", "a.",    "a ",    "a//b",
        "a?b",          "a|b",    "a*b",  "a<b",  "a>b",      "a\"b",     "a\x7f", "a/./b", "..",
    };
    for (const std::string& name : names) {
        EXPECT_EQ(tarFailure(gzipMember(tarMember(name, "x") + tarEnd())),
                  "Unsafe archive path: " + name)
            << name;
    }
}

TEST(TarGzReader, RefusesDamagedGzipFraming) {
    std::string text;
    for (int i = 0; i < 400; ++i) {
        // The multiplier scatters the numbers, giving "0 856 703 ..." (7919 % 1009 = 856), so the
        // text does not shrink to a few bytes when compressed.
        text += std::to_string(i * 7919 % 1009) + " ";
    }
    const std::string stream = tarMember("a", text) + tarEnd();
    const std::string good = gzipMember(stream);
    // The rows below flip a byte 20 from the end or cut off the last 12. With more than 500 bytes,
    // the flipped byte lies well inside the compressed data, ahead of the 8-byte trailer.
    ASSERT_GT(good.size(), 500U);
    ASSERT_EQ(tarFailure(good), "");
    // Returns a copy of the good package with the lowest bit of one byte changed. The trailer is a
    // 4-byte CRC followed by a 4-byte size, so size - 7 hits the CRC's second byte.
    const auto flipped = [&](std::size_t position) {
        std::string bytes = good;
        bytes[position] ^= 0x01;
        return bytes;
    };
    // 0x1F sets all five defined flags. The optional parts must then follow in the order the
    // format fixes: the extra field with its little-endian length 3, the name and the comment,
    // each closed by a zero byte, and two bytes of header CRC.
    std::string allFields = gzipHeader(0x1F);
    allFields += std::string("\x03\x00xyz", 5) + "name" + '\0' + "comment" + '\0' + "hc";
    // Declares an extra field of 0x03E8 = 1000 bytes, while only 20 are added behind it.
    std::string extraPastData = gzipHeader(0x04) + std::string("\xE8\x03", 2);
    std::string nameWithoutEnd = gzipHeader(0x08) + std::string(40, 'n');
    // Unpacks to more bytes than the first member. The size at the very end of a two-member
    // package is therefore too large for what the first member yields.
    std::string longer = tarMember("b", std::string(3000, 'b')) + tarEnd();
    std::string hugeSize = good;
    putLe32(hugeSize, hugeSize.size() - 4, 0xFFFFFFFFU);
    // Damage whose outcome depends on where the decoder stops: any of these.
    const std::string crcOrInvalid = "Gzip package failed its CRC check.|Compressed archive data "
                                     "is invalid.|Archive expansion exceeds supported "
                                     "limits.|Incomplete TAR package.";
    // The size is taken from the last four bytes of the package, which explains the rows with
    // bytes added at the end. Eight zero bytes declare a size of 0, so the TAR stream counts as
    // incomplete. "trailing" ends in "ling", read as 0x676E696C, about 1.7 billion and over the 1
    // GiB limit. In the row "comment at the very end" the extra field takes all eight bytes that
    // follow its length, leaving none for the comment.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"FTEXT and every optional field", gzipMember(stream, allFields), ""},
        {"not gzip", stream, "Expected a gzip TAR package."},
        {"17 bytes", good.substr(0, 17), "Expected a gzip TAR package."},
        {"empty", "", "Expected a gzip TAR package."},
        {"method 7",
         [&] {
             // Byte 2 of a gzip header is the compression method, where 8 means deflate.
             std::string bytes = good;
             bytes[2] = 7;
             return bytes;
         }(),
         "Expected a gzip TAR package."},
        {"flag 0x20", gzipMember(stream, gzipHeader(0x20)), "Invalid gzip flags."},
        {"flag 0x80", gzipMember(stream, gzipHeader(0x80)), "Invalid gzip flags."},
        {"file name without its zero byte", nameWithoutEnd, "Invalid gzip header."},
        {"comment at the very end",
         gzipHeader(0x14) + std::string("\x08\x00", 2) + std::string(8, 'x'),
         "Invalid gzip header."},
        {"extra field past the data", extraPastData + std::string(20, 'x'),
         "Truncated gzip header."},
        {"header CRC leaves no data, empty stream", gzipHeader(0x02) + "hc" + std::string(8, '\0'),
         "Incomplete TAR package."},
        {"header CRC past the data", gzipHeader(0x02) + "h" + std::string(8, '\0'),
         "Truncated gzip header."},
        {"CRC field", flipped(good.size() - 7), "Gzip package failed its CRC check."},
        {"size field larger",
         [&] {
             std::string bytes = good;
             putLe32(bytes, bytes.size() - 4, static_cast<std::uint32_t>(stream.size() + 1));
             return bytes;
         }(),
         "Compressed archive data is invalid."},
        {"size over 1 GiB", hugeSize, "Archive expansion exceeds supported limits."},
        {"two members", gzipMember(stream) + gzipMember(longer),
         "Compressed archive data is invalid."},
        {"zero padding after the member", good + std::string(8, '\0'), "Incomplete TAR package."},
        {"bytes after the member", good + "trailing",
         "Archive expansion exceeds supported limits."},
        {"compressed data damaged", flipped(good.size() - 20), crcOrInvalid},
        {"cut short", good.substr(0, good.size() - 12), crcOrInvalid},
    };
    for (const auto& [name, package, message] : cases) {
        const std::string failure = tarFailure(package);
        if (message == crcOrInvalid) {
            // The accepted messages are one joined string searched for the failure as a part of
            // it. An empty failure would be found at position 0, so it has to be ruled out first.
            EXPECT_FALSE(failure.empty()) << name;
            EXPECT_NE(crcOrInvalid.find(failure), std::string::npos) << name << ": " << failure;
        } else {
            EXPECT_EQ(failure, message) << name;
        }
    }
}
