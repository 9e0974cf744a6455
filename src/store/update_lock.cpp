#include "store/update_lock.h"

#include "platform/launcher_error.h"
#include "store/file_operations.h"
#include "store/install_paths.h"
#include "store/leftovers.h"
#include "store/linked_paths.h"

namespace vostrel {

UpdateLock acquireUpdateLock(const std::filesystem::path& root) {
    const InstallPaths paths = installPaths(root);
    refuseLinkedPath(paths.updateLock);
    createFolders(paths.launcherData);
    std::optional<platform::ExclusiveFile> file = platform::openExclusiveFile(paths.updateLock);
    if (!file) {
        throw LauncherError(
            "Another launcher is changing this installation. Try again when it finishes.");
    }
    // Nothing else can be changing the installation now: what an earlier launcher
    // left when it was stopped midway can go.
    removeLeftovers(paths);
    return UpdateLock{std::move(*file)};
}

} // namespace vostrel
