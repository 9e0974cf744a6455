/*
 * Feeds argument lists to parseLaunchOptions and compares the options that come back. A table
 * covers the lists that parse, including repeated, cut-off and misspelled options and those that
 * stop the reading early. Separate tests cover root values that throw and an absolute root that
 * must come back unchanged.
 */
#include "app/launch_options.h"

#include "platform/launcher_error.h"
#include "store/path_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vostrel {
namespace {

using std::nullopt;
constexpr EarlyExit none = EarlyExit::None;

struct OptionsCase {
    const char* name;
    std::vector<std::string> arguments;
    // nullopt expects no root at all, which differs from a root with an empty value: that one
    // throws.
    std::optional<std::string> root; // relative to the working directory
    std::string screenshot;
    bool settingsPreview;
    EarlyExit earlyExit;
};

// Some cases prove more than their result shows. In ValueTakesNextArgumentWhateverItIs, --root
// consumes "--version" and --screenshot consumes "--help", so neither triggers an early exit. In
// VersionStopsReading, the trailing --root with an empty value would throw if it were still read.
const OptionsCase optionsCases[] = {
    {"NoArguments", {}, nullopt, "", false, none},
    {"Root", {"--root", "games/vostrel"}, "games/vostrel", "", false, none},
    {"LastRootWins", {"--root", "a", "--root", "b"}, "b", "", false, none},
    {"RootAsLastArgumentIgnored", {"--root"}, nullopt, "", false, none},
    {"ScreenshotAsLastArgumentIgnored",
     {"--screenshot", "a.png", "--screenshot"},
     nullopt,
     "a.png",
     false,
     none},
    {"ValueTakesNextArgumentWhateverItIs",
     {"--root", "--version", "--screenshot", "--help"},
     "--version",
     "--help",
     false,
     none},
    {"EmptyScreenshotMeansNone", {"--screenshot", ""}, nullopt, "", false, none},
    {"LaterEmptyScreenshotCancels",
     {"--screenshot", "a.png", "--screenshot", ""},
     nullopt,
     "",
     false,
     none},
    {"SettingsPreviewTwice", {"--settings-preview", "--settings-preview"}, nullopt, "", true, none},
    {"LookAlikesIgnored",
     {"-h", "--HELP", "--Version", "--root=elsewhere", "-root", "--settings", "--screenshot=x.png",
      " --help", "--help "},
     nullopt,
     "",
     false,
     none},
    {"VersionStopsReading",
     {"--settings-preview", "--version", "--root", ""},
     nullopt,
     "",
     true,
     EarlyExit::PrintVersion},
    {"HelpStopsReading",
     {"--root", "kept", "--help", "--version"},
     "kept",
     "",
     false,
     EarlyExit::Help},
    {"FirstOfHelpAndVersionWins",
     {"--version", "--help"},
     nullopt,
     "",
     false,
     EarlyExit::PrintVersion},
};

TEST(LaunchOptions, ReadsArgumentsLeftToRight) {
    for (const OptionsCase& c : optionsCases) {
        SCOPED_TRACE(c.name);
        const LaunchOptions options = parseLaunchOptions(c.arguments);
        if (c.root) {
            ASSERT_TRUE(options.root.has_value());
            // The expected path is joined to the test's own working directory, since the parser
            // runs in this process.
            EXPECT_EQ(*options.root, std::filesystem::current_path() / *c.root);
            EXPECT_TRUE(options.root->is_absolute());
        } else {
            EXPECT_FALSE(options.root.has_value());
        }
        EXPECT_EQ(options.screenshot, c.screenshot);
        EXPECT_EQ(options.settingsPreview, c.settingsPreview);
        EXPECT_EQ(options.earlyExit, c.earlyExit);
    }
}

TEST(LaunchOptions, RootThatIsNotUtf8Fails) {
    // Each string breaks UTF-8 differently: a byte that never occurs, a lead byte with nothing
    // after it, an overlong form and an encoded surrogate.
    for (const std::string bad : {"\xff", "caf\xc3", "\xc0\xaf", "\xed\xa0\x80"}) {
        try {
            parseLaunchOptions({"--root", bad});
            ADD_FAILURE() << "accepted a root that is not UTF-8";
        } catch (const LauncherError& error) {
            EXPECT_NE(std::string(error.what()).find("Cannot convert character sequence"),
                      std::string::npos)
                << error.what();
        }
    }
}

TEST(LaunchOptions, EmptyRootCannotBeMadeAbsolute) {
    // Unlike an empty --screenshot value, which counts as none, an empty root is an error.
    EXPECT_THROW(parseLaunchOptions({"--root", ""}), std::filesystem::filesystem_error);
    // A later --help does not rescue it: the root was read first.
    EXPECT_THROW(parseLaunchOptions({"--root", "", "--help"}), std::filesystem::filesystem_error);
}

TEST(LaunchOptions, AbsoluteRootIsKeptAsGiven) {
    // Absolute on this system: "/" on Linux, the working folder's drive on Windows.
    const std::filesystem::path absolute =
        std::filesystem::current_path().root_path() / "srv" / "games" / "vostrel";
    // Goes through text because the parser takes strings; the result must equal the path with no
    // working directory put in front.
    const LaunchOptions options = parseLaunchOptions({"--root", pathText(absolute)});
    ASSERT_TRUE(options.root.has_value());
    EXPECT_EQ(*options.root, absolute);
}

} // namespace
} // namespace vostrel
