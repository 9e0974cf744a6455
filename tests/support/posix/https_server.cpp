/*
 * Runs a Python HTTPS server as a child process and learns about it through files in a temporary
 * folder: one brings the port number, another the request log. The constructor returns only once
 * it has read a port, so url() works from then on. The servers share one certificate authority,
 * built on first use, which also sets curl's environment variables for this process and its later
 * children. The destructor ends and reaps the server before the folder is removed.
 */
#include "support/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vostrel::test {

namespace {

// The period is odd, so blocks of a power of two differ from their neighbours: byte 0 is 0 but
// byte 4096 is 80, and a lost or repeated block shows.
constexpr std::size_t patternPeriod = 251;
constexpr auto startTimeout = std::chrono::seconds(30);
constexpr auto stopTimeout = std::chrono::seconds(10);
constexpr auto pollInterval = std::chrono::milliseconds(10);

const std::filesystem::path scriptsDir = std::filesystem::path(VOSTREL_SOURCE_DIR) / "scripts";

// Looks the program up on PATH and hands it the current environment, including what TestCa has
// set. The caller must reap the returned process.
pid_t spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

// Gives -1 both when waiting fails and when a signal ended the process, so only a normal exit
// yields a status from 0 up.
int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The distribution's interpreter starts in a fraction of the time a version
// manager's shim needs; any python3 on PATH will do otherwise.
std::string python() {
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// The certificate authority every server of this process presents a certificate
// of. Made once; its folder goes when the process ends.
struct TestCa {
    // Constructed before the body below runs, and removed again if that body throws.
    TempDir dir;
    TestCa() {
        if (runAndWait({"sh", (scriptsDir / "make_test_ca.sh").string(), dir.path().string()}) !=
            0) {
            throw std::runtime_error("scripts/make_test_ca.sh failed");
        }
        // curl reads this even with --disable; the launcher's own curl inherits it.
        ::setenv("CURL_CA_BUNDLE", (dir / "ca.pem").c_str(), 1);
        // Never route a loopback request through a proxy the environment may name.
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    }
};

const TestCa& testCa() {
    // Initialised once even with several threads; if the constructor throws, the next call tries
    // again.
    static const TestCa ca;
    return ca;
}

} // namespace

int runAndWait(const std::vector<std::string>& arguments) {
    const pid_t pid = spawn(arguments);
    return pid < 0 ? -1 : waitFor(pid);
}

HttpsServer::HttpsServer() : root_(dir_ / "files") {
    // Comes before the spawn, since the server is given the certificate and key files made here.
    const TestCa& ca = testCa();
    std::filesystem::create_directory(root_);
    const auto portFile = dir_ / "port";
    pid_ = spawn({python(), (scriptsDir / "loopback_https_server.py").string(), "--cert",
                  (ca.dir / "server.pem").string(), "--key", (ca.dir / "server.key").string(),
                  "--root", root_.string(), "--port-file", portFile.string(), "--log",
                  (dir_ / "requests.log").string()});
    if (pid_ < 0) {
        throw std::runtime_error("cannot start the loopback HTTPS server (python3 missing?)");
    }
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    while (port_ == 0) {
        std::ifstream in(portFile);
        // A missing or empty file makes the extraction fail and leaves port_ at 0, so the polling
        // goes on.
        if (in >> port_) {
            break;
        }
        int status = 0;
        // With WNOHANG the result is 0 while the server runs; its own id means that it has ended
        // and is now reaped.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the loopback HTTPS server ended before it listened");
        }
        // No destructor runs for an object whose constructor throws, so the process has to be
        // killed and reaped here.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            waitFor(pid_);
            pid_ = -1;
            throw std::runtime_error("the loopback HTTPS server did not start in time");
        }
        std::this_thread::sleep_for(pollInterval);
    }
}

HttpsServer::~HttpsServer() {
    // Without this check, kill with -1 would signal every process the user may signal.
    if (pid_ < 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + stopTimeout;
    int status = 0;
    // The loop also ends when waitpid fails. A server still running after ten seconds is killed,
    // so that it no longer uses the folder.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            waitFor(pid_);
            break;
        }
        std::this_thread::sleep_for(pollInterval);
    }
}

std::string HttpsServer::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::filesystem::path HttpsServer::caBundle() {
    return testCa().dir / "ca.pem";
}

std::vector<std::string> HttpsServer::requests() const {
    std::vector<std::string> lines;
    // The log is read afresh on each call; when it cannot be opened, the list is empty.
    std::ifstream in(dir_ / "requests.log");
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string patternBytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>(i % patternPeriod);
    }
    return bytes;
}

int closedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        throw std::runtime_error("cannot open a socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then writes into `address`. The
    // socket never listens.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    const bool bound =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    if (!bound) {
        throw std::runtime_error("cannot find a free loopback port");
    }
    // The port is stored in network byte order and must be converted back.
    return ntohs(address.sin_port);
}

} // namespace vostrel::test
