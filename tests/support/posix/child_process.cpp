/*
 * Runs a program with a time limit and gathers its output and its exit code or signal. One variant
 * reads the output through two pipes while the program runs, the other sends it into files and
 * reads them afterwards. Both fork through startChild and finish in recordEnd, which reaps the
 * child after a timeout too. When no child could be started, the caller gets a ProgramRun with
 * nothing filled in.
 */
#include "support/child_process.h"

#include "support/redirected_run.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace vostrel::test {

namespace {

// How often a running program is looked at while waiting for its end.
constexpr auto pollInterval = std::chrono::milliseconds(5);

constexpr int outputFileMode = 0644;

// The -1 makes a second call harmless and marks the stream as finished for the loop in runProgram.
void closeIfOpen(int& descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

// Starts arguments[0] with no standard input and `out` and `err` as its standard
// output and error; -1 when it cannot be started.
pid_t startChild(const std::vector<std::string>& arguments,
                 const std::filesystem::path& workingDirectory, int out, int err) {
    // Built before the fork, because allocating memory is not async-signal-safe. The pointers
    // borrow from `arguments`.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing >= 0) {
            ::dup2(nothing, STDIN_FILENO);
        }
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        // A folder that cannot be entered ends the child with 126, a program that cannot be
        // executed with 127. The parent sees both as ordinary exit codes, not as a failed start.
        if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) {
            ::_exit(126);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

// Reaps the child and records how it ended (nothing after a timeout).
void recordEnd(pid_t child, ProgramRun& run) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The status would show only the SIGKILL sent at the deadline. The wait above is still needed,
    // or the child would stay a zombie.
    if (run.timedOut) {
        return;
    }
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
}

} // namespace

ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDirectory,
                      std::chrono::milliseconds timeout) {
    ProgramRun run;
    if (arguments.empty()) {
        return run;
    }
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC drops the pipe descriptors themselves at exec; the copies made by dup2 do not
    // inherit the flag and stay open as the program's output.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        return run;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return run;
    }
    // The parent closes its write ends right after the fork: while it held one, read would never
    // report the end of that stream.
    const pid_t child = startChild(arguments, workingDirectory, outPipe[1], errPipe[1]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (child < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return run;
    }

    // Read both streams together so that neither pipe fills up and stalls the child.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<int, 2> open{outPipe[0], errPipe[0]};
    std::array<std::string*, 2> sinks{&run.out, &run.err};
    while (open[0] >= 0 || open[1] >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so 0.7 ms left counts as 0 and ends the run. This also keeps a
        // negative remainder from poll, which would take it as no time limit.
        if (left.count() <= 0) {
            run.timedOut = true;
            ::kill(child, SIGKILL);
            break;
        }
        std::array<pollfd, 2> waits{};
        for (std::size_t i = 0; i < open.size(); ++i) {
            // A finished stream has descriptor -1, which poll skips, leaving its revents at 0.
            waits[i] = pollfd{open[i], POLLIN, 0};
        }
        const int ready = ::poll(waits.data(), waits.size(), static_cast<int>(left.count()));
        // EINTR is no failure: the loop goes round again with the time left measured afresh.
        if (ready < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t i = 0; i < open.size(); ++i) {
            // POLLHUP may arrive while bytes are still in the pipe, so it leads to a read as well;
            // only a read of 0 bytes marks the end.
            if (open[i] < 0 || (waits[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(open[i], buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                closeIfOpen(open[i]);
            }
        }
    }
    closeIfOpen(open[0]);
    closeIfOpen(open[1]);
    recordEnd(child, run);
    return run;
}

// Waits for the program itself, not for the end of its streams. A grandchild that keeps the output
// open therefore does not delay the return, whereas runProgram reads until the last writer has
// closed.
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
    int out = ::open(outFile.c_str(), flags, outputFileMode);
    int err = ::open(errFile.c_str(), flags, outputFileMode);
    // If only one file could be opened, nothing is started and the calls below close that one.
    const pid_t child =
        out >= 0 && err >= 0 ? startChild(arguments, workingDirectory, out, err) : -1;
    closeIfOpen(out);
    closeIfOpen(err);
    if (child < 0) {
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // With WNOHANG, waitid returns 0 for a running child as well; si_pid, still 0 then, tells the
    // two cases apart.
    siginfo_t ended{};
    // WNOWAIT leaves the child to recordEnd, which collects it.
    while (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           ended.si_pid == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            run.timedOut = true;
            ::kill(child, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    recordEnd(child, run);
    // After a timeout too, this picks up what the program wrote before it was killed.
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    return run;
}

void setEnvironment(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ignoreLeaksInChildren() {
    const char* current = std::getenv("ASAN_OPTIONS");
    // Options already set are kept: "abort_on_error=1" becomes "abort_on_error=1:detect_leaks=0".
    std::string options = current != nullptr && *current != '\0' ? std::string(current) + ":" : "";
    setEnvironment("ASAN_OPTIONS", options + "detect_leaks=0");
}

} // namespace vostrel::test
