#include "app/frame.h"
#include "page_driver.h"
#include "ui/input.h"
#include "ui/text_field.h"
#include "ui/ui_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// Runs xdotool against the private X server; events go to the window under the
// pointer, which is ours.
void xdotool(const std::string& arguments) {
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
}

// The test window's keyboard from frame to frame, as the launcher keeps it in Ui.
HeldKeys windowKeys;

// Presents frames until `seen` accepts a frame's input (the events sent before arrive
// while EndDrawing polls); fails after two seconds' worth of frames.
FrameInput waitFor(const std::function<bool(const FrameInput&)>& seen) {
    for (int frame = 0; frame < 120; ++frame) {
        BeginDrawing();
        ClearBackground(BLACK);
        EndDrawing();
        FrameInput input = readFrameInput(windowKeys);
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
        seen.push_back(readFrameInput(windowKeys));
        WaitTime(1.0 / 60);
    }
    return seen;
}

// An xdotool command line (several commands joined by ";") run by the shell on a
// thread of its own, so that frames go on while it holds a key or types.
class KeyboardScript {
public:
    explicit KeyboardScript(const std::string& commands)
        : thread_([this, commands] {
              status_ = std::system(commands.c_str());
              finished_ = true;
          }) {}
    ~KeyboardScript() { thread_.join(); }
    KeyboardScript(const KeyboardScript&) = delete;
    KeyboardScript& operator=(const KeyboardScript&) = delete;

    bool finished() const { return finished_; }
    int status() const { return status_; }

private:
    std::atomic<bool> finished_{false};
    std::atomic<int> status_{-1};
    std::thread thread_;
};

// One focused text field in the real window, with frames run the way the launcher
// runs them: input read from raylib between BeginDrawing and EndDrawing, and the
// window's events gathered by EndDrawing.
struct WindowField {
    Ui ui = makeUi();
    HeldKeys held;
    TextField field;

    WindowField(std::string text, std::size_t caret) {
        field.text = std::move(text);
        field.caret = field.anchor = caret;
        field.focused = true;
    }

    // A frame that takes at least `seconds`: a slow one stands for a launcher busy
    // drawing on a loaded machine, reading no events meanwhile.
    void frame(double seconds) {
        const auto start = std::chrono::steady_clock::now();
        BeginDrawing();
        ClearBackground(BLACK);
        ui.input = readFrameInput(held);
        ui.output = FrameOutput{};
        textField(field, ui, "Package file", 177, 940);
        applyFrameOutput(ui.output);
        EndDrawing();
        std::this_thread::sleep_until(start + std::chrono::duration<double>(seconds));
    }
};

class RealWindowInput : public ::testing::Test {
protected:
    void SetUp() override {
        openWindow();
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

// A held editing key acts once when it goes down, then, after about half a second,
// about thirty times a second until it is let go. The X server repeats held keys on
// its own as well (after 660 ms, 25 times a second); that never adds to the count.
TEST_F(RealWindowInput, HeldEditingKeysRepeat) {
    struct Case {
        const char* name; // X key name
        int key;
        std::size_t caret;                                  // in a text of 200 bytes
        std::function<std::size_t(const TextField&)> steps; // how far the key got
    };
    const std::vector<Case> cases = {
        {"BackSpace", KEY_BACKSPACE, 200, [](const TextField& f) { return 200 - f.text.size(); }},
        {"Delete", KEY_DELETE, 0, [](const TextField& f) { return 200 - f.text.size(); }},
        {"Left", KEY_LEFT, 200, [](const TextField& f) { return 200 - f.caret; }},
        {"Right", KEY_RIGHT, 0, [](const TextField& f) { return f.caret; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowField window(std::string(200, 'x'), c.caret);
        const std::string name = c.name;
        KeyboardScript hold("xdotool keydown " + name + "; sleep 1.5; xdotool keyup " + name);

        double wentDown = -1; // times of the frames that saw the key go down and up
        double wentUp = -1;
        double secondStep = -1;
        std::size_t stepsAtPress = 0;
        int framesThatCouldRepeat = 0;
        for (int frame = 0; frame < 600 && !(wentUp >= 0 && hold.finished()); ++frame) {
            window.frame(1.0 / 60);
            const FrameInput& in = window.ui.input;
            const std::size_t steps = c.steps(window.field);
            if (wentDown < 0 && keyDown(in, c.key)) {
                wentDown = in.time;
                stepsAtPress = steps;
            } else if (wentDown >= 0 && wentUp < 0) {
                if (!keyDown(in, c.key)) {
                    wentUp = in.time;
                } else if (in.time >= wentDown + 0.5) {
                    ++framesThatCouldRepeat;
                }
            }
            if (secondStep < 0 && steps >= 2) {
                secondStep = in.time;
            }
        }
        ASSERT_EQ(hold.status(), 0);
        ASSERT_GE(wentDown, 0) << "the key never went down";
        ASSERT_GE(wentUp, 0) << "the key never came up";

        const std::size_t steps = c.steps(window.field);
        const double repeatTime = wentUp - wentDown - 0.5; // held past the delay
        const double repeats = std::max(repeatTime, 0.0) * 30;
        EXPECT_EQ(stepsAtPress, 1u) << "acts once as it goes down";
        if (secondStep >= 0) {
            EXPECT_GE(secondStep - wentDown, 0.45) << "no repeat before the delay";
        }
        EXPECT_GE(static_cast<double>(steps),
                  1 + std::min(repeats, static_cast<double>(framesThatCouldRepeat)) / 2)
            << "held " << wentUp - wentDown << " s";
        EXPECT_LE(static_cast<double>(steps), 1 + repeats + 2)
            << "held " << wentUp - wentDown << " s";
    }
}

// Fast typing reaches the field in full even when every frame takes half a second:
// everything typed during a frame waits for the next one, nothing is thrown away.
TEST_F(RealWindowInput, FastTypingSurvivesSlowFrames) {
    std::string path = "/home/player/Downloads";
    for (int part = 0; path.size() < 160; ++part) {
        path += "/vostrel-build_" + std::to_string(1000 + part * 37) + ".part";
    }
    path.resize(160);
    WindowField window("", 0);
    KeyboardScript typing("xdotool type --delay 5 '" + path + "'");

    std::size_t mostInOneFrame = 0;
    int quietFrames = 0;
    for (int frame = 0; frame < 200 && quietFrames < 3; ++frame) {
        window.frame(0.5);
        const std::size_t typed = window.ui.input.characters.size();
        mostInOneFrame = std::max(mostInOneFrame, typed);
        quietFrames = typing.finished() && typed == 0 ? quietFrames + 1 : 0;
    }
    ASSERT_EQ(typing.status(), 0);
    EXPECT_EQ(window.field.text, path);
    // Otherwise the frames were not slow enough to test anything.
    EXPECT_GT(mostInOneFrame, 16u);
}

// The trace writes only what changed: the status line when it changes, and the
// widgets when one of them moves, changes state or comes and goes.
TEST(FrameTrace, WritesTheStatusAndTheWidgetsOnlyWhenTheyChange) {
    PageDriver driver;
    App& app = driver.app();
    FrameTrace trace;
    const auto traced = [&] {
        driver.idle();
        return frameTraceLines(trace, app.status, app.ui.input, app.ui.output);
    };
    const std::string first = traced();
    EXPECT_EQ(first.rfind("widgets: 1040x760 ", 0), 0u) << first;
    EXPECT_NE(first.find("widget: 855 33 150 43 enabled Settings\n"), std::string::npos) << first;
    EXPECT_NE(first.find("widget: 49 249 210 54 disabled PLAY\n"), std::string::npos) << first;
    EXPECT_NE(first.find("\nstatus: " + app.status + "\n"), std::string::npos) << first;
    EXPECT_EQ(traced(), "");

    app.status = "Something else.";
    EXPECT_EQ(traced(), "status: Something else.\n");
    app.settingsOpen = true;
    const std::string settings = traced();
    EXPECT_NE(settings.find("widget: 855 33 150 43 enabled Back\n"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("status: "), std::string::npos) << settings;
    EXPECT_EQ(traced(), "");
}
