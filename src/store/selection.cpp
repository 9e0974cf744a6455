#include "store/selection.h"

#include "platform/launcher_error.h"
#include "store/install_paths.h"
#include "store/installations.h"
#include "store/path_text.h"
#include "store/settings.h"
#include "store/update_lock.h"

namespace vostrel {

namespace fs = std::filesystem;

namespace {

constexpr char rootSelection[] = ".";

// The selection text naming `installation`, or a refusal when it is neither the
// root installation nor directly below the releases folder.
std::string selectionText(const InstallPaths& paths, const fs::path& installation) {
    if (isSameDirectory(installation, normalisedDirectory(paths.root))) {
        return rootSelection;
    }
    const fs::path relative =
        installation.lexically_relative(normalisedDirectory(paths.launcherData));
    std::string text;
    for (const fs::path& component : relative) {
        if (!text.empty()) {
            text += '/';
        }
        text += pathText(component);
    }
    if (text.size() <= releasesPrefix.size() || !text.starts_with(releasesPrefix) ||
        !isValidSelection(text)) {
        throw LauncherError("Select a version installed by this launcher.");
    }
    return text;
}

// An empty selection and "." both name the root installation.
bool isSameSelection(std::string_view a, std::string_view b) {
    const auto spelled = [](std::string_view text) {
        return text.empty() ? std::string_view(rootSelection) : text;
    };
    return spelled(a) == spelled(b);
}

} // namespace

void recordSelection(const InstallPaths& paths, const fs::path& directory) {
    const InstalledRelease installation = inspectInstallation(directory);
    const std::string text = selectionText(paths, installation.directory);
    LauncherSettings settings = loadSettings(paths);
    if (isSameSelection(text, settings.selected)) {
        return; // already selected: nothing to write, and previous stays what it was
    }
    settings.previous = settings.selected.empty() ? rootSelection : settings.selected;
    settings.selected = text;
    saveSettings(paths, settings);
}

void selectVersion(const InstallPaths& paths, const fs::path& directory, Sweep sweep) {
    const UpdateLock lock = acquireUpdateLock(paths, {}, sweep);
    recordSelection(paths, directory);
}

void rollBack(const InstallPaths& paths, Sweep sweep) {
    const UpdateLock lock = acquireUpdateLock(paths, {}, sweep);
    const LauncherSettings settings = loadSettings(paths);
    // A previous selection that names the selected installation itself (an older
    // launcher stored "." beside an empty selection) is no version to go back to.
    if (settings.previous.empty() || isSameSelection(settings.previous, settings.selected)) {
        throw LauncherError("No previous selected version is recorded.");
    }
    const InstalledRelease previous =
        inspectInstallation(selectionDirectory(paths, settings.previous));
    recordSelection(paths, previous.directory);
}

void changeSource(const InstallPaths& paths, const std::string& source, Sweep sweep) {
    const UpdateLock lock = acquireUpdateLock(paths, {}, sweep);
    LauncherSettings settings = loadSettings(paths);
    settings.source = source;
    saveSettings(paths, settings);
}

} // namespace vostrel
