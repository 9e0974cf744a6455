// Draws the interface atlas, assets/hud/survival-atlas.png: the nine-patch artwork
// of the panel and the button at the source rectangles the widgets read.
//
//     draw_atlas OUTPUT.png
//
// The art is dark weathered metal: a riveted frame around a worn plate for panels,
// a bevelled plate with screw heads for buttons. The widgets tint both, so the
// colours here are lighter than what reaches the screen (roughly tint x art / 255).
// Everything outside the two regions stays transparent. The output depends on
// nothing but this file, so running the tool again reproduces the committed image.

#include "ui/look.h"

#include <raylib.h>

#include <cstdint>
#include <cstdio>

namespace {

constexpr int atlasWidth = 1152;
constexpr int atlasHeight = 800;

// A nine-patch region as whole pixels: the same rectangles and borders the widgets
// draw with.
struct Region {
    int x;
    int y;
    int width;
    int height;
    int border;
};

Region pixels(const NPatchInfo& patch) {
    return Region{static_cast<int>(patch.source.x), static_cast<int>(patch.source.y),
                  static_cast<int>(patch.source.width), static_cast<int>(patch.source.height),
                  patch.left};
}

// Art colours before tinting.
constexpr Color outline{14, 18, 18, 255};
constexpr Color rimLight{104, 108, 92, 255};
constexpr Color rim{66, 72, 62, 255};
constexpr Color rimShadow{34, 39, 36, 255};
constexpr Color groove{19, 24, 23, 255};
constexpr Color plate{40, 51, 48, 255};
constexpr Color plateEdge{52, 62, 58, 255};
constexpr Color rivetRing{16, 20, 19, 255};
constexpr Color rivetBody{112, 110, 94, 255};
constexpr Color rivetGlint{158, 152, 128, 255};
constexpr Color rust{96, 66, 40, 255};
constexpr Color faceTop{66, 80, 77, 255};
constexpr Color faceBottom{48, 60, 58, 255};
constexpr Color bevelLight{116, 126, 114, 255};
constexpr Color bevelShadow{26, 32, 31, 255};
constexpr Color screwHead{96, 100, 88, 255};

// A fixed pseudo-random value in [0, 1) per pixel and salt: the weathering must be
// the same on every run.
float grain(int x, int y, std::uint32_t salt) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^
                      static_cast<std::uint32_t>(y) * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xFFFFu) / 65536.0f;
}

// Brightens or darkens the opaque pixels of a rectangle by up to `amount` (0..1),
// pixel by pixel: worn, uneven metal rather than flat paint.
void weather(Image& image, int x, int y, int width, int height, float amount, std::uint32_t salt) {
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column) {
            const Color current = GetImageColor(image, column, row);
            if (current.a == 0) {
                continue;
            }
            const float change = (grain(column, row, salt) - 0.5f) * 2.0f * amount;
            ImageDrawPixel(&image, column, row, ColorBrightness(current, change));
        }
    }
}

// Cuts each outer corner of a rectangle diagonally (`size` pixels), leaving it
// transparent: a chamfered plate edge with crisp steps.
void chamfer(Image& image, int x, int y, int width, int height, int size) {
    for (int step = 0; step < size; ++step) {
        const int run = size - step;
        ImageDrawRectangle(&image, x, y + step, run, 1, BLANK);
        ImageDrawRectangle(&image, x + width - run, y + step, run, 1, BLANK);
        ImageDrawRectangle(&image, x, y + height - 1 - step, run, 1, BLANK);
        ImageDrawRectangle(&image, x + width - run, y + height - 1 - step, run, 1, BLANK);
    }
    // The cut edge gets the outline colour so the corner reads as a solid bevel.
    for (int step = 0; step <= size; ++step) {
        const int run = size - step;
        ImageDrawPixel(&image, x + run, y + step, outline);
        ImageDrawPixel(&image, x + width - 1 - run, y + step, outline);
        ImageDrawPixel(&image, x + run, y + height - 1 - step, outline);
        ImageDrawPixel(&image, x + width - 1 - run, y + height - 1 - step, outline);
    }
}

void rivet(Image& image, int centreX, int centreY) {
    ImageDrawCircle(&image, centreX + 1, centreY + 1, 4, rivetRing); // drop shadow
    ImageDrawCircle(&image, centreX, centreY, 4, rivetRing);
    ImageDrawCircle(&image, centreX, centreY, 3, rivetBody);
    ImageDrawPixel(&image, centreX - 1, centreY - 1, rivetGlint);
    ImageDrawPixel(&image, centreX - 2, centreY - 1, rivetGlint);
    ImageDrawPixel(&image, centreX - 1, centreY - 2, rivetGlint);
}

// A few specks of rust around a corner rivet; corners are never stretched, so the
// specks stay sharp at every panel size.
void rustSpecks(Image& image, int cornerX, int cornerY, int size, std::uint32_t salt) {
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            const int x = cornerX + column;
            const int y = cornerY + row;
            if (GetImageColor(image, x, y).a != 0 && grain(x, y, salt) > 0.93f) {
                ImageDrawPixel(&image, x, y, ColorLerp(GetImageColor(image, x, y), rust, 0.6f));
            }
        }
    }
}

// An outline of `thickness` pixels around the region and, just inside it, a band of
// the same width lit on the top and left and shadowed on the bottom and right.
void bevel(Image& image, const Region& r, int thickness, Color light, Color shadow) {
    const int t = thickness;
    ImageDrawRectangle(&image, r.x + t, r.y + t, r.width - 2 * t, t, light);
    ImageDrawRectangle(&image, r.x + t, r.y + t, t, r.height - 2 * t, light);
    ImageDrawRectangle(&image, r.x + t, r.y + r.height - 2 * t, r.width - 2 * t, t, shadow);
    ImageDrawRectangle(&image, r.x + r.width - 2 * t, r.y + t, t, r.height - 2 * t, shadow);
    ImageDrawRectangleLines(&image,
                            Rectangle{static_cast<float>(r.x), static_cast<float>(r.y),
                                      static_cast<float>(r.width), static_cast<float>(r.height)},
                            t, outline);
}

void drawPanel(Image& image, const Region& r) {
    const int b = r.border;
    // The frame: a metal rim lit from the top left, between an outer outline and an
    // inner groove that drops onto the plate.
    ImageDrawRectangle(&image, r.x, r.y, r.width, r.height, rim);
    bevel(image, r, 2, rimLight, rimShadow);

    // The rim stays in the outer half of the border, so that text and controls laid
    // out a border's width inside a panel sit well clear of the groove.
    const int rimWidth = b / 2;
    const int innerX = r.x + rimWidth;
    const int innerY = r.y + rimWidth;
    const int innerWidth = r.width - 2 * rimWidth;
    const int innerHeight = r.height - 2 * rimWidth;
    ImageDrawRectangle(&image, innerX, innerY, innerWidth, innerHeight, groove);
    ImageDrawRectangle(&image, innerX + 2, innerY + 2, innerWidth - 4, innerHeight - 4, plateEdge);
    ImageDrawRectangle(&image, innerX + 3, innerY + 3, innerWidth - 6, innerHeight - 6, plate);
    // Shadow cast by the rim onto the plate along the top and left.
    ImageDrawRectangle(&image, innerX + 2, innerY + 2, innerWidth - 4, 2, groove);
    ImageDrawRectangle(&image, innerX + 2, innerY + 2, 2, innerHeight - 4, groove);

    weather(image, r.x, r.y, r.width, r.height, 0.05f, 1);
    chamfer(image, r.x, r.y, r.width, r.height, 5);

    const int inset = rimWidth / 2 + 1; // rivets sit in the middle of the rim
    rivet(image, r.x + inset, r.y + inset);
    rivet(image, r.x + r.width - 1 - inset, r.y + inset);
    rivet(image, r.x + inset, r.y + r.height - 1 - inset);
    rivet(image, r.x + r.width - 1 - inset, r.y + r.height - 1 - inset);

    rustSpecks(image, r.x, r.y, b, 2);
    rustSpecks(image, r.x + r.width - b, r.y, b, 3);
    rustSpecks(image, r.x, r.y + r.height - b, b, 4);
    rustSpecks(image, r.x + r.width - b, r.y + r.height - b, b, 5);
}

void drawButton(Image& image, const Region& r) {
    // Face: a vertical wash from a lighter top to a darker bottom, so the stretched
    // middle keeps the same direction of light as the fixed top and bottom rows.
    for (int row = 0; row < r.height; ++row) {
        const float along = static_cast<float>(row) / static_cast<float>(r.height - 1);
        ImageDrawRectangle(&image, r.x, r.y + row, r.width, 1,
                           ColorLerp(faceTop, faceBottom, along));
    }
    bevel(image, r, 1, bevelLight, bevelShadow);
    weather(image, r.x + 2, r.y + 2, r.width - 4, r.height - 4, 0.03f, 6);
    chamfer(image, r.x, r.y, r.width, r.height, 2);

    // Screw heads in the fixed corners, with a slot and a glint.
    const int inset = 5;
    const int xs[] = {r.x + inset, r.x + r.width - 1 - inset};
    const int ys[] = {r.y + inset, r.y + r.height - 1 - inset};
    for (const int x : xs) {
        for (const int y : ys) {
            ImageDrawRectangle(&image, x - 1, y - 1, 3, 3, screwHead);
            ImageDrawPixel(&image, x - 1, y + 1, bevelShadow);
            ImageDrawPixel(&image, x + 1, y - 1, bevelShadow);
            ImageDrawPixel(&image, x, y, bevelShadow);
            ImageDrawPixel(&image, x - 1, y - 1, rivetGlint);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_atlas OUTPUT.png\n");
        return 2;
    }
    SetTraceLogLevel(LOG_WARNING);
    Image atlas = GenImageColor(atlasWidth, atlasHeight, BLANK);
    drawPanel(atlas, pixels(vostrel::panelPatch));
    drawButton(atlas, pixels(vostrel::buttonPatch));
    const bool written = ExportImage(atlas, argv[1]);
    UnloadImage(atlas);
    if (!written) {
        std::fprintf(stderr, "draw_atlas: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
