#include "store/staged_release.h"

#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "base/unique_token.h"
#include "store/file_operations.h"
#include "store/installations.h"
#include "store/linked_paths.h"
#include "store/path_text.h"
#include "store/selection.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

// What the flush of the staging tree came to, shared with the thread that does it.
struct FlushOutcome {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::exception_ptr failure;
};

} // namespace

void flushStagedRelease(const fs::path& staging, const JobProgress* progress) {
    // Where files are flushed one by one, the staging writes flushed each file as
    // it was written: only the folders are left.
    const auto flush = [](const fs::path& tree) {
        if constexpr (platform::flushesWholeFileSystems) {
            flushTree(tree);
        } else {
            flushFoldersBelow(tree);
        }
    };
    if (progress == nullptr) {
        flush(staging);
        return;
    }
    const auto outcome = std::make_shared<FlushOutcome>();
    std::thread([outcome, staging, flush] {
        std::exception_ptr failure;
        try {
            flush(staging);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(outcome->mutex);
        outcome->failure = failure;
        outcome->done = true;
        outcome->changed.notify_all();
    }).detach();
    std::unique_lock lock(outcome->mutex);
    waitObeyingStop(outcome->changed, lock, progress, installCancelled,
                    [&] { return outcome->done; });
    if (outcome->failure) {
        std::rethrow_exception(outcome->failure);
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
