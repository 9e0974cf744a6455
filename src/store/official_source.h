#pragma once

#include <string>

namespace vostrel {

// The release manifest the launcher checks unless the player chose another source:
// "https://" + the publisher's release host (a build setting) + "/vostrel/launcher.json".
std::string officialManifestAddress();

} // namespace vostrel
