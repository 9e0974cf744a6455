#pragma once

namespace vostrel {

class App;

// The open confirmation dialog over the darkened window: title, explanation,
// Cancel and the confirm button that performs the change. Escape closes it.
// Drawn last in a frame, with the page's modal flag already lifted.
void drawDialog(App& app);

} // namespace vostrel
