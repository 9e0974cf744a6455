#include "store/whole_files.h"

#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "store/file_operations.h"
#include "store/linked_paths.h"
#include "store/path_text.h"

#include <algorithm>
#include <system_error>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t readChunkBytes = 65536;

// Up to `most` bytes at `offset`, fewer where the file ends. Room for `expected`
// bytes is taken first and filled with as few reads as it allows; beyond it the
// string grows a chunk at a time as bytes arrive. "Cannot read " + path when the
// file cannot be opened.
std::string readUpTo(const fs::path& path, std::uint64_t offset, std::uint64_t most,
                     std::size_t expected) {
    platform::FileToRead file;
    if (platform::openForReading(path, file)) {
        throw LauncherError("Cannot read " + pathText(path), FailureKind::FileSystem);
    }
    std::string bytes;
    try {
        bytes.reserve(expected);
        while (bytes.size() < most) {
            const std::size_t done = bytes.size();
            const std::size_t room =
                bytes.capacity() > done ? bytes.capacity() - done : readChunkBytes;
            const auto wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(most - done, room));
            bytes.resize(done + wanted);
            const std::size_t got =
                readOpenedFileAt(file, path, offset + done, bytes.data() + done, wanted);
            bytes.resize(done + got);
            if (got < wanted) {
                break;
            }
        }
    } catch (...) {
        platform::closeFileToRead(file);
        throw;
    }
    platform::closeFileToRead(file);
    return bytes;
}

} // namespace

std::size_t readOpenedFileAt(platform::FileToRead& file, const fs::path& path, std::uint64_t offset,
                             char* into, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        std::size_t got = 0;
        if (platform::readFileAt(file, offset + done, into + done, length - done, got)) {
            throw LauncherError("Cannot finish reading " + pathText(path), FailureKind::FileSystem);
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

void writeNewFileFrom(const fs::path& path, const std::function<std::string_view()>& nextPiece,
                      FileAccess access, Flush flush) {
    refuseLinkedPath(path);
    platform::NewFile file;
    std::error_code error = access == FileAccess::OwnerOnly
                                ? platform::createPrivateFile(path, file)
                                : platform::createNewFile(path, file);
    for (std::string_view piece = !error ? nextPiece() : std::string_view();
         !error && !piece.empty(); piece = nextPiece()) {
        error = platform::appendToNewFile(file, piece);
    }
    if (!error && flush == Flush::Yes) {
        error = platform::flushNewFile(file);
    }
    const std::error_code closed = platform::closeNewFile(file);
    if (error || closed) {
        throw LauncherError("Could not write " + pathText(path),
                            failureKindOf(error ? error : closed));
    }
}

void writeNewFile(const fs::path& path, const std::string& bytes, FileAccess access) {
    writeNewFileFrom(
        path,
        [&bytes, given = false]() mutable {
            const std::string_view piece = given ? std::string_view() : std::string_view(bytes);
            given = true;
            return piece;
        },
        access, Flush::Yes);
}

void failMissingOrOversized(const fs::path& path, FailureKind kind) {
    throw LauncherError("Missing or oversized file: " + pathText(path), kind);
}

std::uintmax_t checkedFileSize(const fs::path& path, std::uintmax_t limit) {
    refuseLinkedPath(path);
    fs::file_status status;
    if (const std::error_code error = platform::pathStatus(path, status)) {
        failFileAction(FileAction::Read, path, error);
    }
    if (status.type() != fs::file_type::regular) {
        failMissingOrOversized(path);
    }
    std::uintmax_t size = 0;
    if (const std::error_code error = platform::fileSize(path, size)) {
        failFileAction(FileAction::Read, path, error);
    }
    if (size > limit) {
        failMissingOrOversized(path, FailureKind::TooLarge);
    }
    return size;
}

std::string readWholeFile(const fs::path& path, std::uintmax_t limit) {
    const std::uintmax_t size = checkedFileSize(path, limit);
    // The size asked above is only what the system reported: a file that grows
    // while it is read, or one whose size the system does not know (a pipe, a file
    // of /proc), must not carry the read past the limit. One byte beyond it is
    // enough to know the file is too large.
    const std::string content =
        readUpTo(path, 0, limit + 1, static_cast<std::size_t>(std::min(size, limit)) + 1);
    if (content.size() > limit) {
        failMissingOrOversized(path, FailureKind::TooLarge);
    }
    return content;
}

std::string readFileRange(const fs::path& path, std::uint64_t offset, std::size_t length) {
    return readUpTo(path, offset, length, length);
}

} // namespace vostrel
