#include "store/staging_folders.h"

#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "store/file_operations.h"
#include "store/linked_paths.h"
#include "store/path_text.h"

#include <system_error>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

// Folders held open at once: enough for the folders a package's entries usually
// share, few enough to stay far from the system's limit on open files.
constexpr std::size_t mostOpenFolders = 64;

// A file's writeback is started once this much of it is written, and again at its
// close when at least the smaller amount is still waiting: starting it costs a
// system call and an I/O submission, which for a file of a few kilobytes costs more
// than the flush at the end saves.
constexpr std::uint64_t writebackWhileWriting = 8 * 1024 * 1024;
constexpr std::uint64_t writebackAtClose = 128 * 1024;

// The folder below the staging folder spelled one way, whatever separators the
// archive's name gave it.
fs::path stagedFolder(const StagingFolders& folders, const fs::path& folder) {
    fs::path spelled = folders.staging;
    for (const fs::path& component : folder.lexically_relative(folders.staging)) {
        if (!component.empty() && component != ".") {
            spelled /= component; // a folder path's trailing separator adds nothing
        }
    }
    return spelled;
}

// Refuses a folder that cannot be opened as one: a link with the link sentence,
// anything else as a file in the way.
[[noreturn]] void refuseFolder(const fs::path& folder, std::error_code error) {
    refuseLinkedPath(folder);
    if (error == std::errc::not_a_directory || error == std::errc::too_many_symbolic_link_levels) {
        error = std::make_error_code(std::errc::file_exists);
    }
    failFileAction(FileAction::CreateFolder, folder, error);
}

// A folder or file below the staging folder that could not be made or written:
// the reason, and what the player can find.
[[noreturn]] void failStagedWrite(const StagingFolders& folders, FileAction action,
                                  const fs::path& path, const std::error_code& error) {
    if (folders.shownAs.empty()) {
        failFileAction(action, path, error);
    }
    // "Could not write ..." or, for the flush, "Could not finish writing ...": the
    // other sentences would not read with a release in place of a path.
    failFileActionOn(action == FileAction::Flush ? FileAction::Flush : FileAction::Write,
                     folders.shownAs, error);
}

// Starts the open file's writeback; a system that cannot leaves it to the flush at
// the end.
void startWriteback(StagingFolders& folders) {
    folders.notStarted = 0;
    const std::error_code error = platform::startWriteback(folders.file);
    if (error && error != std::errc::function_not_supported) {
        failStagedWrite(folders, FileAction::Write, folders.filePath, error);
    }
}

// Closes every folder held open.
void closeAll(OpenFolders& open) noexcept {
    for (auto& [path, handle] : open.held) {
        platform::closeFolder(handle);
    }
    open.held.clear();
}

// The open folder, opened from its parent when it is not open yet (the staging
// folder itself by its path, checked before it was made).
const platform::FolderHandle& openedFolder(StagingFolders& folders, const fs::path& folder) {
    auto& held = folders.open.held;
    if (const auto found = held.find(folder.native()); found != held.end()) {
        return found->second;
    }
    if (held.size() >= mostOpenFolders) {
        closeAll(folders.open);
    }
    platform::FolderHandle handle;
    std::error_code error;
    if (folder == folders.staging) {
        error = platform::openFolder(nullptr, folder, handle);
    } else {
        const platform::FolderHandle& parent = openedFolder(folders, folder.parent_path());
        error = platform::openFolder(&parent, folder.filename(), handle);
    }
    if (error) {
        refuseFolder(folder, error);
    }
    return held.emplace(folder.native(), handle).first->second;
}

} // namespace

OpenFolders::~OpenFolders() {
    closeAll(*this);
}

StagingFolders::~StagingFolders() {
    if (file.handle != -1) {
        platform::closeNewFile(file);
    }
}

void makeStagedFolder(StagingFolders& folders, const fs::path& folder) {
    const fs::path wanted = stagedFolder(folders, folder);
    fs::path at = folders.staging;
    for (const fs::path& component : wanted.lexically_relative(folders.staging)) {
        if (component == ".") {
            continue; // the staging folder itself
        }
        const fs::path next = at / component;
        if (!folders.known.contains(next)) {
            const std::error_code error =
                platform::makeFolderIn(openedFolder(folders, at), component);
            if (error == std::errc::file_exists) {
                // Already there (two names the file system folds together): a plain
                // folder is fine, anything else is refused as every linked path is.
                openedFolder(folders, next);
            } else if (error) {
                failStagedWrite(folders, FileAction::CreateFolder, next, error);
            }
            folders.known.insert(next);
        }
        at = next;
    }
}

bool createStagedFile(StagingFolders& folders, const fs::path& file) {
    const fs::path given = file.parent_path();
    if (given.native() != folders.lastGivenFolder) {
        folders.lastGivenFolder.clear(); // until the folder below is known to be there
        folders.lastFolder = stagedFolder(folders, given);
        makeStagedFolder(folders, folders.lastFolder);
        folders.lastGivenFolder = given.native();
    }
    const fs::path& folder = folders.lastFolder;
    const std::error_code error =
        platform::createNewFileIn(openedFolder(folders, folder), file.filename(), folders.file);
    if (error == std::errc::file_exists) {
        return false;
    }
    if (error) {
        failStagedWrite(folders, FileAction::Write, file, error);
    }
    folders.filePath = file;
    folders.notStarted = 0;
    return true;
}

void appendStagedFile(StagingFolders& folders, std::string_view bytes) {
    if (const std::error_code error = platform::appendToNewFile(folders.file, bytes)) {
        failStagedWrite(folders, FileAction::Write, folders.filePath, error);
    }
    folders.notStarted += bytes.size();
    if (folders.flush == StagedFlush::WholeFileSystem &&
        folders.notStarted >= writebackWhileWriting) {
        startWriteback(folders);
    }
}

void closeStagedFile(StagingFolders& folders) {
    if (folders.file.handle == -1) {
        return;
    }
    if (folders.flush == StagedFlush::FileByFile) {
        flushBehind(folders.flushes, folders.file, folders.filePath, folders.progress);
        return;
    }
    if (folders.notStarted >= writebackAtClose) {
        startWriteback(folders);
    }
    if (const std::error_code error = platform::closeNewFile(folders.file)) {
        failStagedWrite(folders, FileAction::Write, folders.filePath, error);
    }
}

void finishStagedFiles(StagingFolders& folders) {
    const FlushFailure failure = finishFlushesBehind(folders.flushes, folders.progress);
    if (failure.error) {
        failStagedWrite(folders, FileAction::Flush, failure.file, failure.error);
    }
}

} // namespace vostrel
