#pragma once

#include "support/child_process.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vostrel::test {

// Runs the built vostrel-tool with these arguments and collects what it printed.
ProgramRun runTool(const std::vector<std::string>& arguments);

// The last line of a program's output, without its line end ("" for no output).
std::string lastLine(const std::string& output);

// Points TMPDIR (where the tool makes its throwaway folders) at `folder` for as
// long as this object lives, for the tool runs of this test.
class TemporaryFolderOverride {
public:
    explicit TemporaryFolderOverride(const std::filesystem::path& folder);
    ~TemporaryFolderOverride();
    TemporaryFolderOverride(const TemporaryFolderOverride&) = delete;
    TemporaryFolderOverride& operator=(const TemporaryFolderOverride&) = delete;

private:
    bool hadValue_ = false;
    std::string oldValue_;
};

} // namespace vostrel::test
