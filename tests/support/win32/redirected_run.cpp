#include "support/redirected_run.h"

#include "support/temp_dir.h"
#include "support/win32/process_start.h"

#include <optional>
#include <string>

namespace vostrel::test {

ProgramRun runProgramIntoFiles(const std::vector<std::string>& arguments,
                               const std::filesystem::path& workingDirectory,
                               const std::filesystem::path& outFile,
                               const std::filesystem::path& errFile,
                               std::chrono::milliseconds timeout) {
    using win32::Handle;
    ProgramRun run;
    {
        const Handle nothing = win32::openInherited(L"NUL", GENERIC_READ, OPEN_EXISTING);
        const Handle out = win32::openInherited(outFile, GENERIC_WRITE, CREATE_ALWAYS);
        const Handle err = win32::openInherited(errFile, GENERIC_WRITE, CREATE_ALWAYS);
        if (!nothing || !out || !err) {
            return run;
        }
        const std::optional<Handle> process = win32::startWithStreams(
            arguments, workingDirectory, nothing.get(), out.get(), err.get());
        if (!process) {
            return run;
        }
        win32::awaitExit(process->get(), timeout, run);
    } // our handles on the files close here, before they are read
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    return run;
}

ProgramRun runProgramWithTemporaryFolder(const std::vector<std::string>& arguments,
                                         const std::filesystem::path& folder) {
    // GetTempPathW reads TMP, then TEMP. Both are set in this process for the run,
    // which the started program inherits, and put back afterwards.
    const wchar_t* const names[] = {L"TMP", L"TEMP"};
    std::vector<std::optional<std::wstring>> previous;
    for (const wchar_t* name : names) {
        const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
        std::wstring value(size, L'\0');
        if (size == 0 || ::GetEnvironmentVariableW(name, value.data(), size) != size - 1) {
            previous.emplace_back();
        } else {
            value.resize(size - 1);
            previous.emplace_back(value);
        }
        ::SetEnvironmentVariableW(name, folder.c_str());
    }
    ProgramRun run = runProgram(arguments);
    for (std::size_t i = 0; i < previous.size(); ++i) {
        ::SetEnvironmentVariableW(names[i], previous[i] ? previous[i]->c_str() : nullptr);
    }
    return run;
}

std::string_view printedLineEnd() {
    return "\r\n";
}

void hideDisplayFromChildren() {
    // Wine's programs find the X server through Wine itself, not through the
    // environment a Windows program hands on.
}

} // namespace vostrel::test
