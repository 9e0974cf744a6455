#include "store/whole_files.h"

#include "platform/launcher_error.h"
#include "store/file_operations.h"
#include "store/linked_paths.h"
#include "store/path_text.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

namespace vostrel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t readChunkBytes = 65536;

} // namespace

void writeWholeFile(const fs::path& path, const std::string& bytes) {
    refuseLinkedPath(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
    }
    if (!out) {
        throw LauncherError("Could not write " + pathText(path));
    }
}

std::uintmax_t checkedFileSize(const fs::path& path, std::uintmax_t limit) {
    refuseLinkedPath(path);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error && status.type() != fs::file_type::not_found) {
        failFileAction(FileAction::Read, path, error);
    }
    if (status.type() != fs::file_type::regular) {
        throw LauncherError("Missing or oversized file: " + pathText(path));
    }
    const std::uintmax_t size = fs::file_size(path, error);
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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw LauncherError("Cannot read " + pathText(path));
    }
    // The size asked above is only what the system reported: a file that grows
    // while it is read, or one whose size the system does not know (a pipe, a file
    // of /proc), must not carry the read past the limit. One byte beyond it is
    // enough to know the file is too large.
    std::string content;
    content.reserve(static_cast<std::size_t>(std::min(size, limit)));
    std::array<char, readChunkBytes> chunk{};
    while (content.size() <= limit) {
        const std::uintmax_t room = limit - content.size();
        const std::uintmax_t wanted = room >= chunk.size() ? chunk.size() : room + 1;
        in.read(chunk.data(), static_cast<std::streamsize>(wanted));
        if (in.gcount() <= 0) {
            break;
        }
        content.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        throw LauncherError("Cannot finish reading " + pathText(path));
    }
    if (content.size() > limit) {
        throw LauncherError("Missing or oversized file: " + pathText(path));
    }
    return content;
}

} // namespace vostrel
