#include "store/official_source.h"

namespace vostrel {

std::string officialManifestAddress() {
    return "https://" + officialSourceHost() + "/vostrel/launcher.json";
}

std::string officialSourceHost() {
    return VOSTREL_OFFICIAL_HOST;
}

} // namespace vostrel
