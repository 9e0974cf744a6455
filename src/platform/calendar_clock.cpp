#include "platform/platform.h"

#include <chrono>

namespace vostrel::platform {

// The standard clock counts from the Unix epoch on every system since C++20.
std::int64_t unixTimeSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace vostrel::platform
