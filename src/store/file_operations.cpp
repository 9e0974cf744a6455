#include "store/file_operations.h"

#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "store/path_text.h"

#include <cctype>
#include <optional>
#include <string>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

std::string sentenceStart(FileAction action) {
    switch (action) {
    case FileAction::CreateFolder:
        return "Could not create the folder ";
    case FileAction::Move:
        return "Could not move ";
    case FileAction::Remove:
        return "Could not remove ";
    case FileAction::Read:
        return "Cannot read ";
    case FileAction::Flush:
        return "Could not finish writing ";
    case FileAction::Write:
        return "Could not write ";
    }
    return "Could not change ";
}

// The system's own description, as a clause: first letter in lower case and no
// final stop, for reasons the table below does not word itself.
std::string systemReason(const std::error_code& error) {
    std::string text = error.message();
    while (!text.empty() &&
           (text.back() == '.' || std::isspace(static_cast<unsigned char>(text.back())))) {
        text.pop_back();
    }
    if (text.empty()) {
        return "the system reported error " + std::to_string(error.value());
    }
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// The reason of a failed file-system call in plain words, without a final stop.
std::string fileFailureReason(FileAction action, const std::error_code& error) {
    using std::errc;
    if (error == errc::not_a_directory) {
        return action == FileAction::CreateFolder ? "a file of that name is in the way"
                                                  : "a file stands where a folder should be";
    }
    if (error == errc::file_exists) {
        return action == FileAction::CreateFolder ? "a file of that name is in the way"
                                                  : "something of that name is already there";
    }
    if (error == errc::no_such_file_or_directory) {
        return "it does not exist";
    }
    if (error == errc::permission_denied || error == errc::operation_not_permitted) {
        return "access was denied";
    }
    if (error == errc::no_space_on_device) {
        return "the disk is full";
    }
    if (error == errc::read_only_file_system) {
        return "the disk is read-only";
    }
    if (error == errc::filename_too_long) {
        return "the path is too long";
    }
    if (error == errc::directory_not_empty) {
        return "the folder is not empty";
    }
    if (error == errc::is_a_directory) {
        return "a folder of that name is in the way";
    }
    if (error == errc::device_or_resource_busy) {
        return "it is in use";
    }
    if (error == errc::too_many_files_open || error == errc::too_many_files_open_in_system) {
        return "too many files are open";
    }
    if (error == errc::io_error) {
        return "the disk reported an error";
    }
    if (error == errc::cross_device_link) {
        return "the destination is on another disk";
    }
    return systemReason(error);
}

// The reason of a failed move or removal as the file system shows it afterwards,
// which reads the same on every system: the Windows runtime reports some of these
// failures with codes that mean something else ("input/output error" for a
// missing file, "access denied" for a folder that is not empty). Empty when the
// state explains nothing.
std::string observedReason(FileAction action, const fs::path& path, const fs::path& destination) {
    // A missing path is "not found" whatever error code the runtime adds to it.
    fs::file_status status;
    (void)platform::pathStatus(path, status);
    if (status.type() == fs::file_type::not_found) {
        return "it does not exist";
    }
    fs::file_status there;
    if (action == FileAction::Move && !destination.empty() &&
        !platform::pathStatus(destination, there) && fs::exists(there)) {
        return "something of that name is already there";
    }
    std::vector<platform::FolderEntry> inside;
    if (action == FileAction::Remove && fs::is_directory(status) &&
        !platform::listFolder(path, inside) && !inside.empty()) {
        return "the folder is not empty";
    }
    return {};
}

std::string reasonFor(FileAction action, const fs::path& path, const fs::path& destination,
                      const std::error_code& error) {
    const std::string observed = observedReason(action, path, destination);
    return observed.empty() ? fileFailureReason(action, error) : observed;
}

// Every sentence of this file: what was being done, to what, and why. A full
// volume is told apart from the file system's other failures.
[[noreturn]] void fail(FileAction action, const std::string& subject, const std::string& reason,
                       const std::error_code& error) {
    throw LauncherError(sentenceStart(action) + subject + ": " + reason + ".",
                        failureKindOf(error));
}

enum class FlushFiles { Yes, No };

// Flushes every file below `folder` (with FlushFiles::Yes) and every folder, one by
// one, each folder after what it holds.
void flushEachBelow(const fs::path& folder, FlushFiles files) {
    std::vector<platform::FolderEntry> entries;
    if (const std::error_code error = platform::listFolder(folder, entries)) {
        failFileAction(FileAction::Flush, folder, error);
    }
    for (const platform::FolderEntry& entry : entries) {
        const fs::path path = folder / entry.name;
        if (entry.type == fs::file_type::directory) {
            flushEachBelow(path, files);
        } else if (files == FlushFiles::No) {
            continue;
        } else if (const std::error_code flushed = platform::flushToDisk(path)) {
            failFileAction(FileAction::Flush, path, flushed);
        }
    }
    flushFolder(folder);
}

} // namespace

FailureKind failureKindOf(const std::error_code& error) {
    return error == std::errc::no_space_on_device ? FailureKind::NoRoom : FailureKind::FileSystem;
}

void failFileAction(FileAction action, const fs::path& path, const std::error_code& error) {
    fail(action, pathText(path), fileFailureReason(action, error), error);
}

void failFileActionOn(FileAction action, const std::string& subject, const std::error_code& error) {
    fail(action, subject, fileFailureReason(action, error), error);
}

void createFolders(const fs::path& folder) {
    const std::error_code error = platform::makeFolders(folder);
    if (!error) {
        return;
    }
    if (error == std::errc::not_a_directory || error == std::errc::file_exists) {
        // Name the file that is in the way, which may be any folder on the path.
        for (fs::path at = folder; at.has_relative_path(); at = at.parent_path()) {
            fs::file_status status;
            if (!platform::pathStatus(at, status) && fs::exists(status) &&
                !fs::is_directory(status)) {
                failFileAction(FileAction::CreateFolder, at, error);
            }
        }
    }
    failFileAction(FileAction::CreateFolder, folder, error);
}

void movePath(const fs::path& from, const fs::path& to) {
    if (const std::error_code error = platform::renamePath(from, to)) {
        fail(FileAction::Move, pathText(from) + " to " + pathText(to),
             reasonFor(FileAction::Move, from, to, error), error);
    }
}

void flushTree(const fs::path& folder) {
    const std::error_code whole = platform::flushFileSystemOf(folder);
    if (whole != std::errc::function_not_supported) {
        if (whole) {
            failFileAction(FileAction::Flush, folder, whole);
        }
        return;
    }
    flushEachBelow(folder, FlushFiles::Yes);
}

void flushFoldersBelow(const fs::path& folder) {
    flushEachBelow(folder, FlushFiles::No);
}

void flushFolder(const fs::path& folder) {
    if (const std::error_code error = platform::flushToDisk(folder)) {
        failFileAction(FileAction::Flush, folder, error);
    }
}

void removePath(const fs::path& path) {
    if (const std::error_code error = platform::removeFile(path)) {
        fail(FileAction::Remove, pathText(path), reasonFor(FileAction::Remove, path, {}, error),
             error);
    }
}

std::optional<std::uint64_t> freeSpaceOf(const fs::path& folder) {
    std::uint64_t bytes = 0;
    if (platform::freeDiskBytes(folder, bytes)) {
        return std::nullopt;
    }
    return bytes;
}

void requireFreeSpace(const fs::path& folder, std::uint64_t bytes) {
    requireRoom(freeSpaceOf(folder), bytes);
}

void requireRoom(std::optional<std::uint64_t> free, std::uint64_t bytes) {
    const std::uint64_t needed = bytes + freeSpaceMargin;
    if (!free || *free >= needed) {
        return;
    }
    // In the units the system's own file manager shows; what is needed rounded up
    // and what is free rounded down, so the two never look equal.
    constexpr std::uint64_t megabyte = 1024 * 1024;
    throw LauncherError(
        "Not enough free disk space: " + std::to_string((needed + megabyte - 1) / megabyte) +
            " MB needed, " + std::to_string(*free / megabyte) + " MB free.",
        FailureKind::NoRoom);
}

void removeTree(const fs::path& path) {
    if (const std::error_code error = platform::removeTree(path)) {
        // Whatever stays behind is what could not be removed; the system's code is
        // the only reason there is.
        failFileAction(FileAction::Remove, path, error);
    }
}

TemporaryPath::~TemporaryPath() {
    if (armed_) {
        (void)platform::removeTree(path_);
    }
}

void TemporaryPath::removeNow() {
    armed_ = false;
    removeTree(path_);
}

} // namespace vostrel
