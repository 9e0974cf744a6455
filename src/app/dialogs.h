#pragma once

// The confirmation dialog over the page, shown before the changes a player must
// confirm: trusting a new release source, installing a package file from disk, and
// downloading and installing a published release. Nothing runs until the player
// confirms; Cancel and Escape leave everything as it was.

#include <raylib.h>

#include <string>
#include <vector>

namespace vostrel {

class App;

// The open confirmation dialog over the darkened window: title, explanation,
// Cancel and the confirm button that performs the change. Escape closes it.
// Drawn last in a frame, with the page's modal flag already lifted.
void drawDialog(App& app);

// The lines the trust dialog shows the address being trusted on, laid out in the
// given body font: wrapped into the dialog's width, a part without spaces broken
// wherever the line is full, and no more lines than fit above the buttons. An address
// longer than that shows its start and its end around "...".
std::vector<std::string> trustedAddressLines(const Font& bodyFont, const std::string& address);

} // namespace vostrel
