// Release manifests: any text is read or refused with a sentence.

#include "platform/launcher_error.h"
#include "source/manifest.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        vostrel::parseReleaseManifest(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const vostrel::LauncherError&) {
    }
    return 0;
}
