#include "ui/input.h"

namespace vostrel {

FrameInput readFrameInput() {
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
        input.keysRepeated[at] = IsKeyPressedRepeat(key);
        input.keysDown[at] = IsKeyDown(key);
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
    return input;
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

} // namespace vostrel
