#include "platform/window_system.h"

namespace vostrel::platform {

bool windowSystemAvailable() {
    return true; // every interactive Windows session has its desktop
}

} // namespace vostrel::platform
