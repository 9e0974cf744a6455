#pragma once

// Helpers shared by the widgets and the pages: the mapping from the design canvas to
// the window, text measurement and word wrapping. The widgets themselves are members
// of Ui (ui.h).

#include "ui/look.h"
#include "ui/ui.h"

#include <raylib.h>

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

} // namespace vostrel
