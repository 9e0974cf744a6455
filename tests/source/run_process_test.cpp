/*
 * Runs small /bin/sh scripts through runProcess and judges it by the files those scripts leave and
 * by the sentence failureOf returns. The last argument of runProcess chooses between waiting for
 * the program and returning at once, and the tests cover both modes. Files are written in a fresh
 * TempDir, so a file's presence or absence tells whether and when a script ran. The failure
 * sentence builder and the UTF-8 conversion are also called directly, for values a shell script
 * cannot produce.
 */
#include "source/download.h"
#include "source/download_detail.h"
#include "support/failure.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using vostrel::runProcess;
using vostrel::utf8ToWide;
using vostrel::test::failureOf;
using vostrel::test::readFile;
using vostrel::test::TempDir;

namespace {

// Waits up to five seconds for a file that a program started without waiting writes.
std::string awaitFile(const std::filesystem::path& path) {
    for (int i = 0; i < 500; ++i) {
        if (std::filesystem::exists(path)) {
            // The shell creates the file when it opens the redirection, before echo writes to it.
            // Reading at the first sight of the file could return an empty string, so the pause
            // lets the write finish.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return readFile(path);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A text no script writes, so the caller's comparison fails with a readable message instead of
    // hanging.
    return "(never written)";
}

} // namespace

TEST(RunProcess, WaitsForTheProgramInItsWorkingDirectory) {
    TempDir dir;
    std::filesystem::create_directory(dir / "work");
    // The sleep exposes a call that returns early, since where.txt would not exist yet. Its
    // relative name also lands in work only if the directory was applied.
    runProcess({"/bin/sh", "-c", "sleep 0.2; pwd > where.txt"}, dir / "work", true);
    // Waiting means the file is complete the moment runProcess returns.
    EXPECT_EQ(readFile(dir / "work" / "where.txt"), (dir / "work").string() + "\n");
}

TEST(RunProcess, HandsEveryArgumentOverUnchanged) {
    TempDir dir;
    const std::vector<std::string> awkward = {
        "",
        "two words",
        "trailing\\",
        "quote\"inside",
        "back\\\\\"slash",
        "C:\\Program Files\\x",
        "\xc3\xa9t\xc3\xa9",
        "--",
        "-o",
    };
    // After -c and the script, sh takes the next word as $0, so "sh" fills that place and the
    // awkward arguments start at $1. Without it the leading empty string would be missing from
    // "$@". printf repeats its format for each argument, so "two words" becomes one line, [two
    // words].
    std::vector<std::string> arguments = {"/bin/sh", "-c", "printf '[%s]\\n' \"$@\" > args.txt",
                                          "sh"};
    arguments.insert(arguments.end(), awkward.begin(), awkward.end());
    runProcess(arguments, dir.path(), true);
    std::string expected;
    for (const std::string& argument : awkward) {
        expected += "[" + argument + "]\n";
    }
    EXPECT_EQ(readFile(dir / "args.txt"), expected);
}

TEST(RunProcess, ReturnsAtOnceWithoutWaiting) {
    TempDir dir;
    const auto started = std::chrono::steady_clock::now();
    runProcess({"/bin/sh", "-c", "sleep 1; echo late > late.txt; exit 3"}, dir.path(), false);
    // A call that waited would take at least the script's one second, so 900 ms tells the modes
    // apart and still leaves room for a slow start.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    EXPECT_FALSE(std::filesystem::exists(dir / "late.txt"));
    // Its exit status (3) is never looked at.
    EXPECT_EQ(awaitFile(dir / "late.txt"), "late\n");
}

TEST(RunProcess, ReportsFailuresInThePlayersWords) {
    TempDir dir;
    // The parent folder is never created, so the start itself must fail, and that is reported with
    // or without waiting.
    const std::string missing = (dir / "no such dir" / "curl.exe").string();
    const std::string couldNotStart =
        "Could not start " + missing + ". For downloads, install curl or use manual installation.";
    EXPECT_EQ(failureOf([&] { runProcess({missing, "--version"}, {}, true); }), couldNotStart);
    EXPECT_EQ(failureOf([&] { runProcess({missing}, {}, false); }), couldNotStart);

    EXPECT_EQ(failureOf([] {
                  runProcess({"/bin/sh", "-c", "exit 22"}, {}, true);
              }),
              "Download failed (curl 22). Play remains available. Check the source address and "
              "connection.");
    EXPECT_EQ(failureOf([] {
                  runProcess({"/bin/sh", "-c", "exit 255"}, {}, true);
              }),
              "Download failed (curl 255). Play remains available. Check the source address and "
              "connection.");
    // Without waiting, nobody sees the status.
    EXPECT_EQ(failureOf([] { runProcess({"/bin/sh", "-c", "exit 22"}, {}, false); }), "");
}

TEST(RunProcess, ShowsTheExitStatusUnsigned) {
    // Windows exit statuses are 32-bit unsigned (NTSTATUS codes such as 0xC0000005);
    // a POSIX stand-in cannot exit with one, so the sentence is checked directly.
    const std::pair<std::uint32_t, std::string> cases[] = {
        {1u, "1"},
        {2147483647u, "2147483647"},
        {2147483648u, "2147483648"},
        {0xC0000005u, "3221225477"},
        {4294967295u, "4294967295"},
    };
    // From 2147483648 on, a signed 32-bit conversion would print a negative number: 0xC0000005
    // would read -1073741819 instead of 3221225477.
    for (const auto& [status, digits] : cases) {
        EXPECT_EQ(vostrel::detail::downloadFailedSentence(status),
                  "Download failed (curl " + digits +
                      "). Play remains available. Check the source address and connection.");
    }
}

TEST(RunProcess, StartsNothingWhenAnArgumentIsNotUtf8) {
    TempDir dir;
    const std::string marker = (dir / "started").string();
    for (const bool wait : {true, false}) {
        EXPECT_EQ(
            failureOf([&] {
                // Here $0 is the marker path, so the script would create the marker if it ran at
                // all, even though it never uses the bad last argument.
                runProcess({"/bin/sh", "-c", "touch \"$0\"", marker, "https://x/\xff"}, {}, wait);
            }),
            "Invalid UTF-8 process argument.");
    }
    // The program itself is an argument too.
    EXPECT_EQ(failureOf([&] {
                  runProcess({"/bin/\xc0\xaf"
                              "sh",
                              "-c", "touch \"$0\"", marker},
                             {}, true);
              }),
              "Invalid UTF-8 process argument.");
    // A program started without waiting could still be on its way to touch the marker, so checking
    // at once might miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Utf8ToWide, ConvertsStrictly) {
    EXPECT_EQ(utf8ToWide(""), u"");
    // Covers sequences of two, three and four bytes; the last character lies beyond U+FFFF and
    // becomes two UTF-16 units.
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
        EXPECT_EQ(failureOf([&] { utf8ToWide(text); }), "Invalid UTF-8 process argument.")
            << testing::PrintToString(text);
    }
}
