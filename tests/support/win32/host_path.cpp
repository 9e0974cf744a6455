#include "support/host_tools.h"

#include <windows.h>

#include <stdexcept>

namespace vostrel::test {

std::string hostPath(const std::filesystem::path& path) {
    // Wine's own extension of kernel32 knows which Unix folder a drive letter is.
    using UnixName = char* (*)(const wchar_t*);
    static const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) {
        throw std::runtime_error("these tests run under Wine: no wine_get_unix_file_name");
    }
    char* name = unixName(std::filesystem::absolute(path).c_str());
    if (name == nullptr) {
        throw std::runtime_error("no Unix name for " + path.string());
    }
    std::string result(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

} // namespace vostrel::test
