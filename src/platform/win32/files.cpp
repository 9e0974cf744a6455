#include "platform/system_calls.h"
#include "platform/win32/system_path.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace vostrel::platform {

namespace {

// The longest path the system can hand back, in UTF-16 units.
constexpr DWORD longestPath = 32768;

} // namespace

std::optional<std::filesystem::path> executablePath() {
    std::vector<wchar_t> buffer(longestPath);
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), longestPath);
    // A full buffer means the name was cut off.
    if (length == 0 || length >= longestPath) {
        return std::nullopt;
    }
    return std::filesystem::path(std::wstring(buffer.data(), length));
}

bool isReparsePoint(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(win32::systemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void closeFolder(FolderHandle& folder) noexcept {
    folder.handle = -1;
}

void closeFileToRead(FileToRead& file) noexcept {
    if (file.handle != -1) {
        ::CloseHandle(reinterpret_cast<HANDLE>(file.handle));
    }
    file.handle = -1;
}

void closeExclusiveHandle(std::intptr_t handle) noexcept {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// The system's own services behind the table of system_calls.h.
namespace os {

std::error_code renamePath(const std::filesystem::path& from, const std::filesystem::path& to) {
    // MOVEFILE_WRITE_THROUGH: the call returns only after the move has reached the
    // disk. A folder is never replaced; only files are.
    return ::MoveFileExW(win32::systemPath(from).c_str(), win32::systemPath(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? std::error_code{}
               : std::error_code{static_cast<int>(::GetLastError()), std::system_category()};
}

std::error_code createNewFile(const std::filesystem::path& path, NewFile& file) {
    const std::wstring at = win32::systemPath(path);
    const HANDLE handle =
        ::CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A folder in the name's place answers "access denied"; it is there all the same.
        if (::GetFileAttributesW(at.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return std::make_error_code(std::errc::file_exists);
        }
        return {static_cast<int>(error), std::system_category()};
    }
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    return {};
}

std::error_code openFolder(const FolderHandle* parent, const std::filesystem::path& name,
                           FolderHandle& opened) {
    const std::filesystem::path path = parent != nullptr ? parent->path / name : name;
    const DWORD attributes = ::GetFileAttributesW(win32::systemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return {static_cast<int>(::GetLastError()), std::system_category()};
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::make_error_code(std::errc::not_a_directory);
    }
    opened.handle = 0;
    opened.path = path;
    return {};
}

std::error_code makeFolderIn(const FolderHandle& parent, const std::filesystem::path& name) {
    if (!::CreateDirectoryW(win32::systemPath(parent.path / name).c_str(), nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS) {
            return std::make_error_code(std::errc::file_exists);
        }
        return {static_cast<int>(error), std::system_category()};
    }
    return {};
}

// A new file's access comes from its folder's, which the user chose for it.
std::error_code createPrivateFile(const std::filesystem::path& path, NewFile& file) {
    return os::createNewFile(path, file);
}

std::error_code createNewFileIn(const FolderHandle& parent, const std::filesystem::path& name,
                                NewFile& file) {
    return os::createNewFile(parent.path / name, file);
}

std::error_code appendToNewFile(NewFile& file, std::string_view bytes) {
    const auto handle = reinterpret_cast<HANDLE>(file.handle);
    for (std::size_t done = 0; done < bytes.size();) {
        constexpr std::size_t largestWrite = 1u << 30;
        const DWORD wanted = static_cast<DWORD>(std::min(bytes.size() - done, largestWrite));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data() + done, wanted, &written, nullptr)) {
            return {static_cast<int>(::GetLastError()), std::system_category()};
        }
        done += written;
    }
    return {};
}

std::error_code flushNewFile(NewFile& file) {
    return ::FlushFileBuffers(reinterpret_cast<HANDLE>(file.handle))
               ? std::error_code{}
               : std::error_code{static_cast<int>(::GetLastError()), std::system_category()};
}

std::error_code startWriteback(NewFile&) {
    // FlushFileBuffers is the only way to the disk, and it waits.
    return std::make_error_code(std::errc::function_not_supported);
}

std::error_code closeNewFile(NewFile& file) {
    if (file.handle == -1) {
        return {};
    }
    const auto handle = reinterpret_cast<HANDLE>(file.handle);
    file.handle = -1;
    return ::CloseHandle(handle)
               ? std::error_code{}
               : std::error_code{static_cast<int>(::GetLastError()), std::system_category()};
}

std::error_code flushFileSystemOf(const std::filesystem::path&) {
    // Flushing a whole volume takes administrator rights on Windows.
    return std::make_error_code(std::errc::function_not_supported);
}

std::error_code flushToDisk(const std::filesystem::path& path) {
    const std::wstring at = win32::systemPath(path);
    const DWORD attributes = ::GetFileAttributesW(at.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return {static_cast<int>(::GetLastError()), std::system_category()};
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {};
    }
    const HANDLE handle = ::CreateFileW(
        at.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {static_cast<int>(::GetLastError()), std::system_category()};
    }
    const bool flushed = ::FlushFileBuffers(handle) != 0;
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    return flushed ? std::error_code{}
                   : std::error_code{static_cast<int>(error), std::system_category()};
}

std::error_code openForReading(const std::filesystem::path& path, FileToRead& file) {
    // A reparse point in the last place is opened itself, never followed; it then
    // shows as one through describeOpenFile. So does a folder, which opens only
    // with backup semantics (otherwise "access denied", which names no reason).
    const HANDLE handle = ::CreateFileW(
        win32::systemPath(path).c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {static_cast<int>(::GetLastError()), std::system_category()};
    }
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    return {};
}

std::error_code describeOpenFile(const FileToRead& file, std::filesystem::file_type& type,
                                 std::uint64_t& size) {
    namespace fs = std::filesystem;
    const auto handle = reinterpret_cast<HANDLE>(file.handle);
    size = 0;
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        type = fs::file_type::unknown; // a pipe, a console, a device
        return {};
    }
    BY_HANDLE_FILE_INFORMATION facts{};
    if (!::GetFileInformationByHandle(handle, &facts)) {
        return {static_cast<int>(::GetLastError()), std::system_category()};
    }
    if ((facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        type = fs::file_type::symlink;
    } else if ((facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        type = fs::file_type::directory;
    } else {
        type = fs::file_type::regular;
        size = (static_cast<std::uint64_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
    }
    return {};
}

std::error_code readFileAt(FileToRead& file, std::uint64_t offset, char* into, std::size_t length,
                           std::size_t& got) {
    constexpr std::size_t largestRead = 1u << 30;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    got = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(file.handle), into,
                    static_cast<DWORD>(std::min(length, largestRead)), &read, &at)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF) {
            return {};
        }
        return {static_cast<int>(error), std::system_category()};
    }
    got = read;
    return {};
}

std::error_code openExclusiveFile(const std::filesystem::path& path, ExclusiveFile& opened) {
    // Share mode 0: every other open of the file, from this process or another,
    // fails with a sharing violation while this handle is open, which answers
    // resource_unavailable_try_again as a held lock does on POSIX. A reparse point
    // at the last component is opened as itself, never followed.
    const HANDLE handle =
        ::CreateFileW(win32::systemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
            return std::make_error_code(std::errc::resource_unavailable_try_again);
        }
        return {static_cast<int>(error), std::system_category()};
    }
    if (isReparsePoint(path)) {
        ::CloseHandle(handle);
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    }
    opened = ExclusiveFile(reinterpret_cast<std::intptr_t>(handle));
    return {};
}

std::error_code freeDiskBytes(const std::filesystem::path& path, std::uint64_t& bytes) {
    ULARGE_INTEGER available{};
    // A share's name must end in a separator; any folder's may.
    std::wstring folder = win32::systemPath(path);
    if (!folder.ends_with(L'\\')) {
        folder += L'\\';
    }
    if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) {
        return {static_cast<int>(::GetLastError()), std::system_category()};
    }
    // What this user may still write, quotas included.
    bytes = available.QuadPart;
    return {};
}

} // namespace os

} // namespace vostrel::platform
