// vostrel-tool: the launcher's own operations on the command line, without a
// window. Publishers check manifests and packages with it exactly as the launcher
// will judge them; administrators and scripts inspect and change an installation.

#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "tool/tool_arguments.h"
#include "tool/tool_commands.h"
#include "tool/tool_progress.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr int exitSuccess = 0;
constexpr int exitRefused = 1;
constexpr int exitUsage = 2;

// Writes the whole text; false when the stream refused any of it.
bool writeAll(std::FILE* stream, const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && written;
}

// The sentence goes out unchanged as the last line, so a script can take it with
// `tail -n 1`.
int refuse(const std::string& sentence) {
    writeAll(stderr, sentence + "\n");
    return exitRefused;
}

// Runs the command with its progress on standard error when that is a terminal.
// Ctrl-C, SIGTERM and SIGHUP (a closed terminal, a time-out of the calling script)
// ask the command to stop: a download ends curl, an install stops before its next
// entry, and either removes what it had written before the refusal.
std::string runWatched(const vostrel::ToolInvocation& invocation) {
    static vostrel::JobProgress progress;
    vostrel::platform::requestStopOnEndSignals(progress.cancelRequested);
    const vostrel::ToolProgressLine line(progress, vostrel::platform::standardErrorIsTerminal());
    return vostrel::runToolCommand(invocation, &progress);
}

int runTool(int argc, char** argv) {
    const vostrel::ToolArguments arguments =
        vostrel::parseToolArguments(vostrel::platform::commandLineArguments(argc, argv));
    const std::string output =
        arguments.help ? vostrel::toolHelpText() + "\n" : runWatched(arguments.invocation);
    if (!writeAll(stdout, output)) {
        return refuse("Could not write the output.");
    }
    return exitSuccess;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return runTool(argc, argv);
    } catch (const vostrel::ToolUsageError& error) {
        writeAll(stderr, std::string(error.what()) + "\n" + error.usageLine() + "\n");
        return exitUsage;
    } catch (const std::exception& error) {
        return refuse(error.what());
    }
}
