/*
 * Translates paths between their Windows and Unix spellings through two Wine functions, which are
 * looked up in kernel32 by name at run time. Each lookup is kept in a static after its first
 * success; a missing function or a path without a counterpart throws.
 */
#include "support/host_tools.h"

#include "store/path_text.h"

#include <windows.h>

#include <stdexcept>

namespace vostrel::test {

namespace {

// Wine's own extensions of kernel32 know which Unix folder a drive letter is.
template <typename Function> Function wineExtension(const char* name) {
    // The detour through void* keeps compilers from warning about a cast between unrelated
    // function types.
    const auto found = reinterpret_cast<Function>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name)));
    if (found == nullptr) {
        throw std::runtime_error(std::string("these tests run under Wine: no ") + name);
    }
    return found;
}

} // namespace

std::string hostPath(const std::filesystem::path& path) {
    using UnixName = char* (*)(const wchar_t*);
    static const auto unixName = wineExtension<UnixName>("wine_get_unix_file_name");
    // Made absolute first, so a relative path is resolved against the current folder.
    char* name = unixName(std::filesystem::absolute(path).c_str());
    if (name == nullptr) {
        throw std::runtime_error("no Unix name for " + pathText(path));
    }
    // Copied before the buffer goes back to the process heap.
    std::string result(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

std::filesystem::path fromHostPath(const std::string& hostSpelling) {
    using DosName = wchar_t* (*)(const char*);
    static const auto dosName = wineExtension<DosName>("wine_get_dos_file_name");
    wchar_t* name = dosName(hostSpelling.c_str());
    if (name == nullptr) {
        throw std::runtime_error("no Windows name for " + hostSpelling);
    }
    std::filesystem::path result(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

std::string hostLinkRefusal(const std::filesystem::path& link) {
    return "Linked paths are not supported: " + pathText(link);
}

} // namespace vostrel::test
