// curl-stand-in: curl.exe for a Wine prefix, which has none. Each run is handed to
// the build machine's curl with the same arguments, so the launcher's downloads
// reach a real curl and the loopback server exactly as they do on Linux. Only the
// files after --output and --dump-header are renamed into the build machine's
// spelling of them; the stand-in ends with curl's own exit status.

#include "platform/platform.h"
#include "store/path_text.h"
#include "support/host_tools.h"

#include <cstdio>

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
    // word to the Unix processes it started. So the host shell watches its own parent
    // (this program's Unix process): once it is gone, the shell has been handed to
    // another parent, and it ends curl too.
    const std::string watched = command + " & curl=$!; parent=$PPID\n"
                                          "while kill -0 $curl 2>/dev/null; do\n"
                                          "  set -- $(cat /proc/$$/stat)\n"
                                          "  [ \"$4\" = \"$parent\" ] || kill $curl\n"
                                          "  sleep 0.1\n"
                                          "done\n"
                                          "wait $curl";
    const int status = vostrel::test::runHostCommand(watched);
    if (status < 0) {
        std::fprintf(stderr, "curl-stand-in: cannot run %s\n", hostCurl);
        return cannotRun;
    }
    return status;
}
