#pragma once

// The settings page: the release source the launcher checks, and the manual install
// of a package file from disk. Every change it offers waits for the player to
// confirm it in a dialog (dialogs.h).

namespace vostrel {

class App;

// The page shown instead of the main page while settings are open: the release
// source (change it, or restore the official one) and the manual install of a
// package file with its SHA-256 checksum. Both changes go through a confirmation
// dialog. Also takes the files dropped onto the window.
void drawSettingsPage(App& app);

} // namespace vostrel
