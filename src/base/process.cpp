#include "base/process.h"

#include "platform/launcher_error.h"
#include "platform/utf8.h"

#include <optional>
#include <utility>

namespace vostrel {

namespace {

// Every argument must survive the trip to UTF-16 that Windows needs; checking all
// of them first means a bad one starts nothing, on every system alike.
void requireConvertibleArguments(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        utf8ToWide(argument);
    }
}

// A program that cannot start: the game's file (FileSystem), or the transfer's tool
// (Transfer).
[[noreturn]] void failToStart(const std::vector<std::string>& arguments, FailureKind kind) {
    const std::string program = arguments.empty() ? std::string() : arguments.front();
    throw LauncherError("Could not start " + program +
                            ". For downloads, install curl or use manual installation.",
                        kind);
}

} // namespace

std::uint32_t runProcess(const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingDirectory, platform::Wait wait) {
    requireConvertibleArguments(arguments);
    std::uint32_t exitStatus = 0;
    if (platform::startProcess(arguments, workingDirectory, wait, exitStatus)) {
        failToStart(arguments, FailureKind::FileSystem);
    }
    return wait == platform::Wait::ForExit ? exitStatus : 0;
}

platform::ChildProcess startWatchedProcess(const std::vector<std::string>& arguments,
                                           const std::filesystem::path& workingDirectory) {
    requireConvertibleArguments(arguments);
    platform::ChildProcess child;
    if (platform::startChildProcess(arguments, workingDirectory, child)) {
        failToStart(arguments, FailureKind::Transfer);
    }
    return child;
}

std::u16string utf8ToWide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    std::optional<std::u16string> wide = platform::utf8ToUtf16(text);
    if (!wide) {
        throw LauncherError("Invalid UTF-8 process argument.");
    }
    return std::move(*wide);
}

} // namespace vostrel
