#pragma once

// The spelling in which the Windows layer hands every path to the system.

#include <filesystem>
#include <string>

namespace vostrel::platform::win32 {

// The path in its extended-length form, which the system takes up to about 32,767
// characters instead of 260: made absolute and normalised as the system would
// (GetFullPathNameW: "/" becomes "\", "." and ".." are resolved), then "\\?\"
// before a drive path and "\\?\UNC\" in place of the "\\" of a share. A path
// already in that form, or a device path ("\\.\"), is handed on unchanged, and so
// is one the system cannot make absolute, so that the call fails as it would have.
std::wstring systemPath(const std::filesystem::path& path);

} // namespace vostrel::platform::win32
