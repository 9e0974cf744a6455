#pragma once

#include "support/child_process.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vostrel::test::win32 {

// A handle closed when its owner goes.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void close();

private:
    HANDLE handle_ = nullptr;
};

// A file or device (such as L"NUL") opened for a program to inherit as one of its
// standard streams; empty when it cannot be opened.
Handle openInherited(const std::filesystem::path& path, DWORD access, DWORD disposition);

// Starts arguments[0] (a path, or a name Windows looks up on PATH) with UTF-8
// arguments quoted the way the launcher quotes them, this process's environment,
// no window, `workingDirectory` as its current folder (empty: ours) and the three
// inheritable handles as its standard streams. The process, or nothing when it
// cannot be started.
std::optional<Handle> startWithStreams(const std::vector<std::string>& arguments,
                                       const std::filesystem::path& workingDirectory, HANDLE input,
                                       HANDLE output, HANDLE error);

// A Windows program whose standard streams this process holds the other ends of.
// A stream not asked for is connected to NUL.
struct PipedProcess {
    Handle process;
    Handle input;  // write end of its standard input, when asked for
    Handle output; // read end of its standard output
    Handle error;  // read end of its standard error, when asked for
};

// startWithStreams with pipes.
std::optional<PipedProcess> startPiped(const std::vector<std::string>& arguments,
                                       const std::filesystem::path& workingDirectory,
                                       bool pipeInput, bool pipeError);

// Waits for the program to end and records its exit status in `run`; one still
// running after `timeout` is killed and recorded as timed out.
void awaitExit(HANDLE process, std::chrono::milliseconds timeout, ProgramRun& run);

// Reads a pipe until its writers have all closed it.
std::string readToEnd(HANDLE pipe);

} // namespace vostrel::test::win32
