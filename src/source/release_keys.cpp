#include "source/release_keys.h"

#include "platform/launcher_error.h"

namespace vostrel {

namespace {

constexpr std::string_view httpsPrefix = "https://";
constexpr std::string_view defaultPort = "443";

// An authority with its port: a missing port read as 443. A port follows the last
// colon, unless that colon is inside an IPv6 literal.
std::string withPort(std::string_view authority) {
    const std::size_t colon = authority.rfind(':');
    const std::size_t bracket = authority.rfind(']');
    std::string text(authority);
    if (colon == std::string_view::npos || (bracket != std::string_view::npos && bracket > colon)) {
        text += ':';
        text += defaultPort;
    }
    return text;
}

} // namespace

std::optional<std::vector<PublicKey>> readReleaseKeyList(std::string_view text) {
    std::vector<PublicKey> keys;
    while (!text.empty()) {
        const std::size_t end = text.find(';');
        const std::optional<PublicKey> key = readPublicKey(text.substr(0, end));
        if (!key) {
            return std::nullopt;
        }
        keys.push_back(*key);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return keys;
}

const std::vector<PublicKey>& pinnedReleaseKeys() {
    // Checked when the build was configured; a list that does not read here would
    // be a fault of the build itself.
    static const std::vector<PublicKey> keys = [] {
        const std::optional<std::vector<PublicKey>> read = readReleaseKeyList(VOSTREL_RELEASE_KEYS);
        if (!read) {
            throw LauncherError("This launcher's release keys are damaged.");
        }
        return *read;
    }();
    return keys;
}

bool isOnHost(std::string_view address, std::string_view officialHost) {
    if (!address.starts_with(httpsPrefix)) {
        return false;
    }
    address.remove_prefix(httpsPrefix.size());
    return withPort(address.substr(0, address.find_first_of("/?#"))) == withPort(officialHost);
}

std::string signatureAddress(std::string_view listAddress) {
    const std::size_t authorityStart =
        listAddress.starts_with(httpsPrefix) ? httpsPrefix.size() : 0;
    const std::size_t pathStart = listAddress.find_first_of("/?#", authorityStart);
    const std::size_t pathEnd = listAddress.find_first_of("?#", authorityStart);
    std::string address(listAddress.substr(0, pathEnd));
    // An address without a path has the root as its path.
    if (pathStart == std::string_view::npos || listAddress[pathStart] != '/') {
        address += '/';
    }
    address += ".minisig";
    if (pathEnd != std::string_view::npos) {
        address += listAddress.substr(pathEnd);
    }
    return address;
}

} // namespace vostrel
