#pragma once

#include "support/child_process.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::test {

// Runs arguments[0] (a full path) the way a shell runs `program ARGS <NUL >out 2>err`:
// with no standard input, and with the files `outFile` and `errFile` (created or
// emptied first) as its standard output and standard error. That is how a player's
// script captures a windowed Windows program, which has no console of its own.
// The result's out and err hold the two files' contents after the program ended.
// A program still running after `timeout` is killed and reported as timed out.
ProgramRun runProgramIntoFiles(const std::vector<std::string>& arguments,
                               const std::filesystem::path& workingDirectory,
                               const std::filesystem::path& outFile,
                               const std::filesystem::path& errFile,
                               std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Runs arguments[0] like runProgram, with `folder` as the system's temporary folder
// for that run alone (TMPDIR on Linux, TMP and TEMP on Windows).
ProgramRun runProgramWithTemporaryFolder(const std::vector<std::string>& arguments,
                                         const std::filesystem::path& folder);

// The line end in a program's printed text: "\n", or "\r\n" on Windows, whose C
// runtime writes standard output and standard error in text mode.
std::string_view printedLineEnd();

// `text` with every "\n" written as printedLineEnd().
std::string asPrintedText(std::string_view text);

// The other way round: `printed` with every printedLineEnd() read as "\n".
std::string fromPrintedText(std::string_view printed);

// Keeps the programs this test process starts from now on away from the X display,
// so that one opening a window fails instead of showing it. Under Wine a started
// program reaches the display of the Wine session whatever its environment says,
// so there this changes nothing.
void hideDisplayFromChildren();

} // namespace vostrel::test
