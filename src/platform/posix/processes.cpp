#include "platform/system_calls.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <thread>

extern char** environ;

namespace vostrel::platform {

namespace {

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::uint32_t statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return static_cast<std::uint32_t>(WEXITSTATUS(waitStatus));
    }
    if (WIFSIGNALED(waitStatus)) {
        return 128u + static_cast<std::uint32_t>(WTERMSIG(waitStatus));
    }
    return 0;
}

} // namespace

namespace {

// The signals the launcher and the tool catch or ignore: a started program gets
// the system's default handling of each back.
constexpr int signalsReset[] = {SIGPIPE, SIGINT, SIGTERM, SIGHUP};

// The argument vector execve and posix_spawn take, pointing into `arguments`.
std::vector<char*> argumentVector(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

std::error_code errnoCode(int error) {
    return {error, std::generic_category()};
}

// Starts the program on its own; `pid` is its process id, or the error why it
// could not be started.
std::error_code spawnProgram(const std::vector<std::string>& arguments,
                             const std::filesystem::path& workingDirectory, pid_t& pid) {
    if (arguments.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    std::vector<char*> argv = argumentVector(arguments);

    SpawnSetup setup;
    // The child gets standard input, output and error and nothing else: the files
    // the launcher has open at that moment (a package being read, the update lock,
    // a window system connection) are none of the game's or curl's business, and
    // an inherited lock handle would outlive the launcher's hold on it.
    if (const int error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3)) {
        return errnoCode(error);
    }
    if (!workingDirectory.empty()) {
        if (const int error =
                posix_spawn_file_actions_addchdir_np(&setup.actions, workingDirectory.c_str())) {
            return errnoCode(error);
        }
    }
    // The child starts with default signal handling whatever the launcher changed,
    // nothing blocked, and in a session of its own: the game is the player's, and
    // a Ctrl-C or a closed terminal meant for the launcher must not end it.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : signalsReset) {
        sigaddset(&defaults, signal);
    }
    sigset_t nothingBlocked;
    sigemptyset(&nothingBlocked);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &nothingBlocked);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

    if (const int error =
            posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ)) {
        return errnoCode(error);
    }
    return {};
}

// What a child started by startTiedProgram does between fork and exec. Only
// async-signal-safe calls: the parent may have other threads, whose locks the
// child's copy of memory holds forever. On any failure the child writes its errno
// into `report` and ends; a successful exec closes `report` (it is close-on-exec),
// which tells the parent that the program runs.
[[noreturn]] void becomeTiedProgram(char* const* argv, const char* workingDirectory, pid_t parent,
                                    int report, rlim_t openFileLimit) {
    const auto failWith = [report](int error) {
        [[maybe_unused]] const ssize_t ignored = ::write(report, &error, sizeof error);
        ::_exit(127);
    };
    // Ended with the thread that started it. A parent that is already gone (it died
    // between fork and here) would never send the signal, so that is checked after.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        failWith(errno);
    }
    if (::getppid() != parent) {
        ::_exit(127);
    }
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (const int signal : signalsReset) {
        ::sigaction(signal, &defaults, nullptr);
    }
    sigset_t nothingBlocked;
    sigemptyset(&nothingBlocked);
    ::sigprocmask(SIG_SETMASK, &nothingBlocked, nullptr);
    // Standard input, output and error and nothing else, as for every program
    // started (see spawnProgram); `report` stays open until the exec. A kernel
    // without close_range gets one close per possible descriptor.
    const auto lastBefore = [](int descriptor) { return static_cast<unsigned>(descriptor - 1); };
    const bool closed = (report == 3 || ::close_range(3, lastBefore(report), 0) == 0) &&
                        ::close_range(static_cast<unsigned>(report) + 1, ~0u, 0) == 0;
    for (int descriptor = 3; !closed && static_cast<rlim_t>(descriptor) < openFileLimit;
         ++descriptor) {
        if (descriptor != report) {
            ::close(descriptor);
        }
    }
    if (workingDirectory != nullptr && ::chdir(workingDirectory) != 0) {
        failWith(errno);
    }
    ::execve(argv[0], argv, environ);
    failWith(errno);
    ::_exit(127); // not reached: failWith ends the child
}

// Starts the program tied to the calling thread (see startChildProcess); `pid` is
// its process id, or the error why it could not be started. posix_spawn cannot set
// the parent-death signal, so this forks and sets it in the child before the exec.
std::error_code startTiedProgram(const std::vector<std::string>& arguments,
                                 const std::filesystem::path& workingDirectory, pid_t& pid) {
    if (arguments.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // Everything the child needs is prepared before the fork.
    std::vector<char*> argv = argumentVector(arguments);
    const char* directory = workingDirectory.empty() ? nullptr : workingDirectory.c_str();
    rlimit files{};
    const rlim_t openFileLimit =
        ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY ? files.rlim_cur
                                                                                   : 65536;
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return errnoCode(errno);
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        becomeTiedProgram(argv.data(), directory, parent, report[1], openFileLimit);
    }
    const int forkError = errno;
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return errnoCode(forkError);
    }
    // Nothing to read means the exec took place; an errno means it never did.
    int childError = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got != 0) {
        int ignored = 0;
        while (::waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
        }
        // The child's errno; a report cut short tells none, and ECHILD stands in.
        return errnoCode(got == static_cast<ssize_t>(sizeof childError) && childError != 0
                             ? childError
                             : ECHILD);
    }
    pid = child;
    return {};
}

// Collects the program's end without waiting; its status once it has ended.
std::optional<std::uint32_t> collectIfEnded(pid_t pid) {
    int waitStatus = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(pid, &waitStatus, WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited == 0) {
        return std::nullopt;
    }
    // A process that cannot be waited for any more is gone all the same.
    return waited == pid ? statusOf(waitStatus) : 0;
}

// How often a wait with a time limit looks at the child.
constexpr std::uint32_t pollMilliseconds = 5;

void sleepMilliseconds(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace

// The system's own services behind the table of system_calls.h.
namespace os {

std::error_code startProcess(const std::vector<std::string>& arguments,
                             const std::filesystem::path& workingDirectory, Wait wait,
                             std::uint32_t& exitStatus) {
    exitStatus = 0;
    pid_t pid = 0;
    if (const std::error_code error = spawnProgram(arguments, workingDirectory, pid)) {
        return error;
    }
    if (wait == Wait::No) {
        // Nobody observes the program's end, but somebody must collect it, or it
        // would linger as a zombie for as long as the launcher runs.
        std::thread([pid] {
            int ignored = 0;
            while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return {};
    }
    int waitStatus = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(pid, &waitStatus, 0);
    } while (waited < 0 && errno == EINTR);
    exitStatus = waited == pid ? statusOf(waitStatus) : 0;
    return {};
}

std::error_code startChildProcess(const std::vector<std::string>& arguments,
                                  const std::filesystem::path& workingDirectory,
                                  ChildProcess& started) {
    pid_t pid = 0;
    if (const std::error_code error = startTiedProgram(arguments, workingDirectory, pid)) {
        return error;
    }
    started = ChildProcess(pid);
    return {};
}

} // namespace os

std::optional<std::uint32_t> waitForChild(ChildProcess& child, std::uint32_t milliseconds) {
    if (!child.isRunning()) {
        return 0;
    }
    const auto pid = static_cast<pid_t>(child.handle());
    for (std::uint32_t waited = 0;; waited += pollMilliseconds) {
        if (const std::optional<std::uint32_t> status = collectIfEnded(pid)) {
            child.release();
            return status;
        }
        if (waited >= milliseconds) {
            return std::nullopt;
        }
        sleepMilliseconds(pollMilliseconds);
    }
}

void endChild(ChildProcess& child) noexcept {
    if (!child.isRunning()) {
        return;
    }
    const auto pid = static_cast<pid_t>(child.handle());
    // A polite request first, so curl can close its connection; a program that
    // ignores it for a second is stopped for good.
    ::kill(pid, SIGTERM);
    constexpr std::uint32_t graceMilliseconds = 1000;
    if (waitForChild(child, graceMilliseconds)) {
        return;
    }
    ::kill(pid, SIGKILL);
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    child.release();
}

std::optional<std::filesystem::path> systemCurlPath() {
    return std::filesystem::path("/usr/bin/curl");
}

bool openInBrowser(const std::string& address) {
    // xdg-open is searched like a shell would; the address is one argument and
    // never passes through a shell.
    for (const char* candidate : {"/usr/bin/xdg-open", "/usr/local/bin/xdg-open"}) {
        if (::access(candidate, X_OK) == 0) {
            std::uint32_t unobserved = 0;
            return !startProcess({candidate, address}, {}, Wait::No, unobserved);
        }
    }
    return false;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

namespace {

std::atomic<std::atomic<bool>*> interruptFlag{nullptr};

void storeInterrupt(int) {
    // Only a lock-free store: nothing else is safe inside a signal handler.
    if (std::atomic<bool>* flag = interruptFlag.load()) {
        flag->store(true);
    }
}

} // namespace

void requestStopOnEndSignals(std::atomic<bool>& flag) {
    interruptFlag.store(&flag);
    struct sigaction action {};
    action.sa_handler = &storeInterrupt;
    sigemptyset(&action.sa_mask);
    // The work's own system calls go on undisturbed (a write, a flush); a wait that
    // a stop must end is made of short ones with a look at the flag between them
    // (readStandardInput, the watch of curl, waitObeyingStop).
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

std::error_code readStandardInput(char* into, std::size_t length, std::size_t& got,
                                  const std::atomic<bool>& stop) {
    got = 0;
    constexpr int stopLookMilliseconds = 50;
    for (;;) {
        if (stop.load()) {
            return std::make_error_code(std::errc::operation_canceled);
        }
        // poll() is never restarted after a signal handler, SA_RESTART or not, so a
        // stop ends the wait at once; the time-out covers a signal that came just
        // before it. A file or /dev/null is always ready.
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, stopLookMilliseconds);
        if (ready < 0 && errno != EINTR) {
            return {errno, std::generic_category()};
        }
        if (ready <= 0) {
            continue;
        }
        if ((input.revents & POLLNVAL) != 0) {
            return {}; // no standard input at all: nothing to read
        }
        // Input, the writer's end (read gives 0) or an error (read gives it).
        const ssize_t read = ::read(STDIN_FILENO, into, length);
        if (read >= 0) {
            got = static_cast<std::size_t>(read);
            return {};
        }
        // EAGAIN: a descriptor another program made non-blocking, or bytes a
        // second reader of the same pipe took first; wait again.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return {errno, std::generic_category()};
        }
    }
}

bool standardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

std::int64_t monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::uint32_t systemRandom32() {
    std::uint32_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t filled = 0;
    while (filled < sizeof value) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof value - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (errno != EINTR) {
            break;
        }
    }
    return value;
}

} // namespace vostrel::platform
