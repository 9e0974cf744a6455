#pragma once

namespace vostrel {

class App;

// Draws one whole frame of the launcher window; called between raylib's
// BeginDrawing and EndDrawing.
void drawFrame(App& app);

} // namespace vostrel
