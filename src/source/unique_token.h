#pragma once

#include <string>

namespace vostrel {

// A text that makes a temporary name unique: monotonic clock nanoseconds, a
// hyphen, and 32 random bits, both in plain decimal. Nobody checks whether a name
// built from it exists already.
std::string uniqueToken();

} // namespace vostrel
