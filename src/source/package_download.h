#pragma once

// A release from its source onto the disk: this platform's package downloaded into
// launcher-data, kept across tries so that a broken transfer continues where it
// stopped, and handed to the install transaction with the checksum and the version
// the release manifest promises.

#include "base/job_progress.h"
#include "source/download.h"
#include "source/manifest.h"
#include "store/installations.h"

#include <chrono>
#include <filesystem>

namespace vostrel {

// Downloads the windows package of a release into launcher-data and installs it
// with the checksum and version the manifest promises; the new release is then
// selected. `progress` (may be null) follows the download and the install, and a
// stop request there ends whichever is running.
//
// The download is kept across tries (store/kept_downloads.h): a transfer that ends
// early leaves its bytes, and the next download of the same package from the same
// address continues them with a range request. Within one try, a connection that
// breaks after delivering new bytes is continued after 1, 2, 4, 8 and 16 seconds,
// at most 5 times in a row without new bytes, and never past the time one transfer
// may take (packageTimeLimit) counted from the try's start. The kept bytes go once
// the package is installed or refused for what it holds (its checksum, the
// package rules); a stop, a held update lock, a full volume or a failing disk
// keeps them for the next try. A continued package that fails the checksum is
// fetched once more from its start. While another process downloads the same
// package, this one fetches a copy of its own that goes afterwards.
InstalledRelease downloadAndInstallRelease(const InstallPaths& paths, const ReleaseEntry& entry,
                                           JobProgress* progress = nullptr);

// How a broken transfer is continued within one try.
struct ResumeRules {
    std::chrono::milliseconds firstWait{1000};        // doubled for each retry in a row
    int mostRetries = 5;                              // in a row without new bytes
    std::chrono::seconds mostTime = packageTimeLimit; // for the whole try, retries included
};

namespace detail {

// downloadAndInstallRelease with other waits, for tests.
InstalledRelease downloadAndInstallReleaseWith(const InstallPaths& paths, const ReleaseEntry& entry,
                                               JobProgress* progress, const ResumeRules& rules);

} // namespace detail

} // namespace vostrel
