#include "store/leftovers.h"

#include "platform/platform.h"
#include "source/unique_token.h"
#include "store/kept_downloads.h"

#include <chrono>
#include <string>
#include <system_error>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

// Longer than any download may run (four hours for a package) and the install or
// check that reads its file afterwards.
constexpr std::chrono::hours downloadLifetime{5};
// How long the bytes of a download that ended early are kept for the next try.
constexpr std::chrono::hours keptDownloadLifetime{7 * 24};

bool isUnchangedSince(const fs::path& path, fs::file_time_type moment) {
    std::error_code error;
    const fs::file_time_type written = fs::last_write_time(path, error);
    return !error && written < moment;
}

// True when `path` and `inUse` name the same file, however either is spelled
// (relative, through "..", in another letter case on Windows).
bool isInUse(const fs::path& path, const fs::path& inUse) {
    std::error_code error;
    return !inUse.empty() && fs::equivalent(path, inUse, error) && !error;
}

// Removes a leftover folder now, or sets it aside for a later removal (a folder
// that cannot be renamed waits for the next whole sweep).
void removeFolder(const InstallPaths& paths, const fs::path& folder, Sweep sweep) {
    if (sweep == Sweep::Quick) {
        (void)platform::renamePath(folder, paths.launcherData / (discardedPrefix + uniqueToken()));
        return;
    }
    (void)platform::removeTree(folder);
}

// A plain folder of launcher-data whose name starts with `prefix`; never a link.
bool isFolderNamed(const fs::path& path, const fs::file_status& status, const char* prefix) {
    return path.filename().string().starts_with(prefix) && fs::is_directory(status) &&
           !fs::is_symlink(status) && !platform::isReparsePoint(path);
}

} // namespace

void removeDiscardedFolders(const InstallPaths& paths) {
    std::error_code error;
    fs::directory_iterator item(paths.launcherData, error);
    for (; !error && item != fs::directory_iterator(); item.increment(error)) {
        std::error_code ignored;
        if (isFolderNamed(item->path(), platform::pathStatus(item->path(), ignored),
                          discardedPrefix)) {
            (void)platform::removeTree(item->path());
        }
    }
}

void removeLeftovers(const InstallPaths& paths, const fs::path& inUse, Sweep sweep) {
    // Files replaced whole are written under the lock as pending copies first.
    const std::string settingsPending = paths.settingsFile.filename().string() + pendingMarker;
    const std::string trustPending = paths.trustRecord.filename().string() + pendingMarker;
    const fs::file_time_type stale = fs::file_time_type::clock::now() - downloadLifetime;
    std::error_code error;
    fs::directory_iterator item(paths.launcherData, error);
    for (; !error && item != fs::directory_iterator(); item.increment(error)) {
        const fs::path& path = item->path();
        const std::string name = path.filename().string();
        std::error_code ignored;
        const fs::file_status status = platform::pathStatus(path, ignored);
        // A link or junction is never followed, whatever its name.
        if (fs::is_symlink(status) || platform::isReparsePoint(path)) {
            continue;
        }
        if (name.starts_with(stagingPrefix) && fs::is_directory(status)) {
            removeFolder(paths, path, sweep);
        } else if (name.starts_with(discardedPrefix) && fs::is_directory(status)) {
            if (sweep == Sweep::Whole) {
                (void)platform::removeTree(path);
            }
        } else if (!fs::is_regular_file(status)) {
            continue;
        } else if (name.starts_with(settingsPending) || name.starts_with(trustPending)) {
            (void)platform::removeFile(path);
        } else if ((name.starts_with(manifestDownloadPrefix) ||
                    name.starts_with(packageDownloadPrefix) ||
                    (name.starts_with(keptDownloadPrefix) &&
                     name.find(pendingMarker) != std::string::npos)) &&
                   isUnchangedSince(path, stale) && !isInUse(path, inUse)) {
            (void)platform::removeFile(path);
        }
    }
    removeFreeKeptDownloads(paths, {}, keptDownloadLifetime);
}

} // namespace vostrel
