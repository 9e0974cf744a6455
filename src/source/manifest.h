#pragma once

// The release manifest a release source publishes: which releases exist, which one
// is latest, and where each release's packages are with their SHA-256 checksums.

#include "base/text_rules.h"
#include "source/json.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

// Longest manifest text the launcher reads, in bytes.
inline constexpr std::size_t maxManifestBytes = 2'097'152;
// Most releases one manifest may list.
inline constexpr std::size_t maxManifestReleases = 10'000;
// The platform this launcher installs packages for, and the other one it only keeps.
inline constexpr std::string_view ownPlatformKey = "windows";
inline constexpr std::string_view otherPlatformKey = "linux";

// One package: empty (no url and no checksum) or an HTTPS url with its checksum as
// 64 lower-case hexadecimal digits.
struct PackageRef {
    std::string url;
    std::string sha256;

    bool empty() const { return url.empty(); }
};

// One published release. Notes is empty or an HTTPS address. At least one package
// is present; a release without a windows package is for the other platform only.
struct ReleaseEntry {
    Version version;
    std::string notes;
    PackageRef windows;
    PackageRef linux;
};

// The checked manifest: 1 to 10,000 releases with distinct version texts in the
// document's order, and latest naming one of them.
struct ReleaseManifest {
    Version latest;
    std::vector<ReleaseEntry> releases;
};

// Reads and checks a whole manifest text; throws LauncherError with the first fault.
ReleaseManifest parseReleaseManifest(std::string_view text);

// The package a release object lists under the platform key ("windows" or "linux"),
// empty when it lists none; throws when the package is malformed.
PackageRef readPackageRef(const ManifestValue& release, std::string_view key);

} // namespace vostrel
