/*
 * Builds a token from a clock reading and a random number, keeping no state.
 */
#include "base/unique_token.h"

#include "platform/platform.h"

namespace vostrel {

std::string uniqueToken() {
    return std::to_string(platform::monotonicNanoseconds()) + "-" +
           std::to_string(platform::systemRandom32());
}

} // namespace vostrel
