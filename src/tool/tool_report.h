#pragma once

// The lines vostrel-tool prints on standard output: tab-separated fields, one
// record per line, each line ending in "\n", so scripts can split them.

#include "source/manifest.h"
#include "store/installations.h"
#include "store/settings.h"

#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

// "latest V", then per release in document order: version, notes, windows url,
// windows sha256, linux url, linux sha256 (absent fields empty).
std::string manifestReport(const ReleaseManifest& manifest);

// "source S", "selected X" and "previous Y".
std::string settingsReport(const LauncherSettings& settings);

// "current VERSION<TAB>DIR" for the selected installation.
std::string currentReport(const InstalledRelease& current);

// "current none: SENTENCE" when the selection names no usable installation.
std::string currentNoneReport(std::string_view sentence);

// One "installed VERSION<TAB>DIR" line per installation, in the order given.
std::string installedReport(const std::vector<InstalledRelease>& installed);

// "VERSION<TAB>DIR" of a release just installed.
std::string installReport(const InstalledRelease& release);

} // namespace vostrel
