#pragma once

#include "source/job_progress.h"
#include "source/manifest.h"
#include "store/installations.h"

#include <filesystem>

namespace vostrel {

// Downloads the windows package of a release into launcher-data and installs it
// with the checksum and version the manifest promises; the new release is then
// selected. The package file is removed afterwards, on success and on failure.
// `progress` (may be null) follows the download and the install, and a stop request
// there ends whichever is running.
InstalledRelease downloadAndInstallRelease(const std::filesystem::path& root,
                                           const ReleaseEntry& entry,
                                           JobProgress* progress = nullptr);

} // namespace vostrel
