/*
 * Answers what a POSIX host can show, mostly as fixed facts; the binfmt_misc rules and the
 * xdg-open paths are looked up on each call.
 */
#include "support/system_traits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace vostrel::test {

bool hasSpecialFiles() {
    return true;
}

void makeFifo(const std::filesystem::path& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

bool seesFileLinks() {
    return true;
}

bool removesFolderLinksItself() {
    return true;
}

bool startsAnyFileBeginningWithMz() {
    std::error_code error;
    // A folder that cannot be opened sets `error` and gives an empty range, so the answer is
    // false.
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/sys/fs/binfmt_misc", error)) {
        std::ifstream in(entry.path());
        const std::string rule((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        // The kernel prints a rule's magic in hex, and 4d5a is "MZ"; a rule that is switched off
        // begins with "disabled".
        if (rule.starts_with("enabled") && rule.find("magic 4d5a") != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool hasBrowserOpener() {
    // The places the launcher looks for xdg-open.
    return ::access("/usr/bin/xdg-open", X_OK) == 0 ||
           ::access("/usr/local/bin/xdg-open", X_OK) == 0;
}

bool hasZombieProcesses() {
    return true;
}

bool hasFullDevice() {
    return true;
}

bool argumentsMayBeAnyBytes() {
    return true;
}

bool windowsNeedADisplayServer() {
    return true;
}

std::filesystem::path pathWithoutUtf8Form() {
    // The escape ends at 'n', no hex digit, so it makes one byte.
    return std::filesystem::path(std::string("/tmp/bad\xFFname"));
}

} // namespace vostrel::test
