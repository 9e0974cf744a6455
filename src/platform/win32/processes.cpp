#include "platform/command_line.h"
#include "platform/system_calls.h"
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <bcrypt.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace vostrel::platform {

namespace {

constexpr UINT longestPath = 32768;

std::wstring asWide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

std::u16string asU16(const std::wstring& text) {
    return std::u16string(text.begin(), text.end());
}

} // namespace

namespace {

// The job object every watched program is put in. Its one handle is never closed
// by the launcher: the system closes it when the launcher's process ends, however
// it ends, and JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE then ends every program in it.
// Null when the system would not make one.
HANDLE tyingJob() {
    static const HANDLE job = [] {
        HANDLE made = ::CreateJobObjectW(nullptr, nullptr);
        if (made == nullptr) {
            return made;
        }
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits,
                                       sizeof limits)) {
            ::CloseHandle(made);
            return HANDLE(nullptr);
        }
        return made;
    }();
    return job;
}

// How a started program stands to the launcher.
enum class Tie {
    Watched, // hidden, ended with the launcher (curl)
    Waited,  // hidden, and over before its start returns: nothing to tie
    Free,    // shown, outlives the launcher (the game)
};

// Starts the program; `started` is its process handle (the thread handle is closed
// at once), or the error why it could not be started.
std::error_code createProgram(const std::vector<std::string>& arguments,
                              const std::filesystem::path& workingDirectory, Wait wait, Tie tie,
                              HANDLE& started) {
    if (arguments.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    std::vector<std::u16string> wideArguments;
    wideArguments.reserve(arguments.size());
    for (const std::string& argument : arguments) {
        const std::optional<std::wstring> wide = win32::toWide(argument);
        if (!wide) {
            return std::make_error_code(std::errc::illegal_byte_sequence);
        }
        wideArguments.push_back(asU16(*wide));
    }
    // The first quoted argument names the program; CreateProcessW may write into
    // the command line, so it gets its own buffer.
    std::wstring commandLine = asWide(quoteWindowsCommandLine(wideArguments));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = wait == Wait::ForExit ? SW_HIDE : SW_SHOWNORMAL;
    DWORD flags = wait == Wait::ForExit ? CREATE_NO_WINDOW : 0;
    // A watched program starts suspended and runs only once it is in the job, so
    // not one instruction of it runs untied.
    const bool tying = tie == Tie::Watched && tyingJob() != nullptr;
    if (tying) {
        flags |= CREATE_SUSPENDED;
    }
    PROCESS_INFORMATION process{};
    const std::wstring directory = workingDirectory.wstring();
    const auto create = [&](DWORD creationFlags) {
        return ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, creationFlags,
                                nullptr, directory.empty() ? nullptr : directory.c_str(), &startup,
                                &process) != 0;
    };
    // A launcher that itself runs in a job (started by a tool that kills its job on
    // exit) would take the game with it: the game leaves that job where the job
    // allows it, and starts inside it where it does not.
    const bool created = tie == Tie::Free
                             ? create(flags | CREATE_BREAKAWAY_FROM_JOB) || create(flags)
                             : create(flags);
    if (!created) {
        return {static_cast<int>(::GetLastError()), std::system_category()};
    }
    if (tying) {
        // Where the system will not take the program into the job (a launcher that
        // itself runs in a job that allows no other, or a host program under Wine),
        // it still runs: untied, as before jobs were used, rather than not at all.
        (void)::AssignProcessToJobObject(tyingJob(), process.hProcess);
        ::ResumeThread(process.hThread);
    }
    ::CloseHandle(process.hThread);
    started = process.hProcess;
    return {};
}

// The exit status of an ended process; a status that cannot be read counts as 0.
std::uint32_t exitStatusOf(HANDLE process) {
    DWORD status = 0;
    if (!::GetExitCodeProcess(process, &status)) {
        status = 0;
    }
    return status;
}

HANDLE handleOf(const ChildProcess& child) {
    return reinterpret_cast<HANDLE>(child.handle());
}

} // namespace

// The system's own services behind the table of system_calls.h.
namespace os {

std::error_code startProcess(const std::vector<std::string>& arguments,
                             const std::filesystem::path& workingDirectory, Wait wait,
                             std::uint32_t& exitStatus) {
    exitStatus = 0;
    HANDLE process = nullptr;
    if (const std::error_code error =
            createProgram(arguments, workingDirectory, wait,
                          wait == Wait::No ? Tie::Free : Tie::Waited, process)) {
        return error;
    }
    if (wait == Wait::ForExit) {
        ::WaitForSingleObject(process, INFINITE);
        exitStatus = exitStatusOf(process);
    }
    ::CloseHandle(process);
    return {};
}

std::error_code startChildProcess(const std::vector<std::string>& arguments,
                                  const std::filesystem::path& workingDirectory,
                                  ChildProcess& started) {
    HANDLE process = nullptr;
    if (const std::error_code error =
            createProgram(arguments, workingDirectory, Wait::ForExit, Tie::Watched, process)) {
        return error;
    }
    started = ChildProcess(reinterpret_cast<std::intptr_t>(process));
    return {};
}

} // namespace os

std::optional<std::uint32_t> waitForChild(ChildProcess& child, std::uint32_t milliseconds) {
    if (!child.isRunning()) {
        return 0;
    }
    if (::WaitForSingleObject(handleOf(child), milliseconds) == WAIT_TIMEOUT) {
        return std::nullopt;
    }
    const std::uint32_t status = exitStatusOf(handleOf(child));
    ::CloseHandle(handleOf(child));
    child.release();
    return status;
}

void endChild(ChildProcess& child) noexcept {
    if (!child.isRunning()) {
        return;
    }
    // Windows has no polite request for a console program without a console; the
    // transfer it was doing is abandoned anyway.
    ::TerminateProcess(handleOf(child), 1);
    ::WaitForSingleObject(handleOf(child), INFINITE);
    ::CloseHandle(handleOf(child));
    child.release();
}

std::optional<std::filesystem::path> systemCurlPath() {
    std::vector<wchar_t> buffer(longestPath);
    const UINT length = ::GetSystemDirectoryW(buffer.data(), longestPath);
    if (length == 0 || length >= longestPath) {
        return std::nullopt;
    }
    return std::filesystem::path(std::wstring(buffer.data(), length)) / L"curl.exe";
}

bool openInBrowser(const std::string& address) {
    const std::optional<std::wstring> wide = win32::toWide(address);
    if (!wide) {
        return false;
    }
    // ShellExecuteW reports success with a value above 32.
    const HINSTANCE result =
        ::ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

std::vector<std::string> commandLineArguments(int, char**) {
    // The narrow argv of a Windows program is in the ANSI code page and loses
    // whatever that cannot hold; the wide command line has every character.
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.push_back(win32::toUtf8(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

namespace {

std::atomic<std::atomic<bool>*> interruptFlag{nullptr};

// Runs on a thread the system starts for the event.
BOOL WINAPI storeInterrupt(DWORD event) {
    if (std::atomic<bool>* flag = interruptFlag.load()) {
        flag->store(true);
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        return TRUE;
    }
    // A closed console, a log-off or a shutdown: the system ends the process as soon
    // as this returns (or after about five seconds). Waiting here gives the work the
    // time to stop and clean up; the process's own exit ends this thread too.
    constexpr DWORD cleanUpMilliseconds = 4500;
    ::Sleep(cleanUpMilliseconds);
    return TRUE;
}

} // namespace

void requestStopOnEndSignals(std::atomic<bool>& flag) {
    interruptFlag.store(&flag);
    ::SetConsoleCtrlHandler(&storeInterrupt, TRUE);
}

namespace {

constexpr DWORD stopLookMilliseconds = 50;

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return ::GetConsoleMode(handle, &mode) != 0;
}

// Ctrl-C ends a console read with nothing, while its event reaches storeInterrupt
// on a thread of its own, perhaps a moment later: true when the stop comes within
// half a second.
bool stopFollows(const std::atomic<bool>& stop) {
    constexpr int looks = 20;
    constexpr DWORD lookMilliseconds = 25;
    for (int look = 0; look < looks && !stop.load(); ++look) {
        ::Sleep(lookMilliseconds);
    }
    return stop.load();
}

} // namespace

std::error_code readStandardInput(char* into, std::size_t length, std::size_t& got,
                                  const std::atomic<bool>& stop) {
    got = 0;
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        return {}; // no standard input: nothing to read
    }
    constexpr std::size_t mostAtOnce = 1 << 20;
    auto asked = static_cast<DWORD>(std::min(length, mostAtOnce));
    for (;;) {
        if (stop.load()) {
            return std::make_error_code(std::errc::operation_canceled);
        }
        // A ReadFile that waits on a pipe ends only when the writer writes or
        // closes; the console's events run on a thread of their own and cannot end
        // it. So a pipe is read only once it holds bytes, and only as many.
        if (::GetFileType(input) != FILE_TYPE_PIPE) {
            break;
        }
        DWORD available = 0;
        if (!::PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
            if (::GetLastError() == ERROR_BROKEN_PIPE) {
                return {}; // the writer closed it: the end
            }
            break; // not a pipe to look into (a socket): read it as it is
        }
        if (available > 0) {
            asked = std::min(asked, available);
            break;
        }
        ::Sleep(stopLookMilliseconds);
    }
    DWORD read = 0;
    if (!::ReadFile(input, into, asked, &read, nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE) {
            return {}; // the writer closed it: the end
        }
        if (error == ERROR_OPERATION_ABORTED && stopFollows(stop)) {
            return std::make_error_code(std::errc::operation_canceled);
        }
        return {static_cast<int>(error), std::system_category()};
    }
    // A console read ends with nothing at Ctrl-Z and at Ctrl-C. (A closed console
    // ends the process a few seconds after storeInterrupt is called, whatever it
    // reads; nobody is left to read its sentence then.)
    if (read == 0 && isConsole(input) && stopFollows(stop)) {
        return std::make_error_code(std::errc::operation_canceled);
    }
    got = read;
    return {};
}

bool standardErrorIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::int64_t monotonicNanoseconds() {
    LARGE_INTEGER frequency{};
    LARGE_INTEGER counter{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&counter);
    const std::int64_t ticks = counter.QuadPart;
    const std::int64_t perSecond = frequency.QuadPart;
    // Split to keep ticks * 1e9 from overflowing.
    return ticks / perSecond * 1000000000 + ticks % perSecond * 1000000000 / perSecond;
}

std::uint32_t systemRandom32() {
    std::uint32_t value = 0;
    ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    return value;
}

} // namespace vostrel::platform
