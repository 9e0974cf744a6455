#include "store/path_text.h"

#include "platform/launcher_error.h"
#include "platform/utf8.h"

namespace vostrel {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void failConversion() {
    throw LauncherError("Cannot convert character sequence between UTF-8 and a file path.");
}

} // namespace

fs::path utf8Path(std::string_view text) {
    // std::filesystem takes any bytes on POSIX, so the check cannot be left to it.
    if (!platform::isValidUtf8(text)) {
        failConversion();
    }
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string pathText(const fs::path& path) {
    // The system's own spelling throughout: on Windows a path joined from parts
    // written with "/" shows backslashes only, like the paths the system hands out.
    fs::path native = path;
    native.make_preferred();
    std::u8string text;
    try {
        text = native.u8string();
    } catch (const std::exception&) {
        failConversion();
    }
    std::string bytes(text.begin(), text.end());
    if (!platform::isValidUtf8(bytes)) {
        failConversion();
    }
    return bytes;
}

} // namespace vostrel
