#include "app/settings_page.h"

#include "app/app.h"
#include "base/text_rules.h"
#include "platform/platform.h"
#include "source/release_keys.h"
#include "store/official_source.h"
#include "store/path_text.h"
#include "store/whole_files.h"
#include "ui/look.h"
#include "ui/text_field.h"
#include "ui/widgets.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string>

namespace vostrel {

namespace {

// The checksum file beside a package: the package's name followed by this.
constexpr const char* checksumFileSuffix = ".sha256";
// The largest checksum file read; the common form (checksum, two spaces, file name)
// is far smaller.
constexpr std::uintmax_t maxChecksumFileBytes = 4096;

constexpr float buttonColumnX = 711.0f; // the manual install buttons

// Replaces a field's text as the player would see it after typing it: the caret
// at the end, no selection, no drag in progress.
void replaceFieldText(TextField& field, std::string text) {
    field.text = std::move(text);
    field.caret = field.text.size();
    field.anchor = field.caret;
    field.dragging = false;
}

std::filesystem::path checksumFilePath(const std::string& packagePath) {
    return utf8Path(packagePath + checksumFileSuffix);
}

// Fills the checksum field from a checksum file: its first whitespace-separated
// word, or nothing new when it holds none. The word is checked only at install.
void loadChecksumFile(App& app, const std::filesystem::path& file) {
    std::string word;
    std::istringstream(readWholeFile(file, maxChecksumFileBytes)) >> word;
    replaceFieldText(app.shaField, word.empty() ? app.shaField.text : word);
}

void readChecksumBesidePackage(App& app) {
    try {
        loadChecksumFile(app, checksumFilePath(app.packageField.text));
        app.status = "Checksum loaded. Confirm it came from a publisher you trust.";
    } catch (const std::exception& error) {
        app.status = error.what();
    }
}

// A file dropped onto the window becomes the package path, and its checksum file,
// when there is one beside it, fills the checksum. Only the first file counts.
void takeDroppedFiles(App& app) {
    Ui& ui = app.ui;
    if (ui.input.droppedFiles.empty()) {
        return;
    }
    ui.output.droppedFilesTaken = true;
    replaceFieldText(app.packageField, ui.input.droppedFiles.front());
    try {
        const std::filesystem::path file = checksumFilePath(app.packageField.text);
        std::filesystem::file_status status;
        if (!platform::pathStatus(file, status) && std::filesystem::exists(status)) {
            loadChecksumFile(app, file);
        }
    } catch (const std::exception& error) {
        app.status = error.what();
    }
}

// What the player may rely on when choosing a source; a build that pins the
// publisher's keys also checks the official list's signature.
std::string sourceTrustNote(bool keysPinned) {
    return std::string("Changing sources trusts another publisher to supply executable game "
                       "packages. HTTPS and checksums verify transport and integrity; ") +
           (keysPinned ? "official releases are also signed by the publisher."
                       : "releases are not digitally signed yet.");
}

void drawSourceSection(App& app) {
    Ui& ui = app.ui;
    styledText(ui, style::sectionHeading, "PACKAGE SOURCE", 49, 139);
    textField(app.sourceField, ui, "HTTPS release manifest", 177, 940);
    if (ui.button("Use this source", 49, 259, 260, 42, enabledIf(!app.busy))) {
        // The address is taken exactly as typed; nothing is trimmed or corrected.
        if (isSourceAddress(app.sourceField.text)) {
            app.dialog = DialogKind::TrustSource;
        } else {
            app.status = "Enter an HTTPS manifest address.";
        }
    }
    if (ui.button("Restore official source", 324, 259, 300, 42, enabledIf(!app.busy))) {
        // Going back to the official source is confirmed like any other change; until
        // then the typed address is kept, for the case the player cancels.
        app.sourceFieldBeforeRestore = app.sourceField;
        replaceFieldText(app.sourceField, officialManifestAddress());
        app.dialog = DialogKind::TrustSource;
    }
    ui.wrappedText(sourceTrustNote(!pinnedReleaseKeys().empty()), 49, 316, 925, 18, palette::muted);
}

void drawManualInstallSection(App& app) {
    Ui& ui = app.ui;
    styledText(ui, style::sectionHeading, "MANUAL INSTALL", 49, 390);
    textField(app.packageField, ui, "ZIP / tar.gz file path (or drop the archive into this window)",
              425, 940);
    textField(app.shaField, ui, "SHA256 from the package publisher", 506, 642);
    if (ui.button("Read .sha256", buttonColumnX, 530, 278, 43, enabledIf(!app.busy))) {
        readChecksumBesidePackage(app);
    }
    if (ui.button(
            "Install trusted package", buttonColumnX, 578, 278, 32,
            enabledIf(!app.busy && !app.packageField.text.empty() && !app.shaField.text.empty()))) {
        app.dialog = DialogKind::InstallLocal;
    }
}

} // namespace

void drawSettingsPage(App& app) {
    drawSourceSection(app);
    drawManualInstallSection(app);
    takeDroppedFiles(app);
}

} // namespace vostrel
