#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vostrel::test::win32 {

// A handle closed when its owner goes.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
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

// A Windows program whose standard streams this process holds the other ends of.
// A stream not asked for is connected to NUL.
struct PipedProcess {
    Handle process;
    Handle input;  // write end of its standard input, when asked for
    Handle output; // read end of its standard output
    Handle error;  // read end of its standard error, when asked for
};

// Starts arguments[0] (a path, or a name Windows looks up on PATH) with UTF-8
// arguments quoted the way the launcher quotes them, this process's environment,
// no window, and `workingDirectory` as its current folder (empty: ours). Nothing
// when it cannot be started.
std::optional<PipedProcess> startPiped(const std::vector<std::string>& arguments,
                                       const std::filesystem::path& workingDirectory,
                                       bool pipeInput, bool pipeError);

// Starts arguments[0] like startPiped, with the given inheritable handles as its
// standard input, output and error. Nothing when it cannot be started.
std::optional<Handle> startWithStreams(const std::vector<std::string>& arguments,
                                       const std::filesystem::path& workingDirectory, HANDLE input,
                                       HANDLE output, HANDLE error);

// Opens a file (or the device "NUL") with a handle that started programs inherit;
// an empty Handle when it cannot be opened.
Handle openInheritable(const std::filesystem::path& path, DWORD access, DWORD disposition);

// Reads a pipe until its writers have all closed it.
std::string readToEnd(HANDLE pipe);

} // namespace vostrel::test::win32
