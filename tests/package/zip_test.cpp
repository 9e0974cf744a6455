/*
 * Checks the ZIP reader with small archives built in memory. buildZip returns the bytes together
 * with the offsets of the local headers, the directory records and the end record, and the tests
 * use those offsets to change single fields. A change that adds bytes makes later offsets stale,
 * so such cases find the end record again as the last 22 bytes, which holds only without an
 * archive comment. Limits on the list of entries, such as repeated names or their number, belong
 * to checkArchiveEntries, and the tests call it separately after readZip.
 */
#include "package/zip.h"

#include "archive_builder.h"
#include "package/entry_rules.h"
#include "platform/launcher_error.h"
#include "support/failure.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vostrel;
using namespace vostrel::test;
namespace field = vostrel::test::zipField;

namespace {

// Gives the message of the error raised by reading the package, or an empty string when it is
// read. The accepting tests compare against that empty string.
std::string zipFailure(const std::string& package) {
    return failureOf([&] { readZip(package); });
}

// The upper 16 bits of a ZIP entry's external attributes hold the Unix mode; 0100644 is a regular
// file.
constexpr std::uint32_t unixFile = 0100644U << 16;
// The mode of a folder in the upper half, and in the lower half the DOS attribute bit 0x10, which
// also marks a folder.
constexpr std::uint32_t unixFolder = (040755U << 16) | 0x10U;

// A small archive with a folder, a stored and a deflated file.
std::vector<ZipItem> sampleItems() {
    // The damage tests pick these items by position: 0 is the folder, 1 is stored (method 0) and 2
    // is deflated (method 8). Changing the order, the 16-byte names or the data shifts what those
    // tests hit.
    return {
        {"game/", "", 0, 0, unixFolder},
        {"game/VERSION.txt", "1.2.3", 0, 0, unixFile},
        {"game/vostrel.exe", std::string(3000, 'v') + "MZ", 8, 0, unixFile},
    };
}

// Inserts bytes just before the end record and keeps the end record's offsets
// pointing at the same central directory.
std::string insertBeforeEnd(const ZipLayout& zip, const std::string& bytes) {
    // Works on a copy, and zip.end still holds the old position afterwards. Callers that go on to
    // change the end record must work out its new place from the size.
    std::string package = zip.bytes;
    package.insert(zip.end, bytes);
    return package;
}

} // namespace

TEST(ZipReader, ReadsEntriesInDirectoryOrder) {
    // The 100-byte comment puts the end record away from the end of the package, so the reader has
    // to search backwards for it.
    const ZipLayout zip = buildZip(sampleItems(), std::string(100, 'c'));
    const std::vector<ArchiveEntry> entries = readZip(zip.bytes);
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0].path, "game/");
    EXPECT_TRUE(entries[0].isDirectory);
    EXPECT_EQ(entries[0].data, "");
    EXPECT_EQ(entries[1].path, "game/VERSION.txt");
    EXPECT_FALSE(entries[1].isDirectory);
    EXPECT_EQ(entries[1].data, "1.2.3");
    EXPECT_EQ(entries[2].data, std::string(3000, 'v') + "MZ");
}

// The directory's order is the archive's order, whatever order the entries' bytes
// lie in; entries whose bytes overlap (two directory records sharing one local
// header) are read from the package held whole, and the entry rules then refuse
// the repeated name.
TEST(ZipReader, KeepsTheDirectoryOrderWhereverTheDataLie) {
    const ZipLayout zip = buildZip(sampleItems());
    // Cuts out one directory record. It reaches to the start of the next record, or to the end
    // record for the last item.
    const auto record = [&](std::size_t item) {
        const std::size_t end = item + 1 < zip.central.size() ? zip.central[item + 1] : zip.end;
        return zip.bytes.substr(zip.central[item], end - zip.central[item]);
    };
    std::string reversed = zip.bytes;
    // The same records in another order take up the same number of bytes, so the end record's
    // count, offset and size remain right.
    reversed.replace(zip.central[0], zip.end - zip.central[0], record(2) + record(1) + record(0));
    std::vector<ArchiveEntry> entries = readZip(reversed);
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0].path, "game/vostrel.exe");
    EXPECT_EQ(entries[0].data, std::string(3000, 'v') + "MZ");
    EXPECT_EQ(entries[1].data, "1.2.3");
    EXPECT_EQ(entries[2].path, "game/");

    std::string shared = zip.bytes;
    // The second record appears twice and the third is gone, so two entries lead to the same local
    // header.
    shared.replace(zip.central[0], zip.end - zip.central[0], record(0) + record(1) + record(1));
    putLe16(shared, shared.size() - 22 + field::endDiskEntries, 3);
    putLe16(shared, shared.size() - 22 + field::endTotalEntries, 3);
    // The directory runs from its first record to the end record, and the size field must say
    // exactly that or the bounds check refuses the archive.
    putLe32(shared, shared.size() - 22 + field::endDirectorySize,
            static_cast<std::uint32_t>(shared.size() - 22 - zip.central[0]));
    entries = readZip(shared);
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[1].data, "1.2.3");
    EXPECT_EQ(entries[2].data, "1.2.3");
    // The reader itself returns both copies. The repeated name is refused only when the list is
    // checked.
    EXPECT_EQ(failureOf([&] { checkArchiveEntries(entries); }),
              "Duplicate or conflicting archive path: game/VERSION.txt");
}

TEST(ZipReader, AcceptsHarmlessVariations) {
    // The archives are made by functions, so each is built only when its row is reached.
    const std::vector<std::pair<std::string, std::function<std::string()>>> cases = {
        {"no Unix mode given",
         [] {
             // With no attributes at all, the trailing slash of "d/" is what marks it as a folder.
             return buildZip({{"a.txt", "text", 0, 0, 0}, {"d/", "", 0, 0, 0}}).bytes;
         }},
        {"false end record inside the comment",
         [] {
             // A search from the back meets this false record before the real one. Its comment
             // length is 0, yet the four bytes of "tail" follow it, so it does not end where the
             // package ends and must be passed over.
             std::string fake(22, '\0');
             putLe32(fake, 0, 0x06054B50);
             return buildZip(sampleItems(), "note" + fake + "tail").bytes;
         }},
        {"data descriptor after the data",
         [] {
             // Flag 0x0008 announces a descriptor behind the data. The 16 bytes inserted are its
             // signature and three zero fields, and since they do not describe the text, the
             // archive is accepted only if sizes and CRC come from the directory.
             ZipLayout zip = buildZip({{"a.txt", "text", 0, 0x0008, unixFile}});
             std::string package = zip.bytes;
             package.insert(zip.central[0], std::string("PK\x07\x08", 4) + std::string(12, '\0'));
             // The directory has moved back by the 16 inserted bytes, so its offset in the end
             // record must follow.
             putLe32(package, package.size() - 22 + field::endDirectoryOffset,
                     static_cast<std::uint32_t>(zip.central[0] + 16));
             return package;
         }},
        {"empty central directory", [] { return buildZip({}).bytes; }},
    };
    for (const auto& [name, make] : cases) {
        EXPECT_EQ(zipFailure(make()), "") << name;
    }
    EXPECT_TRUE(readZip(buildZip({}).bytes).empty());
}

TEST(ZipReader, RefusesDamagedOrUnsupportedArchives) {
    using Damage = std::function<void(ZipLayout&)>;
    // Patches one little-endian field of the archive's sample layout.
    const auto central16 = [](std::size_t item, std::size_t at, std::uint16_t value) -> Damage {
        // The closure captures by value because it runs long after this function has returned. It
        // looks the record's offset up in the layout it is given.
        return [=](ZipLayout& z) { putLe16(z.bytes, z.central[item] + at, value); };
    };
    const auto central32 = [](std::size_t item, std::size_t at, std::uint32_t value) -> Damage {
        return [=](ZipLayout& z) { putLe32(z.bytes, z.central[item] + at, value); };
    };
    const auto local16 = [](std::size_t item, std::size_t at, std::uint16_t value) -> Damage {
        // Changes only the local header, which makes it disagree with the directory record of the
        // same entry.
        return [=](ZipLayout& z) { putLe16(z.bytes, z.local[item] + at, value); };
    };
    const auto end16 = [](std::size_t at, std::uint16_t value) -> Damage {
        return [=](ZipLayout& z) { putLe16(z.bytes, z.end + at, value); };
    };
    const std::string split = "Split and ZIP64 archives are not supported.";
    const std::string unsupported = "Unsupported or encrypted ZIP entry.";
    const std::string special = "Links and special files are forbidden in packages.";
    const std::string mismatch = "ZIP local name or data mismatch.";
    const std::string badLocal = "Invalid local ZIP header.";
    const std::string crc = "ZIP entry failed its CRC check.";
    // Each row holds a name, a change to a fresh sample and the expected message. The modes in the
    // upper half of the attributes stand for a link, devices, a FIFO and a socket. Lengths that
    // run past the directory are set on item 2, the last record, with nothing but the end record
    // behind it. In "stored data damaged", local name + 16 is the first byte after the 16-byte
    // name, so '1' (0x31) becomes '0' (0x30).
    const std::vector<std::tuple<std::string, Damage, std::string>> cases = {
        {"21 bytes", [](ZipLayout& z) { z.bytes = z.bytes.substr(z.end, 21); },
         "Incomplete ZIP package."},
        {"bytes after the comment", [](ZipLayout& z) { z.bytes += "x"; }, "Missing ZIP directory."},
        {"cut inside the end record", [](ZipLayout& z) { z.bytes.resize(z.end + 21); },
         "Missing ZIP directory."},
        {"cut in the middle", [](ZipLayout& z) { z.bytes.resize(z.bytes.size() / 2); },
         "Missing ZIP directory."},
        {"second disk", end16(field::endDisk, 1), split},
        {"directory on another disk", end16(field::endDirectoryDisk, 1), split},
        {"entries on this disk differ", end16(field::endDiskEntries, 2), split},
        {"ZIP64 entry count",
         [](ZipLayout& z) {
             // 0xFFFF in the count is how ZIP says that the real number is in a ZIP64 record. Both
             // counts are set alike, so it is not their difference that is refused.
             putLe16(z.bytes, z.end + field::endDiskEntries, 0xFFFF);
             putLe16(z.bytes, z.end + field::endTotalEntries, 0xFFFF);
         },
         split},
        {"ZIP64 end locator before the end record",
         [](ZipLayout& z) {
             std::string locator(20, '\0');
             // The signature of the ZIP64 end locator. Its 20 bytes separate the directory from
             // the end record, and the bounds check notices the gap.
             putLe32(locator, 0, 0x07064B50);
             z.bytes = insertBeforeEnd(z, locator);
         },
         "Invalid ZIP directory bounds."},
        {"directory size too small",
         [](ZipLayout& z) {
             putLe32(z.bytes, z.end + field::endDirectorySize,
                     static_cast<std::uint32_t>(z.end - z.central[0] - 1));
         },
         "Invalid ZIP directory bounds."},
        {"directory offset past the end",
         [](ZipLayout& z) { putLe32(z.bytes, z.end + field::endDirectoryOffset, 0xFFFFFFF0U); },
         "Invalid ZIP directory bounds."},
        {"extra bytes in the central directory",
         [](ZipLayout& z) {
             z.bytes = insertBeforeEnd(z, "junk");
             // z.end is out of date after the insertion, so the end record is found from the new
             // size.
             const std::size_t end = z.bytes.size() - 22;
             // Stretches the directory over the added bytes. The bounds then fit, and the four
             // bytes are found only as a remainder after the last entry.
             putLe32(z.bytes, end + field::endDirectorySize,
                     static_cast<std::uint32_t>(end - z.central[0]));
         },
         "Unexpected ZIP directory data."},
        {"fewer entries than the directory holds",
         [](ZipLayout& z) {
             // Both counts change together, since unequal counts would be refused as a split
             // archive. The third record is then left unread.
             putLe16(z.bytes, z.end + field::endDiskEntries, 2);
             putLe16(z.bytes, z.end + field::endTotalEntries, 2);
         },
         "Unexpected ZIP directory data."},
        {"more entries than the directory holds",
         [](ZipLayout& z) {
             // Promises a fourth record where the directory has already ended.
             putLe16(z.bytes, z.end + field::endDiskEntries, 4);
             putLe16(z.bytes, z.end + field::endTotalEntries, 4);
         },
         "Invalid ZIP directory entry."},
        {"central signature", central32(1, 0, 0x02014B51), "Invalid ZIP directory entry."},
        {"encrypted",
         [](ZipLayout& z) {
             // Bit 0 of the flags marks encryption. It is set in both headers, so they still agree
             // with each other.
             putLe16(z.bytes, z.central[1] + field::centralFlags, 1);
             putLe16(z.bytes, z.local[1] + field::localFlags, 1);
         },
         unsupported},
        {"method 12", central16(1, field::centralMethod, 12), unsupported},
        {"method 14", central16(1, field::centralMethod, 14), unsupported},
        {"entry on another disk", central16(1, field::centralDisk, 1), unsupported},
        {"name runs past the directory", central16(2, field::centralNameLength, 400),
         "Truncated ZIP name."},
        {"extra field runs past the directory", central16(2, field::centralExtraLength, 1),
         "Truncated ZIP name."},
        {"symbolic link", central32(1, field::centralAttributes, 0120777U << 16), special},
        {"character device", central32(1, field::centralAttributes, 0020644U << 16), special},
        {"block device", central32(1, field::centralAttributes, 0060644U << 16), special},
        {"FIFO", central32(1, field::centralAttributes, 0010644U << 16), special},
        {"socket", central32(1, field::centralAttributes, 0140644U << 16), special},
        {"file with the folder attribute", central32(1, field::centralAttributes, 0x10),
         "Invalid ZIP directory."},
        // Item 2 is deflated: decoding it first would have taken 256 MiB and then failed
        // differently, so this message shows the bound comes before any allocation.
        {"declared size over one entry's limit", central32(2, field::centralSize, 268'435'457U),
         "Package expands beyond the supported size."},
        {"local header at the directory",
         [](ZipLayout& z) {
             putLe32(z.bytes, z.central[1] + field::centralLocalOffset,
                     static_cast<std::uint32_t>(z.central[0]));
         },
         badLocal},
        {"local signature", [](ZipLayout& z) { z.bytes[z.local[1]] = 'X'; }, badLocal},
        {"local flags differ", local16(1, field::localFlags, 0x0800), badLocal},
        {"local method differs", local16(1, field::localMethod, 8), badLocal},
        {"local name differs",
         [](ZipLayout& z) { z.bytes[z.local[1] + field::localName + 5] = 'X'; }, mismatch},
        {"local name length differs", local16(1, field::localNameLength, 15), mismatch},
        {"data overlaps the directory", local16(2, field::localExtraLength, 0xFFFF), mismatch},
        {"compressed size overlaps the directory", central32(2, field::centralCompressed, 100'000),
         mismatch},
        {"stored sizes differ", central32(1, field::centralCompressed, 4),
         "Invalid stored ZIP size."},
        {"stored size larger than its data",
         [](ZipLayout& z) {
             // Both sizes grow from 5 to 6, because unequal sizes of a stored entry have a message
             // of their own. The entry then takes in one byte beyond "1.2.3", and the CRC no
             // longer matches.
             putLe32(z.bytes, z.central[1] + field::centralCompressed, 6);
             putLe32(z.bytes, z.central[1] + field::centralSize, 6);
         },
         crc},
        {"directory with data", central32(0, field::centralSize, 1),
         "ZIP directory contains data."},
        {"directory with compressed data", central32(0, field::centralCompressed, 1),
         "ZIP directory contains data."},
        {"directory with a CRC", central32(0, field::centralCrc, 1), crc},
        {"CRC field damaged", central32(1, field::centralCrc, 0x12345678), crc},
        {"stored data damaged",
         [](ZipLayout& z) { z.bytes[z.local[1] + field::localName + 16] ^= 1; }, crc},
    };
    for (const auto& [name, damage, message] : cases) {
        // Built again for every row, because the change is made in place and must not reach the
        // next one.
        ZipLayout zip = buildZip(sampleItems());
        // Proves that the sample is accepted first, so a refusal afterwards is due to the change
        // alone.
        ASSERT_EQ(zipFailure(zip.bytes), "");
        damage(zip);
        EXPECT_EQ(zipFailure(zip.bytes), message) << name;
    }
}

TEST(ZipReader, RefusesDamagedDeflatedData) {
    ZipLayout zip = buildZip(sampleItems());
    // The compressed bytes begin right after the local header's name, which starts at
    // field::localName.
    const std::size_t data = zip.local[2] + field::localName + sampleItems()[2].name.size();
    // The last byte is left alone: its upper bits pad the final block and carry nothing.
    for (std::size_t at = data; at + 1 < zip.central[0]; ++at) {
        // Starts from the intact bytes each time, so exactly one bit differs per attempt.
        std::string package = zip.bytes;
        package[at] ^= 0x10;
        const std::string failure = zipFailure(package);
        // A flipped bit either breaks the decoding or yields different contents. The CRC catches
        // the second case, so which message comes up depends on the position.
        EXPECT_TRUE(failure == "ZIP entry failed its CRC check." ||
                    failure == "Compressed archive data is invalid.")
            << at - data << ": " << failure;
    }
}

TEST(ZipReader, RefusesUnsafeEntryNames) {
    // Much the same rules as for TAR names, tried here through the ZIP directory. "C:x" is
    // relative to a drive and has no slash, "game/CON" puts a device name in a subfolder, and the
    // last name ends in a control character.
    const std::string names[] = {
        "../evil.txt",
        "game/../../evil",
        "/etc/passwd",
        "C:/Windows/x",
        "C:x",
        "game\\x.txt",
        "game/CON",
        "game/aux.txt",
        "LPT1",
        "game/a.",
        "game/a ",
        "a//b",
        "a?b",
        "a\"b",
        "a|b",
        "a*b",
        "a<b",
        "a>b",
        std::string("a\x01", 2),
    };
    for (const std::string& name : names) {
        // The entry is otherwise valid, so its name is the only reason left for refusing it. The
        // message must repeat the name unchanged.
        EXPECT_EQ(zipFailure(buildZip({{name, "x", 0, 0, unixFile}}).bytes),
                  "Unsafe archive path: " + name)
            << name;
    }
}

TEST(ZipReader, CountsEntriesFromTheDirectory) {
    std::vector<ZipItem> items;
    // 50,000 is the most entries that checkArchiveEntries accepts. That is below 65,535, so the
    // 16-bit count of a plain ZIP can state it without ZIP64.
    for (int i = 0; i < 50'000; ++i) {
        items.push_back({"d" + std::to_string(i) + "/", "", 0, 0, 0});
    }
    std::vector<ArchiveEntry> entries = readZip(buildZip(items).bytes);
    EXPECT_EQ(entries.size(), 50'000U);
    EXPECT_NO_THROW(checkArchiveEntries(entries));
    // One entry over the limit is still read in full by readZip; only the check of the list
    // refuses it.
    items.push_back({"one-more/", "", 0, 0, 0});
    entries = readZip(buildZip(items).bytes);
    EXPECT_EQ(entries.size(), 50'001U);
    EXPECT_THROW(checkArchiveEntries(entries), LauncherError);
    // An archive without entries shows the same division: readZip returns an empty list, and the
    // check turns it down.
    EXPECT_THROW(checkArchiveEntries(readZip(buildZip({}).bytes)), LauncherError);
}
