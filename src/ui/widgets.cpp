#include "ui/widgets.h"

#include "base/text_rules.h"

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

// A list's first visible row kept between 0 and the last full page; the lower bound
// first, so a list shorter than a page stays at its start.
std::int32_t clampFirstRow(std::int32_t firstRow, std::int32_t rowCount) {
    const std::int32_t lastFirstRow = std::max(rowCount - visibleListRows, 0);
    return std::min(std::max(firstRow, 0), lastFirstRow);
}

// The next word of a text from `at` on, separated by ASCII whitespace as a
// formatted stream in the C locale reads it; `at` moves past it. Empty when only
// whitespace is left.
std::string nextWord(const std::string& text, std::size_t& at) {
    while (at < text.size() && isAsciiSpace(text[at])) {
        ++at;
    }
    const std::size_t start = at;
    while (at < text.size() && !isAsciiSpace(text[at])) {
        ++at;
    }
    return text.substr(start, at - start);
}

// The byte just past the character that starts at `at`: a UTF-8 lead byte and its
// continuation bytes stay together, so a broken word is broken between characters.
std::size_t nextCharacter(const std::string& text, std::size_t at) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0u) == 0x80u) {
        ++at;
    }
    return at;
}

// Byte offsets of the character boundaries of `text`, from 0 to its size.
std::vector<std::size_t> characterBoundaries(const std::string& text) {
    std::vector<std::size_t> boundaries{0};
    for (std::size_t at = 0; at < text.size();) {
        at = nextCharacter(text, at);
        boundaries.push_back(at);
    }
    return boundaries;
}

// Of a word too wide for a line, the longest piece from character `first` on that
// fits maxWidth, as the index of the boundary where it ends; always at least one
// character, so that every line takes something. The piece is found by doubling and
// then halving its length, so a long word costs a few measurements of about a line
// each, not one per character.
std::size_t fittingPieceEnd(const Font& font, const std::string& word,
                            const std::vector<std::size_t>& boundaries, std::size_t first,
                            float maxWidth, float fontSize) {
    const std::size_t last = boundaries.size() - 1;
    const auto fits = [&](std::size_t end) {
        return textWidth(font, word.substr(boundaries[first], boundaries[end] - boundaries[first]),
                         fontSize) <= maxWidth;
    };
    std::size_t good = first + 1;
    std::size_t bad = last + 1;
    for (std::size_t length = 2; first + length <= last; length *= 2) {
        if (!fits(first + length)) {
            bad = first + length;
            break;
        }
        good = first + length;
    }
    if (bad > last && good < last) {
        if (fits(last)) {
            return last;
        }
        bad = last;
    }
    while (bad - good > 1) {
        const std::size_t middle = good + (bad - good) / 2;
        (fits(middle) ? good : bad) = middle;
    }
    return good;
}

// Word wrapping in which a word wider than maxWidth is broken between characters.
// Stops as soon as it has more than `lineLimit` lines: a caller that can show only so
// many needs to know no more than that they do not fit.
std::vector<std::string> breakLines(const Font& font, const std::string& text, float maxWidth,
                                    float fontSize, std::size_t lineLimit) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size() && lines.size() <= lineLimit) {
        const std::string word = nextWord(text, at);
        if (word.empty()) {
            break;
        }
        if (!line.empty()) {
            std::string candidate = line + ' ' + word;
            if (textWidth(font, candidate, fontSize) <= maxWidth) {
                line = std::move(candidate);
                continue;
            }
            lines.push_back(std::move(line));
            line.clear();
        }
        // A word that fits comes back whole as its own last piece. Measured piece by
        // piece, an address thousands of characters long costs no more than its
        // first few lines.
        const std::vector<std::size_t> boundaries = characterBoundaries(word);
        const std::size_t last = boundaries.size() - 1;
        std::size_t first = 0;
        while (lines.size() <= lineLimit) {
            const std::size_t end =
                fittingPieceEnd(font, word, boundaries, first, maxWidth, fontSize);
            std::string piece = word.substr(boundaries[first], boundaries[end] - boundaries[first]);
            if (end == last) {
                // The word's last piece stays open: the next word may join it.
                line = std::move(piece);
                break;
            }
            lines.push_back(std::move(piece));
            first = end;
        }
    }
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

// The first and the last `kept` characters of a text, joined by an ellipsis.
std::string keepEnds(const std::string& text, const std::vector<std::size_t>& boundaries,
                     std::size_t kept) {
    const std::size_t last = boundaries.size() - 1;
    return text.substr(0, boundaries[kept]) + "..." + text.substr(boundaries[last - kept]);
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
        const std::string word = nextWord(text, at);
        if (word.empty()) {
            break;
        }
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

std::vector<std::string> wrapLinesBreakingWords(const Font& font, const std::string& text,
                                                float maxWidth, float fontSize) {
    return breakLines(font, text, maxWidth, fontSize, text.size());
}

std::vector<std::string> wrapLinesWithin(const Font& font, const std::string& text, float maxWidth,
                                         float fontSize, std::size_t maxLines) {
    maxLines = std::max<std::size_t>(maxLines, 1);
    std::vector<std::string> lines = breakLines(font, text, maxWidth, fontSize, maxLines);
    if (lines.size() <= maxLines) {
        return lines;
    }
    // As many characters of each end as fit together with the ellipsis: the most
    // that fits is found by halving the range, between none and half the text.
    const std::vector<std::size_t> boundaries = characterBoundaries(text);
    const auto fits = [&](std::size_t kept) {
        return breakLines(font, keepEnds(text, boundaries, kept), maxWidth, fontSize, maxLines)
                   .size() <= maxLines;
    };
    std::size_t good = 0;
    std::size_t bad = (boundaries.size() - 1) / 2 + 1;
    while (bad - good > 1) {
        const std::size_t middle = good + (bad - good) / 2;
        (fits(middle) ? good : bad) = middle;
    }
    lines = breakLines(font, keepEnds(text, boundaries, good), maxWidth, fontSize, maxLines);
    // Only a width too narrow for the ellipsis itself could leave more.
    lines.resize(std::min(lines.size(), maxLines));
    return lines;
}

std::int32_t listScroll(Ui& ui, const std::string& name, std::int32_t firstRow,
                        std::int32_t rowCount, float x, float y, float width, float height) {
    const Rectangle area = screenRect(ui, x, y, width, height);
    ui.output.widgets.push_back(DrawnWidget{name, area});
    if (ui.modal || !CheckCollisionPointRec(ui.input.mouse, area)) {
        return firstRow;
    }
    // Part of a notch (a touchpad's small movements) scrolls nothing.
    const auto notches = static_cast<std::int32_t>(ui.input.wheel);
    return clampFirstRow(firstRow - notches, rowCount);
}

std::int32_t scrollShowingRow(std::int32_t firstRow, std::int32_t shown, std::int32_t rowCount) {
    if (shown >= 0 && shown < rowCount) {
        firstRow = std::min(std::max(firstRow, shown - visibleListRows + 1), shown);
    }
    return clampFirstRow(firstRow, rowCount);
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

bool Ui::button(const std::string& label, float x, float y, float width, float height,
                ButtonFlags flags) {
    const bool enabled = !hasFlag(flags, ButtonFlags::Disabled);
    const bool selected = hasFlag(flags, ButtonFlags::Selected);
    const Rectangle destination = screenRect(*this, x, y, width, height);
    const bool hovered = enabled && !modal && CheckCollisionPointRec(input.mouse, destination);
    output.widgets.push_back(DrawnWidget{label, destination, enabled, selected});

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
