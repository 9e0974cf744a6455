#include "store/leftovers.h"

#include "base/unique_token.h"
#include "platform/platform.h"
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

bool isUnchangedSince(const fs::path& path, std::int64_t moment) {
    std::int64_t written = 0;
    return !platform::lastWriteTime(path, written) && written < moment;
}

// True when `path` and `inUse` name the same file, however either is spelled
// (relative, through "..", in another letter case on Windows).
bool isInUse(const fs::path& path, const fs::path& inUse) {
    bool same = false;
    return !inUse.empty() && !platform::isSameFile(path, inUse, same) && same;
}

// Removes a leftover folder now, or sets it aside for a later removal (a folder
// that cannot be renamed waits for the next whole sweep).
void removeFolder(const InstallPaths& paths, const fs::path& folder, Sweep sweep) {
    if (sweep == Sweep::Quick) {
        (void)platform::renamePath(folder, discardedFolderPath(paths, uniqueToken()));
        return;
    }
    (void)platform::removeTree(folder);
}

// What launcher-data holds; nothing when it cannot be listed.
std::vector<platform::FolderEntry> launcherDataEntries(const InstallPaths& paths) {
    std::vector<platform::FolderEntry> entries;
    (void)platform::listFolder(paths.launcherData, entries);
    return entries;
}

} // namespace

void removeDiscardedFolders(const InstallPaths& paths) {
    // A listed link answers symlink, never directory: it is never followed.
    for (const platform::FolderEntry& entry : launcherDataEntries(paths)) {
        if (entry.type == fs::file_type::directory &&
            entry.name.string().starts_with(discardedPrefix)) {
            (void)platform::removeTree(paths.launcherData / entry.name);
        }
    }
}

void removeLeftovers(const InstallPaths& paths, const fs::path& inUse, Sweep sweep) {
    // Files replaced whole are written under the lock as pending copies first.
    const std::string settingsPending = pendingCopyNameStart(paths.settingsFile);
    const std::string trustPending = pendingCopyNameStart(paths.trustRecord);
    const std::int64_t stale =
        platform::unixTimeSeconds() -
        std::chrono::duration_cast<std::chrono::seconds>(downloadLifetime).count();
    // A link or junction is listed as one (symlink) and never followed, whatever its name.
    for (const platform::FolderEntry& entry : launcherDataEntries(paths)) {
        const fs::path path = paths.launcherData / entry.name;
        const std::string name = entry.name.string();
        if (name.starts_with(stagingPrefix) && entry.type == fs::file_type::directory) {
            removeFolder(paths, path, sweep);
        } else if (name.starts_with(discardedPrefix) && entry.type == fs::file_type::directory) {
            if (sweep == Sweep::Whole) {
                (void)platform::removeTree(path);
            }
        } else if (entry.type != fs::file_type::regular) {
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
