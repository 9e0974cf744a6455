/*
 * Supplies the POSIX side of starting programs and reading what they print.
 */
#include "support/redirected_run.h"

#include <cstdlib>

namespace vostrel::test {

ProgramRun runProgramWithTemporaryFolder(const std::vector<std::string>& arguments,
                                         const std::filesystem::path& folder) {
    // env sets TMPDIR and then becomes the command, so this process's own environment stays
    // unchanged.
    std::vector<std::string> command{"env", "TMPDIR=" + folder.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command);
}

std::string_view printedLineEnd() {
    return "\n";
}

void hideDisplayFromChildren() {
    ::unsetenv("DISPLAY");
}

} // namespace vostrel::test
