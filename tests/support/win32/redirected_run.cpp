#include "support/redirected_run.h"

#include "support/temp_dir.h"
#include "support/win32/piped_process.h"

#include <algorithm>
#include <optional>

namespace vostrel::test {

ProgramRun runProgramIntoFiles(const std::vector<std::string>& arguments,
                               const std::filesystem::path& workingDirectory,
                               const std::filesystem::path& outFile,
                               const std::filesystem::path& errFile,
                               std::chrono::milliseconds timeout) {
    ProgramRun run;
    if (arguments.empty()) {
        return run;
    }
    {
        const win32::Handle nothing = win32::openInheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
        const win32::Handle out = win32::openInheritable(outFile, GENERIC_WRITE, CREATE_ALWAYS);
        const win32::Handle err = win32::openInheritable(errFile, GENERIC_WRITE, CREATE_ALWAYS);
        if (!nothing || !out || !err) {
            return run;
        }
        const std::optional<win32::Handle> process = win32::startWithStreams(
            arguments, workingDirectory, nothing.get(), out.get(), err.get());
        if (!process) {
            return run;
        }
        const auto limit = std::min<std::chrono::milliseconds::rep>(timeout.count(), INFINITE - 1);
        if (::WaitForSingleObject(process->get(), static_cast<DWORD>(limit)) != WAIT_OBJECT_0) {
            run.timedOut = true;
            ::TerminateProcess(process->get(), 1);
            ::WaitForSingleObject(process->get(), INFINITE);
        } else {
            DWORD status = 0;
            if (::GetExitCodeProcess(process->get(), &status)) {
                run.exitCode = static_cast<int>(status);
            }
        }
    } // our handles on the files close here, before they are read
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    return run;
}

std::string_view printedLineEnd() {
    return "\r\n";
}

bool argumentsMayBeAnyBytes() {
    return false;
}

void hideDisplayFromChildren() {
    // Wine's programs find the X server through Wine itself, not through the
    // environment a Windows program hands on.
}

} // namespace vostrel::test
