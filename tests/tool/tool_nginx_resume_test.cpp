// Resuming against a real web server: Debian's nginx with TLS and HTTP/2 on a
// loopback port, with its own ETags and range handling, serving a release list and
// a package slowly enough to be stopped midway, by Ctrl-C and by a kill.

#include "store/settings.h"
#include "support/game_package.h"
#include "support/host_tools.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "tool/tool_packages.h"
#include "tool/tool_run.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32

using namespace vostrel;
using namespace vostrel::test;
namespace fs = std::filesystem;

namespace {

// nginx run by the build machine in a folder of its own, stopped with the object.
class Nginx {
public:
    Nginx(const fs::path& site, int port) {
        const fs::path certificates = HttpsServer::caBundle().parent_path();
        writeFile(dir_ / "nginx.conf",
                  "worker_processes 1;\nuser root;\npid " + (dir_ / "nginx.pid").string() +
                      ";\nerror_log " + (dir_ / "error.log").string() +
                      ";\nevents {}\nhttp {\n"
                      "  log_format ranges '$request_uri $http_range $status $body_bytes_sent';\n"
                      "  access_log " +
                      (dir_ / "access.log").string() + " ranges;\n" + "  client_body_temp_path " +
                      dir_.path().string() + ";\n" + "  proxy_temp_path " + dir_.path().string() +
                      ";\n" + "  fastcgi_temp_path " + dir_.path().string() + ";\n" +
                      "  uwsgi_temp_path " + dir_.path().string() + ";\n" + "  scgi_temp_path " +
                      dir_.path().string() + ";\n" +
                      "  server {\n    listen 127.0.0.1:" + std::to_string(port) + " ssl http2;\n" +
                      "    ssl_certificate " + (certificates / "server.pem").string() + ";\n" +
                      "    ssl_certificate_key " + (certificates / "server.key").string() + ";\n" +
                      "    root " + site.string() + ";\n    limit_rate 400k;\n  }\n}\n");
        started_ = runHostCommand("nginx -c " + shellQuoted((dir_ / "nginx.conf").string()) +
                                  " 2>/dev/null") == 0;
    }
    ~Nginx() {
        if (started_) {
            runHostCommand("nginx -c " + shellQuoted((dir_ / "nginx.conf").string()) +
                           " -s stop 2>/dev/null");
        }
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    bool started() const { return started_; }
    // "URI RANGE STATUS BYTES" per request, RANGE "-" when there was none.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::string log = readFile(dir_ / "access.log");
        for (std::size_t end = log.find('\n'); end != std::string::npos; end = log.find('\n')) {
            lines.push_back(log.substr(0, end));
            log.erase(0, end + 1);
        }
        return lines;
    }

private:
    TempDir dir_;
    bool started_ = false;
};

} // namespace

TEST(ToolNginxResume, ADownloadStoppedByCtrlCAndByAKillIsFinishedFromWhereItStopped) {
    if (runHostCommand("command -v nginx >/dev/null") != 0) {
        GTEST_SKIP() << "nginx is not installed on the build machine";
    }
    (void)HttpsServer::caBundle(); // the test certificate authority, trusted by curl
    TempDir work;
    const fs::path site = work / "site";
    packGameWith(site / "packages" / "game.tar.gz", "3.0.0", {"--enclosed", "--data", "2"});
    const std::string package = readFile(site / "packages" / "game.tar.gz");
    const int port = closedLoopbackPort();
    const std::string base = "https://127.0.0.1:" + std::to_string(port);
    writeFile(site / "vostrel" / "launcher.json",
              R"({"schema":1,"latest":"3.0.0","releases":[{"version":"3.0.0","windows":{"url":")" +
                  base + R"(/packages/game.tar.gz","sha256":")" +
                  fileSha256(site / "packages" / "game.tar.gz") + R"("}}]})");
    const Nginx nginx(site, port);
    ASSERT_TRUE(nginx.started());
    const fs::path root = work / "Vostrel";
    saveSettings(installPaths(root), {base + "/vostrel/launcher.json", "", ""});

    const std::string download = shellQuoted(VOSTREL_TOOL_PATH) + " download --root " +
                                 shellQuoted(root.string()) + " 3.0.0";
    for (const char* signal : {"INT", "KILL"}) {
        runProgram({"sh", "-c",
                    download + " & tool=$!; sleep 1.5; kill -" + std::string(signal) +
                        " $tool; wait $tool"});
    }
    const ProgramRun last = runTool({"download", "--root", root.string(), "3.0.0"});
    ASSERT_EQ(last.exitCode, 0) << last.err;

    // Three requests for the package: the whole of it, then twice the rest from
    // where the last one stopped, each answered 206 with just that rest.
    std::vector<std::string> ranges; // "RANGE STATUS"
    std::uint64_t sent = 0;
    for (const std::string& line : nginx.requests()) {
        std::istringstream fields(line);
        std::string uri, range, status;
        std::uint64_t bytes = 0;
        fields >> uri >> range >> status >> bytes;
        if (uri.starts_with("/packages/")) {
            ranges.push_back(range + " " + status);
            sent += bytes;
        }
    }
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0], "- 200");
    EXPECT_TRUE(ranges[1].starts_with("bytes=") && ranges[1].ends_with("- 206")) << ranges[1];
    EXPECT_TRUE(ranges[2].starts_with("bytes=") && ranges[2].ends_with("- 206")) << ranges[2];
    // What nginx sent in all is the package, and at most what was in flight when
    // each try was stopped.
    EXPECT_LT(sent, package.size() + 2 * 512 * 1024) << sent;
    EXPECT_TRUE(fs::exists(root / "launcher-data" / "releases"));
}

#endif
