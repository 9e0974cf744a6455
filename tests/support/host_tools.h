#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vostrel::test {

// The build machine's own tools (sh, zip, GNU tar, gzip, bsdtar, python3, ln) as
// a test program sees them. On Linux they are ordinary programs. A Windows test
// program runs under Wine, which starts them but hands back neither their exit
// status nor their output, and whose paths (C:\...) they cannot read: everything
// here works the same in both builds.

// The path as the build machine's tools spell it.
std::string hostPath(const std::filesystem::path& path);

// The inverse: the path a test program uses for an absolute path of the build
// machine, such as the folders the build compiles in.
std::filesystem::path fromHostPath(const std::string& hostSpelling);

// Single-quotes text for the POSIX shell.
std::string shellQuoted(std::string_view text);

// Runs a POSIX shell command on the build machine and returns its exit status
// (-1 when it could not be started). `workingDirectory` (empty: the test's own) is
// where the command starts; paths inside the command must be hostPath spellings.
// Under Wine the caller waits by looking for the command's end again and again, and
// `whileWaiting` (when given) runs at each look.
int runHostCommand(const std::string& command, const std::filesystem::path& workingDirectory = {},
                   const std::function<void()>& whileWaiting = {});

// Removes a folder and everything below it without ever following a link, and
// without failing the test. Under Wine only the build machine can do that: a
// Windows program that deletes a link the build machine made to a file deletes
// the file it leads to, and does not see a link that leads nowhere at all.
void removeTree(const std::filesystem::path& folder);

// Makes `link` a symbolic link to `target` with the build machine's ln. On Windows
// such a link shows as a reparse point.
void makeHostLink(const std::filesystem::path& target, const std::filesystem::path& link);

// The sentence refuseLinkedPath gives for a link to a directory made by
// makeHostLink: Linux sees a symbolic link, Windows a reparse point.
std::string hostLinkRefusal(const std::filesystem::path& link);

} // namespace vostrel::test
