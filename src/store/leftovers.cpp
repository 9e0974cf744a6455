#include "store/leftovers.h"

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

} // namespace

void removeLeftovers(const InstallPaths& paths, const fs::path& inUse) {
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
            (void)platform::removeTree(path);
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
