#pragma once

// Drives whole launcher frames in the hidden test window: an App on a temporary
// root with the real fonts, and frames fed with input records built the way the
// window would report a player's pointer, wheel and keys.

#include "app/app.h"
#include "support/temp_dir.h"
#include "ui/input.h"

#include <future>
#include <memory>
#include <optional>
#include <string>

namespace vostrel::test {

class PageDriver {
public:
    PageDriver();
    ~PageDriver();
    PageDriver(const PageDriver&) = delete;
    PageDriver& operator=(const PageDriver&) = delete;

    App& app() { return app_; }
    const std::filesystem::path& root() const { return root_.path(); }

    // An idle input for the next frame (one sixtieth of a second later).
    FrameInput next();
    // One frame on the given input; the window's effects stay in app().ui.output.
    void frame(const FrameInput& input);
    void idle() { frame(next()); }

    // The widget a name picks (findWidget: a label, or "LABEL#N") as the window
    // shows it now: an idle frame is drawn first, so that state the test changed by
    // hand is on screen. Nothing when no such widget is drawn.
    std::optional<DrawnWidget> find(const std::string& name);
    // A click, right click or press in the middle of a widget found by name; the
    // test fails when there is none.
    void click(const std::string& name);
    void rightClick(const std::string& name);
    void pressAt(const std::string& name);

    // The left button goes down over a design point in one frame and comes up in
    // the next, as a player's click does.
    void click(float x, float y);
    // The two halves of a click: the frame in which the button goes down, and the
    // frame in which it comes up again where it went down.
    void pressAt(float x, float y);
    void releaseButton();
    void rightClick(float x, float y);
    // A wheel movement with the pointer in the middle of a widget found by name.
    void wheel(const std::string& name, float movement);
    void pressKey(int key);
    // Typed characters, one frame, with the pointer parked.
    void type(const std::string& text);

    // Starts a background job that runs until release() is called, so the window
    // is busy in between. Its Result carries `message`. With `progress`, the job
    // publishes that record (the test sets its figures) and ends at once with
    // `message` when asked to stop.
    void startBlockedJob(const std::string& label, const std::string& message,
                         std::shared_ptr<JobProgress> progress = nullptr);
    // Lets the blocked job finish and draws frames until the window has collected it.
    void release();

private:
    // The screen pixel in the middle of a widget found by name.
    std::optional<Vector2> middleOf(const std::string& name);
    void pressAtPixel(Vector2 at);
    void rightClickAtPixel(Vector2 at);
    // One frame in which `button` goes down at the pixel.
    void pressButtonAt(Vector2 at, int button);

    TempDir root_;
    App app_;
    double time_ = 100.0;
    Vector2 pressed_{};
    std::promise<void> gate_;
    bool gateOpen_ = true;
};

} // namespace vostrel::test
