#pragma once

#include <raylib.h>

namespace vostrel {

// The drawing context every widget receives: the two fonts, the interface atlas,
// and where the 1040 x 760 design canvas sits in the window this frame.
class Ui {
public:
    Font bodyFont{};    // Barlow Regular at 32 px: body text, labels, fields
    Font displayFont{}; // Barlow Condensed SemiBold at 64 px: titles and headings
    Texture2D atlas{};  // id 0: not loaded, widgets draw their flat fallback
    float scale = 1.0f; // design units to screen pixels
    float originX = 0.0f;
    float originY = 0.0f; // screen position of the canvas's top-left corner
    bool modal = false;   // a dialog covers the page; widgets ignore input
};

} // namespace vostrel
