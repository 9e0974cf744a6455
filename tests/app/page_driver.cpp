/*
 * Turns widget names and design points into input records and runs the launcher's frame code on
 * them, one record per frame. A named action first draws an idle frame to learn where the widget
 * is, then sends its own frame or frames to the middle of that rectangle. A blocked job waits on a
 * promise that startBlockedJob() renews and release() or the destructor fulfils, with gateOpen_
 * telling whether that is still to be done.
 */
#include "page_driver.h"

#include "app/frame.h"
#include "app/jobs.h"
#include "ui/ui_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace vostrel::test {

PageDriver::PageDriver() : app_(root_.path()) {
    app_.ui = makeUi();
}

PageDriver::~PageDriver() {
    // A test that leaves early, for instance on a failed ASSERT, can get here with its job still
    // waiting. The check matters because fulfilling a promise twice throws.
    if (!gateOpen_) {
        gate_.set_value();
    }
}

FrameInput PageDriver::next() {
    time_ += 1.0 / 60.0;
    return idleInput(app_.ui, time_);
}

void PageDriver::frame(const FrameInput& input) {
    app_.ui.input = input;
    composeFrame(app_);
}

std::optional<DrawnWidget> PageDriver::find(const std::string& name) {
    idle();
    if (const DrawnWidget* widget = findWidget(app_.ui.output.widgets, name)) {
        // A copy, so the caller can keep it while later frames change the output's widget list.
        return *widget;
    }
    return std::nullopt;
}

std::optional<Vector2> PageDriver::middleOf(const std::string& name) {
    const std::optional<DrawnWidget> widget = find(name);
    if (!widget) {
        ADD_FAILURE() << "no widget \"" << name << "\" is drawn";
        return std::nullopt;
    }
    return Vector2{widget->rect.x + widget->rect.width * 0.5f,
                   widget->rect.y + widget->rect.height * 0.5f};
}

void PageDriver::click(const std::string& name) {
    if (const std::optional<Vector2> at = middleOf(name)) {
        pressAtPixel(*at);
        releaseButton();
    }
}

void PageDriver::rightClick(const std::string& name) {
    if (const std::optional<Vector2> at = middleOf(name)) {
        rightClickAtPixel(*at);
    }
}

void PageDriver::pressAt(const std::string& name) {
    if (const std::optional<Vector2> at = middleOf(name)) {
        pressAtPixel(*at);
    }
}

void PageDriver::click(float x, float y) {
    pressAt(x, y);
    releaseButton();
}

void PageDriver::pressAt(float x, float y) {
    pressAtPixel(screenPoint(app_.ui, x, y));
}

void PageDriver::pressAtPixel(Vector2 at) {
    pressButtonAt(at, MOUSE_BUTTON_LEFT);
    pressed_ = at;
}

void PageDriver::releaseButton() {
    FrameInput up = next();
    // The position pressAtPixel() stored. A release elsewhere would be a drag off the widget, not
    // a click.
    up.mouse = pressed_;
    up.mouseReleased[MOUSE_BUTTON_LEFT] = true;
    frame(up);
}

void PageDriver::rightClick(float x, float y) {
    rightClickAtPixel(screenPoint(app_.ui, x, y));
}

void PageDriver::rightClickAtPixel(Vector2 at) {
    pressButtonAt(at, MOUSE_BUTTON_RIGHT);
}

void PageDriver::pressButtonAt(Vector2 at, int button) {
    FrameInput down = next();
    down.mouse = at;
    down.mousePressed[static_cast<std::size_t>(button)] = true;
    down.mouseDown[static_cast<std::size_t>(button)] = true;
    frame(down);
}

void PageDriver::wheel(const std::string& name, float movement) {
    if (const std::optional<Vector2> at = middleOf(name)) {
        FrameInput input = next();
        input.mouse = *at;
        input.wheel = movement;
        frame(input);
    }
}

void PageDriver::pressKey(int key) {
    FrameInput input = next();
    // The qualified name is needed: inside the class, plain pressKey finds this member, which does
    // not take these arguments.
    vostrel::test::pressKey(input, key);
    frame(input);
}

void PageDriver::type(const std::string& text) {
    FrameInput input = next();
    for (const char byte : text) {
        // By way of unsigned char, so that a byte above 127 does not turn negative where char is
        // signed. Each byte becomes one character, which suits ASCII: a UTF-8 "é" would arrive as
        // the two characters 195 and 169.
        input.characters.push_back(static_cast<unsigned char>(byte));
    }
    frame(input);
}

void PageDriver::startBlockedJob(const std::string& label, const std::string& message,
                                 std::shared_ptr<JobProgress> progress) {
    ASSERT_TRUE(gateOpen_) << "one blocked job at a time";
    // A promise serves only once, so each job gets a new one before its future is taken below.
    gate_ = std::promise<void>();
    gateOpen_ = false;
    // The job holds its own shared future, message and progress pointer, and so touches no member
    // of the driver from its thread.
    app_.work(
        label,
        [gate = gate_.get_future().share(), message, progress] {
            // A stop request is looked for as a real job looks for it, between steps.
            while (gate.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
                if (isCancelRequested(progress.get())) {
                    break;
                }
            }
            return Result{message, std::nullopt};
        },
        progress);
}

void PageDriver::release() {
    ASSERT_FALSE(gateOpen_);
    gate_.set_value();
    gateOpen_ = true;
    // A job that stopped on request may have been collected by a frame already.
    if (app_.job) {
        ASSERT_TRUE(waitForResult(app_.job, std::chrono::seconds(30)));
    }
    // Waiting only makes the result ready; it takes a composed frame to collect it and end the
    // busy state.
    idle();
    ASSERT_FALSE(app_.busy);
}

} // namespace vostrel::test
