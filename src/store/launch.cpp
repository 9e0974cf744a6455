#include "store/launch.h"

#include "base/process.h"
#include "base/text_rules.h"
#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "store/install_paths.h"
#include "store/installations.h"
#include "store/path_text.h"

namespace vostrel {

void launchGame(const std::filesystem::path& directory) {
    const InstalledRelease game = inspectInstallation(directory);
    runProcess({pathText(gameExecutablePath(game.directory))}, game.directory, platform::Wait::No);
}

void openReleaseNotes(const std::string& address) {
    if (!isHttpsAddress(address)) {
        throw LauncherError("Only HTTPS release-note pages can be opened.");
    }
    // The browser call takes UTF-16 on Windows; an address that cannot become
    // UTF-16 is refused here the same way on every system.
    utf8ToWide(address);
    if (!platform::openInBrowser(address)) {
        throw LauncherError("Could not open the web browser.");
    }
}

} // namespace vostrel
