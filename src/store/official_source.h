#pragma once

#include <string>

namespace vostrel {

// The release manifest the launcher checks unless the player chose another source:
// "https://" + the publisher's release host (a build setting) + "/vostrel/launcher.json".
std::string officialManifestAddress();

// The publisher's release host of the official manifest address.
std::string officialSourceHost();

} // namespace vostrel
