// The tool's install commands: `package` on a throwaway root in the temporary
// folder and `install` on a real root, with packages made by real archivers.

#include "store/official_source.h"
#include "store/settings.h"
#include "support/fake_game.h"
#include "support/game_package.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"
#include "tool/tool_packages.h"
#include "tool/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

using namespace vostrel;
using namespace vostrel::test;
namespace fs = std::filesystem;

namespace {

// Testing for a directory first makes a missing folder count as false, where fs::is_empty alone
// would throw and end the test with an exception instead of a failed expectation.
bool isEmptyFolder(const fs::path& folder) {
    return fs::is_directory(folder) && fs::is_empty(folder);
}

// The system's temporary folder as the tool sees it, private to one test, so that
// whatever the tool leaves there shows.
struct PrivateTemporaryFolder {
    // Must stay declared before `folder`, whose initializer reads it: members are initialized in
    // declaration order.
    TempDir dir;
    fs::path folder = dir / "tmp";
    PrivateTemporaryFolder() { fs::create_directory(folder); }
    ProgramRun runTool(const std::vector<std::string>& arguments) const {
        return runToolWithTemporaryFolder(folder, arguments);
    }
};

TEST(ToolPackage, PrintsTheVersionOfEveryKindOfPackageAndLeavesNothingBehind) {
    const PrivateTemporaryFolder temporary;
    for (const PackageMaker maker :
         {PackageMaker::ZipAtTop, PackageMaker::TarGzInFolder, PackageMaker::PythonZipInFolder}) {
        // A fresh folder for each maker, because two of them write a file of the same name,
        // package.zip. It is separate from the tool's temporary folder, so the package itself
        // never counts as something left behind.
        TempDir dir;
        const fs::path package = makePackage(dir.path(), maker, "1.4.0");
        const std::string sha256 = fileSha256(package);
        // Each package is tried without an expected version and then with the matching one; both
        // runs must print the same single line.
        for (const std::vector<std::string>& extra :
             {std::vector<std::string>{}, {"--version", "1.4.0"}}) {
            std::vector<std::string> arguments{"package", package.string(), "--sha256", sha256};
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            const ProgramRun run = temporary.runTool(arguments);
            EXPECT_EQ(run.exitCode, 0) << package << ": " << run.err;
            EXPECT_EQ(run.out, "1.4.0\n");
            EXPECT_EQ(run.err, "");
            // Checked after every run rather than once at the end, so a leftover is reported with
            // the package that caused it.
            EXPECT_TRUE(isEmptyFolder(temporary.folder)) << package;
        }
    }
}

TEST(ToolPackage, RefusalsShowTheSentenceAndLeaveNothingBehind) {
    const PrivateTemporaryFolder temporary;
    TempDir dir;
    // The two packages go into separate subfolders because both are named package.zip.
    const fs::path package = makePackage(dir / "good", PackageMaker::ZipAtTop, "1.4.0");
    const std::string sha256 = fileSha256(package);
    const fs::path unversioned = makeUnversionedPackage(dir / "unversioned");
    writeFile(dir / "notes.txt", "not a package");
    std::string wrongSum = sha256;
    // Replaces one digit with a different one, so the sum keeps its 64 hex digits and passes as a
    // checksum. The refusal then comes from comparing it with the file, not from its form.
    wrongSum[10] = wrongSum[10] == '0' ? '1' : '0';
    struct Case {
        std::vector<std::string> arguments;
        std::string sentence;
    };
    // Each case breaks one thing and keeps the rest valid, so the sentence shows which check
    // refused. "1.5.0" is a well-formed version that differs from the packed 1.4.0, while "1.5" is
    // refused for its form. The unversioned package and notes.txt come with their true checksums,
    // which takes them past the sum comparison to the checks of their content.
    const std::vector<Case> cases = {
        {{"package", package.string(), "--sha256", wrongSum},
         "Package SHA256 does not match. Nothing was installed."},
        {{"package", package.string(), "--sha256", sha256 + "\n"},
         "Enter the package's 64-character SHA256 checksum."},
        {{"package", package.string(), "--sha256", sha256, "--version", "1.5.0"},
         "Package version does not match its release manifest."},
        {{"package", package.string(), "--sha256", sha256, "--version", "1.5"},
         "Invalid expected version."},
        {{"package", unversioned.string(), "--sha256", fileSha256(unversioned)},
         "Package needs vostrel.exe and VERSION.txt."},
        {{"package", (dir / "notes.txt").string(), "--sha256", fileSha256(dir / "notes.txt")},
         "Expected a gzip TAR package."},
        {{"package", (dir / "missing.zip").string(), "--sha256", sha256},
         "Missing or oversized file: " + (dir / "missing.zip").string()},
    };
    for (const Case& refusal : cases) {
        expectRefusal(temporary.runTool(refusal.arguments), refusal.sentence);
        EXPECT_TRUE(isEmptyFolder(temporary.folder)) << refusal.sentence;
    }
}

TEST(ToolInstall, InstallsAndSelectsAReleaseBesideTheOthers) {
    TempDir dir;
    // The space in the folder name also has to survive the tool's arguments, its output and the
    // status report checked below.
    const fs::path root = dir / "Vostrel Game";
    makeGame(root, "1.0.0");
    const fs::path package = makePackage(dir / "zip", PackageMaker::PythonZipInFolder, "1.4.0");

    const ProgramRun run = runTool({"install", "--root", root.string(), package.string(),
                                    "--sha256", fileSha256(package), "--version", "1.4.0"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // "1.4.0<TAB>R/launcher-data/releases/1.4.0-<token>"
    const std::string prefix =
        "1.4.0\t" + (root / "launcher-data" / "releases" / "1.4.0-").string();
    // Fatal, because the next line cuts the path out by fixed positions and would give nonsense,
    // or throw, on shorter output.
    ASSERT_TRUE(run.out.starts_with(prefix) && run.out.ends_with("\n")) << run.out;
    // Drops the 6 characters of "1.4.0" and the tab at the front and the line break at the end: 6
    // + 1 = 7 characters less than the whole output.
    const fs::path release = run.out.substr(6, run.out.size() - 7);
    EXPECT_EQ(readFile(release / "vostrel.exe"), packedGameExecutable("1.4.0"));
    // The selection is stored relative to launcher-data, as "releases/<folder>", although the tool
    // prints the full path.
    EXPECT_EQ(loadSettings(installPaths(root)),
              (LauncherSettings{officialManifestAddress(),
                                "releases/" + release.filename().string(), "."}));

    const ProgramRun status = runTool({"status", "--root", root.string()});
    // The line breaks on both sides make this match one whole line of the report, not a part of a
    // longer one.
    EXPECT_NE(status.out.find("\ncurrent 1.4.0\t" + release.string() + "\n"), std::string::npos)
        << status.out;
    // The package file itself is left as it was.
    EXPECT_TRUE(fs::exists(package));
}

// A complete download that a killed launcher left hours ago is installed from where
// it lies: taking the update lock removes old downloads, but never the package the
// install is about to read. Other old downloads go as before.
TEST(ToolInstall, AnOldDownloadLeftInLauncherDataInstallsFromWhereItLies) {
    TempDir dir;
    const fs::path root = dir / "Vostrel";
    const fs::path data = root / "launcher-data";
    makeGame(root, "1.0.0");
    const fs::path made = makePackage(dir / "zip", PackageMaker::ZipAtTop, "1.4.0");
    const fs::path package = data / "download-1111-2222.package";
    // makeGame does not create launcher-data, so it has to exist before the downloads are put
    // there.
    fs::create_directories(data);
    fs::copy_file(made, package);
    writeFile(data / "download-3333-4444.package", "another killed launcher's");
    // Both downloads get the same age of six hours, so age cannot explain why one stays and the
    // other goes; the only difference that matters is that one is being installed.
    for (const fs::path& file : {package, data / "download-3333-4444.package"}) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(6));
    }
    // Spelled another way than the sweep lists it.
    const fs::path spelled = root / "launcher-data" / ".." / "launcher-data" / package.filename();
    // The checksum is taken from the original package, whose bytes the copy shares.
    const ProgramRun run = runTool(
        {"install", "--root", root.string(), spelled.string(), "--sha256", fileSha256(made)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("1.4.0\t")) << run.out;
    EXPECT_TRUE(fs::exists(package)) << "the package file itself is left as it was";
    EXPECT_FALSE(fs::exists(data / "download-3333-4444.package"));
}

#ifndef _WIN32
// In the system calls of a real install: the release's files reach the disk before
// the move that makes the release visible, and the new entry of the releases
// folder after it, both before the selection is written.
TEST(ToolInstall, FilesReachTheDiskBeforeTheReleaseIsMovedAndSelected) {
    TempDir dir;
    const fs::path root = dir / "root";
    makeGame(root, "1.0.0");
    const fs::path package = makePackage(dir / "tar", PackageMaker::TarGzInFolder, "1.4.0");
    const fs::path trace = dir / "calls.txt";
    // A trial run on `true` finds out whether tracing works at all, so that a machine without it
    // skips the test instead of failing it.
    if (runProgram({"strace", "-o", trace.string(), "true"}).exitCode != 0) {
        GTEST_SKIP() << "strace cannot trace programs here (no ptrace in this container)";
    }
    ignoreLeaksInChildren(); // the leak checker cannot run under a tracer
    // -f follows child processes and threads too, and -y prints the path behind each file
    // descriptor. Without -y the syncfs and fsync lines would show bare numbers, and lineOf could
    // not find them by path.
    const ProgramRun run = runProgram({"strace", "-f", "-qq", "-y", "-o", trace.string(), "-e",
                                       "trace=syncfs,fsync,fdatasync,rename,renameat,renameat2",
                                       VOSTREL_TOOL_PATH, "install", "--root", root.string(),
                                       package.string(), "--sha256", fileSha256(package)});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const fs::path data = root / "launcher-data";
    // Returns the zero-based number of the first traced line that contains all the parts, so a
    // smaller number means an earlier call. Pass at least two parts, since the failure message
    // reads parts[1]. With no match it records a failure and returns -1.
    const auto lineOf = [&](const std::vector<std::string>& parts) {
        std::istringstream lines(readFile(trace));
        int number = 0;
        for (std::string line; std::getline(lines, line); ++number) {
            if (std::all_of(parts.begin(), parts.end(), [&](const std::string& part) {
                    return line.find(part) != std::string::npos;
                })) {
                return number;
            }
        }
        ADD_FAILURE() << "no call with " << parts[0] << " " << parts[1] << " in\n"
                      << readFile(trace);
        return -1;
    };
    const int filesFlushed = lineOf({"syncfs(", (data / "stage-").string()});
    // "rename" also matches renameat and renameat2, so the test does not depend on which of them
    // the move uses.
    const int moved = lineOf({"rename", (data / "releases" / "1.4.0-").string()});
    // The ">" closes the path that -y prints, as in fsync(5</.../releases>), so a flush of
    // something inside the folder does not match.
    const int releasesFlushed = lineOf({"fsync(", (data / "releases").string() + ">"});
    const int selected = lineOf({"rename", (data / "settings.txt").string()});
    EXPECT_LT(filesFlushed, moved);
    EXPECT_LT(moved, releasesFlushed);
    EXPECT_LT(releasesFlushed, selected);
}
#endif

TEST(ToolInstall, RefusalsLeaveTheInstallationAsItWas) {
    TempDir dir;
    const fs::path root = dir / "root";
    makeGame(root, "1.0.0");
    const fs::path package = makePackage(dir / "tar", PackageMaker::TarGzInFolder, "1.4.0");
    const std::string sha256 = fileSha256(package);

    // A checksum text with a line break is refused before the installation is touched.
    expectRefusal(
        runTool({"install", "--root", root.string(), package.string(), "--sha256", sha256 + "\n"}),
        "Enter the package's 64-character SHA256 checksum.");
    // makeGame leaves no launcher-data, so its absence shows that the tool stopped before creating
    // even the lock file.
    EXPECT_FALSE(fs::exists(root / "launcher-data"));

    // A well-formed version that differs from the package's 1.4.0: this refusal comes later than
    // the one above, once the update lock has been taken.
    expectRefusal(runTool({"install", "--root", root.string(), package.string(), "--sha256", sha256,
                           "--version", "1.3.9"}),
                  "Package version does not match its release manifest.");
    // Comparing the whole listing with one entry proves that the lock file remains and that no
    // staging folder or settings file does.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(root / "launcher-data"), {}),
              std::vector<fs::path>{root / "launcher-data" / "update.lock"});
    {
        // The lock is held until the end of this block. Checking held() first ensures that the
        // refusal is caused by this holder.
        const LockHolder otherLauncher(root);
        ASSERT_TRUE(otherLauncher.held());
        expectRefusal(
            runTool({"install", "--root", root.string(), package.string(), "--sha256", sha256}),
            "Another launcher is changing this installation. Try again when it "
            "finishes.");
    }
    // Looked at after all three refusals, so it covers each of them.
    EXPECT_FALSE(fs::exists(root / "launcher-data" / "releases"));
    EXPECT_FALSE(fs::exists(root / "launcher-data" / "settings.txt"));
}

} // namespace
