#include "store/staging_folders.h"

#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "store/file_operations.h"
#include "store/linked_paths.h"
#include "store/path_text.h"

#include <system_error>

namespace vostrel {

namespace fs = std::filesystem;

void makeStagedFolder(StagingFolders& folders, const fs::path& folder) {
    const fs::path relative = folder.lexically_relative(folders.staging);
    fs::path at = folders.staging;
    for (const fs::path& component : relative) {
        if (component.empty() || component == ".") {
            continue; // the trailing separator of a folder path
        }
        at /= component;
        if (folders.known.contains(at)) {
            continue;
        }
        std::error_code error;
        if (!fs::create_directory(at, error) && !error) {
            // Already there (two names the file system folds together): a plain
            // folder is fine, anything else is refused as every linked path is.
            refuseLinkedPath(at);
            if (!fs::is_directory(fs::symlink_status(at, error))) {
                failFileAction(FileAction::CreateFolder, at,
                               std::make_error_code(std::errc::file_exists));
            }
        } else if (error) {
            failFileAction(FileAction::CreateFolder, at, error);
        }
        folders.known.insert(at);
    }
}

bool createStagedFile(StagingFolders& folders, const fs::path& file, platform::NewFile& opened) {
    makeStagedFolder(folders, file.parent_path());
    const std::error_code error = platform::createNewFile(file, opened);
    if (error == std::errc::file_exists) {
        return false;
    }
    if (error) {
        throw LauncherError("Could not write " + pathText(file));
    }
    return true;
}

void appendStagedFile(platform::NewFile& opened, const fs::path& file, std::string_view bytes) {
    if (platform::appendToNewFile(opened, bytes)) {
        throw LauncherError("Could not write " + pathText(file));
    }
}

void closeStagedFile(platform::NewFile& opened, const fs::path& file) {
    if (platform::closeNewFile(opened)) {
        throw LauncherError("Could not write " + pathText(file));
    }
}

} // namespace vostrel
