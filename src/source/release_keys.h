#pragma once

// The publisher's keys this build pins (the build setting VOSTREL_RELEASE_KEYS): the
// key in use first, then the backups held offline, so that a lost or stolen key is
// replaced by signing with the next one, without a new launcher. Builds that pin no
// key (development, tests) check no signatures at all.

#include "source/signature_file.h"

#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

// The pinned keys in rank order; empty when the build pins none.
const std::vector<PublicKey>& pinnedReleaseKeys();

// The keys of a list of public key lines separated by ';' (the form of the build
// setting); nothing when any of them cannot be read.
std::optional<std::vector<PublicKey>> readReleaseKeyList(std::string_view text);

// True when `address` is on the official host: its authority equals `officialHost`
// (host[:port]) as text, a missing port read as 443. Sound only for a source
// address (isSourceAddress) and an official host written the same canonical way
// (the build checks it): another spelling of the host is not recognised.
bool isOnHost(std::string_view address, std::string_view officialHost);

// The address of a list's signature file: signatureFileSuffix appended to its path,
// before a query or fragment.
std::string signatureAddress(std::string_view listAddress);

} // namespace vostrel
