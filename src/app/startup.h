#pragma once

// What the window needs around its frames: opening it, finding and loading the fonts
// and the atlas, and the frame loop that runs until the window is closed, a signal
// asks the launcher to end, or a screenshot is taken.

#include "app/app.h"

#include <atomic>
#include <filesystem>
#include <string>

namespace vostrel {

// Opens the launcher's one window: resizable, vsync hint, 1040 x 760 (the design
// size), no smaller than 780 x 570, closed only by its close control, 60 frames per
// second. Fails with a sentence when no display can show it.
void openLauncherWindow();

// Where the fonts and the atlas are read from: root/assets when anything exists
// there (even a file), otherwise assets below the current working directory,
// whether or not that exists.
std::filesystem::path assetsDirectory(const std::filesystem::path& root);

// Loads the two fonts and the atlas below `assets` into the Ui. A font that cannot
// be loaded becomes raylib's default font; a missing atlas stays unloaded (id 0)
// and the widgets draw without it.
void loadLook(Ui& ui, const std::filesystem::path& assets);

// Draws frames until the window is closed or `endRequested` turns true (a signal
// asked the launcher to end). With a screenshot file name, the window contents
// after the fourth frame are written there and the loop ends.
void runFrameLoop(App& app, const std::string& screenshot, const std::atomic<bool>& endRequested);

} // namespace vostrel
