#pragma once

// The one conversion between the launcher's UTF-8 text and the system's paths.

#include <filesystem>
#include <string>
#include <string_view>

namespace vostrel {

// UTF-8 text to a native path. Text that is not well-formed UTF-8 fails with a
// LauncherError whose sentence contains "Cannot convert character sequence".
std::filesystem::path utf8Path(std::string_view text);

// A native path as UTF-8 text (backslashes on Windows); the form every message
// shows. Fails like utf8Path when the path cannot be expressed in UTF-8.
std::string pathText(const std::filesystem::path& path);

} // namespace vostrel
