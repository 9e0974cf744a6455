/*
 * Runs an Xvfb server for the lifetime of the object. The constructor forks and executes it, waits
 * on a pipe for the display number, and sets DISPLAY for this process, so programs started later
 * with its environment inherit it. The destructor ends the server and collects it.
 */
#include "support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace vostrel::test {

namespace {

// Large enough for the biggest window a test opens.
constexpr const char* screenGeometry = "2200x1600x24";
// Applies to each wait for a byte, not to the startup as a whole.
constexpr int startupTimeoutMs = 20000;

} // namespace

VirtualDisplay::VirtualDisplay() : VirtualDisplay(Options{}) {}

VirtualDisplay::VirtualDisplay(const Options& options) {
    int ready[2];
    if (::pipe(ready) != 0) {
        throw std::runtime_error("cannot create a pipe for Xvfb");
    }
    // -displayfd: Xvfb takes the first free display number and writes it to the pipe
    // once it accepts connections.
    std::vector<std::string> arguments{"Xvfb",      "-displayfd", std::to_string(ready[1]),
                                       "-screen",   "0",          screenGeometry,
                                       "-nolisten", "tcp"};
    // An X server by default resets itself when its last client disconnects; -noreset keeps its
    // state between clients.
    if (!options.resetsWhenLastClientLeaves) {
        arguments.push_back("-noreset");
    }
    if (options.maxClients > 0) {
        arguments.insert(arguments.end(), {"-maxclients", std::to_string(options.maxClients)});
    }
    // These pointers lead into the strings of `arguments`, which must not change from here until
    // the exec.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("cannot fork for Xvfb");
    }
    if (child == 0) {
        ::close(ready[0]);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
        }
        ::execvp("Xvfb", argv.data());
        ::_exit(127);
    }
    pid_ = child;
    ::close(ready[1]);

    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    // If Xvfb exits or cannot be executed, its write end closes and read returns 0, which ends the
    // loop. "99\n" leaves "99" in `number`, and name_ becomes ":99".
    while (::poll(&wait, 1, startupTimeoutMs) > 0) {
        char byte = 0;
        if (::read(ready[0], &byte, 1) != 1 || byte == '\n') {
            break;
        }
        number.push_back(byte);
    }
    ::close(ready[0]);
    // The destructor does not run for a constructor that throws, so the child is killed and reaped
    // here.
    if (number.empty()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    }
    name_ = ":" + number;
    ::setenv("DISPLAY", name_.c_str(), 1);
}

VirtualDisplay::~VirtualDisplay() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

} // namespace vostrel::test
