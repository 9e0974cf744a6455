// Folders, names and types on Windows, asked of the system directly: the C++
// library's own versions take plain paths, which stop at 260 characters, and
// follow reparse points where these never do.

#include "platform/system_calls.h"
#include "platform/win32/system_path.h"

#include <windows.h>

namespace vostrel::platform {

namespace fs = std::filesystem;

namespace {

bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The last error of this thread; a missing file or folder as the portable code.
std::error_code lastError() {
    const DWORD error = ::GetLastError();
    return isMissing(error) ? std::make_error_code(std::errc::no_such_file_or_directory)
                            : std::error_code{static_cast<int>(error), std::system_category()};
}

// What the system keeps of the file or folder `path` names: its volume, index and
// number of names. `flags` add to FILE_FLAG_BACKUP_SEMANTICS, which opens folders.
std::error_code fileFacts(const fs::path& path, DWORD flags, BY_HANDLE_FILE_INFORMATION& facts) {
    const HANDLE handle =
        ::CreateFileW(win32::systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return lastError();
    }
    const bool known = ::GetFileInformationByHandle(handle, &facts) != 0;
    const std::error_code error = known ? std::error_code{} : lastError();
    ::CloseHandle(handle);
    return error;
}

fs::file_type typeOf(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return fs::file_type::symlink;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? fs::file_type::directory
                                                        : fs::file_type::regular;
}

// Where the folder part of a path in extended form begins: after "\\?\C:\" or after
// "\\?\UNC\server\share\". Nothing above it can be made or removed.
std::size_t volumeLength(const std::wstring& path) {
    constexpr std::wstring_view share = L"\\\\?\\UNC\\";
    if (!path.starts_with(share)) {
        return std::wstring_view(L"\\\\?\\C:\\").size();
    }
    const std::size_t server = path.find(L'\\', share.size());
    const std::size_t name = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
    return name == std::wstring::npos ? path.size() : name + 1;
}

// The path without the separators at its end, so that its parent is what comes
// before the last one.
std::wstring withoutTrailingSeparators(std::wstring path) {
    while (path.size() > volumeLength(path) && path.back() == L'\\') {
        path.pop_back();
    }
    return path;
}

std::error_code makeFoldersAt(const std::wstring& path) {
    if (::CreateDirectoryW(path.c_str(), nullptr)) {
        return {};
    }
    DWORD error = ::GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) {
        // A parent is missing: make it, then this one.
        const std::size_t last = path.rfind(L'\\');
        if (last == std::wstring::npos || last < volumeLength(path)) {
            return {static_cast<int>(error), std::system_category()};
        }
        if (const std::error_code parent = makeFoldersAt(path.substr(0, last))) {
            return parent;
        }
        if (::CreateDirectoryW(path.c_str(), nullptr)) {
            return {};
        }
        error = ::GetLastError();
    }
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
        // Something is there already (a volume's root answers "access denied"):
        // fine when it is a folder.
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                       ? std::error_code{}
                       : std::make_error_code(std::errc::not_a_directory);
        }
    }
    return {static_cast<int>(error), std::system_category()};
}

// Lists `folder` (in extended form), one call of `take` per name.
template <typename Take> std::error_code eachName(const std::wstring& folder, Take take) {
    const std::wstring pattern = folder + (folder.ends_with(L'\\') ? L"*" : L"\\*");
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                           FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        return lastError();
    }
    std::error_code error;
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") {
            take(name, found.dwFileAttributes);
        }
    } while (::FindNextFileW(search, &found));
    if (::GetLastError() != ERROR_NO_MORE_FILES) {
        error = lastError();
    }
    ::FindClose(search);
    return error;
}

// Removes one name: a folder (or a link to one) with RemoveDirectoryW, which removes
// a link itself and never what it leads to; anything else with DeleteFileW.
std::error_code removeOne(const std::wstring& path, DWORD attributes) {
    const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                             ? ::RemoveDirectoryW(path.c_str())
                             : ::DeleteFileW(path.c_str());
    return removed || isMissing(::GetLastError()) ? std::error_code{} : lastError();
}

std::error_code removeTreeAt(const std::wstring& path, DWORD attributes) {
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    if (folder) {
        std::error_code first;
        const std::error_code listed = eachName(path, [&](std::wstring_view name, DWORD inside) {
            if (!first) {
                first = removeTreeAt(path + L"\\" + std::wstring(name), inside);
            }
        });
        if (first || (listed && listed != std::errc::no_such_file_or_directory)) {
            return first ? first : listed;
        }
    }
    return removeOne(path, attributes);
}

// Removes what `path` names through `remove`, given its attributes; a path that is
// gone already is fine.
std::error_code removeWhatIsThere(const fs::path& path,
                                  std::error_code (*remove)(const std::wstring&, DWORD)) {
    const std::wstring at = withoutTrailingSeparators(win32::systemPath(path));
    const DWORD attributes = ::GetFileAttributesW(at.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return isMissing(::GetLastError()) ? std::error_code{} : lastError();
    }
    return remove(at, attributes);
}

} // namespace

namespace os {

std::error_code makeFolders(const fs::path& folder) {
    return makeFoldersAt(withoutTrailingSeparators(win32::systemPath(folder)));
}

std::error_code removeFile(const fs::path& path) {
    return removeWhatIsThere(path, removeOne);
}

std::error_code removeTree(const fs::path& path) {
    return removeWhatIsThere(path, removeTreeAt);
}

std::error_code pathStatus(const fs::path& path, fs::file_status& status) {
    const DWORD attributes = ::GetFileAttributesW(win32::systemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (isMissing(::GetLastError())) {
            status = fs::file_status(fs::file_type::not_found);
            return {};
        }
        const std::error_code error = lastError();
        status = fs::file_status(fs::file_type::none);
        return error;
    }
    status = fs::file_status(typeOf(attributes));
    return {};
}

std::error_code fileSize(const fs::path& path, std::uintmax_t& size) {
    size = static_cast<std::uintmax_t>(-1);
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    if (!::GetFileAttributesExW(win32::systemPath(path).c_str(), GetFileExInfoStandard, &facts)) {
        return lastError();
    }
    if ((facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::make_error_code(std::errc::is_a_directory);
    }
    size = (static_cast<std::uintmax_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
    return {};
}

std::error_code listFolder(const fs::path& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    return eachName(win32::systemPath(folder), [&](std::wstring_view name, DWORD attributes) {
        entries.push_back({fs::path(std::wstring(name)), typeOf(attributes)});
    });
}

std::error_code isSameFile(const fs::path& a, const fs::path& b, bool& same) {
    // A file's identity: its volume and its index there.
    struct Identity {
        DWORD volume = 0, high = 0, low = 0;
        bool operator==(const Identity&) const = default;
    };
    const auto identify = [](const fs::path& path, Identity& identity) {
        BY_HANDLE_FILE_INFORMATION facts{};
        const std::error_code error = fileFacts(path, 0, facts);
        identity = {facts.dwVolumeSerialNumber, facts.nFileIndexHigh, facts.nFileIndexLow};
        return error;
    };
    Identity first;
    Identity second;
    std::error_code error = identify(a, first);
    if (!error) {
        error = identify(b, second);
    }
    same = !error && first == second;
    return error;
}

std::error_code lastWriteTime(const fs::path& path, std::int64_t& unixSeconds) {
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    if (!::GetFileAttributesExW(win32::systemPath(path).c_str(), GetFileExInfoStandard, &facts)) {
        return lastError();
    }
    // FILETIME counts 100-nanosecond steps from 1601-01-01 UTC.
    constexpr std::int64_t stepsPerSecond = 10'000'000;
    constexpr std::int64_t secondsFrom1601To1970 = 11'644'473'600;
    const std::int64_t steps = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(facts.ftLastWriteTime.dwHighDateTime) << 32) |
        facts.ftLastWriteTime.dwLowDateTime);
    unixSeconds = steps / stepsPerSecond - secondsFrom1601To1970;
    return {};
}

std::error_code linkCount(const fs::path& path, std::uint64_t& count) {
    // The name itself: a reparse point is opened, never what it leads to.
    BY_HANDLE_FILE_INFORMATION facts{};
    const std::error_code error = fileFacts(path, FILE_FLAG_OPEN_REPARSE_POINT, facts);
    count = error ? 0 : facts.nNumberOfLinks;
    return error;
}

} // namespace os

} // namespace vostrel::platform
