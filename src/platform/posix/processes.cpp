#include "platform/system_calls.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/random.h>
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

// Starts the program; its process id, or nothing when it could not be started.
std::optional<pid_t> spawnProgram(const std::vector<std::string>& arguments,
                                  const std::filesystem::path& workingDirectory) {
    if (arguments.empty()) {
        return std::nullopt;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    SpawnSetup setup;
    // The child gets standard input, output and error and nothing else: the files
    // the launcher has open at that moment (a package being read, the update lock,
    // a window system connection) are none of the game's or curl's business, and
    // an inherited lock handle would outlive the launcher's hold on it.
    if (posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3) != 0) {
        return std::nullopt;
    }
    if (!workingDirectory.empty() &&
        posix_spawn_file_actions_addchdir_np(&setup.actions, workingDirectory.c_str()) != 0) {
        return std::nullopt;
    }
    // The child starts with default signal handling whatever the launcher changed.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ) != 0) {
        return std::nullopt;
    }
    return pid;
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

ProcessOutcome startProcess(const std::vector<std::string>& arguments,
                            const std::filesystem::path& workingDirectory, Wait wait) {
    ProcessOutcome outcome;
    const std::optional<pid_t> pid = spawnProgram(arguments, workingDirectory);
    if (!pid) {
        return outcome;
    }
    outcome.started = true;
    if (wait == Wait::No) {
        // Nobody observes the program's end, but somebody must collect it, or it
        // would linger as a zombie for as long as the launcher runs.
        std::thread([pid = *pid] {
            int ignored = 0;
            while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return outcome;
    }
    int waitStatus = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(*pid, &waitStatus, 0);
    } while (waited < 0 && errno == EINTR);
    outcome.exitStatus = waited == *pid ? statusOf(waitStatus) : 0;
    return outcome;
}

std::optional<ChildProcess> startChildProcess(const std::vector<std::string>& arguments,
                                              const std::filesystem::path& workingDirectory) {
    const std::optional<pid_t> pid = spawnProgram(arguments, workingDirectory);
    if (!pid) {
        return std::nullopt;
    }
    return ChildProcess(*pid);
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
            return startProcess({candidate, address}, {}, Wait::No).started;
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

void requestStopOnInterrupt(std::atomic<bool>& flag) {
    interruptFlag.store(&flag);
    struct sigaction action {};
    action.sa_handler = &storeInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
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
