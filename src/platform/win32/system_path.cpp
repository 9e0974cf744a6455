/*
 * Calls GetFullPathNameW twice, first for the size and then for the text, and puts the prefix
 * before the result; a relative path is resolved against the process's current directory.
 */
#include "platform/win32/system_path.h"

#include <windows.h>

namespace vostrel::platform::win32 {

std::wstring systemPath(const std::filesystem::path& path) {
    const std::wstring& given = path.native();
    if (given.empty() || given.starts_with(L"\\\\?\\") || given.starts_with(L"\\\\.\\")) {
        return given;
    }
    const DWORD needed = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return given;
    }
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(given.c_str(), needed, full.data(), nullptr);
    // Success leaves the terminating null out of the count, so length is below needed; otherwise
    // the path outgrew the buffer between the calls.
    if (length == 0 || length >= needed) {
        return given;
    }
    full.resize(length);
    if (full.starts_with(L"\\\\")) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

} // namespace vostrel::platform::win32
