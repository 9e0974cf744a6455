/*
 * Finds the direct children of the test process by scanning /proc. Each entry with a numeric name
 * is a process: its stat file tells the parent, and for a match cmdline is split into arguments. A
 * process may end during the scan; its files then read as empty text, which yields no parent, so
 * the entry drops out.
 */
#include "support/child_commands.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vostrel::test {

namespace {

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parent's id from /proc/PID/stat: the fourth field, counted after the
// program name in parentheses (which may itself hold spaces and parentheses).
long parentOf(const std::string& stat) {
    const std::size_t nameEnd = stat.rfind(')');
    // From the last ')' the parent's id is four characters on: ')', space, state letter, space. "7
    // (a) b) S 42" gives 42.
    if (nameEnd == std::string::npos || nameEnd + 4 >= stat.size()) {
        return -1;
    }
    // ") S 1234 ..."
    return std::strtol(stat.c_str() + nameEnd + 4, nullptr, 10);
}

} // namespace

bool seesChildCommands() {
    return true;
}

std::vector<ChildCommand> childCommands() {
    std::vector<ChildCommand> children;
    const long self = static_cast<long>(::getpid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (parentOf(readAll(entry.path() / "stat")) != self) {
            continue;
        }
        ChildCommand child;
        child.pid = std::strtol(name.c_str(), nullptr, 10);
        const std::string line = readAll(entry.path() / "cmdline");
        for (std::size_t start = 0; start < line.size();) {
            const std::size_t end = line.find('\0', start);
            child.arguments.push_back(line.substr(start, end - start));
            // Each argument ends in a zero byte: "ls\0-l\0" gives "ls" and "-l".
            start = end == std::string::npos ? line.size() : end + 1;
        }
        children.push_back(std::move(child));
    }
    return children;
}

// A child that has ended but is not yet reaped still counts as existing.
bool processExists(long pid) {
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

} // namespace vostrel::test
