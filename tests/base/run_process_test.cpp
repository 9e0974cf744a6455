/*
 * Starts a real child program through runProcess and judges the call by what the child leaves
 * behind. A Child puts the test program in a temporary directory together with the actions it is
 * to carry out, such as sleeping, writing a file or ending with a status. The tests then compare
 * those files, the returned status or the text of the failure. The last test calls utf8ToWide
 * directly, which refuses bad text with the same sentence as runProcess.
 */
#include "base/process.h"
#include "store/path_text.h"
#include "support/failure.h"
#include "support/temp_dir.h"
#include "support/test_child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;
using vostrel::pathText;
using vostrel::runProcess;
using vostrel::utf8ToWide;
using vostrel::test::failureOf;
using vostrel::test::readFile;
using vostrel::test::TempDir;

namespace {

// Waits up to ten seconds for a file that a program started without waiting writes.
bool awaitFile(const fs::path& path) {
    // A steady clock keeps the limit at ten seconds even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The test child placed in a folder with a space in its name, doing `actions`.
struct Child {
    // Must stay declared before program, whose initializer uses it: members are initialized in the
    // order of their declaration.
    TempDir dir;
    fs::path program = dir / "child dir" / "child.exe";
    explicit Child(const std::string& actions) { vostrel::test::placeTestChild(program, actions); }
};

} // namespace

TEST(RunProcess, WaitsForTheProgramInItsWorkingDirectory) {
    // The sleep comes before the write, so a runProcess that did not wait would return while
    // where.txt is still missing.
    const Child child("sleep 200\ncwd where.txt");
    // A directory other than the program's own, so that a child left in the wrong one cannot write
    // the expected path.
    fs::create_directory(child.dir / "work");
    runProcess({pathText(child.program)}, child.dir / "work", vostrel::platform::Wait::ForExit);
    // Waiting means the file is complete the moment runProcess returns.
    EXPECT_EQ(readFile(child.dir / "work" / "where.txt"), pathText(child.dir / "work"));
}

TEST(RunProcess, HandsEveryArgumentOverUnchanged) {
    const Child child("record args.txt");
    // On Windows the arguments travel as one command line, where an unquoted empty argument
    // vanishes, a space or tab splits, and backslashes before a quote are halved when it is read
    // back. No argument here may contain a line break, since the child records one argument per
    // line.
    const std::vector<std::string> awkward = {
        "",
        "two words",
        "trailing\\",
        "two trailing\\\\",
        "quote\"inside",
        "\"",
        "back\\\\\"slash",
        "\\\"",
        "C:\\Program Files\\x",
        "\\\\server\\share\\",
        "tab\there",
        "\xc3\xa9t\xc3\xa9",
        "\xe2\x82\xac \xf0\x9f\x8e\xae",
        "--",
        "-o",
    };
    // The program's path comes first, as the child records it along with the rest.
    std::vector<std::string> arguments = {pathText(child.program)};
    arguments.insert(arguments.end(), awkward.begin(), awkward.end());
    runProcess(arguments, child.dir.path(), vostrel::platform::Wait::ForExit);
    std::string expected;
    for (const std::string& argument : arguments) {
        expected += argument + "\n";
    }
    EXPECT_EQ(readFile(child.dir / "args.txt"), expected);
}

TEST(RunProcess, ReturnsAtOnceWithoutWaiting) {
    // The child sleeps for 1000 ms and the call has to be back within 900, so a call that waited
    // for the child cannot pass.
    const Child child("sleep 1000\ntouch late.txt\nexit 3");
    const auto started = std::chrono::steady_clock::now();
    runProcess({pathText(child.program)}, child.dir.path(), vostrel::platform::Wait::No);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    // Looked at while the child should still be asleep. The wait that follows shows that it really
    // was started.
    EXPECT_FALSE(fs::exists(child.dir / "late.txt"));
    // Its exit status (3) is never looked at.
    EXPECT_TRUE(awaitFile(child.dir / "late.txt"));
}

TEST(RunProcess, ReportsFailuresInThePlayersWords) {
    TempDir dir;
    // The folder is missing as well, so there is nothing to start, and the failure has to be
    // reported with or without waiting for an exit.
    const std::string missing = pathText(dir / "no such dir" / "curl.exe");
    const std::string couldNotStart =
        "Could not start " + missing + ". For downloads, install curl or use manual installation.";
    EXPECT_EQ(failureOf([&] {
                  runProcess({missing, "--version"}, {}, vostrel::platform::Wait::ForExit);
              }),
              couldNotStart);
    EXPECT_EQ(failureOf([&] { runProcess({missing}, {}, vostrel::platform::Wait::No); }),
              couldNotStart);

    const std::pair<std::string, std::uint32_t> cases[] = {
        {"exit 22", 22u},
        {"exit 255", 255u},
        // 137 on Linux; on Windows 3221225477, above the range of a signed status.
        {"crash", vostrel::test::crashExitStatus()},
    };
    // A program that starts and then ends badly is no failure of runProcess: nothing is thrown,
    // and exit 22 simply comes back as 22.
    for (const auto& [action, status] : cases) {
        const Child child(action);
        EXPECT_EQ(runProcess({pathText(child.program)}, {}, vostrel::platform::Wait::ForExit),
                  status)
            << action;
        // Without waiting, nobody sees the status.
        EXPECT_EQ(runProcess({pathText(child.program)}, {}, vostrel::platform::Wait::No), 0u)
            << action;
    }
}

TEST(RunProcess, StartsNothingWhenAnArgumentIsNotUtf8) {
    const Child child("touch started");
    const std::string program = pathText(child.program);
    // The arguments must be checked before either way of starting, so both are tried.
    for (const auto wait : {vostrel::platform::Wait::ForExit, vostrel::platform::Wait::No}) {
        EXPECT_EQ(failureOf([&] {
                      runProcess({program, "https://x/\xff"}, child.dir.path(), wait);
                  }),
                  "Invalid UTF-8 process argument.");
    }
    // The program itself is an argument too.
    EXPECT_EQ(failureOf([&] {
                  runProcess({program + "\xc0\xaf"}, child.dir.path(),
                             vostrel::platform::Wait::ForExit);
              }),
              "Invalid UTF-8 process argument.");
    // A child started by mistake needs time to leave its file; looking at once could miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(child.dir / "started"));
}

TEST(Utf8ToWide, ConvertsStrictly) {
    EXPECT_EQ(utf8ToWide(""), u"");
    // Takes sequences of one, two, three and four bytes. The last character, U+1D11E, does not fit
    // one UTF-16 unit and becomes the pair D834 DD1E.
    EXPECT_EQ(utf8ToWide("https://h/\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e"),
              u"https://h/\u00e9\u20ac\U0001D11E");
    const std::string invalid[] = {
        "\xff",             // never a UTF-8 byte
        "\xc0\xaf",         // overlong '/'
        "\xed\xa0\x80",     // an encoded surrogate
        "\xf4\x90\x80\x80", // past U+10FFFF
        "ok\xe2\x82",       // cut short at the end
        "\x80",             // a stray continuation byte
    };
    for (const std::string& text : invalid) {
        // The bytes are printed escaped, because they are not valid text for a message.
        EXPECT_EQ(failureOf([&] { utf8ToWide(text); }), "Invalid UTF-8 process argument.")
            << testing::PrintToString(text);
    }
}
