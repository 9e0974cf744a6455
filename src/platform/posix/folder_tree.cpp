// Folders, names and types on POSIX systems, where the C++ library already asks
// the system exactly as the launcher needs: links are never followed.

#include "platform/system_calls.h"

#include <cerrno>
#include <sys/stat.h>

namespace vostrel::platform::os {

namespace fs = std::filesystem;

std::error_code makeFolders(const fs::path& folder) {
    std::error_code error;
    // A folder that is already there leaves the error empty, so asking twice succeeds.
    fs::create_directories(folder, error);
    return error;
}

std::error_code removeFile(const fs::path& path) {
    std::error_code error;
    // A name that is not there counts as success, since remove's own answer is dropped.
    fs::remove(path, error);
    return error;
}

std::error_code removeTree(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
    return error;
}

std::error_code pathStatus(const fs::path& path, fs::file_status& status) {
    std::error_code error;
    status = fs::symlink_status(path, error);
    // symlink_status may set an error for a missing name; here absence is an answer, given by the
    // type not_found, while other failures keep their error.
    if (status.type() == fs::file_type::not_found) {
        error.clear();
    }
    return error;
}

std::error_code fileSize(const fs::path& path, std::uintmax_t& size) {
    std::error_code error;
    // On failure size becomes the largest uintmax_t, not 0, so look at the error first.
    size = fs::file_size(path, error);
    return error;
}

std::error_code listFolder(const fs::path& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    std::error_code error;
    fs::directory_iterator item(folder, error);
    // A failed step ends the loop with its error, and the entries read before it stay in the list.
    for (; !error && item != fs::directory_iterator(); item.increment(error)) {
        // Kept apart from error, so an entry whose type cannot be read is still listed and the
        // walk goes on.
        std::error_code unknown;
        entries.push_back({item->path().filename(), item->symlink_status(unknown).type()});
    }
    return error;
}

std::error_code isSameFile(const fs::path& a, const fs::path& b, bool& same) {
    std::error_code error;
    same = fs::equivalent(a, b, error);
    return error;
}

namespace {

// What the system keeps of the file the name is: a link itself, never followed.
std::error_code nameFacts(const fs::path& path, struct stat& facts) {
    return ::lstat(path.c_str(), &facts) == 0 ? std::error_code{}
                                              : std::error_code{errno, std::generic_category()};
}

} // namespace

std::error_code lastWriteTime(const fs::path& path, std::int64_t& unixSeconds) {
    struct stat facts {};
    const std::error_code error = nameFacts(path, facts);
    unixSeconds = error ? 0 : facts.st_mtime;
    return error;
}

std::error_code linkCount(const fs::path& path, std::uint64_t& count) {
    struct stat facts {};
    const std::error_code error = nameFacts(path, facts);
    // A file with two hard-linked names gives 2; 0 comes with an error.
    count = error ? 0 : facts.st_nlink;
    return error;
}

} // namespace vostrel::platform::os
