#include "support/redirected_run.h"

#include "platform/command_line.h"
#include "platform/win32/wide_text.h"
#include "support/temp_dir.h"

#include <windows.h>

#include <optional>

namespace vostrel::test {

namespace {

// Closes a handle when it goes out of scope.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (isValid()) {
            ::CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    bool isValid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// A handle the started program inherits.
HANDLE openInherited(const std::wstring& name, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    return ::CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

ProgramRun runProgramIntoFiles(const std::vector<std::string>& arguments,
                               const std::filesystem::path& workingDirectory,
                               const std::filesystem::path& outFile,
                               const std::filesystem::path& errFile,
                               std::chrono::milliseconds timeout) {
    ProgramRun run;
    std::vector<std::u16string> wideArguments;
    for (const std::string& argument : arguments) {
        const std::optional<std::wstring> wide = platform::win32::toWide(argument);
        if (!wide) {
            return run;
        }
        wideArguments.emplace_back(wide->begin(), wide->end());
    }
    if (wideArguments.empty()) {
        return run;
    }
    const std::u16string quoted = platform::quoteWindowsCommandLine(wideArguments);
    std::wstring commandLine(quoted.begin(), quoted.end());

    {
        const Handle nothing(openInherited(L"NUL", GENERIC_READ, OPEN_EXISTING));
        const Handle out(openInherited(outFile.wstring(), GENERIC_WRITE, CREATE_ALWAYS));
        const Handle err(openInherited(errFile.wstring(), GENERIC_WRITE, CREATE_ALWAYS));
        if (!nothing.isValid() || !out.isValid() || !err.isValid()) {
            return run;
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nothing.get();
        startup.hStdOutput = out.get();
        startup.hStdError = err.get();
        PROCESS_INFORMATION started{};
        const std::wstring directory = workingDirectory.wstring();
        if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                              nullptr, directory.empty() ? nullptr : directory.c_str(), &startup,
                              &started)) {
            return run;
        }
        ::CloseHandle(started.hThread);
        const Handle process(started.hProcess);
        const DWORD milliseconds = static_cast<DWORD>(timeout.count());
        if (::WaitForSingleObject(process.get(), milliseconds) != WAIT_OBJECT_0) {
            run.timedOut = true;
            ::TerminateProcess(process.get(), 1);
            ::WaitForSingleObject(process.get(), INFINITE);
        } else {
            DWORD status = 0;
            if (::GetExitCodeProcess(process.get(), &status)) {
                run.exitCode = static_cast<int>(status);
            }
        }
    }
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
