/*
 * Holds the rule for paths inside an archive to a table: a row pairs a path with the verdict
 * isSafeArchivePath must give, and one loop compares them.
 */
#include "base/archive_path.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace vostrel;

TEST(ArchivePathRule, AcceptsAndRefuses) {
    // The limit is 1000 bytes with a trailing slash counted: 999 letters and a slash pass, 1000
    // letters and a slash do not. Device names are refused in either letter case, as a directory
    // and before an extension, so dir/aux.tar.gz fails while a.con and com10 pass. The row with a
    // NUL gives its length, 3, because a plain literal would end at the NUL.
    const std::pair<std::string, bool> cases[] = {
        {"game/", true},
        {"game/data/level1.bin", true},
        {".config/settings", true},
        {"na\xC3\xAFve/r\xC3\xA9sum\xC3\xA9.txt", true},
        {"\xFF\xFE", true}, // bytes only; UTF-8 is checked with the whole list
        {std::string(1000, 'a'), true},
        {std::string(999, 'a') + "/", true},
        {std::string(1001, 'a'), false},
        {std::string(1000, 'a') + "/", false},
        {"", false},
        {"/", false},
        {"/etc/x", false},
        {"C:/x", false},
        {"C:x", false},
        {"a\\b", false},
        {"a//b", false},
        {"a//", false},
        {"//", false},
        {"../x", false},
        {"a/..", false},
        {"a/./b", false},
        {"./a", false},
        {"a/b.", false},
        {"a/b ", false},
        {"a /b", false},
        {"a/\"b", false},
        {"a/b?c", false},
        {"a*", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        {"a\x7F", false},
        {"a\x01", false},
        {"a\tb", false},
        {"a\x1F", false},
        {std::string("a\0b", 3), false},
        {"a b/c d", true},
        {"CON", false},
        {"Con.txt", false},
        {"con .txt", false},
        {"dir/aux.tar.gz", false},
        {"COM1", false},
        {"lpt9.log", false},
        {"nul/x", false},
        {"PRN", false},
        {"conin$", false},
        {"CONOUT$.x", false},
        {"clock$", false},
        {"com0", true},
        {"com10", true},
        {"console", true},
        {"nul2", true},
        {".hidden", true},
        {"lpt", true},
        {"a.con", true},
    };
    for (const auto& [path, safe] : cases) {
        EXPECT_EQ(isSafeArchivePath(path), safe) << path;
    }
}
