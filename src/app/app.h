#pragma once

#include "ui/ui.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vostrel {

// Which confirmation dialog covers the page.
enum class DialogKind : std::int32_t {
    None = 0,
    TrustSource = 1,     // trusting a new release source
    InstallLocal = 2,    // installing a package file from disk
    InstallSelected = 3, // installing the highlighted release
};

// The launcher's one application object: everything the window shows and the
// actions behind its buttons. Only the frame thread touches it.
class App {
public:
    explicit App(std::filesystem::path installationRoot);

    std::filesystem::path root; // the installation root
    Ui ui;
    std::string source;   // the release manifest address in use
    std::string selected; // the stored selection
    std::string previous; // the selection before it; Rollback is offered while set
    std::int32_t installedChoice = 0;
    std::int32_t releaseChoice = 0;
    std::int32_t installedScroll = 0;
    std::int32_t releaseScroll = 0;
    std::string status = "Play works offline. Updates are always optional.";
    bool settingsOpen = false;
    DialogKind dialog = DialogKind::None;
};

} // namespace vostrel
