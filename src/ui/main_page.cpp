/*
 * Draws the main page in two columns and runs the player's actions from the same calls, since each
 * button both draws itself and reports its click. The left column works on the installed releases,
 * the right one on the releases of the last fetched manifest. Scroll offsets and highlighted rows
 * live in App as list indices, so they carry over from frame to frame. Clicking a row only moves a
 * highlight; separate buttons below each list act on it. While app.busy is set, the rows and the
 * buttons that would start another change are disabled.
 */
#include "ui/main_page.h"

#include "app/app.h"
#include "store/installations.h"
#include "store/official_source.h"
#include "ui/look.h"
#include "ui/widgets.h"

#include <raylib.h>

#include <cstdint>
#include <string>

namespace vostrel {

namespace {

// Rows of both lists are rowHeight high, one every rowPitch.
constexpr float rowHeight = 38.0f;
// Leaves 6 units between rows. Installed row 2 starts at 357 + 2 * 44 = 445.
constexpr float rowPitch = 44.0f;

// Left column.
constexpr float leftX = 49.0f;
constexpr float installedFirstRowY = 357.0f;
constexpr float installedRowWidth = 396.0f;
// Laid out by hand around the rows, so it has to move with installedFirstRowY and rowPitch.
constexpr Rectangle installedWheelArea{48, 353, 398, 180}; // where the wheel scrolls it

// Right column.
constexpr float rightX = 500.0f;
constexpr float releaseFirstRowY = 326.0f;
constexpr float releaseRowWidth = 489.0f;
constexpr Rectangle releaseWheelArea{500, 324, 489, 176};

std::int32_t scrollOver(const Ui& ui, const Rectangle& area, std::int32_t firstRow,
                        std::size_t rowCount) {
    return listScroll(ui, firstRow, static_cast<std::int32_t>(rowCount), area.x, area.y, area.width,
                      area.height);
}

// The list element at a highlighted row, or nothing when the row is outside the list.
template <typename List> auto* atRow(List& list, std::int32_t row) {
    // Rows 0 to 2 of a three-element list give pointers; -1 and 3 give null. The pointer leads
    // into the list itself and is good only until the list changes.
    return row >= 0 && static_cast<std::size_t>(row) < list.size()
               ? &list[static_cast<std::size_t>(row)]
               : nullptr;
}

void drawInstalledColumn(App& app) {
    Ui& ui = app.ui;
    styledText(ui, style::sectionHeading, "INSTALLED", leftX, 139);
    styledText(ui, style::headlineValue,
               app.current ? "Ready to play  " + app.current->version : "No selected installation",
               leftX, 176);
    styledText(ui, style::note, "Uses your existing saves and settings.", leftX, 213);

    // Playing stays available while a job runs.
    if (ui.button("PLAY", leftX, 249, 210, 54, app.current.has_value(), false)) {
        app.play();
    }
    if (ui.button("Rollback", 271, 249, 174, 54, !app.busy && !app.previous.empty(), false)) {
        app.rollBack();
    }

    styledText(ui, style::listCaption, "Installed versions", leftX, 326);
    // Updated before the rows are drawn, so a turn of the wheel shows in this frame.
    app.installedScroll =
        scrollOver(ui, installedWheelArea, app.installedScroll, app.installed.size());
    // `row` is the place on screen and `index` the place in the list: scrolled to 2, the second
    // visible row (row 1) shows element 3 at y 357 + 44 = 401.
    for (std::int32_t row = 0; row < visibleListRows; ++row) {
        const std::int32_t index = app.installedScroll + row;
        const InstalledRelease* release = atRow(app.installed, index);
        if (release == nullptr) {
            break;
        }
        if (ui.button(installedRowLabel(app, *release), leftX,
                      installedFirstRowY + rowPitch * static_cast<float>(row), installedRowWidth,
                      rowHeight, !app.busy, index == app.installedChoice)) {
            // The clicked row has already been drawn with the old choice, so its highlight appears
            // in the next frame.
            app.installedChoice = index;
        }
    }
    if (ui.button("Use selected version", leftX, 548, installedRowWidth, 43,
                  !app.busy && !app.installed.empty(), false)) {
        app.useSelectedVersion();
    }
}

void drawReleaseList(App& app, const ReleaseManifest& manifest) {
    Ui& ui = app.ui;
    app.releaseScroll =
        scrollOver(ui, releaseWheelArea, app.releaseScroll, manifest.releases.size());
    for (std::int32_t row = 0; row < visibleListRows; ++row) {
        const std::int32_t index = app.releaseScroll + row;
        const ReleaseEntry* release = atRow(manifest.releases, index);
        if (release == nullptr) {
            break;
        }
        if (ui.button(releaseRowLabel(manifest, *release), rightX,
                      releaseFirstRowY + rowPitch * static_cast<float>(row), releaseRowWidth,
                      rowHeight, !app.busy, index == app.releaseChoice)) {
            app.releaseChoice = index;
        }
    }

    // Looked up after the rows, so a click in this frame already decides the two buttons below. It
    // searches the whole list, so a choice scrolled out of view still counts. The pointer is read
    // again after showReleaseNotes, which therefore must not replace the manifest.
    const ReleaseEntry* chosen = atRow(manifest.releases, app.releaseChoice);
    // Reading the notes stays available while a job runs.
    if (ui.button("Release notes", rightX, 548, 222, 43, chosen && !chosen->notes.empty(), false)) {
        app.showReleaseNotes();
    }
    // A release without a Windows package stays listed and can be highlighted, but cannot be
    // installed.
    if (ui.button("Install selected", 735, 548, 254, 43,
                  !app.busy && chosen && !chosen->windows.empty(), false)) {
        // The download starts only once the player confirms in the dialog.
        app.dialog = DialogKind::InstallSelected;
    }
}

void drawUpdatesColumn(App& app) {
    Ui& ui = app.ui;
    DrawRectangleRec(screenRect(ui, 473, 140, 1, 457), palette::divider);
    styledText(ui, style::sectionHeading, "UPDATES", rightX, 139);
    styledText(ui, style::sourceLabel,
               app.source == officialManifestAddress() ? officialSourceHost() + " / vostrel"
                                                       : "Custom package source",
               rightX, 176);
    styledText(ui, style::note,
               app.manifest ? "Latest published  " + app.manifest->latest : "No online check yet",
               rightX, 213);
    if (ui.button(app.busy ? "Working..." : "Check for updates", rightX, 249, releaseRowWidth, 54,
                  !app.busy, false)) {
        app.check();
    }

    // The list takes the place of the introductory texts below, which use the same area.
    if (app.manifest) {
        drawReleaseList(app, *app.manifest);
        return;
    }
    ui.wrappedText("Check when you want to update. Keep a compatible version installed for "
                   "your multiplayer group.",
                   505, 337, 465, 21, palette::muted);
    ui.wrappedText("If the site is offline, use Play. Local packages and alternate sources are "
                   "in Settings.",
                   505, 438, 465, 19, palette::muted);
}

} // namespace

// Suffixes add up in a fixed order, as in "1.2.0   bundled   selected". Two installations of one
// version can get the same label, which findWidget tells apart by "#N".
std::string installedRowLabel(const App& app, const InstalledRelease& release) {
    std::string label = release.version;
    if (isSameDirectory(release.directory, normalisedDirectory(app.root))) {
        label += "   bundled";
    }
    if (app.current && isSameDirectory(app.current->directory, release.directory)) {
        label += "   selected";
    }
    return label;
}

std::string releaseRowLabel(const ReleaseManifest& manifest, const ReleaseEntry& release) {
    std::string label = release.version;
    if (release.version == manifest.latest) {
        label += "   latest";
    }
    if (release.windows.empty()) {
        label += "   other platform";
    }
    return label;
}

// The column order also sets the order in which widgets are drawn, and so what "#N" counts when
// both lists show the same label.
void drawMainPage(App& app) {
    drawInstalledColumn(app);
    drawUpdatesColumn(app);
}

} // namespace vostrel
