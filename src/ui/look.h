#pragma once

// The launcher's look: the design canvas, the palette, the text styles and the
// atlas artwork every page draws with. All sizes are design units.

#include <raylib.h>

namespace vostrel {

// Every position and size of the window is laid out on this canvas, which is scaled
// uniformly to fit the window and centred in it.
constexpr float canvasWidth = 1040.0f;
constexpr float canvasHeight = 760.0f;

// Letter spacing of every text drawn or measured, in design units.
constexpr float textSpacing = 0.3f;

namespace palette {
constexpr Color cream{237, 224, 198, 255};
constexpr Color muted{169, 169, 149, 255};
constexpr Color amber{221, 149, 77, 255};
constexpr Color dimLabel{105, 113, 104, 255};
constexpr Color panelTint{145, 151, 140, 255};
constexpr Color panelFill{22, 29, 27, 255};
constexpr Color panelBorder{82, 88, 73, 255};
constexpr Color buttonFill{31, 40, 39, 255};
constexpr Color buttonFillHovered{68, 74, 66, 255};
constexpr Color fieldFill{13, 19, 18, 255};
constexpr Color selection{91, 107, 77, 255};
constexpr Color divider{79, 88, 72, 255};
constexpr Color background{13, 19, 20, 255};
constexpr Color gradientTop{39, 47, 43, 255};
constexpr Color gradientBottom{12, 17, 17, 255};
constexpr Color overlay{0, 0, 0, 195};
} // namespace palette

enum class TextFont { Body, Display };

struct TextStyle {
    TextFont font;
    float size;
    Color colour;
};

namespace style {
constexpr TextStyle title{TextFont::Display, 48, palette::cream};
constexpr TextStyle versionLine{TextFont::Body, 17, palette::muted};
constexpr TextStyle sectionHeading{TextFont::Display, 21, palette::amber};
constexpr TextStyle headlineValue{TextFont::Display, 27, palette::cream};
constexpr TextStyle sourceLabel{TextFont::Display, 24, palette::cream};
constexpr TextStyle dialogTitle{TextFont::Display, 29, palette::cream};
constexpr TextStyle note{TextFont::Body, 18, palette::muted};
constexpr TextStyle listCaption{TextFont::Body, 20, palette::amber};
constexpr TextStyle fieldLabel{TextFont::Body, 18, palette::amber};
constexpr TextStyle buttonLabel{TextFont::Body, 21, palette::cream}; // dim label when disabled
constexpr TextStyle fieldText{TextFont::Body, 20, palette::cream};
} // namespace style

// Nine-patch artwork in the interface atlas (pixel rectangles of the image).
constexpr NPatchInfo panelPatch{{22, 20, 394, 163}, 24, 24, 24, 24, NPATCH_NINE_PATCH};
constexpr NPatchInfo buttonPatch{{1020, 689, 90, 91}, 12, 12, 12, 12, NPATCH_NINE_PATCH};

} // namespace vostrel
