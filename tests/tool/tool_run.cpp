#include "tool/tool_run.h"

#include "support/redirected_run.h"

#include <gtest/gtest.h>

namespace vostrel::test {

namespace {

// The tool's own lines end as the system prints text ("\r\n" on Windows); the
// tests read them with "\n". Standard error may also carry curl's lines, which
// end as curl's own system prints them.
ProgramRun readLineEnds(ProgramRun run) {
    const std::string out = fromPrintedText(run.out);
    EXPECT_EQ(asPrintedText(out), run.out) << "every line of standard output ends alike";
    run.out = out;
    run.err = fromPrintedText(run.err);
    return run;
}

} // namespace

ProgramRun runTool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{VOSTREL_TOOL_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return readLineEnds(runProgram(command));
}

ProgramRun runToolWithTemporaryFolder(const std::filesystem::path& folder,
                                      const std::vector<std::string>& arguments) {
    std::vector<std::string> command{VOSTREL_TOOL_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return readLineEnds(runProgramWithTemporaryFolder(command, folder));
}

std::string lastLine(const std::string& output) {
    std::string text = output;
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const std::size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

void expectRefusal(const ProgramRun& run, const std::string& sentence) {
    EXPECT_EQ(run.exitCode, 1) << sentence;
    EXPECT_EQ(run.out, "") << sentence;
    EXPECT_EQ(lastLine(run.err), sentence);
}

} // namespace vostrel::test
