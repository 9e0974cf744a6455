#include "support/win32/process_start.h"

#include "platform/command_line.h"
#include "platform/utf8.h"

#include <algorithm>

namespace vostrel::test::win32 {

namespace {

// The child's end of a pipe is inherited; ours is not, so the child never holds
// our end open and reads see the end once it exits.
bool makePipe(Handle& ours, Handle& childs, bool childReads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        return false;
    }
    ours = Handle(childReads ? writeEnd : readEnd);
    childs = Handle(childReads ? readEnd : writeEnd);
    return ::SetHandleInformation(ours.get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

} // namespace

Handle& Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

void Handle::close() {
    if (handle_ != nullptr) {
        ::CloseHandle(handle_);
        handle_ = nullptr;
    }
}

Handle openInherited(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return Handle(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::optional<Handle> startWithStreams(const std::vector<std::string>& arguments,
                                       const std::filesystem::path& workingDirectory, HANDLE input,
                                       HANDLE output, HANDLE error) {
    std::vector<std::u16string> wideArguments;
    for (const std::string& argument : arguments) {
        std::optional<std::u16string> wide = platform::utf8ToUtf16(argument);
        if (!wide) {
            return std::nullopt;
        }
        wideArguments.push_back(std::move(*wide));
    }
    if (wideArguments.empty()) {
        return std::nullopt;
    }
    const std::u16string quoted = platform::quoteWindowsCommandLine(wideArguments);
    std::wstring commandLine(quoted.begin(), quoted.end());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION started{};
    const std::wstring directory = workingDirectory.wstring();
    // No console at all (DETACHED_PROCESS): the program writes to the handles given.
    // With a console of its own, Wine starts a console host beside a console
    // program, and a host whose program was killed while starting can outlive it
    // holding the handles this process inherited, the test runner's output pipes
    // among them, so that the runner waits for their end until it times out.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                          nullptr, directory.empty() ? nullptr : directory.c_str(), &startup,
                          &started)) {
        return std::nullopt;
    }
    ::CloseHandle(started.hThread);
    return Handle(started.hProcess);
}

std::optional<PipedProcess> startPiped(const std::vector<std::string>& arguments,
                                       const std::filesystem::path& workingDirectory,
                                       bool pipeInput, bool pipeError) {
    PipedProcess child;
    Handle childInput;
    Handle childOutput;
    Handle childError;
    bool ready = makePipe(child.output, childOutput, false);
    if (pipeInput) {
        ready = ready && makePipe(child.input, childInput, true);
    } else {
        childInput = openInherited(L"NUL", GENERIC_READ, OPEN_EXISTING);
    }
    if (pipeError) {
        ready = ready && makePipe(child.error, childError, false);
    } else {
        childError = openInherited(L"NUL", GENERIC_WRITE, OPEN_EXISTING);
    }
    if (!ready || !childInput || !childError) {
        return std::nullopt;
    }
    std::optional<Handle> process = startWithStreams(arguments, workingDirectory, childInput.get(),
                                                     childOutput.get(), childError.get());
    if (!process) {
        return std::nullopt;
    }
    child.process = std::move(*process);
    return child; // the child's ends close here: only the child holds them now
}

void awaitExit(HANDLE process, std::chrono::milliseconds timeout, ProgramRun& run) {
    const auto limit = std::min<std::chrono::milliseconds::rep>(timeout.count(), INFINITE - 1);
    if (::WaitForSingleObject(process, static_cast<DWORD>(limit)) != WAIT_OBJECT_0) {
        run.timedOut = true;
        ::TerminateProcess(process, 1);
        ::WaitForSingleObject(process, INFINITE);
        return;
    }
    DWORD status = 0;
    if (::GetExitCodeProcess(process, &status)) {
        run.exitCode = static_cast<int>(status);
    }
}

std::string readToEnd(HANDLE pipe) {
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    return bytes;
}

} // namespace vostrel::test::win32
