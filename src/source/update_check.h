#pragma once

#include "source/job_progress.h"
#include "source/manifest.h"

#include <filesystem>
#include <string>

namespace vostrel {

// The update check: fetches the release manifest at `source` into a uniquely named
// file in launcher-data, reads it back, parses it and removes the file, which is
// also gone after any failure. Takes no lock: the file is this check's alone.
// `progress` (may be null) follows the download; a stop request there ends it.
ReleaseManifest fetchReleaseManifest(const std::filesystem::path& root, const std::string& source,
                                     JobProgress* progress = nullptr);

} // namespace vostrel
