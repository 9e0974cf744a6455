#include "app/dialogs.h"

#include "app/app.h"
#include "ui/look.h"
#include "ui/widgets.h"

#include <raylib.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace vostrel {

namespace {

// The dialog's text column, and its buttons' row.
constexpr float textX = 171.0f;
constexpr float textColumnWidth = 699.0f;
constexpr float buttonY = 465.0f;

// The address being trusted: amber lines of this size, one every addressPitch, from
// addressY down to the buttons.
constexpr float addressY = 389.0f;
constexpr float addressSize = 17.0f;
constexpr float addressPitch = addressSize + 5.0f;
constexpr std::size_t addressLineCount =
    static_cast<std::size_t>((buttonY - addressY - addressSize) / addressPitch) + 1;

struct DialogText {
    const char* title;
    const char* body;
    const char* confirm;
};

DialogText dialogText(DialogKind kind) {
    switch (kind) {
    case DialogKind::TrustSource:
        return {"Trust this update source?",
                "The source can offer executable game packages. Use only a publisher you "
                "trust. Applying this address does not install anything.",
                "Trust source"};
    case DialogKind::InstallLocal:
        return {"Install this local package?",
                "This installs executable software from the selected archive after SHA256 "
                "verification. Confirm you trust its publisher. Your current installation "
                "and saves stay in place.",
                "Install"};
    case DialogKind::InstallSelected:
        return {"Install selected version?",
                "The package will be verified and installed alongside your current game. It "
                "becomes the selected version. Rollback remains available; saves are not "
                "rolled back, so older releases may not read newer saves.",
                "Install"};
    case DialogKind::None:
        break;
    }
    return {"", "", ""};
}

// The change a dialog asks about. The installs only start their job here; each
// action shows its own failure in the status line.
void confirm(App& app, DialogKind kind) {
    switch (kind) {
    case DialogKind::TrustSource:
        app.confirmSourceChange();
        break;
    case DialogKind::InstallLocal:
        app.installManual();
        break;
    case DialogKind::InstallSelected:
        app.installSelected();
        break;
    case DialogKind::None:
        break;
    }
}

// Cancel and Escape: the dialog closes and nothing changes, so a field that
// "Restore official source" filled gets the player's typing back.
void dismiss(App& app) {
    app.dialog = DialogKind::None;
    if (app.sourceFieldBeforeRestore) {
        app.sourceField = std::move(*app.sourceFieldBeforeRestore);
        app.sourceFieldBeforeRestore.reset();
    }
}

} // namespace

std::vector<std::string> trustedAddressLines(const Font& bodyFont, const std::string& address) {
    return wrapLinesWithin(bodyFont, address, textColumnWidth, addressSize, addressLineCount);
}

void drawDialog(App& app) {
    const DialogKind kind = app.dialog;
    if (kind == DialogKind::None) {
        return;
    }
    Ui& ui = app.ui;
    const DialogText text = dialogText(kind);

    // The whole window, header and status line included, darkens behind the dialog.
    DrawRectangle(0, 0, ui.input.screenWidth, ui.input.screenHeight, palette::overlay);
    ui.panel(143, 207, 754, 333);
    styledText(ui, style::dialogTitle, text.title, textX, 233);
    ui.wrappedText(text.body, textX, 287, textColumnWidth, 22, palette::muted);
    if (kind == DialogKind::TrustSource) {
        // The player confirms this address, so all of it stays inside the dialog.
        float lineY = addressY;
        for (const std::string& line : trustedAddressLines(ui.bodyFont, app.sourceField.text)) {
            ui.textLine(ui.bodyFont, line, textX, lineY, addressSize, palette::amber);
            lineY += addressPitch;
        }
    }

    if (ui.button("Cancel", textX, buttonY, 240, 43)) {
        dismiss(app);
    }
    if (ui.button(text.confirm, 625, buttonY, 240, 43)) {
        // Closed before the change runs, so a failure leaves no dialog behind. The
        // field keeps the address that was confirmed.
        app.dialog = DialogKind::None;
        app.sourceFieldBeforeRestore.reset();
        confirm(app, kind);
    }
    if (keyPressed(ui.input, KEY_ESCAPE)) {
        dismiss(app);
    }
}

} // namespace vostrel
