#pragma once

// Helpers shared by the widgets and the pages: the mapping from the design canvas to
// the window, text measurement, word wrapping and list scrolling. The widgets
// themselves live beside them: buttons, panels and text lines are members of Ui
// (ui.h, drawn in widgets.cpp), text fields are in text_field.h, and the job's
// progress bar is in job_display.h. Every widget reports itself as a DrawnWidget
// (input.h), by which tests and the trace find it.

#include "ui/look.h"
#include "ui/ui.h"

#include <raylib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vostrel {

// Fits the design canvas to the window size of this frame's input: the largest
// uniform scale at which the whole canvas shows, centred on both axes.
void fitCanvas(Ui& ui);

// The window rectangle, in pixels, of a design rectangle.
Rectangle screenRect(const Ui& ui, float x, float y, float width, float height);

// Width of a single line of text at a design size, in design units.
float textWidth(const Font& font, const std::string& text, float size);

// The font a text style names.
const Font& styleFont(const Ui& ui, const TextStyle& style);

// One line of text in a style, top-left corner at design point (x, y).
void styledText(Ui& ui, const TextStyle& style, const std::string& text, float x, float y);

// The lines a block of text is broken into at word boundaries so that each fits
// maxWidth (a single word wider than that keeps a line of its own). Whitespace of
// any kind only separates words.
std::vector<std::string> wrapLines(const Font& font, const std::string& text, float maxWidth,
                                   float fontSize);

// Like wrapLines, but a word wider than maxWidth is broken, between two characters,
// into lines that each fit; a word goes to a new line before it is broken.
std::vector<std::string> wrapLinesBreakingWords(const Font& font, const std::string& text,
                                                float maxWidth, float fontSize);

// The lines of wrapLinesBreakingWords, at most maxLines of them (at least one). Text
// that needs more keeps as much of its start and of its end as fits, joined by "...":
// a reader sees both ends, and that something is left out in between.
std::vector<std::string> wrapLinesWithin(const Font& font, const std::string& text, float maxWidth,
                                         float fontSize, std::size_t maxLines);

// Rows a list shows at a time.
constexpr std::int32_t visibleListRows = 4;

// The entry of a list at a row index (a highlight, or a visible row), or nothing
// when the index is outside the list.
template <typename List> auto* atRow(List& list, std::int32_t row) {
    return row >= 0 && static_cast<std::size_t>(row) < list.size()
               ? &list[static_cast<std::size_t>(row)]
               : nullptr;
}

// The first visible row of a list after this frame's mouse wheel, when the pointer is
// over the list's design rectangle and no dialog covers the page: one row per whole
// notch (wheel up moves toward the start), kept between 0 and the last full page.
// The rectangle is reported as a drawn widget called `name`.
std::int32_t listScroll(Ui& ui, const std::string& name, std::int32_t firstRow,
                        std::int32_t rowCount, float x, float y, float width, float height);

// The first visible row nearest to firstRow at which row `shown` is visible, kept
// between 0 and the last full page. A row outside the list only keeps those bounds.
std::int32_t scrollShowingRow(std::int32_t firstRow, std::int32_t shown, std::int32_t rowCount);

} // namespace vostrel
