/*
 * Turns the argument list into a LaunchOptions in one pass, later values replacing earlier ones
 * until --help or --version ends the loop.
 */
#include "app/launch_options.h"

#include "store/path_text.h"

namespace vostrel {

LaunchOptions parseLaunchOptions(const std::vector<std::string>& arguments) {
    LaunchOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // With --root as the last of three arguments, i is 2 and 3 < 3 fails, so no branch matches
        // and it is skipped.
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--root" && hasValue) {
            // Advancing i consumes the value, so "--root --help" names a directory called --help
            // and prints no help.
            options.root = std::filesystem::absolute(utf8Path(arguments[++i]));
        } else if (argument == "--screenshot" && hasValue) {
            options.screenshot = arguments[++i];
        } else if (argument == "--settings-preview") {
            options.settingsPreview = true;
        } else if (argument == "--version") {
            options.earlyExit = EarlyExit::PrintVersion;
            break;
        } else if (argument == "--help") {
            options.earlyExit = EarlyExit::Help;
            break;
        }
    }
    return options;
}

const char* helpText() {
    return "Vostrel Launcher: optional updates, offline play, version selection and rollback.\n"
           "--root DIR   Installation directory (development/testing)\n"
           "--screenshot FILE   Save a preview and exit\n"
           "--version";
}

} // namespace vostrel
