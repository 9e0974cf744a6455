/*
 * Checks how findContentRoot picks the game folder inside an unpacked package: the staging folder
 * itself, or its single subfolder. Each layout is built in a temporary folder, and either the
 * returned path or the refusal text is compared.
 */
#include "store/staged_release.h"

#include "platform/launcher_error.h"
#include "support/host_tools.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

using namespace vostrel;

TEST(StagedRelease, FindsTheGameAtTheTopOrInOneFolder) {
    using Layout = std::vector<std::string>; // files to create; a trailing "/" makes a folder
    const std::string refusal =
        "Package must contain the game at its root or in one enclosing folder.";
    // Each case holds a layout, the expected folder and the expected message. "." stands for the
    // staging folder, and an empty folder text goes with a refusal. The "empty/" case shows that a
    // lone folder is returned without looking for a game in it.
    const std::tuple<Layout, std::string, std::string> cases[] = {
        {{"vostrel.exe", "VERSION.txt", "data/"}, ".", ""},
        {{"vostrel.exe/"}, ".", ""},
        {{"game/vostrel.exe", "game/VERSION.txt"}, "game", ""},
        {{"empty/"}, "empty", ""},
        {{}, "", refusal},
        {{"a/vostrel.exe", "b/vostrel.exe"}, "", refusal},
        {{"game/vostrel.exe", "readme.txt"}, "", refusal},
        {{"readme.txt"}, "", refusal},
        {{"game/sub/vostrel.exe", "other/"}, "", refusal},
    };
    for (const auto& [layout, expected, message] : cases) {
        test::TempDir staging;
        for (const std::string& item : layout) {
            if (item.ends_with('/')) {
                std::filesystem::create_directories(staging / item);
            } else {
                test::writeFile(staging / item, "x");
            }
        }
        try {
            EXPECT_EQ(findContentRoot(staging.path()),
                      expected == "." ? staging.path() : staging / expected)
                << layout.size();
            // Reached only when no error was thrown, so it fails the cases that expect a refusal.
            EXPECT_EQ(message, "");
        } catch (const LauncherError& error) {
            EXPECT_EQ(error.what(), message) << layout.size();
        }
    }
}

TEST(StagedRelease, DoesNotFollowALinkedFolder) {
    test::TempDir place;
    std::filesystem::create_directories(place / "real");
    test::writeFile(place / "real" / "vostrel.exe", "x");
    std::filesystem::create_directories(place / "staging");
    // The link is the only entry and leads to a game, so following it would make the call succeed.
    test::makeHostLink(place / "real", place / "staging" / "game");
    EXPECT_THROW(findContentRoot(place / "staging"), LauncherError);
}
