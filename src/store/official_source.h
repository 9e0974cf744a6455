#pragma once

// The official release source, fixed by the build (VOSTREL_OFFICIAL_HOST): the
// address the launcher checks until the player chooses another, and its host, whose
// release lists must be signed once the publisher's keys are pinned.

#include <string>

namespace vostrel {

// The release manifest the launcher checks unless the player chose another source:
// "https://" + the publisher's release host (a build setting) + "/vostrel/launcher.json".
std::string officialManifestAddress();

// The publisher's release host of the official manifest address.
std::string officialSourceHost();

} // namespace vostrel
