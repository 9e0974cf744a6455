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

[[noreturn]] void failToStart(const std::vector<std::string>& arguments) {
    const std::string program = arguments.empty() ? std::string() : arguments.front();
    throw LauncherError("Could not start " + program +
                        ". For downloads, install curl or use manual installation.");
}

} // namespace

std::uint32_t runProcess(const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingDirectory, platform::Wait wait) {
    requireConvertibleArguments(arguments);
    const platform::ProcessOutcome outcome =
        platform::startProcess(arguments, workingDirectory, wait);
    if (!outcome.started) {
        failToStart(arguments);
    }
    return wait == platform::Wait::ForExit ? outcome.exitStatus : 0;
}

platform::ChildProcess startWatchedProcess(const std::vector<std::string>& arguments,
                                           const std::filesystem::path& workingDirectory) {
    requireConvertibleArguments(arguments);
    std::optional<platform::ChildProcess> child =
        platform::startChildProcess(arguments, workingDirectory);
    if (!child) {
        failToStart(arguments);
    }
    return std::move(*child);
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
