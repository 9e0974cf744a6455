#pragma once

// A single-line text input: caret, selection by mouse or Shift, select-all on a
// double click, cut/copy/paste through the clipboard, horizontal scrolling that
// follows the caret and a drag past either edge, and a right click that empties it.

#include "ui/ui.h"

#include <cstddef>
#include <string>

namespace vostrel {

// Typing and pasting never make a field's text longer than this many bytes.
constexpr std::size_t typedTextLimit = 4096;

struct TextField {
    std::string text;           // UTF-8; typing and pasting add only bytes 32 to 126
    std::size_t caret = 0;      // byte index of the caret
    std::size_t anchor = 0;     // byte index of the selection's other end
    bool dragging = false;      // a mouse selection is in progress
    bool focused = false;       // the field receives the keyboard
    float scroll = 0.0f;        // design units the text is shifted left, >= 0
    double lastClickTime = -10; // time of the last left click inside, far past at first
};

// Draws the field with its label at design row y and applies this frame's input to
// it. Called once per frame for each field, in page order.
void textField(TextField& field, Ui& ui, const std::string& label, float y, float width);

// The byte index nearest to design x, measured from the start of the text.
std::size_t caretIndexAt(const TextField& field, const Ui& ui, float x);

} // namespace vostrel
