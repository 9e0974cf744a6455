#pragma once

namespace vostrel {

// The launcher's own version text ("0.7.18"), as --version prints it and the
// header shows it. It comes from the build (the project version).
const char* launcherVersion();

} // namespace vostrel
