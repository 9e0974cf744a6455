#pragma once

// The launcher's command line (--root, --screenshot, --settings-preview, --help and
// --version), read into one record before the window opens.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vostrel {

// --help or --version was reached: the program prints and ends there.
enum class EarlyExit { None, Help, PrintVersion };

// What the command line asks of one run of the launcher.
struct LaunchOptions {
    std::optional<std::filesystem::path> root; // absolute; from the last --root
    std::string screenshot;                    // empty: no screenshot requested
    bool settingsPreview = false;
    EarlyExit earlyExit = EarlyExit::None;
};

// Reads the arguments after the program name, left to right. Options match whole
// arguments, byte for byte; a value option takes the next argument whatever it is,
// and is ignored when none follows; anything else is skipped. --help and --version
// stop the reading, so later arguments are never looked at. A --root value is
// turned into an absolute path as soon as it is read: text that is not UTF-8 or
// cannot be made absolute fails here (LauncherError or a filesystem error).
LaunchOptions parseLaunchOptions(const std::vector<std::string>& arguments);

// The four lines --help prints, without the final newline.
const char* helpText();

} // namespace vostrel
