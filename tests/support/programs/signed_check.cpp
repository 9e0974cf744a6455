// vostrel-signed-check ROOT ADDRESS HOST NOW KEYS: another launcher's update check,
// for the tests of the trust record. It checks the release list at ADDRESS for the
// installation root ROOT as the launcher does, with KEYS pinned (public key lines
// separated by ';', in rank order), HOST (host[:port]) as the official host and NOW
// (Unix seconds) as the clock. It writes "latest VERSION" when the list was
// accepted, or the sentence of the refusal, to its standard output and ends with
// status 0 or 1; 2 when its arguments are wrong.

#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "source/release_keys.h"
#include "source/update_check.h"
#include "store/path_text.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int refused = 1;
constexpr int wrongUse = 2;

int usage(const char* why) {
    std::fprintf(stderr, "vostrel-signed-check: %s\n", why);
    return wrongUse;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = vostrel::platform::commandLineArguments(argc, argv);
    if (arguments.size() != 5) {
        return usage("usage: vostrel-signed-check ROOT ADDRESS HOST NOW KEYS");
    }
    const std::optional<std::vector<vostrel::PublicKey>> keys =
        vostrel::readReleaseKeyList(arguments[4]);
    if (!keys) {
        return usage("not a list of public keys");
    }
    std::int64_t now = 0;
    try {
        now = std::stoll(arguments[3]);
    } catch (const std::exception&) {
        return usage("not a time in seconds");
    }
    try {
        const vostrel::ReleaseTrust trust{*keys, arguments[2], now};
        const vostrel::ReleaseManifest manifest = vostrel::fetchReleaseManifest(
            vostrel::installPaths(vostrel::utf8Path(arguments[0])), arguments[1], trust);
        std::printf("latest %s\n", manifest.latest.c_str());
        return 0;
    } catch (const vostrel::LauncherError& error) {
        std::printf("%s\n", error.what());
        return refused;
    }
}
