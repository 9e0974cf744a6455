#include "support/child_process.h"

#include "platform/utf8.h"
#include "support/win32/process_start.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace vostrel::test {

ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDirectory,
                      std::chrono::milliseconds timeout) {
    ProgramRun run;
    if (arguments.empty()) {
        return run;
    }
    std::optional<win32::PipedProcess> child =
        win32::startPiped(arguments, workingDirectory, false, true);
    if (!child) {
        // Under Wine a start now and then fails on a loaded machine (a tool test once
        // got no process and no output); a second try tells such a hitch from a
        // program that cannot start, and the failure names the system's reason.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        child = win32::startPiped(arguments, workingDirectory, false, true);
    }
    if (!child) {
        run.err = "could not start " + arguments[0] + " (Windows error " +
                  std::to_string(::GetLastError()) + ")";
        return run;
    }
    // One reader per stream, so that neither pipe fills up and stalls the child.
    std::thread outReader([&] { run.out = win32::readToEnd(child->output.get()); });
    std::thread errReader([&] { run.err = win32::readToEnd(child->error.get()); });
    win32::awaitExit(child->process.get(), timeout, run);
    outReader.join();
    errReader.join();
    return run;
}

void setEnvironment(const std::string& name, const std::string& value) {
    // _wputenv_s changes both the C runtime's copy and the process environment
    // that CreateProcessW hands on.
    const std::optional<std::u16string> wideName = platform::utf8ToUtf16(name);
    const std::optional<std::u16string> wideValue = platform::utf8ToUtf16(value);
    if (!wideName || !wideValue ||
        ::_wputenv_s(std::wstring(wideName->begin(), wideName->end()).c_str(),
                     std::wstring(wideValue->begin(), wideValue->end()).c_str()) != 0) {
        throw std::runtime_error("cannot set " + name);
    }
}

void ignoreLeaksInChildren() {
    // No leak checker runs in the Windows build.
}

} // namespace vostrel::test
