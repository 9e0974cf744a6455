/*
 * Removes downloaded files, either reporting a failure as a LauncherError or ignoring it.
 */
#include "source/transient_download.h"

#include "platform/launcher_error.h"
#include "store/path_text.h"

#include <system_error>

namespace vostrel {

namespace fs = std::filesystem;

void removeTransientDownload(const fs::path& file) {
    std::error_code error;
    fs::remove(file, error);
    // A file that is already gone sets no error, so removing it twice succeeds.
    if (error) {
        throw LauncherError("Could not remove " + pathText(file) + ": " + error.message() + ".");
    }
}

void discardTransientDownload(const fs::path& file) noexcept {
    std::error_code ignored;
    fs::remove(file, ignored);
}

} // namespace vostrel
