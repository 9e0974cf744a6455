#include "ui/widgets.h"

#include <algorithm>

namespace vostrel {

namespace {

// The label sits this far right of a button's left edge, on a line of this size.
constexpr float buttonLabelInset = 13.0f;

// Button body tints over the atlas artwork, and button outlines.
constexpr Color buttonTintSelected{198, 195, 153, 255};
constexpr Color buttonTintHovered{190, 194, 172, 255};
constexpr Color buttonTintNormal{135, 145, 135, 240};
constexpr Color buttonOutlineSelected{140, 193, 174, 255};
constexpr Color buttonOutlineNormal{76, 83, 72, 180};

// Extra space between wrapped lines, beyond the font size.
constexpr float wrapLineGap = 5.0f;

bool atlasLoaded(const Ui& ui) {
    return ui.atlas.id != 0;
}

// The separators of a formatted stream read in the C locale.
bool isWordSeparator(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
           byte == '\r';
}

} // namespace

void fitCanvas(Ui& ui) {
    const auto width = static_cast<float>(ui.input.screenWidth);
    const auto height = static_cast<float>(ui.input.screenHeight);
    ui.scale = std::min(height / canvasHeight, width / canvasWidth);
    ui.originX = (width - canvasWidth * ui.scale) * 0.5f;
    ui.originY = (height - canvasHeight * ui.scale) * 0.5f;
}

Rectangle screenRect(const Ui& ui, float x, float y, float width, float height) {
    return Rectangle{x * ui.scale + ui.originX, y * ui.scale + ui.originY, width * ui.scale,
                     height * ui.scale};
}

float textWidth(const Font& font, const std::string& text, float size) {
    return MeasureTextEx(font, text.c_str(), size, textSpacing).x;
}

const Font& styleFont(const Ui& ui, const TextStyle& style) {
    return style.font == TextFont::Display ? ui.displayFont : ui.bodyFont;
}

void styledText(Ui& ui, const TextStyle& style, const std::string& text, float x, float y) {
    ui.textLine(styleFont(ui, style), text, x, y, style.size, style.colour);
}

std::vector<std::string> wrapLines(const Font& font, const std::string& text, float maxWidth,
                                   float fontSize) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isWordSeparator(text[at])) {
            ++at;
        }
        const std::size_t wordStart = at;
        while (at < text.size() && !isWordSeparator(text[at])) {
            ++at;
        }
        if (wordStart == at) {
            break;
        }
        const std::string word = text.substr(wordStart, at - wordStart);
        std::string candidate = line.empty() ? word : line + ' ' + word;
        // A candidate exactly maxWidth wide still fits.
        if (textWidth(font, candidate, fontSize) > maxWidth && !line.empty()) {
            lines.push_back(std::move(line));
            line = word;
        } else {
            line = std::move(candidate);
        }
    }
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

std::int32_t listScroll(const Ui& ui, std::int32_t firstRow, std::int32_t rowCount, float x,
                        float y, float width, float height) {
    if (ui.modal || !CheckCollisionPointRec(ui.input.mouse, screenRect(ui, x, y, width, height))) {
        return firstRow;
    }
    // Part of a notch (a touchpad's small movements) scrolls nothing.
    const auto notches = static_cast<std::int32_t>(ui.input.wheel);
    const std::int32_t lastFirstRow = std::max(rowCount - visibleListRows, 0);
    return std::min(std::max(firstRow - notches, 0), lastFirstRow);
}

void Ui::textLine(const Font& font, const std::string& text, float x, float y, float size,
                  Color colour) {
    DrawTextEx(font, text.c_str(), Vector2{x * scale + originX, y * scale + originY}, size * scale,
               textSpacing * scale, colour);
}

void Ui::panel(float x, float y, float width, float height) {
    const Rectangle destination = screenRect(*this, x, y, width, height);
    if (atlasLoaded(*this)) {
        DrawTextureNPatch(atlas, panelPatch, destination, Vector2{0, 0}, 0.0f, palette::panelTint);
        return;
    }
    DrawRectangleRec(destination, palette::panelFill);
    DrawRectangleLinesEx(destination, scale, palette::panelBorder);
}

bool Ui::button(const std::string& label, float x, float y, float width, float height, bool enabled,
                bool selected) {
    const Rectangle destination = screenRect(*this, x, y, width, height);
    const bool hovered = enabled && !modal && CheckCollisionPointRec(input.mouse, destination);

    if (atlasLoaded(*this)) {
        const Color tint = selected  ? buttonTintSelected
                           : hovered ? buttonTintHovered
                                     : buttonTintNormal;
        DrawTextureNPatch(atlas, buttonPatch, destination, Vector2{0, 0}, 0.0f, tint);
    } else {
        DrawRectangleRec(destination, hovered ? palette::buttonFillHovered : palette::buttonFill);
    }
    const Color outline = selected  ? buttonOutlineSelected
                          : hovered ? palette::amber
                                    : buttonOutlineNormal;
    DrawRectangleLinesEx(destination, scale, outline);

    const float labelSize = style::buttonLabel.size;
    textLine(bodyFont, label, x + buttonLabelInset, y + (height - labelSize) * 0.5f, labelSize,
             enabled ? style::buttonLabel.colour : palette::dimLabel);

    if (!hovered) {
        return false;
    }
    output.cursor = MOUSE_CURSOR_POINTING_HAND;
    // The click counts when the button goes down, so holding it reports it once.
    return input.mousePressed[MOUSE_BUTTON_LEFT];
}

void Ui::wrappedText(const std::string& text, float x, float y, float maxWidth, float fontSize,
                     Color colour) {
    float lineY = y;
    for (const std::string& line : wrapLines(bodyFont, text, maxWidth, fontSize)) {
        textLine(bodyFont, line, x, lineY, fontSize, colour);
        lineY += fontSize + wrapLineGap;
    }
}

} // namespace vostrel
