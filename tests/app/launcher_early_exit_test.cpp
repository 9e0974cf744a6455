// The launcher executable run by a script that captures its output, in files the
// way a windowed Windows program is captured (`vostrel-launcher.exe --version >
// out.txt`) and through pipes: command lines that end before any window opens.
// Both builds run these; the window itself is tested on Linux.

#include "support/redirected_run.h"
#include "support/system_traits.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vostrel::test {
namespace {

namespace fs = std::filesystem;

const char* const versionLine = "Vostrel launcher 0.7.18\n";
const char* const helpLines =
    "Vostrel Launcher: optional updates, offline play, version selection and rollback.\n"
    "--root DIR   Installation directory (development/testing)\n"
    "--screenshot FILE   Save a preview and exit\n"
    "--version\n";
const char* const errorPrefix = "Vostrel launcher: ";

struct EarlyCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;          // exact standard output, with "\n" line ends
    std::string errorHasPart; // "" : standard error must be empty
};

const EarlyCase earlyCases[] = {
    {"Version", {"--version"}, 0, versionLine, ""},
    {"Help", {"--help"}, 0, helpLines, ""},
    {"VersionAfterOtherOptions",
     {"--settings-preview", "--root", ".", "--screenshot", "shot.png", "--version"},
     0,
     versionLine,
     ""},
    {"NothingAfterHelpIsRead", {"--help", "--root", "", "--version"}, 0, helpLines, ""},
    {"FirstOfVersionAndHelp", {"--version", "--help"}, 0, versionLine, ""},
    {"EmptyRoot", {"--root", ""}, 1, "", "absolute"},
    {"EmptyRootBeforeHelp", {"--root", "", "--help"}, 1, "", "absolute"},
};

// Arguments that are no UTF-8 text; only a system whose arguments are bytes can
// hand them over (a Windows command line is UTF-16).
const EarlyCase byteCases[] = {
    {"RootNotUtf8", {"--root", "caf\xc3"}, 1, "", "Cannot convert character sequence"},
    {"RootWithOverlongSlash", {"--root", "a\xc0\xaf"}, 1, "", "Cannot convert character sequence"},
};

void expectEarlyExitRun(const EarlyCase& c, const ProgramRun& run) {
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, 0) << run.out << run.err;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, asPrintedText(c.out));
    if (c.errorHasPart.empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        // One error line: the prefix, the message, one line end.
        const std::string lineEnd(printedLineEnd());
        EXPECT_EQ(run.err.rfind(errorPrefix, 0), 0u) << run.err;
        EXPECT_GT(run.err.size(), std::string(errorPrefix).size() + lineEnd.size()) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(run.err.rfind(lineEnd), run.err.size() - lineEnd.size()) << run.err;
        EXPECT_NE(run.err.find(c.errorHasPart), std::string::npos) << run.err;
    }
}

// Runs the case with the output captured in files, then through pipes.
void expectEarlyExit(const EarlyCase& c) {
    SCOPED_TRACE(c.name);
    TempDir work;
    TempDir captured; // apart from the working folder, which must stay empty
    std::vector<std::string> command{fs::absolute(VOSTREL_LAUNCHER_PATH).string()};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    {
        SCOPED_TRACE("files");
        expectEarlyExitRun(c, runProgramIntoFiles(command, work.path(), captured / "out.txt",
                                                  captured / "err.txt"));
    }
    {
        SCOPED_TRACE("pipes");
        expectEarlyExitRun(c, runProgram(command, work.path()));
    }
    EXPECT_TRUE(fs::is_empty(work.path())) << "nothing may be written";
}

TEST(LauncherEarlyExit, PrintsAndExitsWithoutAWindow) {
    // With no display to show it on, opening a window would fail (on Linux, and
    // under Wine in CI), so a clean exit also proves that none was opened.
    hideDisplayFromChildren();
    for (const EarlyCase& c : earlyCases) {
        expectEarlyExit(c);
    }
}

TEST(LauncherEarlyExit, RootThatIsNoUtf8TextIsRefused) {
    if (!argumentsMayBeAnyBytes()) {
        GTEST_SKIP() << "a Windows command line is UTF-16 text: every argument is text";
    }
    hideDisplayFromChildren();
    for (const EarlyCase& c : byteCases) {
        expectEarlyExit(c);
    }
}

// Without a display the window cannot open: the launcher says so on its error line
// instead of failing inside the window library, and writes nothing.
TEST(LauncherEarlyExit, NoDisplayIsReportedOnTheErrorLine) {
    if (!windowsNeedADisplayServer()) {
        GTEST_SKIP() << "a Windows program always has its desktop";
    }
    hideDisplayFromChildren();
    expectEarlyExit({"NoDisplay",
                     {"--root", "."},
                     1,
                     "",
                     "No display is available to show the launcher window."});
}

} // namespace
} // namespace vostrel::test
