// The tool's own command line: the command list, and arguments that form no command.

#include "support/system_traits.h"
#include "tool/tool_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vostrel::test;

namespace {

// Help wins wherever it stands here: alone, after a valid command and after an unknown word, so
// "nonsense --help" still exits with 0 and prints nothing on standard error.
TEST(ToolCommandLine, HelpListsEveryCommandAndSucceeds) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"status", "--help"}, {"nonsense", "--help"}}) {
        const ProgramRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments[0];
        EXPECT_EQ(run.err, "");
        for (const char* command :
             {"sha256 FILE", "manifest FILE", "status --root R", "select --root R DIR",
              "rollback --root R", "source --root R URL", "keygen DIR",
              "sign MANIFEST --key FILE (--serial N | --after OLD.minisig) [--days D]",
              "verify MANIFEST [--signature FILE] (--key RW... | --official) [--after OLD.minisig]",
              "trust --root R"}) {
            // The closing line end pins the end of each entry: "sha256 FILE" followed by a further
            // option would no longer match. The order of the entries and any text before
            // "vostrel-tool" stay free.
            EXPECT_NE(run.out.find(std::string("vostrel-tool ") + command + "\n"),
                      std::string::npos)
                << command << " missing from:\n"
                << run.out;
        }
    }
}

// One refused command line, with the two lines expected on standard error. Both are stored without
// their line ends, which the test adds when it compares.
struct UsageCase {
    std::vector<std::string> arguments;
    std::string reason;
    std::string usage;
};

// Without a known command the general usage line is expected; once the command is recognised, its
// own line takes over.
TEST(ToolCommandLine, ArgumentsThatFormNoCommandExitWithStatus2AndAUsageLine) {
    const std::string general = "usage: vostrel-tool COMMAND ... (--help lists the commands)";
    // Several rows also fix which complaint wins. "install" ending in "--version" lacks its FILE
    // as well, yet the option without a value is reported. In the "rollback" row, "--" ends the
    // options, so the second "--root" counts as an operand and is not reported as given twice.
    // Command names are case-sensitive, hence "STATUS" is unknown. "Give one of" covers both
    // directions: "sign" gets two exclusive options, "verify" gets neither.
    const std::vector<UsageCase> cases = {
        {{}, "No command given.", general},
        {{"instal"}, "Unknown command: instal", general},
        {{"STATUS", "--root", "r"}, "Unknown command: STATUS", general},
        {{"sha256"}, "Expected one FILE operand.", "usage: vostrel-tool sha256 FILE"},
        {{"sha256", "a", "b"}, "Expected one FILE operand.", "usage: vostrel-tool sha256 FILE"},
        {{"sha256", "--root", "r", "a"},
         "Unknown option for sha256: --root",
         "usage: vostrel-tool sha256 FILE"},
        {{"manifest", "--force", "m.json"},
         "Unknown option for manifest: --force",
         "usage: vostrel-tool manifest FILE"},
        {{"package", "p.zip"},
         "Missing option: --sha256",
         "usage: vostrel-tool package FILE --sha256 HEX [--version V]"},
        {{"package", "--root", "r", "p.zip", "--sha256", "0"},
         "Unknown option for package: --root",
         "usage: vostrel-tool package FILE --sha256 HEX [--version V]"},
        {{"install", "--root", "r", "--sha256", "0", "--version"},
         "Option needs a value: --version",
         "usage: vostrel-tool install --root R FILE --sha256 HEX [--version V]"},
        {{"check", "--root", "r", "--version", "1.0.0"},
         "Unknown option for check: --version",
         "usage: vostrel-tool check --root R"},
        {{"download", "--root", "r"},
         "Expected one VERSION operand.",
         "usage: vostrel-tool download --root R VERSION"},
        {{"status"}, "Missing option: --root", "usage: vostrel-tool status --root R"},
        {{"status", "--root"},
         "Option needs a value: --root",
         "usage: vostrel-tool status --root R"},
        {{"status", "--root", "a", "--root", "b"},
         "Option given twice: --root",
         "usage: vostrel-tool status --root R"},
        {{"status", "--root", "r", "extra"},
         "This command takes no operand.",
         "usage: vostrel-tool status --root R"},
        {{"rollback", "--root", "r", "--", "--root"},
         "This command takes no operand.",
         "usage: vostrel-tool rollback --root R"},
        {{"select", "--root", "r"},
         "Expected one DIR operand.",
         "usage: vostrel-tool select --root R DIR"},
        {{"source", "https://example.test/m.json"},
         "Missing option: --root",
         "usage: vostrel-tool source --root R URL"},
        {{"sign", "m.json", "--serial", "1"},
         "Missing option: --key",
         "usage: vostrel-tool sign MANIFEST --key FILE (--serial N | --after OLD.minisig) [--days "
         "D]"},
        {{"sign", "m.json", "--key", "k", "--serial", "1", "--after", "old.minisig"},
         "Give one of --serial and --after.",
         "usage: vostrel-tool sign MANIFEST --key FILE (--serial N | --after OLD.minisig) [--days "
         "D]"},
        {{"verify", "m.json"},
         "Give one of --key and --official.",
         "usage: vostrel-tool verify MANIFEST [--signature FILE] (--key RW... | --official) "
         "[--after OLD.minisig]"},
        {{"verify", "m.json", "--official", "--official"},
         "Option given twice: --official",
         "usage: vostrel-tool verify MANIFEST [--signature FILE] (--key RW... | --official) "
         "[--after OLD.minisig]"},
    };
    for (const UsageCase& usageCase : cases) {
        const ProgramRun run = runTool(usageCase.arguments);
        // An empty list has no first element to read, so that row gets a label of its own.
        const std::string shown = usageCase.arguments.empty() ? "(none)" : usageCase.arguments[0];
        EXPECT_EQ(run.exitCode, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        // Compared whole, so any extra warning on standard error fails the row.
        EXPECT_EQ(run.err, usageCase.reason + "\n" + usageCase.usage + "\n") << shown;
    }
}

TEST(ToolCommandLine, OutputThatCannotBeWrittenIsARefusal) {
    if (!hasFullDevice()) {
        // The Windows build always skips here, since its hasFullDevice answers false.
        GTEST_SKIP() << "no device here refuses every write";
    }
    // The shell takes the argument after the script as $0, so the tool's path needs no escaping
    // inside the script, even with spaces in it. Only standard output goes to /dev/full, where
    // writes fail as on a full disk; standard error still reaches the test.
    const ProgramRun run = runProgram({"sh", "-c", "\"$0\" --help > /dev/full", VOSTREL_TOOL_PATH});
    // The shell passes on the tool's own status: 1 for a run that failed, distinct from the 2
    // expected above for a malformed command line.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Could not write the output.\n");
}

} // namespace
