#include "ui/look.h"
#include "ui/text_field.h"
#include "ui/widgets.h"
#include "ui_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// The geometry of the settings page's source field: row 177, 940 units wide. Its
// box spans design x 49 to 989 and y 202 to 245; its text starts at x 59.
constexpr float fieldY = 177;
constexpr float fieldWidth = 940;
constexpr float boxMiddleY = fieldY + 25 + 21;
constexpr float textLeft = 59;

using Prepare = std::function<void(FrameInput&)>;

// One field on a 1040 x 760 window, driven frame by frame.
struct Harness {
    Ui ui = makeUi();
    TextField field;
    double time = 100.0;

    explicit Harness(std::string text = "", std::size_t caret = 0, std::size_t anchor = 0,
                     bool focused = true) {
        field.text = std::move(text);
        field.caret = caret;
        field.anchor = anchor;
        field.focused = focused;
    }

    // Runs one frame, `seconds` after the previous one, with the input `prepare` sets.
    void frame(const Prepare& prepare = {}, double seconds = 1.0 / 60.0) {
        time += seconds;
        ui.input = idleInput(ui, time);
        ui.input.frameTime = static_cast<float>(seconds);
        ui.output = FrameOutput{};
        if (prepare) {
            prepare(ui.input);
        }
        textField(field, ui, "HTTPS release manifest", fieldY, fieldWidth);
    }

    // The screen position over the text, `offset` design units from its start as it
    // is currently scrolled.
    Vector2 overText(float offset) const {
        return screenPoint(ui, textLeft + offset - field.scroll, boxMiddleY);
    }

    float width(std::size_t bytes) const {
        return textWidth(ui.bodyFont, field.text.substr(0, bytes), 20);
    }

    // Half way between the ends of the caret positions i - 1 and i plus a little: the
    // place a click lands on position i.
    float towards(std::size_t i) const { return (width(i - 1) + width(i)) / 2 + 1.0f; }
};

Prepare leftClick(Vector2 at) {
    return [at](FrameInput& input) {
        input.mouse = at;
        input.mousePressed[MOUSE_BUTTON_LEFT] = true;
        input.mouseDown[MOUSE_BUTTON_LEFT] = true;
    };
}

Prepare shiftClick(Vector2 at) {
    return [at](FrameInput& input) {
        leftClick(at)(input);
        holdKey(input, KEY_LEFT_SHIFT);
    };
}

Prepare holdLeft(Vector2 at) {
    return [at](FrameInput& input) {
        input.mouse = at;
        input.mouseDown[MOUSE_BUTTON_LEFT] = true;
    };
}

Prepare rightClick(Vector2 at) {
    return [at](FrameInput& input) {
        input.mouse = at;
        input.mousePressed[MOUSE_BUTTON_RIGHT] = true;
        input.mouseDown[MOUSE_BUTTON_RIGHT] = true;
    };
}

Prepare keys(std::vector<int> pressed, std::vector<int> held = {}) {
    return [=](FrameInput& input) {
        for (const int key : held) {
            holdKey(input, key);
        }
        for (const int key : pressed) {
            pressKey(input, key);
        }
    };
}

Prepare ctrl(std::vector<int> pressed) {
    return keys(std::move(pressed), {KEY_LEFT_CONTROL});
}

Prepare shift(std::vector<int> pressed) {
    return keys(std::move(pressed), {KEY_LEFT_SHIFT});
}

Prepare typed(std::vector<int> characters, std::vector<int> held = {}) {
    return [=](FrameInput& input) {
        for (const int key : held) {
            holdKey(input, key);
        }
        input.characters = characters;
    };
}

Prepare both(Prepare first, Prepare second) {
    return [=](FrameInput& input) {
        first(input);
        second(input);
    };
}

Prepare withClipboard(std::optional<std::string> text, Prepare then) {
    return [=](FrameInput& input) {
        input.clipboard = text;
        then(input);
    };
}

const std::string full(typedTextLimit, 'a');
const std::string longer(5000, 'a');

std::string replaced(std::string text, std::size_t at, char byte) {
    text[at] = byte;
    return text;
}

} // namespace

// Each key binding and typed-character rule, from a given field state, one frame.
TEST(TextField, KeysAndTypingByCase) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t caret, anchor;
        Prepare input;
        std::string expectText;
        std::size_t expectCaret, expectAnchor;
        std::optional<std::string> expectCopied = std::nullopt;
    };
    const Case cases[] = {
        // Ctrl bindings and Ctrl with letters
        {"Ctrl+A selects all and types no letter", "hello", 2, 2,
         both(ctrl({KEY_A}), typed({'a'}, {KEY_LEFT_CONTROL})), "hello", 5, 0},
        {"right Ctrl counts as Ctrl", "hello", 2, 2, keys({KEY_A}, {KEY_RIGHT_CONTROL}), "hello", 5,
         0},
        {"Ctrl+A acts only when it goes down, not on repeat", "hello", 2, 2,
         [](FrameInput& in) {
             holdKey(in, KEY_LEFT_CONTROL);
             repeatKey(in, KEY_A);
         },
         "hello", 2, 2},
        {"A without Ctrl is no binding", "hello", 2, 2, keys({KEY_A}), "hello", 2, 2},
        {"a letter typed with Ctrl held goes nowhere", "hello", 2, 2,
         both(ctrl({KEY_B}), typed({'b'}, {KEY_RIGHT_CONTROL})), "hello", 2, 2},
        {"Ctrl+C copies the selection", "hello", 4, 1, ctrl({KEY_C}), "hello", 4, 1, "ell"},
        {"Ctrl+C with no selection copies nothing", "hello", 4, 4, ctrl({KEY_C}), "hello", 4, 4},
        {"Ctrl+X cuts the selection", "hello", 1, 4, ctrl({KEY_X}), "ho", 1, 1, "ell"},
        {"Ctrl+X with no selection does nothing", "hello", 1, 1, ctrl({KEY_X}), "hello", 1, 1},
        // Paste
        {"Ctrl+V pastes at the caret", "ad", 1, 1, withClipboard("bc", ctrl({KEY_V})), "abcd", 3,
         3},
        {"Ctrl+V replaces the selection", "aXYd", 3, 1, withClipboard("bc", ctrl({KEY_V})), "abcd",
         3, 3},
        {"pasting two lines joins them", "", 0, 0, withClipboard("one\r\ntwo\n", ctrl({KEY_V})),
         "onetwo", 6, 6},
        {"pasting accented letters drops their bytes", "", 0, 0,
         withClipboard("caf\xc3\xa9 cr\xc3\xa8me\ttab", ctrl({KEY_V})), "caf crmetab", 11, 11},
        {"a paste with nothing printable keeps the selection", "abc", 0, 3,
         withClipboard("\r\n\xc3\xa9", ctrl({KEY_V})), "abc", 0, 3},
        {"an empty clipboard pastes nothing", "abc", 0, 3,
         withClipboard(std::nullopt, ctrl({KEY_V})), "abc", 0, 3},
        {"V without Ctrl pastes nothing", "", 0, 0, withClipboard("x", keys({KEY_V})), "", 0, 0},
        {"cut and paste in one frame puts the cut text back", "hello", 1, 4,
         withClipboard("zz", ctrl({KEY_X, KEY_V})), "hello", 4, 4, "ell"},
        // The typing limit
        {"a paste longer than the limit is cut to it", "", 0, 0,
         withClipboard(std::string(5000, 'x'), ctrl({KEY_V})), std::string(typedTextLimit, 'x'),
         typedTextLimit, typedTextLimit},
        {"a paste is cut to the room that is left", std::string(4094, 'a'), 4094, 4094,
         withClipboard("xyz", ctrl({KEY_V})), std::string(4094, 'a') + "xy", 4096, 4096},
        {"a full field ignores typing", full, 10, 10, typed({'b'}), full, 10, 10},
        {"a full field ignores a paste", full, 10, 10, withClipboard("b", ctrl({KEY_V})), full, 10,
         10},
        {"one selected byte of a full field can be typed over", full, 11, 10, typed({'b'}),
         replaced(full, 10, 'b'), 11, 11},
        {"one selected byte of a full field takes one pasted byte", full, 10, 11,
         withClipboard("xyz", ctrl({KEY_V})), replaced(full, 10, 'x'), 11, 11},
        {"longer text from outside ignores typing", longer, 5000, 5000, typed({'b'}), longer, 5000,
         5000},
        {"longer text from outside can be deleted", longer, 5000, 5000, keys({KEY_BACKSPACE}),
         std::string(4999, 'a'), 4999, 4999},
        {"longer text takes no typing while text minus selection is 4096", longer, 904, 0,
         typed({'b'}), longer, 904, 0},
        {"longer text takes typing once text minus selection is shorter", longer, 905, 0,
         typed({'b'}), "b" + std::string(4095, 'a'), 1, 1},
        // Deleting
        {"Backspace at the start does nothing", "abc", 0, 0, keys({KEY_BACKSPACE}), "abc", 0, 0},
        {"Delete at the end does nothing", "abc", 3, 3, keys({KEY_DELETE}), "abc", 3, 3},
        {"Backspace removes the byte before the caret", "abc", 2, 2, keys({KEY_BACKSPACE}), "ac", 1,
         1},
        {"Delete removes the byte at the caret", "abc", 1, 1, keys({KEY_DELETE}), "ac", 1, 1},
        {"Backspace deletes the selection", "abcd", 3, 1, keys({KEY_BACKSPACE}), "ad", 1, 1},
        {"Delete deletes the selection", "abcd", 1, 3, keys({KEY_DELETE}), "ad", 1, 1},
        {"a held Backspace repeats", "abc", 3, 3,
         [](FrameInput& in) { repeatKey(in, KEY_BACKSPACE); }, "ab", 2, 2},
        {"Ctrl+Backspace is a plain Backspace", "abc", 3, 3, ctrl({KEY_BACKSPACE}), "ab", 2, 2},
        // Moving
        {"Left collapses a selection to its start", "abcde", 4, 1, keys({KEY_LEFT}), "abcde", 1, 1},
        {"Left collapses a backwards selection to its start", "abcde", 1, 4, keys({KEY_LEFT}),
         "abcde", 1, 1},
        {"Right collapses a selection to its end", "abcde", 1, 4, keys({KEY_RIGHT}), "abcde", 4, 4},
        {"Right collapses a backwards selection to its end", "abcde", 4, 1, keys({KEY_RIGHT}),
         "abcde", 4, 4},
        {"Left moves one byte", "abcde", 2, 2, keys({KEY_LEFT}), "abcde", 1, 1},
        {"Left stops at the start", "abcde", 0, 0, keys({KEY_LEFT}), "abcde", 0, 0},
        {"Right stops at the end", "abcde", 5, 5, keys({KEY_RIGHT}), "abcde", 5, 5},
        {"a held Right repeats", "abcde", 2, 2, [](FrameInput& in) { repeatKey(in, KEY_RIGHT); },
         "abcde", 3, 3},
        {"Shift+Left extends the selection", "abcde", 3, 4, shift({KEY_LEFT}), "abcde", 2, 4},
        {"Shift+Right extends the selection", "abcde", 3, 3, shift({KEY_RIGHT}), "abcde", 4, 3},
        {"Shift+Left stops at the start", "abcde", 0, 2, shift({KEY_LEFT}), "abcde", 0, 2},
        {"Home", "abcde", 2, 3, keys({KEY_HOME}), "abcde", 0, 0},
        {"End", "abcde", 2, 1, keys({KEY_END}), "abcde", 5, 5},
        {"Shift+Home", "abcde", 2, 3, shift({KEY_HOME}), "abcde", 0, 3},
        {"Shift+End", "abcde", 2, 1, keys({KEY_END}, {KEY_RIGHT_SHIFT}), "abcde", 5, 1},
        {"keys the field ignores", "abcde", 2, 2,
         keys({KEY_ENTER, KEY_KP_ENTER, KEY_TAB, KEY_ESCAPE, KEY_UP, KEY_DOWN}), "abcde", 2, 2},
        // Typing
        {"typing replaces the selection", "abcd", 1, 3, typed({'x', 'y'}), "axyd", 3, 3},
        {"only printable ASCII is typed", "", 0, 0, typed({0xe9, 127, 31, 9, 'x', 0x20ac, '~'}),
         "x~", 2, 2},
        {"positions set beyond the text are clamped first", "abc", 10, 7, typed({'x'}), "abcx", 4,
         4},
        // Several bindings in one frame act in their table order
        {"Ctrl+A then Backspace in one frame empties the field", "hello", 2, 2,
         ctrl({KEY_A, KEY_BACKSPACE}), "", 0, 0},
        {"Backspace then Home in one frame", "hello", 3, 3, keys({KEY_HOME, KEY_BACKSPACE}), "helo",
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.text, c.caret, c.anchor);
        h.frame(c.input);
        EXPECT_EQ(h.field.text.size(), c.expectText.size());
        EXPECT_TRUE(h.field.text == c.expectText);
        EXPECT_EQ(h.field.caret, c.expectCaret);
        EXPECT_EQ(h.field.anchor, c.expectAnchor);
        EXPECT_EQ(h.ui.output.clipboard, c.expectCopied);
        EXPECT_TRUE(h.field.focused);
    }
}

TEST(TextField, UnfocusedFieldIgnoresTheKeyboard) {
    Harness h("abc", 1, 1, false);
    h.frame(both(keys({KEY_BACKSPACE, KEY_END}), typed({'x'})));
    EXPECT_EQ(h.field.text, "abc");
    EXPECT_EQ(h.field.caret, 1u);
}

// The definition, over the widths of every prefix: the smallest i with x left of the
// middle between the widths of the first i and i + 1 bytes, else the length.
std::size_t nearestBoundary(const std::vector<float>& prefixWidths, float x) {
    const std::size_t length = prefixWidths.size() - 1;
    for (std::size_t i = 0; i < length; ++i) {
        if (x < (prefixWidths[i] + prefixWidths[i + 1]) / 2) {
            return i;
        }
    }
    return length;
}

TEST(CaretIndexAt, NearestByteBoundaryMeasuredFromTheTextStart) {
    Harness h("Wim/pkg.zip");
    const std::size_t length = h.field.text.size();
    EXPECT_EQ(caretIndexAt(h.field, h.ui, -20), 0u);
    EXPECT_EQ(caretIndexAt(h.field, h.ui, 0), 0u);
    EXPECT_EQ(caretIndexAt(h.field, h.ui, h.width(length) + 50), length);
    for (std::size_t i = 1; i <= length; ++i) {
        SCOPED_TRACE(i);
        const float middle = (h.width(i - 1) + h.width(i)) / 2;
        EXPECT_EQ(caretIndexAt(h.field, h.ui, middle - 0.01f), i - 1);
        EXPECT_EQ(caretIndexAt(h.field, h.ui, middle), i); // the middle itself goes right
    }
    h.field.text.clear();
    EXPECT_EQ(caretIndexAt(h.field, h.ui, 30), 0u);
}

// Printable text, long text, and text set from outside with multi-byte sequences
// (whose cut prefixes can measure wider than whole ones) all follow the definition.
TEST(CaretIndexAt, FollowsTheDefinitionForAnyBytes) {
    const std::string texts[] = {
        "C:/Games/Vostrel/packages/vostrel-0.9.1.zip",
        std::string(600, 'i') + std::string(600, 'W'),
        "/home/h\xc3\xa9l\xc3\xa8ne/\xe2\x82\xac\xe2\x82\xac\xf0\x9f\x8e\xae/pkg.tar.gz",
        std::string("a\x01b\x7f\x80\xff") + "z",
        "\xe2\x82\xacii\xe2\x82\xaci\xe2\x82\xaciiiiiiii\xe2\x82\xac\xe2\x82\xacW\xe2\x82",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        Harness h(text);
        std::vector<float> widths;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            widths.push_back(h.width(i));
        }
        const float step = widths.back() / 500;
        for (float x = -3; x < widths.back() + 20; x += step) {
            ASSERT_EQ(caretIndexAt(h.field, h.ui, x), nearestBoundary(widths, x)) << "x " << x;
        }
    }
}

TEST(TextField, ClickFocusesAndPlacesTheCaret) {
    Harness h("hello world", 0, 0, false);
    h.frame(leftClick(h.overText(h.towards(5))));
    EXPECT_TRUE(h.field.focused);
    EXPECT_EQ(h.field.caret, 5u);
    EXPECT_EQ(h.field.anchor, 5u);
    EXPECT_TRUE(h.field.dragging);
    EXPECT_EQ(h.field.lastClickTime, h.time);
    EXPECT_EQ(h.ui.output.cursor, MOUSE_CURSOR_IBEAM);

    // Clicking past the text's end puts the caret at the end.
    h.frame({}, 1.0);
    h.frame(leftClick(screenPoint(h.ui, 900, boxMiddleY)));
    EXPECT_EQ(h.field.caret, 11u);
}

// Quick clicks select everything, not a word; a slower one places the caret again.
TEST(TextField, DoubleAndTripleClicksSelectEverything) {
    Harness h("hello world", 0, 0, false);
    const Vector2 at = h.overText(h.towards(3));
    h.frame(leftClick(at), 1.0);
    EXPECT_EQ(h.field.caret, 3u);
    h.frame(holdLeft(at), 0.05);
    h.frame({}, 0.05);
    h.frame(leftClick(at), 0.1); // 0.2 s after the first click
    EXPECT_EQ(h.field.anchor, 0u);
    EXPECT_EQ(h.field.caret, 11u);
    EXPECT_FALSE(h.field.dragging);
    h.frame(leftClick(at), 0.3); // third click, 0.3 s after the second
    EXPECT_EQ(h.field.anchor, 0u);
    EXPECT_EQ(h.field.caret, 11u);
    EXPECT_FALSE(h.field.dragging);
    h.frame(leftClick(at), 0.34); // too slow
    EXPECT_EQ(h.field.anchor, 3u);
    EXPECT_EQ(h.field.caret, 3u);
    EXPECT_TRUE(h.field.dragging);
}

TEST(TextField, FirstClickIsNeverADoubleClick) {
    Harness h("hello", 0, 0, false);
    h.time = 0.0; // the window has just opened
    h.frame(leftClick(h.overText(h.towards(2))));
    EXPECT_EQ(h.field.caret, 2u);
    EXPECT_EQ(h.field.anchor, 2u);
}

TEST(TextField, ShiftClickExtendsTheSelectionFromItsAnchor) {
    Harness h("hello world", 2, 4);
    h.frame(shiftClick(h.overText(h.towards(8))));
    EXPECT_EQ(h.field.anchor, 4u);
    EXPECT_EQ(h.field.caret, 8u);
    // An anchor set beyond the text is clamped.
    Harness far("hello world", 2, 40);
    far.frame(shiftClick(far.overText(far.towards(3))));
    EXPECT_EQ(far.field.anchor, 11u);
    EXPECT_EQ(far.field.caret, 3u);
}

TEST(TextField, ClickOutsideUnfocusesAndSkipsTheKeyboard) {
    Harness h("abc", 3, 3);
    h.frame(both(leftClick(screenPoint(h.ui, 500, 600)), typed({'x'})));
    EXPECT_FALSE(h.field.focused);
    EXPECT_EQ(h.field.text, "abc");
    EXPECT_EQ(h.ui.output.cursor, MOUSE_CURSOR_DEFAULT);
}

// Every field sees the same click, so one click leaves at most one field focused.
TEST(TextField, OneClickFocusesOneFieldOfTheSeveralOnAPage) {
    Ui ui = makeUi();
    TextField source, package, checksum;
    source.focused = true;
    ui.input.mouse = screenPoint(ui, 300, 425 + 25 + 20);
    ui.input.mousePressed[MOUSE_BUTTON_LEFT] = true;
    ui.input.mouseDown[MOUSE_BUTTON_LEFT] = true;
    textField(source, ui, "HTTPS release manifest", 177, 940);
    textField(package, ui, "ZIP / tar.gz file path", 425, 940);
    textField(checksum, ui, "SHA256 from the package publisher", 506, 642);
    EXPECT_FALSE(source.focused);
    EXPECT_TRUE(package.focused);
    EXPECT_FALSE(checksum.focused);
}

TEST(TextField, RightClickEmptiesEvenAnUnfocusedField) {
    Harness h("https://example.test/launcher.json", 5, 9, false);
    h.field.dragging = true;
    h.frame(rightClick(h.overText(30)));
    EXPECT_TRUE(h.field.focused);
    EXPECT_EQ(h.field.text, "");
    EXPECT_EQ(h.field.caret, 0u);
    EXPECT_EQ(h.field.anchor, 0u);
    EXPECT_FALSE(h.field.dragging);

    Harness outside("abc", 0, 0, false);
    outside.frame(rightClick(screenPoint(outside.ui, 500, 600)));
    EXPECT_EQ(outside.field.text, "abc");
    EXPECT_FALSE(outside.field.focused);
}

// While a dialog is open a focused field keeps its focus but takes no input at all.
TEST(TextField, ModalFieldIgnoresEveryInput) {
    const std::vector<std::pair<const char*, Prepare>> inputs = {
        {"typing", typed({'x'})},
        {"keys", keys({KEY_BACKSPACE, KEY_DELETE, KEY_HOME})},
        {"paste", withClipboard("zz", ctrl({KEY_V}))},
        {"click inside", leftClick(screenPoint(makeUi(), 70, boxMiddleY))},
        {"click outside", leftClick(screenPoint(makeUi(), 500, 600))},
        {"right click inside", rightClick(screenPoint(makeUi(), 70, boxMiddleY))},
    };
    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        Harness h("abc", 2, 1);
        h.ui.modal = true;
        h.frame(input);
        EXPECT_TRUE(h.field.focused);
        EXPECT_EQ(h.field.text, "abc");
        EXPECT_EQ(h.field.caret, 2u);
        EXPECT_EQ(h.field.anchor, 1u);
        EXPECT_EQ(h.field.lastClickTime, -10.0);
        EXPECT_EQ(h.ui.output.cursor, MOUSE_CURSOR_DEFAULT);
        EXPECT_FALSE(h.ui.output.clipboard.has_value());
    }
    Harness unfocused("abc", 0, 0, false);
    unfocused.ui.modal = true;
    unfocused.frame(rightClick(screenPoint(unfocused.ui, 70, boxMiddleY)));
    EXPECT_FALSE(unfocused.field.focused);
    EXPECT_EQ(unfocused.field.text, "abc");
}

TEST(TextField, DragSelectsFromThePressToThePointerUntilRelease) {
    Harness h("hello wonderful world", 0, 0, false);
    h.frame(leftClick(h.overText(h.towards(2))));
    h.frame(holdLeft(h.overText(h.towards(8))));
    EXPECT_EQ(h.field.anchor, 2u);
    EXPECT_EQ(h.field.caret, 8u);
    EXPECT_TRUE(h.field.dragging);
    // Back before the press point: the selection runs the other way.
    h.frame(holdLeft(h.overText(h.towards(1))));
    EXPECT_EQ(h.field.caret, 1u);
    // Released: the drag ends where the pointer is; moving on changes nothing.
    h.frame([&](FrameInput& input) { input.mouse = h.overText(h.towards(4)); });
    EXPECT_FALSE(h.field.dragging);
    EXPECT_EQ(h.field.caret, 4u);
    h.frame(holdLeft(h.overText(h.towards(12))));
    EXPECT_EQ(h.field.caret, 4u);
    EXPECT_EQ(h.field.anchor, 2u);
}

// Past the right edge the text scrolls 8 units per second for every unit the pointer
// is beyond the drag margin, and stops with the text's end 22 units inside the box.
TEST(TextField, DragPastTheEdgeScrollsInProportionToTheDistance) {
    for (const float distance : {5.0f, 10.0f, 20.0f}) {
        SCOPED_TRACE(distance);
        Harness h(std::string(300, 'm'), 0, 0, false);
        h.frame(leftClick(h.overText(1)));
        ASSERT_TRUE(h.field.dragging);
        // The drag margin ends at pointer offset 940 - 22 = 918 from the text start.
        const Vector2 past = screenPoint(h.ui, textLeft + 918 + distance, boxMiddleY);
        for (int i = 0; i < 20; ++i) {
            h.frame(holdLeft(past), 0.05);
        }
        EXPECT_NEAR(h.field.scroll, 8 * distance * 1.0f, 0.01f); // 20 frames of 0.05 s
        // The caret follows the last visible position.
        EXPECT_EQ(h.field.caret, caretIndexAt(h.field, h.ui, 918 + h.field.scroll));
        EXPECT_EQ(h.field.anchor, 0u);
    }

    Harness h(std::string(300, 'm'), 0, 0, false);
    h.frame(leftClick(h.overText(1)));
    const float largest = h.width(300) - fieldWidth + 22;
    const Vector2 far = screenPoint(h.ui, textLeft + 918 + 100, boxMiddleY);
    float previous = 0;
    for (int i = 0; i < 100; ++i) {
        h.frame(holdLeft(far), 0.1);
        EXPECT_GE(h.field.scroll, previous);
        EXPECT_LE(h.field.scroll, largest);
        previous = h.field.scroll;
    }
    EXPECT_FLOAT_EQ(h.field.scroll, largest);
    EXPECT_EQ(h.field.caret, 300u);

    // Past the left edge it scrolls back, never below 0.
    const Vector2 left = screenPoint(h.ui, textLeft - 50, boxMiddleY);
    h.frame(holdLeft(left), 0.5);
    EXPECT_NEAR(h.field.scroll, largest - 8 * 50 * 0.5f, 0.01f);
    for (int i = 0; i < 100; ++i) {
        h.frame(holdLeft(left), 0.1);
        EXPECT_GE(h.field.scroll, 0.0f);
    }
    EXPECT_EQ(h.field.scroll, 0.0f);
    EXPECT_EQ(h.field.caret, 0u);
}

TEST(TextField, ShortTextDoesNotScrollWhileDragging) {
    Harness h("short", 0, 0, false);
    h.frame(leftClick(h.overText(1)));
    h.frame(holdLeft(screenPoint(h.ui, 1030, boxMiddleY)), 1.0);
    EXPECT_EQ(h.field.scroll, 0.0f);
    EXPECT_EQ(h.field.caret, 5u);
}

// Typing and moving keep the caret at least 24 units inside the right edge and never
// scroll before the start.
TEST(TextField, CaretStaysInView) {
    Harness h(std::string(300, 'm'), 0, 0);
    h.frame(keys({KEY_END}));
    EXPECT_FLOAT_EQ(h.field.scroll, h.width(300) - fieldWidth + 24);
    h.frame(keys({KEY_LEFT}));
    EXPECT_FLOAT_EQ(h.field.scroll, h.width(300) - fieldWidth + 24); // still in view
    h.frame(keys({KEY_HOME}));
    EXPECT_EQ(h.field.scroll, 0.0f);
    h.frame(typed({'x'}));
    EXPECT_EQ(h.field.scroll, 0.0f);

    // A right click empties a scrolled field and scrolls it back.
    h.frame(keys({KEY_END}));
    h.frame(rightClick(h.overText(h.field.scroll + 30)));
    EXPECT_EQ(h.field.scroll, 0.0f);
}

// The field as drawn: label, box, border colour by focus, selection, text clipped 5
// units inside the box, a caret that blinks every half second.
TEST(TextField, DrawsBoxSelectionClippedTextAndBlinkingCaret) {
    Canvas canvas(1040, 760);
    const int boxTop = static_cast<int>(fieldY) + 25;
    const int row = boxTop + 21;

    // Unfocused: muted border, no caret, no selection.
    Harness idle("abc", 1, 3, false);
    canvas.draw([&] { idle.frame({}, 0.0); });
    EXPECT_TRUE(near(canvas.pixel(49, row), palette::muted));
    EXPECT_TRUE(near(canvas.pixel(988, row), palette::muted));
    EXPECT_TRUE(near(canvas.pixel(49 + 500, boxTop), palette::muted));
    EXPECT_EQ(countNear(canvas, 50, boxTop + 1, 988, boxTop + 42, palette::selection, 2), 0);
    EXPECT_GT(countNear(canvas, 49, static_cast<int>(fieldY), 200, boxTop, palette::amber, 40), 40);

    // Focused with a selection, at a time the caret shows (int(100.2 * 2) is even).
    Harness h(std::string(300, 'M'), 300, 300);
    h.time = 100.2 - 1.0 / 60;
    canvas.draw([&] { h.frame(); });
    ASSERT_GT(h.field.scroll, 0.0f);
    EXPECT_TRUE(near(canvas.pixel(49, row), palette::amber));
    // Between the border and the clip edge (x 50 to 53, 985 to 987) only the box fill.
    for (int y = boxTop + 1; y < boxTop + 42; ++y) {
        for (const int x : {50, 53, 985, 987}) {
            ASSERT_TRUE(near(canvas.pixel(x, y), palette::fieldFill)) << x << "," << y;
        }
    }
    EXPECT_GT(countNear(canvas, 54, boxTop, 984, boxTop + 43, palette::cream), 500);
    // The caret: one unit wide, 27 high, at the end of the text, which typing keeps
    // 24 units short of the field's width from the text's start: 59 + 940 - 24.
    const int caretX = 975;
    EXPECT_FLOAT_EQ(textLeft + h.width(300) - h.field.scroll, 975.0f);
    EXPECT_TRUE(near(canvas.pixel(caretX, boxTop + 8), palette::cream));
    EXPECT_TRUE(near(canvas.pixel(caretX, boxTop + 34), palette::cream));
    EXPECT_TRUE(near(canvas.pixel(caretX, boxTop + 6), palette::fieldFill));
    EXPECT_TRUE(near(canvas.pixel(caretX + 1, boxTop + 20), palette::fieldFill));

    // Half a second later the caret is hidden.
    canvas.draw([&] { h.frame({}, 0.5); });
    EXPECT_TRUE(near(canvas.pixel(caretX, boxTop + 20), palette::fieldFill));

    // A selection shows behind the text from y + 32, 29 high.
    Harness selected("MMMM    MMMM", 4, 8);
    canvas.draw([&] { selected.frame(); });
    const int selectionLeft = static_cast<int>(textLeft + selected.width(4)) + 1;
    const int selectionRight = static_cast<int>(textLeft + selected.width(8)) - 1;
    EXPECT_TRUE(near(canvas.pixel(selectionLeft, boxTop + 7), palette::selection));
    EXPECT_TRUE(near(canvas.pixel(selectionRight, boxTop + 35), palette::selection));
    EXPECT_TRUE(near(canvas.pixel(selectionLeft, boxTop + 5), palette::fieldFill));
    EXPECT_TRUE(near(canvas.pixel(selectionLeft, boxTop + 37), palette::fieldFill));
    EXPECT_TRUE(near(canvas.pixel(selectionLeft - 3, boxTop + 8), palette::fieldFill));
}

// While a dialog is open, a focused field still shows its amber border and caret.
TEST(TextField, ModalFocusedFieldStillShowsFocus) {
    Canvas canvas(1040, 760);
    Harness h("", 0, 0);
    h.ui.modal = true;
    h.time = 100.1;
    canvas.draw([&] { h.frame({}, 0.0); });
    const int boxTop = static_cast<int>(fieldY) + 25;
    EXPECT_TRUE(near(canvas.pixel(49, boxTop + 21), palette::amber));
    EXPECT_TRUE(near(canvas.pixel(static_cast<int>(textLeft), boxTop + 20), palette::cream));
}

// The clip rectangle follows the canvas: at scale 0.75 the same field keeps its text
// inside the box's inset sides.
TEST(TextField, ClipsToTheBoxAtOtherScales) {
    Canvas canvas(780, 570);
    Harness h(std::string(300, 'M'), 300, 300);
    h.ui = makeUi(780, 570);
    canvas.draw([&] { h.frame(); });
    // Box left 49 * 0.75 = 36.75; the clip starts at int(36.75 + 5 * 0.75) = 40 and is
    // int(940 * 0.75 - 10 * 0.75) = 697 pixels wide.
    const int top = static_cast<int>(202 * 0.75f) + 1;
    for (int y = top; y < top + 30; ++y) {
        EXPECT_TRUE(near(canvas.pixel(39, y), palette::fieldFill));
        EXPECT_TRUE(near(canvas.pixel(40 + 697, y), palette::fieldFill));
    }
    EXPECT_GT(countNear(canvas, 40, top, 737, top + 30, palette::cream), 300);
}
