#pragma once

#include "support/temp_dir.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::test {

// A real HTTPS server on 127.0.0.1 (scripts/loopback_https_server.py) run by the
// build machine's python3 for as long as this object lives.
//
// All servers of one test process share one throwaway certificate authority made
// with openssl on first use. Its bundle is put into CURL_CA_BUNDLE (and loopback
// into NO_PROXY) of the test process, so every curl the launcher starts trusts the
// server and talks to it directly. The first server also makes sure the launcher
// finds a curl at the system's place (see system_curl.h).
//
// Routes: files below root(); /status/N; /redirect?to=URL[&code=C];
// /bytes/N[?chunked=1] (the body is patternBytes(N)); /close-mid-body[?length=N&send=M];
// /lying-length?claim=N&send=M; /silence[?length=N] (headers, then nothing);
// delay_ms=MS on any route; rate=BYTES (per second) on /bytes and files. See the
// script for details.
class HttpsServer {
public:
    HttpsServer();
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int port() const { return port_; }

    // "https://127.0.0.1:PORT" followed by `path` (which starts with '/').
    std::string url(std::string_view path) const;

    // The folder whose files the server hands out; tests write into it.
    const std::filesystem::path& root() const { return root_; }

    // The certificate bundle a client needs to trust this server.
    static std::filesystem::path caBundle();

    // Every request received so far, one "METHOD /path?query" per entry.
    std::vector<std::string> requests() const;

private:
    TempDir dir_;
    std::filesystem::path root_;
    int port_ = 0;
};

// The body of the /bytes/N route: byte i is i % 251.
std::string patternBytes(std::size_t count);

// A loopback port that nothing listens on (bound to find a free one, then released).
int closedLoopbackPort();

} // namespace vostrel::test
