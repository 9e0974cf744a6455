#include "store/staged_release.h"

#include "base/stoppable_worker.h"
#include "base/unique_token.h"
#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "store/file_operations.h"
#include "store/installations.h"
#include "store/linked_paths.h"
#include "store/path_text.h"
#include "store/selection.h"

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace vostrel {

namespace fs = std::filesystem;

void flushStagedRelease(const StagingFolders& folders) {
    // Where files are flushed one by one, the staging writes flushed each file as
    // it was written: only the folders are left.
    const auto flush = [strategy = folders.flush](const fs::path& tree) {
        if (strategy == StagedFlush::WholeFileSystem) {
            flushTree(tree);
        } else {
            flushFoldersBelow(tree);
        }
    };
    if (folders.progress == nullptr) {
        flush(folders.staging);
        return;
    }
    // A flush left behind by a stop is let go at once.
    StoppableWorker worker;
    const auto shared = std::make_shared<WorkerShared>();
    startWorker(worker, shared, {std::chrono::milliseconds{0}, true},
                [flush, staging = folders.staging] { flush(staging); });
    std::unique_lock lock(shared->mutex);
    waitForWorker(worker, lock, folders.progress, installCancelled,
                  [&] { return shared->returned; });
    if (shared->thrown) {
        std::rethrow_exception(shared->thrown);
    }
}

fs::path findContentRoot(const fs::path& staging) {
    const fs::path executable = gameExecutablePath(staging);
    fs::file_status atTop;
    if (const std::error_code error = platform::pathStatus(executable, atTop)) {
        failFileAction(FileAction::Read, executable, error);
    }
    if (fs::exists(atTop)) {
        return staging;
    }
    std::vector<platform::FolderEntry> entries;
    if (const std::error_code listed = platform::listFolder(staging, entries)) {
        failFileAction(FileAction::Read, staging, listed);
    }
    if (entries.size() != 1 || entries.front().type != fs::file_type::directory) {
        throw LauncherError(
            "Package must contain the game at its root or in one enclosing folder.");
    }
    return staging / entries.front().name;
}

fs::path commitStagedRelease(const InstallPaths& paths, const fs::path& staging,
                             const fs::path& game, const std::string& version) {
    const fs::path destination = releaseFolderPath(paths, version, uniqueToken());
    refuseLinkedPath(destination);
    createFolders(paths.releases);
    // Staging and releases share launcher-data, so this is a rename, never a copy.
    movePath(game, destination);
    flushFolder(paths.releases);
    if (game != staging) {
        removePath(staging); // its one folder has just moved out
    }
    const fs::path directory = normalisedDirectory(destination);
    recordSelection(paths, directory);
    return directory;
}

} // namespace vostrel
