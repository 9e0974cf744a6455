#pragma once

// The token that sets apart the names of the launcher's temporary files and folders
// (downloads, staging folders, pending copies, new release folders), so that two
// launchers below one root, or two jobs of one, do not pick the same name.

#include <string>

namespace vostrel {

// A text that makes a temporary name unique: monotonic clock nanoseconds, a
// hyphen, and 32 random bits, both in plain decimal. Nobody checks whether a name
// built from it exists already.
std::string uniqueToken();

} // namespace vostrel
