/*
 * Creates, fills and closes a file in one call, returning early only when creation fails.
 */
#include "platform/platform.h"

namespace vostrel::platform {

std::error_code writeNewFile(const std::filesystem::path& path, std::string_view bytes) {
    NewFile file;
    if (const std::error_code error = createNewFile(path, file)) {
        return error;
    }
    const std::error_code written = appendToNewFile(file, bytes);
    // Closes even after a failed write, so the handle is not leaked.
    const std::error_code closed = closeNewFile(file);
    return written ? written : closed;
}

} // namespace vostrel::platform
