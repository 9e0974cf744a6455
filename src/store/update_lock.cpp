#include "store/update_lock.h"

#include "platform/launcher_error.h"
#include "store/file_operations.h"
#include "store/install_paths.h"
#include "store/leftovers.h"
#include "store/linked_paths.h"

namespace vostrel {

std::optional<UpdateLock> tryAcquireUpdateLock(const InstallPaths& paths,
                                               const std::filesystem::path& inUse, Sweep sweep) {
    refuseLinkedPath(paths.updateLock);
    createFolders(paths.launcherData);
    // Held by another launcher, or not to be opened at all (a folder in its place):
    // either way the installation is not this launcher's to change now.
    platform::ExclusiveFile file;
    if (platform::openExclusiveFile(paths.updateLock, file)) {
        return std::nullopt;
    }
    // Nothing else can be changing the installation now: what an earlier launcher
    // left when it was stopped midway can go.
    removeLeftovers(paths, inUse, sweep);
    return UpdateLock{std::move(file)};
}

UpdateLock acquireUpdateLock(const InstallPaths& paths, const std::filesystem::path& inUse,
                             Sweep sweep) {
    std::optional<UpdateLock> lock = tryAcquireUpdateLock(paths, inUse, sweep);
    if (!lock) {
        throw LauncherError(
            "Another launcher is changing this installation. Try again when it finishes.",
            FailureKind::LockBusy);
    }
    return std::move(*lock);
}

} // namespace vostrel
