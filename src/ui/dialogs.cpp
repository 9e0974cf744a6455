#include "ui/dialogs.h"

#include "app/app.h"
#include "ui/look.h"
#include "ui/widgets.h"

#include <raylib.h>

#include <exception>

namespace vostrel {

namespace {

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

// The change a dialog asks about. The installs only start their job here; a
// failure to start one (a package path that cannot become a path, for example)
// is the status line.
void confirm(App& app, DialogKind kind) {
    try {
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
    } catch (const std::exception& error) {
        app.status = error.what();
    }
}

} // namespace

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
    styledText(ui, style::dialogTitle, text.title, 171, 233);
    ui.wrappedText(text.body, 171, 287, 699, 22, palette::muted);
    if (kind == DialogKind::TrustSource) {
        // The address being trusted; one without spaces stays on one line.
        ui.wrappedText(app.sourceField.text, 171, 389, 699, 17, palette::amber);
    }

    if (ui.button("Cancel", 171, 465, 240, 43, true, false)) {
        app.dialog = DialogKind::None;
    }
    if (ui.button(text.confirm, 625, 465, 240, 43, true, false)) {
        // Closed before the change runs, so a failure leaves no dialog behind.
        app.dialog = DialogKind::None;
        confirm(app, kind);
    }
    if (keyPressed(ui.input, KEY_ESCAPE)) {
        app.dialog = DialogKind::None;
    }
}

} // namespace vostrel
