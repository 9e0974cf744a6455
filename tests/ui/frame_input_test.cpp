#include "ui/input.h"
#include "ui_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace vostrel;

namespace {

// Runs xdotool against the private X server; events go to the window under the
// pointer, which is ours.
void xdotool(const std::string& arguments) {
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
}

// Presents frames until `seen` accepts a frame's input (the events sent before arrive
// while EndDrawing polls); fails after two seconds' worth of frames.
FrameInput waitFor(const std::function<bool(const FrameInput&)>& seen) {
    for (int frame = 0; frame < 120; ++frame) {
        BeginDrawing();
        ClearBackground(BLACK);
        EndDrawing();
        FrameInput input = readFrameInput();
        if (seen(input)) {
            return input;
        }
        WaitTime(1.0 / 60);
    }
    ADD_FAILURE() << "the expected input never arrived";
    return FrameInput{};
}

// Frames until nothing new arrives, gathering what they saw.
std::vector<FrameInput> settle(int frames = 10) {
    std::vector<FrameInput> seen;
    for (int frame = 0; frame < frames; ++frame) {
        BeginDrawing();
        EndDrawing();
        seen.push_back(readFrameInput());
        WaitTime(1.0 / 60);
    }
    return seen;
}

class RealWindowInput : public ::testing::Test {
protected:
    void SetUp() override {
        ClearWindowState(FLAG_WINDOW_HIDDEN);
        SetWindowPosition(0, 0);
        settle();
        xdotool("mousemove 300 200");
        waitFor([](const FrameInput& in) { return in.mouse.x == 300 && in.mouse.y == 200; });
    }
    void TearDown() override { SetWindowState(FLAG_WINDOW_HIDDEN); }
};

} // namespace

TEST_F(RealWindowInput, ReadsTheWindowSizeAndPointer) {
    const FrameInput input = waitFor([](const FrameInput&) { return true; });
    EXPECT_EQ(input.screenWidth, 1040);
    EXPECT_EQ(input.screenHeight, 760);
    EXPECT_EQ(input.mouse.x, 300);
    EXPECT_EQ(input.mouse.y, 200);
    EXPECT_GT(input.time, 0.0);
}

// A held mouse button is pressed in one frame, down while held, released in one frame.
TEST_F(RealWindowInput, MouseButtonsGoDownStayDownAndComeUp) {
    xdotool("mousedown 1");
    const FrameInput pressed = waitFor([](const FrameInput& in) { return in.mouseDown[0]; });
    EXPECT_TRUE(pressed.mousePressed[MOUSE_BUTTON_LEFT]);
    const FrameInput held = waitFor([](const FrameInput&) { return true; });
    EXPECT_FALSE(held.mousePressed[MOUSE_BUTTON_LEFT]);
    EXPECT_TRUE(held.mouseDown[MOUSE_BUTTON_LEFT]);
    xdotool("mouseup 1");
    const FrameInput released = waitFor([](const FrameInput& in) { return !in.mouseDown[0]; });
    EXPECT_TRUE(released.mouseReleased[MOUSE_BUTTON_LEFT]);

    xdotool("mousedown 3");
    const FrameInput right = waitFor([](const FrameInput& in) { return in.mouseDown[1]; });
    EXPECT_TRUE(right.mousePressed[MOUSE_BUTTON_RIGHT]);
    EXPECT_FALSE(right.mouseDown[MOUSE_BUTTON_LEFT]);
    xdotool("mouseup 3");
    waitFor([](const FrameInput& in) { return !in.mouseDown[1]; });
}

TEST_F(RealWindowInput, WheelNotches) {
    xdotool("click 5");
    const FrameInput down = waitFor([](const FrameInput& in) { return in.wheel != 0; });
    EXPECT_EQ(down.wheel, -1.0f);
    xdotool("click 4");
    const FrameInput up = waitFor([](const FrameInput& in) { return in.wheel != 0; });
    EXPECT_EQ(up.wheel, 1.0f);
}

TEST_F(RealWindowInput, TypedCharactersAndKeys) {
    xdotool("type --delay 30 'aB~ x'");
    std::vector<int> characters;
    for (const FrameInput& input : settle(40)) {
        characters.insert(characters.end(), input.characters.begin(), input.characters.end());
    }
    EXPECT_EQ(characters, (std::vector<int>{'a', 'B', '~', ' ', 'x'}));

    xdotool("keydown Shift_L keydown Home");
    const FrameInput home = waitFor([](const FrameInput& in) { return keyDown(in, KEY_HOME); });
    EXPECT_TRUE(keyPressed(home, KEY_HOME));
    EXPECT_TRUE(shiftDown(home));
    EXPECT_FALSE(ctrlDown(home));
    xdotool("keyup Home keyup Shift_L");
    waitFor([](const FrameInput& in) { return !shiftDown(in); });
}

// The clipboard is read only in a frame in which V goes down with Ctrl held: each
// read is a round trip to the display server.
TEST_F(RealWindowInput, ClipboardIsNotReadWithoutCtrlV) {
    xdotool("keydown v");
    const FrameInput plain = waitFor([](const FrameInput& in) { return keyPressed(in, KEY_V); });
    EXPECT_FALSE(ctrlDown(plain));
    EXPECT_FALSE(plain.clipboard.has_value());
    xdotool("keyup v");
    settle(2);

    xdotool("keydown Control_R");
    const FrameInput ctrl = waitFor([](const FrameInput& in) { return ctrlDown(in); });
    EXPECT_FALSE(ctrl.clipboard.has_value());
    xdotool("keyup Control_R");
    settle(2);
}

// What the launcher copied comes back from the clipboard exactly: raylib 6.0's X11
// reader as shipped left the text without its terminating zero (stray bytes after
// the paste); the bootstrap mends it before building.
TEST_F(RealWindowInput, PasteReadsBackExactlyWhatWasCopied) {
    const std::string copied = "https://example.org/caf\xC3\xA9";
    SetClipboardText(copied.c_str());
    xdotool("keydown Control_L keydown v");
    const FrameInput paste = waitFor([](const FrameInput& in) { return in.clipboard.has_value(); });
    xdotool("keyup v keyup Control_L");
    settle(2);
    EXPECT_EQ(*paste.clipboard, copied);
}
