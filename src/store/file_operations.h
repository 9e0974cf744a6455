#pragma once

// Changes to folders and files below the root that report a failure the way the
// player reads every other one: a sentence that says what was being done, to which
// path, and why, in plain words. The system's own error texts and the file-system
// library's exception texts never reach the status line.

#include "platform/launcher_error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vostrel {

// What was being done when a file-system call failed; it decides both the start of
// the sentence and how some reasons read ("a file of that name is in the way" fits
// creating a folder, not removing one).
enum class FileAction {
    CreateFolder, // "Could not create the folder P: ..."
    Move,         // "Could not move P to Q: ..."
    Remove,       // "Could not remove P: ..."
    Read,         // "Cannot read P: ...", a file or a folder's listing
    Flush,        // "Could not finish writing P: ...", to the disk
    Write,        // "Could not write P: ...", creating or filling a file
};

// The kind of a failed file-system call: NoRoom for a full volume, FileSystem for
// every other error.
FailureKind failureKindOf(const std::error_code& error);

// Throws the LauncherError for a failed file-system call on `path`.
[[noreturn]] void failFileAction(FileAction action, const std::filesystem::path& path,
                                 const std::error_code& error);

// The same sentence about `subject`, words the player can act on, rather than a
// path (a folder that is gone by the time the sentence is read).
[[noreturn]] void failFileActionOn(FileAction action, const std::string& subject,
                                   const std::error_code& error);

// Creates the folder and any missing parents; an existing folder is fine. When a
// file stands in the way, the sentence names that file's path.
void createFolders(const std::filesystem::path& folder);

// Renames `from` to `to` (same volume, no copy); the sentence names both.
void movePath(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes everything below `folder` (files and folder entries) to the disk, so that
// what is moved into place next cannot come back empty after a power cut. Systems
// without a flush of the whole file system have the tree walked and every file and
// folder flushed one by one.
void flushTree(const std::filesystem::path& folder);

// Writes the entries of `folder` and of every folder below it to the disk, for a
// tree whose files were each flushed already.
void flushFoldersBelow(const std::filesystem::path& folder);

// Writes a folder's entries to the disk, after a move into it.
void flushFolder(const std::filesystem::path& folder);

// Removes one file or empty folder; a path that is already gone is fine.
void removePath(const std::filesystem::path& path);

// Removes one file or a folder with everything below it; gone already is fine.
void removeTree(const std::filesystem::path& path);

// What a volume must keep free beyond the bytes about to be written to it.
inline constexpr std::uint64_t freeSpaceMargin = 64ull * 1024 * 1024;

// Refuses with "Not enough free disk space: N MB needed, M MB free." when the volume
// holding `folder` (which exists) has less than `bytes` plus the margin free. A
// volume whose free space the system cannot tell is not refused.
void requireFreeSpace(const std::filesystem::path& folder, std::uint64_t bytes);

// Bytes this process may still write on the volume that holds `folder`; nothing
// when the system cannot say.
std::optional<std::uint64_t> freeSpaceOf(const std::filesystem::path& folder);

// The same against free space measured earlier (nullopt: not known, never refused),
// for writes whose total only grows as they go.
void requireRoom(std::optional<std::uint64_t> free, std::uint64_t bytes);

// A temporary file or folder that must not outlive a failure: unless the scope that
// made it calls keep() (the work moved it into place) or removeNow() (its use is
// over), leaving the scope removes it with everything below it, quietly, since the
// failure that ends the scope is what the player needs to read.
class TemporaryPath {
public:
    explicit TemporaryPath(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryPath();
    TemporaryPath(const TemporaryPath&) = delete;
    TemporaryPath& operator=(const TemporaryPath&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void keep() { armed_ = false; }
    // Removes it at once; a failure to remove is reported like any other.
    void removeNow();

private:
    std::filesystem::path path_;
    bool armed_ = true;
};

} // namespace vostrel
