#include "store/official_source.h"

namespace vostrel {

std::string officialManifestAddress() {
    return std::string("https://") + VOSTREL_OFFICIAL_HOST + "/vostrel/launcher.json";
}

} // namespace vostrel
