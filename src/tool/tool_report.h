#pragma once

// The lines vostrel-tool prints on standard output: tab-separated fields, one
// record per line, each line ending in "\n", so scripts can split them.

#include "source/manifest.h"
#include "store/installations.h"
#include "store/settings.h"
#include "store/trust_record.h"

#include <cstdint>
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

// "key ID" and "VOSTREL_RELEASE_KEYS LINE": a new key's id and the public key line
// to pin.
std::string keyReport(const std::string& keyId, const std::string& publicKeyLine);

// "key ID", "serial S" and "expires 2027-01-16T12:00:00Z" of a signed list.
std::string signedListReport(const std::string& keyId, std::uint64_t serial, std::int64_t expires);

// "key ID", "serial S" and "sha256 H" of a root's trust record.
std::string trustReport(const TrustRecord& record);

// A Unix time as ISO 8601 in UTC, "YYYY-MM-DDTHH:MM:SSZ" (more year digits past 9999).
std::string isoUtcTime(std::int64_t unixSeconds);

} // namespace vostrel
