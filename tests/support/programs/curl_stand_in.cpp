// curl-stand-in: curl.exe for a Wine prefix, which has none. Each run is handed to
// the build machine's curl with the same arguments, so the launcher's downloads
// reach a real curl and the loopback server exactly as they do on Linux. Only the
// files after --output and --dump-header are renamed into the build machine's
// spelling of them; the stand-in ends with curl's own exit status.

#include "base/unique_token.h"
#include "platform/platform.h"
#include "store/path_text.h"
#include "support/host_tools.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

constexpr char hostCurl[] = "/usr/bin/curl";
constexpr int cannotRun = 127;

} // namespace

int main(int argc, char** argv) {
    using vostrel::test::shellQuoted;
    const std::vector<std::string> arguments = vostrel::platform::commandLineArguments(argc, argv);
    std::string command = hostCurl;
    bool options = true; // nothing after "--" is an option
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        command += " " + shellQuoted(arguments[i]);
        if (options && arguments[i] == "--") {
            options = false;
        } else if (options && (arguments[i] == "--output" || arguments[i] == "--dump-header") &&
                   i + 1 < arguments.size()) {
            ++i;
            command += " " + shellQuoted(vostrel::test::hostPath(vostrel::utf8Path(arguments[i])));
        }
    }
    // The launcher ends a transfer by ending this program, which Wine does without a
    // word to the Unix processes it started. So this program keeps touching a
    // heartbeat file while curl runs, and the host shell ends curl once the
    // heartbeat has stopped for two seconds.
    const std::filesystem::path heartbeat = std::filesystem::temp_directory_path() /
                                            ("vostrel-curl-stand-in-" + vostrel::uniqueToken());
    auto lastBeat = std::chrono::steady_clock::time_point();
    const auto beat = [&heartbeat, &lastBeat] {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastBeat >= std::chrono::milliseconds(200)) {
            std::ofstream(heartbeat, std::ios::trunc) << 'x';
            lastBeat = now;
        }
    };
    beat();
    const std::string watched = command +
                                " & curl=$!\n"
                                "while kill -0 $curl 2>/dev/null; do\n"
                                "  age=$(( $(date +%s) - $(stat -c %Y " +
                                shellQuoted(vostrel::test::hostPath(heartbeat)) +
                                ") ))\n"
                                "  [ \"$age\" -lt 2 ] || kill $curl\n"
                                "  sleep 0.1\n"
                                "done\n"
                                "wait $curl";
    const int status = vostrel::test::runHostCommand(watched, {}, beat);
    std::error_code ignored;
    std::filesystem::remove(heartbeat, ignored);
    if (status < 0) {
        std::fprintf(stderr, "curl-stand-in: cannot run %s\n", hostCurl);
        return cannotRun;
    }
    return status;
}
