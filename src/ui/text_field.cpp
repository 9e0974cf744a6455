#include "ui/text_field.h"

#include "ui/look.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cstdint>

namespace vostrel {

namespace {

// Geometry in design units. The label sits on the field's row; the box below it.
constexpr float fieldLeft = 49.0f;
constexpr float boxOffset = 25.0f; // box top below the row
constexpr float boxHeight = 43.0f;
constexpr float clipInset = 5.0f;        // text is clipped this far inside the box's sides
constexpr float textInset = 10.0f;       // text starts this far right of the box's left edge
constexpr float textOffset = 36.0f;      // text top below the row
constexpr float selectionOffset = 32.0f; // selection highlight top below the row
constexpr float selectionHeight = 29.0f;
constexpr float caretOffset = 33.0f; // caret top below the row
constexpr float caretWidth = 1.0f;
constexpr float caretHeight = 27.0f;

// Measured from where the text starts, a drag follows the pointer up to the field's
// width less this margin; past that, or left of the text's start, the text scrolls.
constexpr float dragMargin = 22.0f;
// Scrolling speed while dragging past an edge: design units per second for every
// design unit the pointer is past the edge.
constexpr float dragScrollRate = 8.0f;
// Outside a drag the caret is kept within the field's width less this margin,
// measured from where the text starts.
constexpr float caretMargin = 24.0f;

// Two left clicks closer together than this select the whole text.
constexpr double doubleClickSeconds = 0.33;

// Typed and pasted text keeps only printable ASCII.
constexpr int firstPrintable = 32;
constexpr int lastPrintable = 126;

// A byte or code point that typing and pasting let in.
constexpr bool isTypable(int code) {
    return code >= firstPrintable && code <= lastPrintable;
}

// Field text is measured at the size it is drawn.
constexpr float fieldTextSize = style::fieldText.size;

// Width of the first `count` bytes of the field's text.
float prefixWidth(const TextField& field, const Ui& ui, std::size_t count) {
    return textWidth(ui.bodyFont, field.text.substr(0, count), fieldTextSize);
}

void clampPositions(TextField& field) {
    field.caret = std::min(field.caret, field.text.size());
    field.anchor = std::min(field.anchor, field.text.size());
}

std::size_t selectionStart(const TextField& field) {
    return std::min(field.caret, field.anchor);
}

std::size_t selectionEnd(const TextField& field) {
    return std::max(field.caret, field.anchor);
}

// Ctrl+A and a double click: the whole text, ending any drag.
void selectAll(TextField& field) {
    field.dragging = false;
    field.anchor = 0;
    field.caret = field.text.size();
}

bool hasSelection(const TextField& field) {
    return field.caret != field.anchor;
}

std::string selectedText(const TextField& field) {
    return field.text.substr(selectionStart(field), selectionEnd(field) - selectionStart(field));
}

void deleteSelection(TextField& field) {
    clampPositions(field);
    const std::size_t start = selectionStart(field);
    field.text.erase(start, selectionEnd(field) - start);
    field.caret = start;
    field.anchor = start;
}

// Typed or pasted text replaces the selection, keeping only printable ASCII and
// never growing the text past the typing limit. Text set from outside may already
// be longer; then nothing goes in until enough is deleted.
void insertTyped(TextField& field, const std::string& inserted) {
    clampPositions(field);
    std::string kept;
    for (const char byte : inserted) {
        if (isTypable(static_cast<unsigned char>(byte))) {
            kept.push_back(byte);
        }
    }
    if (kept.empty()) {
        return;
    }
    const std::size_t remaining =
        std::min(field.text.size() - (selectionEnd(field) - selectionStart(field)), typedTextLimit);
    const std::size_t room = typedTextLimit - remaining;
    if (room == 0) {
        return; // a full field ignores the input and keeps its selection
    }
    if (kept.size() > room) {
        kept.resize(room);
    }
    deleteSelection(field);
    field.text.insert(field.caret, kept);
    field.caret += kept.size();
    field.anchor = field.caret;
}

// The pointer's position in design units, relative to where the unscrolled text
// starts.
float pointerOffset(const Ui& ui, const Rectangle& box) {
    return (static_cast<float>(mouseColumn(ui.input)) - box.x) / ui.scale - textInset;
}

void applyMouse(TextField& field, Ui& ui, const Rectangle& box, bool hovered) {
    const FrameInput& input = ui.input;
    if (input.mousePressed[MOUSE_BUTTON_LEFT]) {
        // Every field sees the same click, so at most one keeps the focus.
        field.focused = hovered;
        if (hovered) {
            clampPositions(field);
            if (input.time - field.lastClickTime < doubleClickSeconds) {
                selectAll(field);
            } else {
                field.caret =
                    std::min(caretIndexAt(field, ui, pointerOffset(ui, box) + field.scroll),
                             field.text.size());
                if (!shiftDown(input)) {
                    field.anchor = field.caret; // Shift keeps it: the click extends
                }
                field.dragging = true;
            }
            field.lastClickTime = input.time;
        }
    }
    if (hovered && input.mousePressed[MOUSE_BUTTON_RIGHT]) {
        field.focused = true;
        field.dragging = false;
        field.text.clear();
        field.caret = 0;
        field.anchor = 0;
    }
}

// While a mouse selection is held, the caret follows the pointer, and the text
// scrolls when the pointer is past either edge, faster the farther it is.
void followDrag(TextField& field, Ui& ui, const Rectangle& box, float width) {
    const FrameInput& input = ui.input;
    const float pointer = pointerOffset(ui, box);
    const float textEnd = textWidth(ui.bodyFont, field.text, fieldTextSize);
    const float largestScroll = std::max(textEnd - width + dragMargin, 0.0f);
    float pastEdge = 0.0f;
    if (pointer < 0.0f) {
        pastEdge = pointer;
    } else if (pointer > width - dragMargin) {
        pastEdge = pointer - width + dragMargin;
    }
    field.scroll = std::min(
        largestScroll, std::max(field.scroll + input.frameTime * pastEdge * dragScrollRate, 0.0f));
    const float inside = std::min(width - dragMargin, std::max(pointer, 0.0f));
    field.caret = std::min(caretIndexAt(field, ui, inside + field.scroll), field.text.size());
    field.anchor = std::min(field.anchor, field.text.size());
    if (!input.mouseDown[MOUSE_BUTTON_LEFT]) {
        field.dragging = false;
    }
}

void applyKeys(TextField& field, Ui& ui) {
    const FrameInput& input = ui.input;
    const bool ctrl = ctrlDown(input);
    const bool shift = shiftDown(input);

    if (ctrl && keyPressed(input, KEY_A)) {
        selectAll(field);
    }
    if (ctrl && keyPressed(input, KEY_C) && hasSelection(field)) {
        ui.output.clipboard = selectedText(field);
    }
    if (ctrl && keyPressed(input, KEY_X) && hasSelection(field)) {
        ui.output.clipboard = selectedText(field);
        deleteSelection(field);
    }
    if (ctrl && keyPressed(input, KEY_V)) {
        if (const auto& pasted = clipboardText(input, ui.output)) {
            insertTyped(field, pasted->substr(0, typedTextLimit));
        }
    }
    if (keyPressedOrRepeated(input, KEY_BACKSPACE)) {
        if (hasSelection(field)) {
            deleteSelection(field);
        } else if (field.caret > 0) {
            field.text.erase(field.caret - 1, 1);
            --field.caret;
            field.anchor = field.caret;
        }
    }
    if (keyPressedOrRepeated(input, KEY_DELETE)) {
        if (hasSelection(field)) {
            deleteSelection(field);
        } else if (field.caret < field.text.size()) {
            field.text.erase(field.caret, 1);
        }
    }
    if (keyPressedOrRepeated(input, KEY_LEFT)) {
        if (shift) {
            if (field.caret > 0) {
                --field.caret;
            }
        } else if (hasSelection(field)) {
            field.caret = field.anchor = selectionStart(field);
        } else {
            if (field.caret > 0) {
                --field.caret;
            }
            field.anchor = field.caret;
        }
    }
    if (keyPressedOrRepeated(input, KEY_RIGHT)) {
        if (shift) {
            if (field.caret < field.text.size()) {
                ++field.caret;
            }
        } else if (hasSelection(field)) {
            field.caret = field.anchor = selectionEnd(field);
        } else {
            if (field.caret < field.text.size()) {
                ++field.caret;
            }
            field.anchor = field.caret;
        }
    }
    if (keyPressedOrRepeated(input, KEY_HOME)) {
        field.caret = 0;
        if (!shift) {
            field.anchor = 0;
        }
    }
    if (keyPressedOrRepeated(input, KEY_END)) {
        field.caret = field.text.size();
        if (!shift) {
            field.anchor = field.caret;
        }
    }

    for (const int character : input.characters) {
        if (!ctrl && isTypable(character)) {
            insertTyped(field, std::string(1, static_cast<char>(character)));
        }
    }
}

void applyKeyboard(TextField& field, Ui& ui, const Rectangle& box, float width) {
    if (field.dragging) {
        followDrag(field, ui, box, width);
    }
    clampPositions(field);
    applyKeys(field, ui);

    // Keep the caret in view. A drag in progress is left alone: it already keeps the
    // caret under the pointer, and pulling the text after a caret that sits past this
    // margin would add a jump every frame, scrolling several times faster than the
    // drag speed and past the drag's bound.
    if (!field.dragging) {
        const float caretX = prefixWidth(field, ui, field.caret);
        field.scroll =
            std::min(caretX, std::max({field.scroll, caretX - width + caretMargin, 0.0f}));
    }
}

void drawField(const TextField& field, Ui& ui, const Rectangle& box, float y, float width) {
    DrawRectangleRec(box, palette::fieldFill);
    DrawRectangleLinesEx(box, ui.scale, field.focused ? palette::amber : palette::muted);

    BeginScissorMode(static_cast<int>(box.x + clipInset * ui.scale), static_cast<int>(box.y),
                     static_cast<int>(width * ui.scale - 2 * clipInset * ui.scale),
                     static_cast<int>(boxHeight * ui.scale));
    const float textLeft = fieldLeft + textInset - field.scroll;
    if (field.focused && hasSelection(field)) {
        const std::size_t end = std::min(selectionEnd(field), field.text.size());
        const std::size_t start = std::min(selectionStart(field), end);
        const float startX = prefixWidth(field, ui, start);
        const float endX = prefixWidth(field, ui, end);
        DrawRectangleRec(
            screenRect(ui, textLeft + startX, y + selectionOffset, endX - startX, selectionHeight),
            palette::selection);
    }
    styledText(ui, style::fieldText, field.text, textLeft, y + textOffset);
    // The caret blinks: shown for half a second, hidden for half a second.
    if (field.focused && static_cast<std::int64_t>(ui.input.time * 2.0) % 2 == 0) {
        const float caretX = prefixWidth(field, ui, std::min(field.caret, field.text.size()));
        DrawRectangleRec(
            screenRect(ui, textLeft + caretX, y + caretOffset, caretWidth, caretHeight),
            style::fieldText.colour);
    }
    EndScissorMode();
}

} // namespace

std::size_t caretIndexAt(const TextField& field, const Ui& ui, float x) {
    // The answer is the first prefix length i at which x lies left of the middle
    // between the caret positions i and i + 1, each prefix measured whole, exactly as
    // the caret and selection are measured when drawn.
    const std::string& text = field.text;
    const auto beforeMiddle = [&](std::size_t i) {
        return x < (prefixWidth(field, ui, i) + prefixWidth(field, ui, i + 1)) / 2.0f;
    };
    const bool printable = std::all_of(text.begin(), text.end(), [](char byte) {
        return isTypable(static_cast<unsigned char>(byte));
    });
    if (printable) {
        // Each printable byte is one glyph, so the widths only grow with the prefix
        // and the test flips from false to true once: a binary search finds the same
        // first i in a few measurements, where a scan of a 4096-byte text measures
        // for a second on every click and every frame of a drag.
        std::size_t low = 0;
        std::size_t high = text.size();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (beforeMiddle(middle)) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return low;
    }
    // Other bytes: a prefix that ends inside a multi-byte sequence can measure wider
    // than a longer one, so every prefix is tried in turn.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (beforeMiddle(i)) {
            return i;
        }
    }
    return text.size();
}

void textField(TextField& field, Ui& ui, const std::string& label, float y, float width) {
    styledText(ui, style::fieldLabel, label, fieldLeft, y);
    const Rectangle box = screenRect(ui, fieldLeft, y + boxOffset, width, boxHeight);
    const bool hovered = CheckCollisionPointRec(ui.input.mouse, box);
    ui.output.widgets.push_back(DrawnWidget{label, box});

    // While a dialog covers the page the field is only drawn; its focus stays.
    if (!ui.modal) {
        applyMouse(field, ui, box, hovered);
        if (field.focused) {
            applyKeyboard(field, ui, box, width);
        }
    }
    drawField(field, ui, box, y, width);
    if (hovered && !ui.modal) {
        ui.output.cursor = MOUSE_CURSOR_IBEAM;
    }
}

} // namespace vostrel
