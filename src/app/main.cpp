// Entry point of the launcher: finds the installation root, reads the command
// line, opens the window, loads the look and runs the frame loop.

#include "app/app.h"
#include "app/frame.h"
#include "app/launch_options.h"
#include "app/startup.h"
#include "app/version.h"
#include "platform/launcher_error.h"
#include "platform/platform.h"
#include "platform/window_system.h"

#include <raylib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>

namespace {

int runLauncher(int argc, char** argv) {
    // The launcher's own directory is the default root. It is looked up before the
    // command line is read, so a failure here also stops --help and --version.
    const std::optional<std::filesystem::path> executable = vostrel::platform::executablePath();
    if (!executable) {
        throw vostrel::LauncherError("Cannot find launcher directory.",
                                     vostrel::FailureKind::FileSystem);
    }
    std::filesystem::path root = executable->parent_path();

    const vostrel::LaunchOptions options =
        vostrel::parseLaunchOptions(vostrel::platform::commandLineArguments(argc, argv));
    if (options.earlyExit == vostrel::EarlyExit::PrintVersion) {
        std::printf("Vostrel launcher %s\n", vostrel::launcherVersion());
        return 0;
    }
    if (options.earlyExit == vostrel::EarlyExit::Help) {
        std::printf("%s\n", vostrel::helpText());
        return 0;
    }
    if (options.root) {
        root = *options.root;
    }

    // SIGTERM, SIGINT and SIGHUP end the launcher the way closing its window does,
    // so a running job is stopped and cleaned up rather than cut off.
    static std::atomic<bool> endRequested{false};
    vostrel::platform::requestStopOnEndSignals(endRequested);
    vostrel::openLauncherWindow();
    vostrel::App app(root);
    app.ui.trace.on = vostrel::frameTraceWanted();
    // The installation as it stands on disk; a failure only shows in the status line.
    const bool installationReadable = app.refresh();
    app.sourceField.text = app.source; // the settings page starts with the address in use
    vostrel::loadLook(app.ui, vostrel::assetsDirectory(app.paths.root));
    app.settingsOpen = options.settingsPreview;
    // The first release check runs in the background from the start; a screenshot
    // never touches the network. When the installation could not be read, the
    // status line keeps saying why (the check's sentences would replace it at once,
    // and a damaged settings file would also send it to the official source rather
    // than the stored one), so nothing is checked until the player acts.
    if (options.screenshot.empty() && installationReadable) {
        app.check();
    }
    // On Windows the end of the session reaches a window as a message, after whose
    // answer the process is gone: the job is stopped right there.
    vostrel::platform::runAtSessionEnd(GetWindowHandle(), [&app] {
        endRequested.store(true);
        app.stopJobForExit(std::chrono::seconds(2));
    });
    vostrel::runFrameLoop(app, options.screenshot, endRequested);
    // A transfer or an install still running is stopped and cleaned up by its own
    // worker; the window is already closed, so a player never waits on it.
    CloseWindow();
    if (!app.stopJobForExit(std::chrono::seconds(2))) {
        // The worker is still inside a step it cannot leave early. Ending here,
        // without the destructors of the program's statics, keeps them from being
        // torn down under it; the process takes the worker with it.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return runLauncher(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Vostrel launcher: %s\n", error.what());
        return 1;
    }
}
