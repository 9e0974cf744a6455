#include "store/linked_paths.h"

#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "store/path_text.h"

#include <system_error>
#include <vector>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

// The check of one prefix: a plain directory or regular file passes, and so does a
// prefix that does not exist yet or cannot be asked about. A refusal names the
// prefix with its parent steps resolved, the way the player would write it.
void refuseLinkedPrefix(const fs::path& prefix) {
    if (!prefix.has_root_directory() && !prefix.has_relative_path()) {
        // A drive on its own ("C:") names that drive's working directory on Windows,
        // which is no part of this absolute path.
        return;
    }
    fs::file_status status;
    if (platform::pathStatus(prefix, status) || status.type() == fs::file_type::not_found) {
        return; // not there yet, or not queryable: nothing to refuse
    }
    if (platform::isReparsePoint(prefix)) {
        throw LauncherError("Linked paths are not supported: " +
                            pathText(prefix.lexically_normal()));
    }
    if (status.type() != fs::file_type::regular && status.type() != fs::file_type::directory) {
        throw LauncherError("Linked or special paths are not supported: " +
                            pathText(prefix.lexically_normal()));
    }
}

} // namespace

void refuseLinkedPath(const fs::path& path) {
    const fs::path written = fs::absolute(path);
    // The system resolves "x/.." by going into x first, so a link anywhere before a
    // ".." decides which folder the rest of the path lands in, although the resolved
    // text no longer shows it. The path as written is therefore checked up to its
    // last "..", before the resolved path is.
    std::vector<fs::path> components;
    std::size_t checkedBefore = 0; // components before the last ".."
    for (const fs::path& component : written) {
        if (component.empty() || component == ".") {
            continue;
        }
        components.push_back(component);
        if (component == "..") {
            checkedBefore = components.size() - 1;
        }
    }
    {
        fs::path prefix;
        for (std::size_t i = 0; i < checkedBefore; ++i) {
            prefix /= components[i];
            if (components[i] != "..") {
                refuseLinkedPrefix(prefix);
            }
        }
    }

    fs::path prefix;
    for (const fs::path& component : written.lexically_normal()) {
        if (component.empty()) {
            continue; // the trailing separator of a directory path
        }
        prefix /= component;
        refuseLinkedPrefix(prefix);
    }
}

} // namespace vostrel
