/*
 * Draws the main page and acts on its clicks in the same pass: each button call also tells whether
 * it was clicked. Scroll offsets and chosen rows are kept in App, so they last from one frame to
 * the next. drawMainPage draws the installed column, then the updates column; both lists go
 * through drawListRows, which gets its row texts from the two label functions. Install only opens
 * a dialog here, while the other buttons call App directly.
 */
#include "app/main_page.h"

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
constexpr float rowPitch = 44.0f;

// Where a list lies: the area in which the wheel scrolls it (reported under the
// list's name), and its first row.
struct ListLayout {
    const char* name;
    Rectangle wheelArea;
    float x, firstRowY, width;
};

// Left column.
constexpr float leftX = 49.0f;
// The wheel area runs from y 353 to 533, so it begins 4 above the first row and also covers the
// gaps between rows.
constexpr ListLayout installedList{"INSTALLED list", {48, 353, 398, 180}, leftX, 357, 396};

// Right column.
constexpr float rightX = 500.0f;
constexpr ListLayout releaseList{"UPDATES list", {500, 324, 489, 176}, rightX, 326, 489};

// The visible rows of a list: the wheel over the list's area scrolls it, and a click
// on a row highlights that row's entry. Rows are inert while a job runs.
template <typename List, typename Label>
void drawListRows(App& app, const ListLayout& layout, const List& list, std::int32_t& firstRow,
                  std::int32_t& choice, Label label) {
    Ui& ui = app.ui;
    const Rectangle& area = layout.wheelArea;
    // Scrolling comes before the rows are drawn, so they already use the new offset in this frame.
    // The result goes back through the reference into App.
    firstRow = listScroll(ui, layout.name, firstRow, static_cast<std::int32_t>(list.size()), area.x,
                          area.y, area.width, area.height);
    for (std::int32_t row = 0; row < visibleListRows; ++row) {
        const std::int32_t index = firstRow + row;
        // Null means the index is past the end, so a list shorter than the visible rows simply
        // stops early and an empty one draws nothing.
        const auto* entry = atRow(list, index);
        if (entry == nullptr) {
            break;
        }
        // Row 2 of the installed list starts at 357 + 2 * 44 = 445 and ends at 483, leaving a gap
        // of 6 before the next row.
        if (ui.button(label(*entry), layout.x,
                      layout.firstRowY + rowPitch * static_cast<float>(row), layout.width,
                      rowHeight, enabledIf(!app.busy) | selectedIf(index == choice))) {
            // The choice is an index into the whole list, not a row on the screen: with firstRow
            // 3, a click on the second row stores 4. Scrolling therefore leaves the choice on the
            // same entry.
            choice = index;
        }
    }
}

void drawInstalledColumn(App& app) {
    Ui& ui = app.ui;
    styledText(ui, style::sectionHeading, "INSTALLED", leftX, 139);
    styledText(ui, style::headlineValue,
               app.current ? "Ready to play  " + app.current->version : "No selected installation",
               leftX, 176);
    styledText(ui, style::note, "Uses your existing saves and settings.", leftX, 213);

    // Playing stays available while a job runs.
    if (ui.button("PLAY", leftX, 249, 210, 54, enabledIf(app.current.has_value()))) {
        app.play();
    }
    // Rollback needs an earlier installation to return to, and waits until no job is running.
    if (ui.button("Rollback", 271, 249, 174, 54, enabledIf(!app.busy && !app.previous.empty()))) {
        app.rollBack();
    }

    styledText(ui, style::listCaption, "Installed versions", leftX, 326);
    drawListRows(app, installedList, app.installed, app.installedScroll, app.installedChoice,
                 [&](const InstalledRelease& release) { return installedRowLabel(app, release); });
    if (ui.button("Use selected version", leftX, 548, installedList.width, 43,
                  enabledIf(!app.busy && !app.installed.empty()))) {
        app.useSelectedVersion();
    }
}

void drawReleaseList(App& app, const ReleaseManifest& manifest) {
    Ui& ui = app.ui;
    drawListRows(app, releaseList, manifest.releases, app.releaseScroll, app.releaseChoice,
                 [&](const ReleaseEntry& release) { return releaseRowLabel(manifest, release); });

    // Looked up after the rows are drawn, so a click in this frame already decides what the two
    // buttons below act on. Null when the choice matches no release; both conditions test for that
    // before they look inside the entry.
    const ReleaseEntry* chosen = atRow(manifest.releases, app.releaseChoice);
    // Reading the notes stays available while a job runs.
    if (ui.button("Release notes", rightX, 548, 222, 43,
                  enabledIf(chosen && !chosen->notes.empty()))) {
        app.showReleaseNotes();
    }
    // An empty windows field is also what makes releaseRowLabel add "other platform", so a row
    // with that tag cannot be installed.
    if (ui.button("Install selected", 735, 548, 254, 43,
                  enabledIf(!app.busy && chosen && !chosen->windows.empty()))) {
        // The download starts only once the player confirms in the dialog.
        app.dialog = DialogKind::InstallSelected;
    }
}

void drawUpdatesColumn(App& app) {
    Ui& ui = app.ui;
    // This goes straight to raylib rather than through a Ui call, so the layout coordinates pass
    // through screenRect first.
    DrawRectangleRec(screenRect(ui, 473, 140, 1, 457), palette::divider);
    styledText(ui, style::sectionHeading, "UPDATES", rightX, 139);
    // The comparison is exact: an address that differs from the official one in a single character
    // is shown as a custom source.
    styledText(ui, style::sourceLabel,
               app.source == officialManifestAddress() ? officialSourceHost() + " / vostrel"
                                                       : "Custom package source",
               rightX, 176);
    styledText(ui, style::note,
               app.manifest ? "Latest published  " + app.manifest->latest : "No online check yet",
               rightX, 213);
    if (ui.button(app.busy ? "Working..." : "Check for updates", rightX, 249, releaseList.width, 54,
                  enabledIf(!app.busy))) {
        app.check();
    }

    // The release list and the hints below share the same space (the list's area starts at y 324,
    // the first hint at 337), so only one of them may be drawn.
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

// The two tags are independent: a bundled version 1.2 that is also current reads "1.2   bundled
// selected".
std::string installedRowLabel(const App& app, const InstalledRelease& release) {
    std::string label = release.version;
    if (isSameDirectory(release.directory, normalisedDirectory(app.paths.root))) {
        label += "   bundled";
    }
    // Compared by directory rather than by version, so two installations of the same version are
    // not both marked as selected.
    if (app.current && isSameDirectory(app.current->directory, release.directory)) {
        label += "   selected";
    }
    return label;
}

std::string releaseRowLabel(const ReleaseManifest& manifest, const ReleaseEntry& release) {
    std::string label = release.version;
    // Compared as text with the manifest's latest field; the position in the list plays no part.
    if (release.version == manifest.latest) {
        label += "   latest";
    }
    if (release.windows.empty()) {
        label += "   other platform";
    }
    return label;
}

void drawMainPage(App& app) {
    drawInstalledColumn(app);
    drawUpdatesColumn(app);
}

} // namespace vostrel
