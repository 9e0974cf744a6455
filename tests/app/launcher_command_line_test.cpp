// The launcher executable run as a player or a script would run it: screenshot runs
// on a private X server that show which installation root and which assets the
// launcher took. Command lines that end before a window opens are in
// launcher_early_exit_test.cpp.

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vostrel::test {
namespace {

namespace fs = std::filesystem;

// Must be absent from screenshot runs: finding it would mean that an argument was taken as a
// request for the version.
const char* const versionLine = "Vostrel launcher 0.7.18\n";
const char* const errorPrefix = "Vostrel launcher: ";

fs::path launcherBinary() {
    return VOSTREL_LAUNCHER_PATH;
}

fs::path sourceAssets() {
    return fs::path(VOSTREL_SOURCE_DIR) / "assets";
}

// Runs the launcher with each argument as its own list element. The working directory matters to
// the result, since relative roots, relative screenshot names and the fallback assets are looked
// up from it.
ProgramRun launch(const std::vector<std::string>& arguments, const fs::path& workingDirectory,
                  const fs::path& binary = launcherBinary()) {
    std::vector<std::string> command{binary.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command, workingDirectory);
}

// Width and height from a PNG file's header chunk, or {0, 0} when it is no PNG.
std::pair<std::uint32_t, std::uint32_t> pngSize(const fs::path& file) {
    const std::string bytes = readFile(file);
    // A PNG starts with an 8-byte signature, then a 4-byte chunk length, the type at offset 12,
    // the width at 16 and the height at 20. Both numbers therefore need 24 bytes, and the size
    // test comes first so that the later reads stay in range.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0) {
        return {0, 0};
    }
    auto bigEndian = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // The bytes 00 00 04 10 give 4 * 256 + 16 = 1040. The cast to unsigned char keeps a
            // byte such as F8 from being sign-extended and setting the higher bits.
            value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        }
        return value;
    };
    return {bigEndian(16), bigEndian(20)};
}

// raylib reports each file it reads on standard output; the tests read those
// lines to see which assets folder the launcher chose.
std::string loaded(const fs::path& file) {
    // Has to match raylib's wording and the path exactly as the launcher passed it, so the tests
    // build their paths from the same folder they hand to the launcher.
    return "FILEIO: [" + file.string() + "] File loaded successfully";
}
std::string missing(const fs::path& file) {
    return "FILEIO: [" + file.string() + "] Failed to open file";
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// --- screenshot runs on a private X server -------------------------------------------

struct ScreenshotCase {
    const char* name;
    std::vector<std::string> arguments; // "--screenshot FILE" is added at the end
};

// None of these may keep the window from opening; each case is expected to give the same exit code
// and picture size.
const ScreenshotCase screenshotCases[] = {
    {"NoOtherArguments", {}},
    {"LookAlikesIgnored",
     {"-h", "--HELP", "--Version", "--root=elsewhere", "-root", "--settings-preview=1"}},
    // --root takes the next argument even when it looks like an option.
    {"RootNamedLikeAnOption", {"--root", "--version"}},
    {"SettingsPreview", {"--settings-preview"}},
};

TEST(LauncherCommandLine, OpensTheWindowAndSavesTheFourthFrame) {
    VirtualDisplay display;
    ignoreLeaksInChildren();
    for (const ScreenshotCase& c : screenshotCases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so a picture saved by an earlier one cannot satisfy the size
        // check.
        TempDir work;
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--screenshot", (work / "shot.png").string()});
        const ProgramRun run = launch(arguments, work.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(pngSize(work / "shot.png"), std::make_pair(1040u, 760u));
        // This matters most for RootNamedLikeAnOption, where "--version" has to be used up as the
        // root's value.
        EXPECT_FALSE(contains(run.out, versionLine));
        EXPECT_FALSE(contains(run.out, "Vostrel Launcher: optional updates"));
        EXPECT_FALSE(contains(run.err, errorPrefix)) << run.err;
    }
}

// Gives each test its own display and an empty folder. Tests lay out assets below that folder, run
// the launcher, and read from its output which files it opened.
class LauncherWindow : public testing::Test {
protected:
    void SetUp() override { ignoreLeaksInChildren(); }

    // A copy of the checkout's assets (fonts and atlas) below `folder`.
    static void giveAssets(const fs::path& folder) {
        // The recursive copy creates "assets" itself but not its missing parents, so the folder
        // has to exist first.
        fs::create_directories(folder);
        fs::copy(sourceAssets(), folder / "assets", fs::copy_options::recursive);
    }

    VirtualDisplay display_;
    TempDir dir_;
};

TEST_F(LauncherWindow, FontsAndAtlasComeFromTheRootsAssets) {
    const fs::path root = dir_ / "root";
    giveAssets(root);
    // The working directory gets a full set too, so a launcher that preferred it would still find
    // every file and only the logged paths would tell.
    giveAssets(dir_ / "work");
    const ProgramRun run = launch(
        {"--root", root.string(), "--screenshot", (dir_ / "shot.png").string()}, dir_ / "work");
    // Stops here on a failed run, because the output checks below would only add misleading
    // failures.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, loaded(root / "assets/fonts/Barlow-Regular.ttf")));
    EXPECT_TRUE(contains(run.out, loaded(root / "assets/fonts/BarlowCondensed-SemiBold.ttf")));
    EXPECT_TRUE(contains(run.out, loaded(root / "assets/hud/survival-atlas.png")));
    EXPECT_FALSE(contains(run.out, (dir_ / "work/assets").string()));
}

TEST_F(LauncherWindow, RelativeRootIsTakenFromTheWorkingDirectory) {
    giveAssets(dir_ / "work/game");
    // Both the root and the screenshot name are relative, and both must resolve against the
    // child's working directory, not the one the test runs in.
    const ProgramRun run = launch({"--root", "game", "--screenshot", "shot.png"}, dir_ / "work");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, loaded(dir_ / "work/game/assets/hud/survival-atlas.png")))
        << run.out;
    EXPECT_EQ(pngSize(dir_ / "work/shot.png"), std::make_pair(1040u, 760u));
}

TEST_F(LauncherWindow, LastOfTwoRootsWins) {
    const fs::path first = dir_ / "first";
    const fs::path second = dir_ / "second";
    giveAssets(first);
    giveAssets(second);
    const ProgramRun run = launch({"--root", first.string(), "--root", second.string(),
                                   "--screenshot", (dir_ / "shot.png").string()},
                                  dir_.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, loaded(second / "assets/fonts/Barlow-Regular.ttf")));
    // The slash limits the search to paths inside the first root, so nothing may be read from
    // there.
    EXPECT_FALSE(contains(run.out, first.string() + "/")) << run.out;
}

TEST_F(LauncherWindow, RootAsLastArgumentLeavesTheLaunchersOwnDirectory) {
    // A launcher installed in its own folder, with assets beside it.
    const fs::path installed = dir_ / "installed";
    giveAssets(installed);
    const fs::path binary = installed / "vostrel-launcher";
    // The program itself is copied because its location is what is tested: with --root lacking a
    // value, the assets beside the running binary have to be found.
    fs::copy_file(launcherBinary(), binary);
    fs::permissions(binary, fs::perms::owner_all);
    // Left without assets, so the working directory cannot supply the files expected below.
    fs::create_directories(dir_ / "work");
    const ProgramRun run =
        launch({"--screenshot", (dir_ / "shot.png").string(), "--root"}, dir_ / "work", binary);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, loaded(installed / "assets/hud/survival-atlas.png"))) << run.out;
    EXPECT_EQ(pngSize(dir_ / "shot.png"), std::make_pair(1040u, 760u));
}

TEST_F(LauncherWindow, AssetsFromTheWorkingDirectoryWhenTheRootHasNone) {
    const fs::path root = dir_ / "root";
    const fs::path work = dir_ / "work";
    // The root exists but is empty, which makes the launcher turn to the working directory's
    // assets.
    fs::create_directories(root);
    giveAssets(work);
    const ProgramRun run =
        launch({"--root", root.string(), "--screenshot", (dir_ / "shot.png").string()}, work);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, loaded(work / "assets/fonts/Barlow-Regular.ttf"))) << run.out;
    EXPECT_TRUE(contains(run.out, loaded(work / "assets/fonts/BarlowCondensed-SemiBold.ttf")));
    EXPECT_TRUE(contains(run.out, loaded(work / "assets/hud/survival-atlas.png")));
}

TEST_F(LauncherWindow, AFileNamedAssetsInTheRootStillCounts) {
    const fs::path root = dir_ / "root";
    const fs::path work = dir_ / "work";
    // A plain file takes the name, so every path below it fails to open. The launcher is expected
    // to settle on the root because the name exists, and not to move on to the complete set in the
    // working directory.
    writeFile(root / "assets", "not a folder");
    giveAssets(work);
    const ProgramRun run =
        launch({"--root", root.string(), "--screenshot", (dir_ / "shot.png").string()}, work);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, missing(root / "assets/fonts/Barlow-Regular.ttf"))) << run.out;
    EXPECT_FALSE(contains(run.out, (work / "assets").string())) << run.out;
    // Failing to load the fonts must not stop the window from being drawn and saved.
    EXPECT_EQ(pngSize(dir_ / "shot.png"), std::make_pair(1040u, 760u));
}

TEST_F(LauncherWindow, FontsFallBackWhenNoAssetsExist) {
    const fs::path root = dir_ / "root";
    const fs::path work = dir_ / "work";
    fs::create_directories(root);
    fs::create_directories(work);
    const ProgramRun bare =
        launch({"--root", root.string(), "--screenshot", (dir_ / "bare.png").string()}, work);
    ASSERT_EQ(bare.exitCode, 0) << bare.err;
    // With no assets in either place, the paths tried last are those in the working directory, so
    // the failures are logged there.
    EXPECT_TRUE(contains(bare.out, missing(work / "assets/fonts/Barlow-Regular.ttf")));
    EXPECT_TRUE(contains(bare.out, missing(work / "assets/fonts/BarlowCondensed-SemiBold.ttf")));
    EXPECT_EQ(pngSize(dir_ / "bare.png"), std::make_pair(1040u, 760u));

    // The same window with the real fonts looks different: the fallback was used.
    giveAssets(work);
    const ProgramRun styled =
        launch({"--root", root.string(), "--screenshot", (dir_ / "styled.png").string()}, work);
    ASSERT_EQ(styled.exitCode, 0) << styled.err;
    // Compares whole files. Both runs use the same arguments apart from the output name, so the
    // assets added in between are what changes the picture.
    EXPECT_NE(readFile(dir_ / "bare.png"), readFile(dir_ / "styled.png"));
}

TEST_F(LauncherWindow, SettingsPreviewShowsAnotherPage) {
    giveAssets(dir_.path());
    // The two runs share a folder and its assets and differ only in --settings-preview and the
    // file name, so a difference in the pictures comes from the page.
    const ProgramRun main = launch({"--screenshot", "main.png"}, dir_.path());
    const ProgramRun settings =
        launch({"--settings-preview", "--screenshot", "settings.png"}, dir_.path());
    ASSERT_EQ(main.exitCode, 0) << main.err;
    ASSERT_EQ(settings.exitCode, 0) << settings.err;
    EXPECT_EQ(pngSize(dir_ / "settings.png"), std::make_pair(1040u, 760u));
    EXPECT_NE(readFile(dir_ / "main.png"), readFile(dir_ / "settings.png"));
}

// A screenshot that cannot be saved is not treated as a failed run: the exit code stays 0, and the
// missing folder is not created.
TEST_F(LauncherWindow, UnwritableScreenshotStillEndsNormally) {
    const ProgramRun run =
        launch({"--screenshot", (dir_ / "no-such-folder/shot.png").string()}, dir_.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
}

} // namespace
} // namespace vostrel::test
