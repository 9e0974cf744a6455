#include "store/whole_files.h"

#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "store/file_operations.h"
#include "store/linked_paths.h"
#include "store/path_text.h"

#include <algorithm>
#include <array>
#include <system_error>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t readChunkBytes = 65536;

} // namespace

void writeNewFile(const fs::path& path, const std::string& bytes) {
    refuseLinkedPath(path);
    platform::NewFile file;
    bool written = !platform::createNewFile(path, file);
    written = written && !platform::appendToNewFile(file, bytes);
    written = written && !platform::flushNewFile(file);
    written = !platform::closeNewFile(file) && written;
    if (!written) {
        throw LauncherError("Could not write " + pathText(path));
    }
}

std::uintmax_t checkedFileSize(const fs::path& path, std::uintmax_t limit) {
    refuseLinkedPath(path);
    std::error_code error;
    const fs::file_status status = platform::pathStatus(path, error);
    if (error) {
        failFileAction(FileAction::Read, path, error);
    }
    if (status.type() != fs::file_type::regular) {
        throw LauncherError("Missing or oversized file: " + pathText(path));
    }
    const std::uintmax_t size = platform::fileSize(path, error);
    if (error) {
        failFileAction(FileAction::Read, path, error);
    }
    if (size > limit) {
        throw LauncherError("Missing or oversized file: " + pathText(path));
    }
    return size;
}

std::string readWholeFile(const fs::path& path, std::uintmax_t limit) {
    const std::uintmax_t size = checkedFileSize(path, limit);
    platform::FileToRead file;
    if (platform::openForReading(path, file)) {
        throw LauncherError("Cannot read " + pathText(path));
    }
    // The size asked above is only what the system reported: a file that grows
    // while it is read, or one whose size the system does not know (a pipe, a file
    // of /proc), must not carry the read past the limit. One byte beyond it is
    // enough to know the file is too large.
    std::string content;
    content.reserve(static_cast<std::size_t>(std::min(size, limit)));
    std::array<char, readChunkBytes> chunk{};
    std::error_code error;
    while (content.size() <= limit) {
        const std::uintmax_t room = limit - content.size();
        const std::uintmax_t wanted = room >= chunk.size() ? chunk.size() : room + 1;
        std::size_t got = 0;
        error = platform::readFileAt(file, content.size(), chunk.data(),
                                     static_cast<std::size_t>(wanted), got);
        if (error || got == 0) {
            break;
        }
        content.append(chunk.data(), got);
    }
    platform::closeFileToRead(file);
    if (error) {
        throw LauncherError("Cannot finish reading " + pathText(path));
    }
    if (content.size() > limit) {
        throw LauncherError("Missing or oversized file: " + pathText(path));
    }
    return content;
}

std::string readFileRange(const fs::path& path, std::uint64_t offset, std::size_t length) {
    platform::FileToRead file;
    if (platform::openForReading(path, file)) {
        throw LauncherError("Cannot read " + pathText(path));
    }
    std::string bytes(length, '\0');
    std::size_t done = 0;
    std::error_code error;
    while (done < length) {
        std::size_t got = 0;
        error = platform::readFileAt(file, offset + done, bytes.data() + done, length - done, got);
        if (error || got == 0) {
            break;
        }
        done += got;
    }
    platform::closeFileToRead(file);
    if (error) {
        throw LauncherError("Cannot finish reading " + pathText(path));
    }
    bytes.resize(done);
    return bytes;
}

} // namespace vostrel
