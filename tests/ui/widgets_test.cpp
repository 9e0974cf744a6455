#include "ui/look.h"
#include "ui/widgets.h"
#include "ui_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace vostrel;
using namespace vostrel::test;

namespace {

// A 2x window, so that label strokes are several pixels wide and reach their colour.
constexpr int wideWidth = 2080;
constexpr int wideHeight = 1520;

// The button every test draws: design (100, 100), 300 x 60; at scale 2 it covers the
// screen pixels (200, 200) to (800, 320).
constexpr float buttonX = 100, buttonY = 100, buttonW = 300, buttonH = 60;

void pointAtButton(Ui& ui) {
    ui.input.mouse = screenPoint(ui, buttonX + 250, buttonY + 30);
}

bool drawButton(Ui& ui, ButtonFlags flags = ButtonFlags::None, const std::string& label = "MMMM") {
    return ui.button(label, buttonX, buttonY, buttonW, buttonH, flags);
}

} // namespace

// Press, hold and release over a button: only the frame the button goes down counts.
TEST(Button, ReportsThePressOnceAndNeverTheHoldOrRelease) {
    Ui ui = makeUi();
    struct Frame {
        bool pressed, down, released;
        bool clicked;
    };
    const Frame frames[] = {
        {false, false, false, false}, // hovering
        {true, true, false, true},    // goes down
        {false, true, false, false},  // held
        {false, true, false, false},  // still held
        {false, false, true, false},  // released
        {true, true, false, true},    // down again
    };
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(i);
        ui.input = idleInput(ui, 100.0 + static_cast<double>(i) / 60.0);
        pointAtButton(ui);
        ui.input.mousePressed[MOUSE_BUTTON_LEFT] = frames[i].pressed;
        ui.input.mouseDown[MOUSE_BUTTON_LEFT] = frames[i].down;
        ui.input.mouseReleased[MOUSE_BUTTON_LEFT] = frames[i].released;
        ui.output = FrameOutput{};
        EXPECT_EQ(drawButton(ui), frames[i].clicked);
        EXPECT_EQ(ui.output.cursor, MOUSE_CURSOR_POINTING_HAND);
    }
}

TEST(Button, IgnoresOtherButtonsAndClicksBesideIt) {
    Ui ui = makeUi();
    ui.input.mousePressed[MOUSE_BUTTON_RIGHT] = true;
    pointAtButton(ui);
    EXPECT_FALSE(drawButton(ui));

    ui.input = idleInput(ui, 100.0);
    ui.output = FrameOutput{};
    ui.input.mousePressed[MOUSE_BUTTON_LEFT] = true;
    ui.input.mouse = screenPoint(ui, buttonX + buttonW + 1, buttonY + 30);
    EXPECT_FALSE(drawButton(ui));
    EXPECT_EQ(ui.output.cursor, MOUSE_CURSOR_DEFAULT);
}

// What a button looks like and does, by state, in the flat look (no atlas): fill,
// outline, label colour, cursor and click.
TEST(Button, FlatLookAndBehaviourByState) {
    const Color outlineNormal{76, 83, 72, 180};
    const Color outlineSelected{140, 193, 174, 255};
    struct Case {
        const char* name;
        bool enabled, selected, modal, pointed;
        Color fill, outline, label;
        bool hand;
    };
    const Case cases[] = {
        {"idle", true, false, false, false, palette::buttonFill, outlineNormal, palette::cream,
         false},
        {"hovered", true, false, false, true, palette::buttonFillHovered, palette::amber,
         palette::cream, true},
        {"selected", true, true, false, false, palette::buttonFill, outlineSelected, palette::cream,
         false},
        {"selected and hovered", true, true, false, true, palette::buttonFillHovered,
         outlineSelected, palette::cream, true},
        {"disabled under the pointer", false, false, false, true, palette::buttonFill,
         outlineNormal, palette::dimLabel, false},
        {"modal under the pointer", true, false, true, true, palette::buttonFill, outlineNormal,
         palette::cream, false},
        {"modal, selected", true, true, true, true, palette::buttonFill, outlineSelected,
         palette::cream, false},
        {"modal, disabled", false, false, true, true, palette::buttonFill, outlineNormal,
         palette::dimLabel, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ui ui = makeUi(wideWidth, wideHeight);
        ui.modal = c.modal;
        if (c.pointed) {
            pointAtButton(ui);
            ui.input.mousePressed[MOUSE_BUTTON_LEFT] = true;
            ui.input.mouseDown[MOUSE_BUTTON_LEFT] = true;
        }
        Canvas canvas(wideWidth, wideHeight);
        bool clicked = false;
        canvas.draw(
            [&] { clicked = drawButton(ui, enabledIf(c.enabled) | selectedIf(c.selected)); });

        EXPECT_EQ(clicked, c.hand); // only a live button under the pointer clicks
        EXPECT_EQ(ui.output.cursor, c.hand ? MOUSE_CURSOR_POINTING_HAND : MOUSE_CURSOR_DEFAULT);
        EXPECT_TRUE(near(canvas.pixel(700, 300), c.fill));
        // The outline, two pixels wide at scale 2, is drawn over the body.
        EXPECT_TRUE(near(canvas.pixel(200, 300), ColorAlphaBlend(c.fill, c.outline, WHITE)));
        EXPECT_TRUE(near(canvas.pixel(201, 300), ColorAlphaBlend(c.fill, c.outline, WHITE)));
        EXPECT_TRUE(near(canvas.pixel(202, 300), c.fill));
        // The label's strokes reach its colour; a dim label has nothing as bright as
        // cream (the edges of a cream label do pass through dim shades).
        EXPECT_GT(countNear(canvas, 226, 219, 400, 301, c.label), 60);
        if (!c.enabled) {
            EXPECT_EQ(countNear(canvas, 226, 219, 400, 301, palette::cream, 40), 0);
        }
    }
}

// The label starts 13 units from the left edge and is centred for a 21-unit line.
TEST(Button, PlacesTheLabelInsetAndCentred) {
    Ui ui = makeUi(wideWidth, wideHeight);
    Canvas canvas(wideWidth, wideHeight);
    canvas.draw([&] { drawButton(ui, ButtonFlags::None, "|"); });
    // At scale 2 the line box is 42 pixels high starting at (100 + 19.5) * 2 = 239.
    int firstColumn = -1;
    for (int x = 202; x < 300 && firstColumn < 0; ++x) {
        for (int y = 239; y < 281; ++y) {
            if (canvas.pixel(x, y).r > 120) {
                firstColumn = x;
                break;
            }
        }
    }
    EXPECT_GE(firstColumn, 226);
    EXPECT_LE(firstColumn, 236);
    EXPECT_EQ(countNear(canvas, 202, 202, 798, 238, palette::cream, 60), 0); // nothing above
}

// With the atlas, panel and button bodies are its nine-patches in the state's tint.
// A plain white atlas shows the tint itself.
TEST(Widgets, AtlasBodiesTakeTheirTintByState) {
    openWindow();
    Image white = GenImageColor(1200, 800, WHITE);
    Texture2D atlas = LoadTextureFromImage(white);
    UnloadImage(white);

    struct Case {
        const char* name;
        bool selected, pointed;
        Color tint;
    };
    const Case cases[] = {
        {"normal", false, false, Color{135, 145, 135, 240}},
        {"hovered", false, true, Color{190, 194, 172, 255}},
        {"selected", true, false, Color{198, 195, 153, 255}},
        {"selected and hovered", true, true, Color{198, 195, 153, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ui ui = makeUi(wideWidth, wideHeight);
        ui.atlas = atlas;
        if (c.pointed) {
            pointAtButton(ui);
        }
        Canvas canvas(wideWidth, wideHeight);
        canvas.draw([&] { drawButton(ui, selectedIf(c.selected)); });
        EXPECT_TRUE(near(canvas.pixel(700, 300), ColorAlphaBlend(BLACK, c.tint, WHITE), 3));
    }

    Ui ui = makeUi(wideWidth, wideHeight);
    ui.atlas = atlas;
    Canvas canvas(wideWidth, wideHeight);
    canvas.draw([&] { ui.panel(100, 100, 300, 60); });
    // Nothing but the tinted artwork: no outline on the edge.
    EXPECT_TRUE(near(canvas.pixel(200, 300), palette::panelTint));
    EXPECT_TRUE(near(canvas.pixel(700, 300), palette::panelTint));
    EXPECT_TRUE(near(canvas.pixel(199, 300), BLACK));
    UnloadTexture(atlas);
}

// A text, the width to wrap it to and the lines expected.
struct WrapCase {
    const char* name;
    std::string text;
    float maxWidth;
    std::vector<std::string> lines;
};

template <std::size_t N, typename Wrap>
void expectWraps(const WrapCase (&cases)[N], const Wrap& wrap) {
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrap(c), c.lines);
    }
}

TEST(WrapLines, BreaksAtWordBoundariesByMeasuredWidth) {
    Ui ui = makeUi();
    const float size = 21;
    const auto width = [&](const std::string& text) { return textWidth(ui.bodyFont, text, size); };
    const WrapCase cases[] = {
        {"empty", "", 100, {}},
        {"whitespace only", " \t\r\n \n", 100, {}},
        {"fits", "alpha beta", 1000, {"alpha beta"}},
        {"exactly the width", "alpha beta gamma", width("alpha beta"), {"alpha beta", "gamma"}},
        {"just under the width", "alpha beta", width("alpha beta") - 0.01f, {"alpha", "beta"}},
        {"a word wider than the width",
         "a extraordinarily b",
         width("extraordinarily") / 2,
         {"a", "extraordinarily", "b"}},
        {"wide word first",
         "extraordinarily b c",
         width("extraordinarily") / 2,
         {"extraordinarily", "b c"}},
        {"leading and trailing whitespace", "\n  alpha beta  \n", 1000, {"alpha beta"}},
    };
    expectWraps(
        cases, [&](const WrapCase& c) { return wrapLines(ui.bodyFont, c.text, c.maxWidth, size); });
}

TEST(WrapLines, BlankLinesAndTabsWrapLikeSingleSpaces) {
    Ui ui = makeUi();
    const std::string spaced = "Check when you want to update. Keep a compatible version.";
    const std::string broken =
        "Check\n\nwhen  you\twant\r\nto\n \nupdate.\n\n\nKeep a\vcompatible\fversion.";
    for (const float maxWidth : {60.0f, 120.0f, 200.0f, 330.0f, 1000.0f}) {
        SCOPED_TRACE(maxWidth);
        EXPECT_EQ(wrapLines(ui.bodyFont, broken, maxWidth, 19),
                  wrapLines(ui.bodyFont, spaced, maxWidth, 19));
    }
    EXPECT_EQ(wrapLines(ui.bodyFont, broken, 1000, 19), std::vector<std::string>{spaced});
}

// Lines are fontSize + 5 units apart, starting at the block's top-left corner.
TEST(WrappedText, DrawsOneLineEveryFontSizePlusFive) {
    Ui ui = makeUi(wideWidth, wideHeight);
    Canvas canvas(wideWidth, wideHeight);
    const float size = 20;
    const float maxWidth = textWidth(ui.bodyFont, "MMMM", size);
    canvas.draw([&] { ui.wrappedText("MMMM MMMM\n\nMMMM", 100, 100, maxWidth, size, WHITE); });

    std::vector<int> inkRows;
    for (int y = 190; y < 400; ++y) {
        for (int x = 190; x < 400; ++x) {
            if (canvas.pixel(x, y).r > 128) {
                inkRows.push_back(y);
                break;
            }
        }
    }
    ASSERT_FALSE(inkRows.empty());
    std::vector<int> lineTops{inkRows.front()};
    for (std::size_t i = 1; i < inkRows.size(); ++i) {
        if (inkRows[i] != inkRows[i - 1] + 1) {
            lineTops.push_back(inkRows[i]);
        }
    }
    ASSERT_EQ(lineTops.size(), 3u);
    EXPECT_EQ(lineTops[1] - lineTops[0], 50); // (20 + 5) units at scale 2
    EXPECT_EQ(lineTops[2] - lineTops[1], 50);
    EXPECT_GE(lineTops[0], 200); // the first line's top is the block's top
    EXPECT_LT(lineTops[0], 215);
}

// The installed list of the main page: rectangle (48, 353), 398 x 180.
TEST(ListScroll, MovesWholeNotchesWithinTheRows) {
    struct Case {
        const char* name;
        std::int32_t first, rows;
        float wheel;
        bool over, modal;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"wheel down one notch", 0, 6, -1, true, false, 1},
        {"wheel down past the end stops at the last page", 1, 6, -5, true, false, 2},
        {"wheel up", 2, 6, 1, true, false, 1},
        {"wheel up past the start", 1, 6, 3, true, false, 0},
        {"half a notch scrolls nothing", 1, 6, 0.5f, true, false, 1},
        {"almost a notch down scrolls nothing", 1, 6, -0.9f, true, false, 1},
        {"one and a half notches scroll one row", 0, 6, -1.5f, true, false, 1},
        {"four rows never scroll", 0, 4, -2, true, false, 0},
        {"fewer than four rows never scroll", 0, 2, -1, true, false, 0},
        {"an empty list", 0, 0, -1, true, false, 0},
        {"a row beyond a shrunken list is pulled back", 5, 6, 0, true, false, 2},
        {"pointer outside the list", 0, 6, -1, false, false, 0},
        {"a dialog is open", 0, 6, -1, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ui ui = makeUi(1600, 760); // pillarboxed: the origin matters
        ui.modal = c.modal;
        ui.input.wheel = c.wheel;
        ui.input.mouse = c.over ? screenPoint(ui, 48 + 397, 353 + 179) : screenPoint(ui, 47, 400);
        EXPECT_EQ(listScroll(ui, "a list", c.first, c.rows, 48, 353, 398, 180), c.expected);
        // The area reports itself under the list's name.
        ASSERT_EQ(ui.output.widgets.size(), 1u);
        EXPECT_EQ(ui.output.widgets[0].label, "a list");
        EXPECT_EQ(ui.output.widgets[0].rect.x, screenRect(ui, 48, 353, 398, 180).x);
    }
}

// A word fits a line before it is broken, and a word too wide for any line is broken
// between characters into the longest pieces that fit, its last piece open to the
// next word.
TEST(WrapLinesBreakingWords, BreaksOnlyWhatNoLineHolds) {
    Ui ui = makeUi();
    const float size = 17;
    const auto width = [&](const std::string& text) { return textWidth(ui.bodyFont, text, size); };
    const WrapCase cases[] = {
        {"empty", "", 100, {}},
        {"words wrap as they always do",
         "alpha beta gamma",
         width("alpha beta"),
         {"alpha beta", "gamma"}},
        {"a wide word moves to a line of its own first",
         "ab cdefghij",
         width("cdefg"),
         {"ab", "cdefg", "hij"}},
        {"the last piece takes the next word", "aaaaaaaa i", width("aaaaa"), {"aaaaa", "aaa i"}},
        {"exactly the width still fits", "abcdefgh", width("abcd"), {"abcd", "efgh"}},
        {"one character per line at the least", "abc", 0.5f, {"a", "b", "c"}},
        {"a character of several bytes stays whole",
         "ab\xc3\xa9\xc3\xa9\xc3\xa9",
         width("ab\xc3\xa9"),
         {"ab\xc3\xa9", "\xc3\xa9\xc3\xa9"}},
    };
    expectWraps(cases, [&](const WrapCase& c) {
        return wrapLinesBreakingWords(ui.bodyFont, c.text, c.maxWidth, size);
    });
}

// Within a number of lines: text that fits is laid out as it is; longer text keeps
// its start and its end around "...", using the lines it has.
TEST(WrapLinesWithin, KeepsBothEndsOfWhatDoesNotFit) {
    Ui ui = makeUi();
    const float size = 17;
    const float maxWidth = 300;
    std::string address = "https://updates.example.org/";
    for (int i = 0; address.size() < 2000; ++i) {
        address += "channel-" + std::to_string(i) + "/";
    }
    address += "launcher.json";
    for (const std::size_t length : {40u, 120u, 400u, 2000u}) {
        const std::string text = address.substr(0, length - 13) + "launcher.json";
        SCOPED_TRACE(length);
        const std::vector<std::string> all =
            wrapLinesBreakingWords(ui.bodyFont, text, maxWidth, size);
        const std::vector<std::string> lines =
            wrapLinesWithin(ui.bodyFont, text, maxWidth, size, 3);
        std::string shown;
        for (const std::string& line : lines) {
            EXPECT_LE(textWidth(ui.bodyFont, line, size), maxWidth) << line;
            shown += line;
        }
        if (all.size() <= 3) {
            EXPECT_EQ(lines, all);
            EXPECT_EQ(shown, text);
            continue;
        }
        ASSERT_EQ(lines.size(), 3u);
        const std::size_t cut = shown.find("...");
        ASSERT_NE(cut, std::string::npos) << shown;
        const std::string start = shown.substr(0, cut);
        const std::string end = shown.substr(cut + 3);
        EXPECT_EQ(text.substr(0, start.size()), start);
        EXPECT_EQ(text.substr(text.size() - end.size()), end);
        EXPECT_EQ(start.size(), end.size());
        // One more character of each end would not fit.
        const std::size_t kept = start.size() + 1;
        EXPECT_GT(wrapLinesBreakingWords(
                      ui.bodyFont, text.substr(0, kept) + "..." + text.substr(text.size() - kept),
                      maxWidth, size)
                      .size(),
                  3u);
    }
}

TEST(ScrollShowingRow, MovesTheListOnlyAsFarAsTheRowNeeds) {
    struct Case {
        const char* name;
        std::int32_t first, shown, rows, expected;
    };
    const Case cases[] = {
        {"already visible at the top", 0, 3, 10, 0},
        {"already visible lower down", 4, 6, 10, 4},
        {"below the visible rows: it becomes the last one", 0, 9, 10, 6},
        {"one row below", 1, 5, 10, 2},
        {"above the visible rows: it becomes the first one", 6, 2, 10, 2},
        {"a short list never scrolls", 3, 1, 3, 0},
        {"a row outside the list keeps only the bounds", 9, 12, 10, 6},
        {"a negative row keeps only the bounds", -2, -1, 10, 0},
        {"an empty list", 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scrollShowingRow(c.first, c.shown, c.rows), c.expected);
    }
}

// Widgets report themselves in the frame output, so a test finds them by label; a
// label drawn twice is told apart by "LABEL#N", counted in drawing order.
TEST(DrawnWidgets, AreFoundByLabelAndRepeatedLabelsByTheirCount) {
    Ui ui = makeUi(wideWidth, wideHeight);
    drawButton(ui, ButtonFlags::Disabled, "1.0.0");
    ui.button("1.0.0", buttonX, buttonY + 100, buttonW, buttonH, ButtonFlags::Selected);
    ASSERT_EQ(ui.output.widgets.size(), 2u);
    const DrawnWidget& first = ui.output.widgets[0];
    EXPECT_EQ(first.label, "1.0.0");
    EXPECT_FALSE(first.enabled);
    EXPECT_FALSE(first.selected);
    // Window pixels: the design rectangle at scale 2.
    EXPECT_FLOAT_EQ(first.rect.x, 200);
    EXPECT_FLOAT_EQ(first.rect.y, 200);
    EXPECT_FLOAT_EQ(first.rect.width, 600);
    EXPECT_FLOAT_EQ(first.rect.height, 120);

    const struct {
        const char* name;
        const DrawnWidget* found;
    } cases[] = {
        {"1.0.0", &ui.output.widgets[0]},
        {"1.0.0#1", &ui.output.widgets[0]},
        {"1.0.0#2", &ui.output.widgets[1]},
        {"1.0.0#3", nullptr},
        {"1.0.0#0", nullptr},
        {"1.0.0#", nullptr},
        {"1.0.0#2x", nullptr},
        {"1.0", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findWidget(ui.output.widgets, c.name), c.found) << c.name;
    }
    EXPECT_TRUE(findWidget(ui.output.widgets, "1.0.0#2")->selected);
}
