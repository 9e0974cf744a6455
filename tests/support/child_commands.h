#pragma once

#include <string>
#include <vector>

namespace vostrel::test {

// A program this test process started and that has not been collected yet.
struct ChildCommand {
    long pid = 0;
    std::vector<std::string> arguments; // as the program received them, program first
};

// True where the test can list its own child processes with their arguments
// (/proc on Linux). Wine runs programs through its own processes, which the build
// machine's view does not show as children.
bool seesChildCommands();

// The running children of this process; empty where seesChildCommands() is false.
std::vector<ChildCommand> childCommands();

// True while a process with this id exists, a zombie included (Linux only; false
// elsewhere).
bool processExists(long pid);

} // namespace vostrel::test
