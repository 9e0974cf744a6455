#include "source/package_download.h"

#include "package/install.h"
#include "platform/launcher_error.h"
#include "source/transient_download.h"
#include "source/unique_token.h"
#include "store/install_paths.h"

namespace vostrel {

InstalledRelease downloadAndInstallRelease(const std::filesystem::path& root,
                                           const ReleaseEntry& entry, JobProgress* progress) {
    // Only this platform's package is ever fetched; a release for the other one
    // is refused before anything touches the network or the disk.
    if (entry.windows.empty()) {
        throw LauncherError("No package is available for this platform.");
    }
    // The install reads the file back under the same bound curl is given here.
    const std::filesystem::path file = packageDownloadPath(installPaths(root), uniqueToken());
    DownloadWatch watch;
    watch.progress = progress;
    watch.timeLimit = packageTimeLimit;
    watch.checkFreeSpace = true;
    return useTransientDownload(
        entry.windows.url, file, maxPackageBytes, watch, [&](const std::filesystem::path& package) {
            return installPackage(root, package, entry.windows.sha256, entry.version, progress);
        });
}

} // namespace vostrel
