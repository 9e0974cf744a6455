#include "tool/tool_run.h"

#include <cstdlib>

namespace vostrel::test {

ProgramRun runTool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{VOSTREL_TOOL_PATH};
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

TemporaryFolderOverride::TemporaryFolderOverride(const std::filesystem::path& folder) {
    if (const char* value = std::getenv("TMPDIR")) {
        hadValue_ = true;
        oldValue_ = value;
    }
    ::setenv("TMPDIR", folder.c_str(), 1);
}

TemporaryFolderOverride::~TemporaryFolderOverride() {
    if (hadValue_) {
        ::setenv("TMPDIR", oldValue_.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

} // namespace vostrel::test
