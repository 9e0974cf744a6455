#include "support/redirected_run.h"

#include "support/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace vostrel::test {

namespace {

constexpr int fileMode = 0644;

// How often a running program is looked at while waiting for its end.
constexpr auto pollInterval = std::chrono::milliseconds(5);

} // namespace

ProgramRun runProgramIntoFiles(const std::vector<std::string>& arguments,
                               const std::filesystem::path& workingDirectory,
                               const std::filesystem::path& outFile,
                               const std::filesystem::path& errFile,
                               std::chrono::milliseconds timeout) {
    ProgramRun run;
    if (arguments.empty()) {
        return run;
    }
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    const int out = ::open(outFile.c_str(), flags, fileMode);
    const int err = ::open(errFile.c_str(), flags, fileMode);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    const pid_t child = out >= 0 && err >= 0 ? ::fork() : -1;
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing >= 0) {
            ::dup2(nothing, STDIN_FILENO);
        }
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    for (const int descriptor : {out, err}) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    if (child < 0) {
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR)) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            run.timedOut = true;
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    if (run.timedOut) {
        return run;
    }
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}

ProgramRun runProgramWithTemporaryFolder(const std::vector<std::string>& arguments,
                                         const std::filesystem::path& folder) {
    std::vector<std::string> command{"env", "TMPDIR=" + folder.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command);
}

bool hasFullDevice() {
    return true;
}

std::string_view printedLineEnd() {
    return "\n";
}

bool argumentsMayBeAnyBytes() {
    return true;
}

void hideDisplayFromChildren() {
    ::unsetenv("DISPLAY");
}

} // namespace vostrel::test
