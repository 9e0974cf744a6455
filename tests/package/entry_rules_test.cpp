/*
 * Pins down which entry lists checkArchiveEntries accepts and the exact message it gives for those
 * it refuses. Entries are built in memory, and each outcome is reduced to a string, so accepted
 * and refused lists can share one comparison. One test covers path rules with a table of short
 * lists; the other goes up to the count and size limits and then one step past each.
 */
#include "package/entry_rules.h"

#include "platform/launcher_error.h"
#include "support/failure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace vostrel;

namespace {

ArchiveEntry file(std::string path, std::string data = "x") {
    return {std::move(path), std::move(data), false};
}

// The flag alone marks a directory, so a path may come without its slash: folder("A") still
// collides with folder("a/").
ArchiveEntry folder(std::string path) {
    return {std::move(path), {}, true};
}

// The sentence checkArchiveEntries refuses the list with, or "" when it passes.
std::string entryListVerdict(const std::vector<ArchiveEntry>& entries) {
    return test::failureOf([&] { checkArchiveEntries(entries); });
}

} // namespace

TEST(ArchiveEntryList, RefusesUnsafeDuplicateAndConflictingEntries) {
    const std::string duplicate = "Duplicate or conflicting archive path: ";
    const std::string conflict = "File/directory conflict in archive.";
    // Path messages quote the later entry as spelled, so order matters in those rows. A file also
    // conflicts with parents that are only implied: "a/b" needs "a" to be a directory, whichever
    // comes first.
    const std::pair<std::vector<ArchiveEntry>, std::string> cases[] = {
        {{}, "Archive has no files or too many entries."},
        {{folder("game/"), folder("game/data/")}, ""},
        {{folder("game/"), file("game/vostrel.exe"), file("game/data/level1.bin")}, ""},
        {{file("game/a"), file("../x")}, "Unsafe archive path: ../x"},
        {{file("game/a"), folder("game//")}, "Unsafe archive path: game//"},
        {{file("Game/readme.txt"), file("game/README.TXT")}, duplicate + "game/README.TXT"},
        {{folder("data/"), file("data")}, duplicate + "data"},
        {{file("data"), folder("DATA/")}, duplicate + "DATA/"},
        {{folder("a/"), folder("A")}, duplicate + "A"},
        {{file("\xC3\xA9"), file("\xC3\x89")}, ""}, // only ASCII letters fold
        {{file("a"), file("a/b")}, conflict},
        {{file("a/b"), file("a")}, conflict},
        {{file("x/y/z"), file("X/Y")}, conflict},
        {{folder("a/b/c/"), file("A")}, conflict},
        {{file("ab"), file("a/b")}, ""},
        {{file("a/b/c"), folder("a/")}, ""},
    };
    for (const auto& [entries, verdict] : cases) {
        EXPECT_EQ(entryListVerdict(entries), verdict)
            << (entries.empty() ? "(empty)" : entries.back().path);
    }
    // Not well-formed UTF-8: refused by the path conversion, before anything is written.
    EXPECT_NE(entryListVerdict({file("ok"), file("bad\xFF\xFE")})
                  .find("Cannot convert character sequence"),
              std::string::npos);
}

TEST(ArchiveEntryList, BoundsEntryCountAndSize) {
    std::vector<ArchiveEntry> entries;
    // Distinct names and empty data leave the count as the only limit in play.
    for (int i = 0; i < 50'000; ++i) {
        entries.push_back(file("f" + std::to_string(i), ""));
    }
    EXPECT_EQ(entryListVerdict(entries), "");
    entries.push_back(file("one-more"));
    EXPECT_EQ(entryListVerdict(entries), "Archive has no files or too many entries.");

    // Exactly 256 MiB passes; the single byte appended below tips it over.
    std::vector<ArchiveEntry> large{file("a", std::string(268'435'456, 'a'))};
    EXPECT_EQ(entryListVerdict(large), "");
    large[0].data.push_back('a');
    EXPECT_EQ(entryListVerdict(large), "Package expands beyond the supported size.");
}
