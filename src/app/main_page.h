#pragma once

// The main page: on the left the installed games (Play, Rollback, another installed
// version), on the right the release source and its published releases (the check,
// release notes, an install), and the labels of the two lists' rows.

#include "source/manifest.h"
#include "store/installations.h"

#include <string>

namespace vostrel {

class App;

// The page shown while the settings page is closed: the installed column (PLAY,
// Rollback, the installed versions) and the updates column (the release source,
// the last check and the published releases). Draws over the content panel and
// runs the actions of the controls clicked in this frame.
void drawMainPage(App& app);

// The label of an installed-list row: the version, tagged "   bundled" for the
// installation in the root itself and "   selected" for the one PLAY starts.
std::string installedRowLabel(const App& app, const InstalledRelease& release);

// The label of a release-list row: the version, tagged "   latest" and
// "   other platform" when the release has no package for this platform.
std::string releaseRowLabel(const ReleaseManifest& manifest, const ReleaseEntry& release);

} // namespace vostrel
