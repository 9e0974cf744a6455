#pragma once

#include "support/child_process.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vostrel::test {

// A small release list the launcher reads, for the signing commands to sign.
inline const std::string signableList =
    R"({"schema":1,"latest":"1.0.0","releases":[{"version":"1.0.0",)"
    R"("windows":{"url":"https://127.0.0.1/p.zip","sha256":")" +
    std::string(64, 'c') + R"("}}]})";

// What a command that needs the update lock says while another process holds it.
inline const std::string lockSentence =
    "Another launcher is changing this installation. Try again when it finishes.";

// Runs the built vostrel-tool with these arguments and collects what it printed.
ProgramRun runTool(const std::vector<std::string>& arguments);

// The same with TMPDIR, where the tool makes its throwaway folders, set to `folder`
// for that run alone.
ProgramRun runToolWithTemporaryFolder(const std::filesystem::path& folder,
                                      const std::vector<std::string>& arguments);

// Expects a refused run: status 1, nothing on standard output, and the sentence as
// the last line of standard error.
void expectRefusal(const ProgramRun& run, const std::string& sentence);

// The last line of a program's output, without its line end ("" for no output).
std::string lastLine(const std::string& output);

} // namespace vostrel::test
