#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vostrel::test {

// How a program run by runProgram ended.
struct ProgramRun {
    int exitCode = -1; // -1: could not start, killed by a signal, or timed out
    int signal = 0;    // the signal that ended it, when one did
    bool timedOut = false;
    std::string out; // everything it wrote to standard output
    std::string err; // everything it wrote to standard error
};

// Runs arguments[0] (a path, or a name looked up on PATH) with the test process's
// environment, in `workingDirectory` (empty: the test's own), with no standard
// input, and collects both output streams. A program still running after
// `timeout` is killed and reported as timed out.
ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDirectory = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Sets a variable of the test process's environment, which every program it starts
// from then on inherits (under Wine also the build machine's tools it starts).
void setEnvironment(const std::string& name, const std::string& value);

// Turns off leak detection in sanitizer builds of the programs this test process
// starts from now on (the test process itself keeps it). For children that open a
// window: the system's OpenGL driver leaks at exit and is unloaded by then, so its
// leaks can be neither attributed nor suppressed. Our own code is leak-checked by
// the in-process tests.
void ignoreLeaksInChildren();

} // namespace vostrel::test
