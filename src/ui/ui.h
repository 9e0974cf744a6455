#pragma once

// The drawing context every widget and page receives, Ui: the fonts, the atlas,
// where the design canvas sits in the window, and this frame's input and effects.
// Its members draw the plain widgets (text lines, panels, buttons, wrapped text;
// widgets.cpp), and ButtonFlags says whether a button answers and is highlighted.

#include "ui/input.h"
#include "ui/job_display.h"

#include <raylib.h>

#include <cstdint>
#include <string>

namespace vostrel {

// How a button is drawn and whether it answers, combinable with |. The default is
// an enabled, unselected button.
enum class ButtonFlags : std::uint8_t {
    None = 0,
    Disabled = 1 << 0, // dim label, never hovered, never clicked
    Selected = 1 << 1, // the highlighted row of a list
};

constexpr ButtonFlags operator|(ButtonFlags a, ButtonFlags b) {
    return static_cast<ButtonFlags>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

constexpr bool hasFlag(ButtonFlags flags, ButtonFlags flag) {
    return (static_cast<std::uint8_t>(flags) & static_cast<std::uint8_t>(flag)) != 0;
}

// Most buttons answer only in some states; these read as the condition they test.
constexpr ButtonFlags enabledIf(bool enabled) {
    return enabled ? ButtonFlags::None : ButtonFlags::Disabled;
}

constexpr ButtonFlags selectedIf(bool selected) {
    return selected ? ButtonFlags::Selected : ButtonFlags::None;
}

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

    FrameInput input;      // this frame's mouse, keyboard, clipboard and dropped files
    FrameOutput output;    // what the widgets ask of the window this frame
    HeldKeys heldKeys;     // the keyboard as the previous frame left it (key repeat)
    FrameTrace trace;      // what the trace last wrote (status line and widgets)
    JobDisplay jobDisplay; // the running job's progress as the status panel shows it

    // One line of text, top-left corner at design point (x, y), size in design units.
    void textLine(const Font& font, const std::string& text, float x, float y, float size,
                  Color colour);
    // A framed panel: the atlas nine-patch, or a flat fill and outline without it.
    void panel(float x, float y, float width, float height);
    // A button; true in the frame in which the left mouse button goes down over it
    // while it is enabled and no dialog covers the page.
    bool button(const std::string& label, float x, float y, float width, float height,
                ButtonFlags flags = ButtonFlags::None);
    // A block of body text wrapped at word boundaries into maxWidth, top-left at
    // (x, y), one line every fontSize + 5 units; not clipped.
    void wrappedText(const std::string& text, float x, float y, float maxWidth, float fontSize,
                     Color colour);
};

} // namespace vostrel
