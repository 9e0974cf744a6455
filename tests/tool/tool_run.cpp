#include "tool/tool_run.h"

#include <gtest/gtest.h>

namespace vostrel::test {

ProgramRun runTool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{VOSTREL_TOOL_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command);
}

ProgramRun runToolWithTemporaryFolder(const std::filesystem::path& folder,
                                      const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"env", "TMPDIR=" + folder.string(), VOSTREL_TOOL_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command);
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
