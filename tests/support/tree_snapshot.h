#pragma once

#include "platform/platform.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vostrel::test {

// Everything below `dir`: each relative path (generic form) with the file's bytes,
// or "(folder)" for a folder. Two snapshots compare equal when nothing below `dir`
// was added, removed or changed. Empty when `dir` does not exist.
inline std::map<std::string, std::string> snapshotTree(const std::filesystem::path& dir) {
    std::map<std::string, std::string> items;
    std::error_code error;
    for (auto item = std::filesystem::recursive_directory_iterator(dir, error);
         !error && item != std::filesystem::recursive_directory_iterator(); item.increment(error)) {
        const std::string name = item->path().lexically_relative(dir).generic_string();
        items[name] = item->is_directory() ? "(folder)" : readFile(item->path());
    }
    return items;
}

// The names directly inside `dir`, as the launcher lists them (so that they are
// seen at any depth); none when it cannot be listed.
inline std::set<std::string> namesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    std::vector<platform::FolderEntry> entries;
    EXPECT_FALSE(platform::listFolder(dir, entries)) << dir;
    for (const platform::FolderEntry& entry : entries) {
        names.insert(entry.name.string());
    }
    return names;
}

} // namespace vostrel::test
