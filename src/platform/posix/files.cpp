#include "platform/system_calls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>

namespace vostrel::platform {

std::optional<std::filesystem::path> executablePath() {
    std::array<char, 32768> buffer{};
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return std::nullopt;
    }
    return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
}

bool isReparsePoint(const std::filesystem::path&) {
    return false; // links and special files are caught by the file-type test
}

namespace {

// The answer of a system call that returns 0 on success and sets errno otherwise.
std::error_code errorOf(int result) {
    return result == 0 ? std::error_code{} : std::error_code{errno, std::generic_category()};
}

// Creates the file `name` inside the folder `folder` (AT_FDCWD: the working
// directory, for a name that is a path), never opening what is there already.
// `mode` is the access the file is created with, before the umask.
std::error_code openNewFile(int folder, const std::filesystem::path& name, NewFile& file,
                            mode_t mode = 0666) {
    const int fd =
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        // A link in the name's place answers ELOOP to O_NOFOLLOW; it is there all the same.
        return {errno == ELOOP ? EEXIST : errno, std::generic_category()};
    }
    file.handle = fd;
    return {};
}

// Opens the path and hands the descriptor to `flush` (fsync, syncfs); the error of
// whichever call failed.
std::error_code flushOpened(const std::filesystem::path& path, int flags, int (*flush)(int)) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return {errno, std::generic_category()};
    }
    const int result = flush(fd);
    const int error = errno;
    ::close(fd);
    return result == 0 ? std::error_code{} : std::error_code{error, std::generic_category()};
}

} // namespace

void closeFolder(FolderHandle& folder) noexcept {
    if (folder.handle >= 0) {
        ::close(static_cast<int>(folder.handle));
    }
    folder.handle = -1;
}

void closeFileToRead(FileToRead& file) noexcept {
    if (file.handle >= 0) {
        ::close(static_cast<int>(file.handle));
    }
    file.handle = -1;
}

void closeExclusiveHandle(std::intptr_t handle) noexcept {
    ::close(static_cast<int>(handle));
}

// The system's own services behind the table of system_calls.h.
namespace os {

std::error_code renamePath(const std::filesystem::path& from, const std::filesystem::path& to) {
    return errorOf(::rename(from.c_str(), to.c_str()));
}

std::error_code createNewFile(const std::filesystem::path& path, NewFile& file) {
    return openNewFile(AT_FDCWD, path, file);
}

std::error_code createPrivateFile(const std::filesystem::path& path, NewFile& file) {
    return openNewFile(AT_FDCWD, path, file, 0600);
}

std::error_code openFolder(const FolderHandle* parent, const std::filesystem::path& name,
                           FolderHandle& opened) {
    const int fd = ::openat(parent != nullptr ? static_cast<int>(parent->handle) : AT_FDCWD,
                            name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return {errno, std::generic_category()};
    }
    opened.handle = fd;
    opened.path = parent != nullptr ? parent->path / name : name;
    return {};
}

std::error_code makeFolderIn(const FolderHandle& parent, const std::filesystem::path& name) {
    return errorOf(::mkdirat(static_cast<int>(parent.handle), name.c_str(), 0777));
}

std::error_code createNewFileIn(const FolderHandle& parent, const std::filesystem::path& name,
                                NewFile& file) {
    return openNewFile(static_cast<int>(parent.handle), name, file);
}

std::error_code appendToNewFile(NewFile& file, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written =
            ::write(static_cast<int>(file.handle), bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {errno, std::generic_category()};
        }
        done += static_cast<std::size_t>(written);
    }
    return {};
}

std::error_code flushNewFile(NewFile& file) {
    return errorOf(::fsync(static_cast<int>(file.handle)));
}

std::error_code startWriteback(NewFile& file) {
#ifdef __linux__
    return errorOf(::sync_file_range(static_cast<int>(file.handle), 0, 0, SYNC_FILE_RANGE_WRITE));
#else
    (void)file;
    return std::make_error_code(std::errc::function_not_supported);
#endif
}

std::error_code closeNewFile(NewFile& file) {
    if (file.handle < 0) {
        return {};
    }
    const int fd = static_cast<int>(file.handle);
    file.handle = -1;
    return errorOf(::close(fd));
}

std::error_code flushFileSystemOf(const std::filesystem::path& folder) {
#ifdef __linux__
    return flushOpened(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, ::syncfs);
#else
    (void)folder;
    return std::make_error_code(std::errc::function_not_supported);
#endif
}

std::error_code flushToDisk(const std::filesystem::path& path) {
    return flushOpened(path, O_RDONLY | O_NOFOLLOW, ::fsync);
}

std::error_code openForReading(const std::filesystem::path& path, FileToRead& file) {
    // O_NONBLOCK changes nothing for a regular file; a FIFO swapped in for one would
    // otherwise hold the open until some writer came.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return {errno, std::generic_category()};
    }
    file.handle = fd;
    return {};
}

std::error_code describeOpenFile(const FileToRead& file, std::filesystem::file_type& type,
                                 std::uint64_t& size) {
    struct stat facts {};
    if (::fstat(static_cast<int>(file.handle), &facts) != 0) {
        return {errno, std::generic_category()};
    }
    namespace fs = std::filesystem;
    type = S_ISREG(facts.st_mode)    ? fs::file_type::regular
           : S_ISDIR(facts.st_mode)  ? fs::file_type::directory
           : S_ISFIFO(facts.st_mode) ? fs::file_type::fifo
                                     : fs::file_type::unknown;
    size = S_ISREG(facts.st_mode) ? static_cast<std::uint64_t>(facts.st_size) : 0;
    return {};
}

std::error_code readFileAt(FileToRead& file, std::uint64_t offset, char* into, std::size_t length,
                           std::size_t& got) {
    got = 0;
    for (;;) {
        const ssize_t read =
            ::pread(static_cast<int>(file.handle), into, length, static_cast<off_t>(offset));
        if (read >= 0) {
            got = static_cast<std::size_t>(read);
            return {};
        }
        if (errno != EINTR) {
            return {errno, std::generic_category()};
        }
    }
}

std::error_code openExclusiveFile(const std::filesystem::path& path, ExclusiveFile& opened) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        return {errno, std::generic_category()};
    }
    // flock belongs to the open file description, so a second open of the same
    // file in this process conflicts just like another process does. A file held
    // elsewhere answers EWOULDBLOCK, which is EAGAIN here.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EAGAIN : errno;
        ::close(fd);
        return {error, std::generic_category()};
    }
    opened = ExclusiveFile(fd);
    return {};
}

std::error_code freeDiskBytes(const std::filesystem::path& path, std::uint64_t& bytes) {
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0) {
        return {errno, std::generic_category()};
    }
    // Blocks available to this process, not those only the superuser may fill.
    bytes = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
    return {};
}

} // namespace os

} // namespace vostrel::platform
