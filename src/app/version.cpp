/*
 * Returns the version text the build supplies as VOSTREL_VERSION_TEXT.
 */
#include "app/version.h"

namespace vostrel {

const char* launcherVersion() {
    return VOSTREL_VERSION_TEXT;
}

} // namespace vostrel
