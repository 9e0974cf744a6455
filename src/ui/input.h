#pragma once

// The window's input for one frame, read from raylib once at the start of the frame,
// and the few effects the widgets ask of the window, applied once at its end.
// Widgets read and write only these records, so a test can fill the input by hand
// and inspect the effects without a person at the keyboard.

#include <raylib.h>

#include <array>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel {

// raylib tracks key codes below this bound (its MAX_KEYBOARD_KEYS).
constexpr int keyCodeLimit = 512;

// Left, right and middle: the buttons raylib numbers 0, 1 and 2.
constexpr int mouseButtonCount = 3;

struct FrameInput {
    int screenWidth = 0; // window size in pixels
    int screenHeight = 0;

    Vector2 mouse{};                                    // pointer position in screen pixels
    std::array<bool, mouseButtonCount> mousePressed{};  // went down this frame
    std::array<bool, mouseButtonCount> mouseDown{};     // is down
    std::array<bool, mouseButtonCount> mouseReleased{}; // went up this frame
    float wheel = 0;                                    // wheel movement, positive = away

    std::bitset<keyCodeLimit> keysPressed;  // went down this frame
    std::bitset<keyCodeLimit> keysRepeated; // held long enough to repeat this frame (HeldKeys)
    std::bitset<keyCodeLimit> keysDown;     // is down (modifiers)
    std::vector<int> characters;            // typed code points, in order

    // The system clipboard's text, read only in a frame in which Ctrl+V went down
    // (reading it costs a round trip to the display server); nothing when the
    // clipboard holds no text.
    std::optional<std::string> clipboard;

    // Paths dropped onto the window and not yet taken (UTF-8, as the system gave
    // them). They stay pending, frame after frame, until a page takes them.
    std::vector<std::string> droppedFiles;

    double time = 0;     // seconds since the window opened
    float frameTime = 0; // seconds the previous frame took
};

// A widget drawn this frame, as it reports itself: the text drawn as its label (a
// text field's label above its box), the rectangle that takes its clicks in window
// pixels, and its state. Tests and the trace find widgets by label through these,
// so no layout number is written down twice.
struct DrawnWidget {
    std::string label;
    Rectangle rect{};
    bool enabled = true;
    bool selected = false; // the highlighted row of a list
};

struct FrameOutput {
    int cursor = MOUSE_CURSOR_DEFAULT;    // the pointer shape for this frame
    std::optional<std::string> clipboard; // text to put on the system clipboard
    bool droppedFilesTaken = false;       // forget the pending dropped files
    std::vector<DrawnWidget> widgets;     // buttons, list rows and areas, text fields and the
                                          // progress bar, in drawing order
};

// What the launcher's trace last wrote, kept from frame to frame by whoever runs the
// frames, so that it writes only what changed. The trace is for scripts and tests
// that drive the real window; it is off unless switched on at start-up.
struct FrameTrace {
    bool on = false;
    std::optional<std::string> status; // the status line last written
    std::vector<DrawnWidget> widgets;  // the widgets last written
    int screenWidth = 0;               // the window size they were written for
    int screenHeight = 0;
};

// The widget a name picks among a frame's: the first labelled exactly `name`, or,
// for a label drawn more than once (two installed releases of the same version),
// "LABEL#N" picks the Nth widget labelled LABEL in drawing order, counting from 1.
// Nothing when none matches.
const DrawnWidget* findWidget(const std::vector<DrawnWidget>& widgets, std::string_view name);

// A held key repeats as in any text field: first half a second after it went down,
// then thirty times a second.
constexpr double keyRepeatDelay = 0.5;
constexpr double keyRepeatInterval = 1.0 / 30.0;

// The keyboard as the previous frame left it, kept from frame to frame by whoever
// runs the frames. Held keys repeat on this clock rather than the window system's:
// raylib's RGFW platform reports no repeats at all, the systems disagree on delay
// and rate, and a repeat the window system sends as a fresh key press must not add
// to ours.
struct HeldKeys {
    std::bitset<keyCodeLimit> down;                // down at the end of the previous frame
    std::array<double, keyCodeLimit> nextRepeat{}; // FrameInput::time of each one's next repeat
};

// Reads this frame's input from raylib and advances the held keys to it. Call once
// per frame, before drawing.
FrameInput readFrameInput(HeldKeys& held);

// Sets input.keysRepeated from the keys that went down, are down and the time, then
// makes `held` this frame's. At most one repeat per key and frame: a slow frame
// repeats once and does not catch up on the repeats it missed.
void repeatHeldKeys(FrameInput& input, HeldKeys& held);

// Hands the frame's effects to raylib. Call once per frame, after drawing and
// before EndDrawing.
void applyFrameOutput(const FrameOutput& output);

inline bool keyPressed(const FrameInput& input, int key) {
    return key > 0 && key < keyCodeLimit && input.keysPressed.test(static_cast<std::size_t>(key));
}

// Pressed this frame, or repeating because it is held down.
inline bool keyPressedOrRepeated(const FrameInput& input, int key) {
    return keyPressed(input, key) || (key > 0 && key < keyCodeLimit &&
                                      input.keysRepeated.test(static_cast<std::size_t>(key)));
}

inline bool keyDown(const FrameInput& input, int key) {
    return key > 0 && key < keyCodeLimit && input.keysDown.test(static_cast<std::size_t>(key));
}

inline bool ctrlDown(const FrameInput& input) {
    return keyDown(input, KEY_LEFT_CONTROL) || keyDown(input, KEY_RIGHT_CONTROL);
}

inline bool shiftDown(const FrameInput& input) {
    return keyDown(input, KEY_LEFT_SHIFT) || keyDown(input, KEY_RIGHT_SHIFT);
}

// The pointer's column as a whole pixel, truncated the way raylib's GetMouseX
// reports it.
inline int mouseColumn(const FrameInput& input) {
    return static_cast<int>(input.mouse.x);
}

// The clipboard text a paste sees: what this frame copied, else the system's.
inline const std::optional<std::string>& clipboardText(const FrameInput& input,
                                                       const FrameOutput& output) {
    return output.clipboard ? output.clipboard : input.clipboard;
}

} // namespace vostrel
