#include "source/manifest.h"

#include "base/text_rules.h"
#include "platform/launcher_error.h"

#include <unordered_set>
#include <utility>

namespace vostrel {

PackageRef readPackageRef(const ManifestValue& release, std::string_view key) {
    if (findMember(release, key) == nullptr) {
        return {};
    }
    const ManifestValue& package = requireMember(release, key);
    PackageRef ref;
    ref.url = requireText(package, "url");
    ref.sha256 = asciiLowerText(requireText(package, "sha256"));
    if (!isHttpsAddress(ref.url) || !isSha256Text(ref.sha256)) {
        throw LauncherError("Invalid package URL or SHA256 for " + std::string(key));
    }
    return ref;
}

ReleaseManifest parseReleaseManifest(std::string_view text) {
    // Bounded before anything is read, so an oversized text is never parsed.
    if (text.size() > maxManifestBytes) {
        throw LauncherError("Release manifest is too large.", FailureKind::TooLarge);
    }
    // Every syntax fault is found here, before any field is looked at.
    const ManifestValue root = parseManifestDocument(text);

    const ManifestValue& schema = requireMember(root, "schema");
    if (schema.kind != ManifestValueKind::Number || schema.text != "1") {
        throw LauncherError("Unsupported launcher manifest schema.");
    }

    ReleaseManifest manifest;
    manifest.latest = requireText(root, "latest");
    if (!isValidVersion(manifest.latest)) {
        throw LauncherError("Invalid latest version.");
    }

    const ManifestValue& list = requireMember(root, "releases");
    if (list.kind != ManifestValueKind::Array || list.elements.empty() ||
        list.elements.size() > maxManifestReleases) {
        throw LauncherError("Invalid release list.");
    }

    // Versions are told apart only by their exact bytes (1.2.3 and 01.2.3 differ).
    std::unordered_set<std::string_view> versions;
    manifest.releases.reserve(list.elements.size());
    for (const ManifestValue& element : list.elements) {
        // The set keeps views of the tree's own texts, which outlive this loop.
        const std::string& version = requireText(element, "version");
        if (!isValidVersion(version) || !versions.insert(version).second) {
            throw LauncherError("Invalid or duplicate release version.");
        }
        ReleaseEntry entry;
        entry.version = version;
        if (findMember(element, "notes") != nullptr) {
            entry.notes = requireText(element, "notes");
            if (!entry.notes.empty() && !isHttpsAddress(entry.notes)) {
                throw LauncherError("Release notes must use HTTPS.");
            }
        }
        entry.windows = readPackageRef(element, ownPlatformKey);
        entry.linux = readPackageRef(element, otherPlatformKey);
        if (entry.windows.empty() && entry.linux.empty()) {
            throw LauncherError("Release has no packages.");
        }
        manifest.releases.push_back(std::move(entry));
    }

    // Only once every release has passed, so a faulty release is reported first.
    if (versions.count(manifest.latest) == 0) {
        throw LauncherError("Latest version is missing from release list.");
    }
    return manifest;
}

} // namespace vostrel
