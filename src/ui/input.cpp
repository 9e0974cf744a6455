#include "ui/input.h"

#include <charconv>
#include <system_error>

namespace vostrel {

FrameInput readFrameInput(HeldKeys& held) {
    FrameInput input;
    input.screenWidth = GetScreenWidth();
    input.screenHeight = GetScreenHeight();

    input.mouse = GetMousePosition();
    for (int button = 0; button < mouseButtonCount; ++button) {
        const auto at = static_cast<std::size_t>(button);
        input.mousePressed[at] = IsMouseButtonPressed(button);
        input.mouseDown[at] = IsMouseButtonDown(button);
        input.mouseReleased[at] = IsMouseButtonReleased(button);
    }
    input.wheel = GetMouseWheelMove();

    // Key code 0 is raylib's "no key"; every other code below the limit is polled,
    // which costs a few hundred array reads per frame.
    for (int key = 1; key < keyCodeLimit; ++key) {
        const auto at = static_cast<std::size_t>(key);
        input.keysPressed[at] = IsKeyPressed(key);
        input.keysDown[at] = IsKeyDown(key);
    }
    // raylib compares the key states at the ends of two frames, so a key tapped
    // within one long frame would look untouched; its queue of keys that went down
    // still has it. A key that was held through the previous frame's end and is in
    // the queue was let go and pressed again in between: that is what some window
    // systems send for their own key repeat, and the repeat is ours (repeatHeldKeys).
    for (int key = GetKeyPressed(); key != 0; key = GetKeyPressed()) {
        if (key > 0 && key < keyCodeLimit && !held.down.test(static_cast<std::size_t>(key))) {
            input.keysPressed.set(static_cast<std::size_t>(key));
        }
    }
    for (int character = GetCharPressed(); character != 0; character = GetCharPressed()) {
        input.characters.push_back(character);
    }

    if (keyPressed(input, KEY_V) && ctrlDown(input)) {
        if (const char* text = GetClipboardText()) {
            input.clipboard = std::string(text);
        }
    }

    if (IsFileDropped()) {
        // Only copied: the list stays with raylib until a page takes it (see
        // applyFrameOutput), so files dropped while no page wants them wait.
        const FilePathList dropped = LoadDroppedFiles();
        for (unsigned int i = 0; i < dropped.count; ++i) {
            input.droppedFiles.emplace_back(dropped.paths[i]);
        }
    }

    input.time = GetTime();
    input.frameTime = GetFrameTime();
    repeatHeldKeys(input, held);
    return input;
}

void repeatHeldKeys(FrameInput& input, HeldKeys& held) {
    input.keysRepeated.reset();
    for (std::size_t key = 1; key < keyCodeLimit; ++key) {
        if (!input.keysDown.test(key)) {
            continue;
        }
        double& next = held.nextRepeat[key];
        if (input.keysPressed.test(key) || !held.down.test(key)) {
            next = input.time + keyRepeatDelay;
        } else if (input.time >= next) {
            input.keysRepeated.set(key);
            next += keyRepeatInterval;
            if (next <= input.time) {
                next = input.time + keyRepeatInterval;
            }
        }
    }
    held.down = input.keysDown;
}

void applyFrameOutput(const FrameOutput& output) {
    SetMouseCursor(output.cursor);
    if (output.clipboard) {
        SetClipboardText(output.clipboard->c_str());
    }
    if (output.droppedFilesTaken) {
        // New drops arrive only while EndDrawing polls the window's events, so the
        // list released here is the one this frame's input copied.
        UnloadDroppedFiles(LoadDroppedFiles());
    }
}

const DrawnWidget* findWidget(const std::vector<DrawnWidget>& widgets, std::string_view name) {
    for (const DrawnWidget& widget : widgets) {
        if (widget.label == name) {
            return &widget;
        }
    }
    const std::size_t mark = name.rfind('#');
    if (mark == std::string_view::npos) {
        return nullptr;
    }
    const std::string_view label = name.substr(0, mark);
    const std::string_view count = name.substr(mark + 1);
    std::size_t wanted = 0;
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), wanted);
    if (error != std::errc{} || end != count.data() + count.size() || wanted == 0) {
        return nullptr;
    }
    for (const DrawnWidget& widget : widgets) {
        if (widget.label == label && --wanted == 0) {
            return &widget;
        }
    }
    return nullptr;
}

} // namespace vostrel
