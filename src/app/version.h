#pragma once

// The launcher's own version, as the build gives it: the one place the command line
// and the window's header read it from.

namespace vostrel {

// The launcher's own version text ("0.7.18"), as --version prints it and the
// header shows it. It comes from the build (the project version).
const char* launcherVersion();

} // namespace vostrel
