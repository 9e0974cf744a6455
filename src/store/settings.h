#pragma once

// What the launcher remembers between runs, in R/launcher-data/settings.txt: the
// line "VOSTREL_LAUNCHER 1", then the release source, the selected installation and
// the one selected before it, each a quoted text on a line of its own. A selection
// is a text, "" or "." for the root or "releases/NAME", checked before it names a folder.

#include "store/install_paths.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vostrel {

// What the launcher remembers between runs, kept in R/launcher-data/settings.txt.
struct LauncherSettings {
    std::string source;   // release manifest address; always an HTTPS address
    std::string selected; // selection text of the installation Play starts
    std::string previous; // selection text of the one selected before it

    bool operator==(const LauncherSettings&) const = default;
};

// The largest settings file the launcher reads.
inline constexpr std::uintmax_t maxSettingsFileBytes = 16384;

// The start of every selection text that names an installed release.
inline constexpr std::string_view releasesPrefix = "releases/";

// True for the selection texts that name an installation: "" or "." (the root
// installation) and "releases/" + one safe directory name.
bool isValidSelection(std::string_view text);

// The installation directory a selection text names: the root as given for "" and
// ".", otherwise R/launcher-data/releases/name. "Invalid installed version
// selection." for a text that names nothing.
std::filesystem::path selectionDirectory(const InstallPaths& paths, std::string_view text);

// The stored settings, or the defaults (official source, nothing selected) when no
// file exists; nothing is created. A damaged file fails and is left alone.
LauncherSettings loadSettings(const InstallPaths& paths);

// Replaces the settings file with one holding `settings`, in a single durable
// move. The caller holds the update lock.
void saveSettings(const InstallPaths& paths, const LauncherSettings& settings);

} // namespace vostrel
