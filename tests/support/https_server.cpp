#include "support/https_server.h"

#include "support/child_process.h"
#include "support/host_tools.h"
#include "support/system_curl.h"

#include "platform/platform.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace vostrel::test {

namespace {

constexpr std::size_t patternPeriod = 251;
constexpr auto startTimeout = std::chrono::seconds(30);
constexpr auto stopTimeout = std::chrono::seconds(10);
constexpr auto pollInterval = std::chrono::milliseconds(10);
// A server outlives a test program that crashed by at most this long.
constexpr int longestLifeSeconds = 15 * 60;

const std::string scriptsDir = std::string(VOSTREL_SOURCE_DIR) + "/scripts";

// The distribution's interpreter starts in a fraction of the time a version
// manager's shim needs; any python3 on PATH will do otherwise.
const std::string choosePython =
    "py=python3; if [ -x /usr/bin/python3 ]; then py=/usr/bin/python3; fi; ";

// Runs the server script (argv[3:]) in the same interpreter and ends it with
// SIGTERM, which the script answers by shutting down cleanly, once the stop file
// (argv[1]) appears or argv[2] seconds have passed. The test program may be a
// Windows program under Wine, which can neither wait for nor signal a Unix
// process: a file is what both builds can use.
const char* const serverWatcher = R"(import os, runpy, signal, sys, threading, time
stop, life = sys.argv[1], float(sys.argv[2])
def watch():
    end = time.monotonic() + life
    while not os.path.exists(stop) and time.monotonic() < end:
        time.sleep(0.05)
    os.kill(os.getpid(), signal.SIGTERM)
threading.Thread(target=watch, daemon=True).start()
sys.argv = sys.argv[3:]
runpy.run_path(sys.argv[0], run_name="__main__")
)";

// The certificate authority every server of this process presents a certificate
// of. Made once; its folder goes when the process ends.
struct TestCa {
    TempDir dir;
    TestCa() {
        const std::string command = "sh " + shellQuoted(scriptsDir + "/make_test_ca.sh") + " " +
                                    shellQuoted(hostPath(dir.path()));
        if (runHostCommand(command) != 0) {
            throw std::runtime_error("scripts/make_test_ca.sh failed");
        }
        // curl reads this even with --disable; the launcher's own curl inherits it.
        // It is read by the build machine's curl, also under Wine.
        setEnvironment("CURL_CA_BUNDLE", hostPath(dir / "ca.pem"));
        // Never route a loopback request through a proxy the environment may name.
        setEnvironment("NO_PROXY", "127.0.0.1,localhost");
        setEnvironment("no_proxy", "127.0.0.1,localhost");
        provideSystemCurl();
    }
};

const TestCa& testCa() {
    static const TestCa ca;
    return ca;
}

} // namespace

HttpsServer::HttpsServer() : root_(dir_ / "files") {
    const TestCa& ca = testCa();
    std::filesystem::create_directory(root_);
    const auto host = [](const std::filesystem::path& path) { return shellQuoted(hostPath(path)); };
    // The shell writes the interpreter's status to "ended" once the server is gone;
    // its own output goes to a log, so that no pipe of the test program stays open.
    const std::string command =
        "cd " + host(dir_.path()) + " || exit 1; exec > server.log 2>&1; " + choosePython +
        "\"$py\" -c " + shellQuoted(serverWatcher) + " stop " + std::to_string(longestLifeSeconds) +
        " " + shellQuoted(scriptsDir + "/loopback_https_server.py") + " --cert " +
        host(ca.dir / "server.pem") + " --key " + host(ca.dir / "server.key") + " --root " +
        host(root_) + " --port-file port --log requests.log; echo $? > ended.part; " +
        "mv ended.part ended";
    std::uint32_t unobserved = 0;
    if (platform::startProcess({"/bin/sh", "-c", command}, {}, platform::Wait::No, unobserved)) {
        throw std::runtime_error("cannot start the loopback HTTPS server (no /bin/sh?)");
    }
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    while (port_ == 0) {
        std::ifstream in(dir_ / "port");
        if (in >> port_) {
            break;
        }
        if (std::filesystem::exists(dir_ / "ended")) {
            throw std::runtime_error("the loopback HTTPS server ended before it listened: " +
                                     readFile(dir_ / "server.log"));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            writeFile(dir_ / "stop", "");
            throw std::runtime_error("the loopback HTTPS server did not start in time: " +
                                     readFile(dir_ / "server.log"));
        }
        std::this_thread::sleep_for(pollInterval);
    }
}

HttpsServer::~HttpsServer() {
    writeFile(dir_ / "stop", "");
    // Its folder goes with this object: wait until the server has let go of it.
    const auto deadline = std::chrono::steady_clock::now() + stopTimeout;
    while (!std::filesystem::exists(dir_ / "ended") &&
           std::chrono::steady_clock::now() < deadline) {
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
    // Asked of the build machine, whose loopback the server and curl use.
    const TempDir dir;
    const std::string command =
        choosePython +
        "\"$py\" -c 'import socket; s = socket.socket(); s.bind((\"127.0.0.1\", 0)); "
        "print(s.getsockname()[1])' > " +
        shellQuoted(hostPath(dir / "port"));
    if (runHostCommand(command) != 0) {
        throw std::runtime_error("cannot find a free loopback port");
    }
    int port = 0;
    std::ifstream in(dir / "port");
    if (!(in >> port)) {
        throw std::runtime_error("cannot find a free loopback port");
    }
    return port;
}

} // namespace vostrel::test
