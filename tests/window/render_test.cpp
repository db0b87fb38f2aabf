// The renderer against the VGA's own rules, pixel by pixel, with the console
// font the window uses.
#include "host/window/render.h"

#include <gtest/gtest.h>

#include <string>

#include "host/window/font.h"

namespace {

using window::BlinkPhase;
using window::TextScreen;

const window::Font& vga_font() {
    static const window::Font font = [] {
        window::Font f;
        std::string error;
        EXPECT_TRUE(window::find_console_font(window::console_font_paths(), f, error)) << error;
        return f;
    }();
    return font;
}

// A blank light-grey-on-black screen with the cursor hidden.
TextScreen blank_screen() {
    TextScreen s;
    s.cells.fill(0x0720);
    s.cursor_start = 0x20;
    return s;
}

void put(TextScreen& s, int column, int row, uint8_t character, uint8_t attribute) {
    s.cells[static_cast<std::size_t>(row * 80 + column)] =
        static_cast<uint16_t>(character | (attribute << 8));
}

// Pixel x (0 to 8), line y (0 to 15) of cell (column, row), all 0-based.
uint32_t pixel(const std::vector<uint32_t>& pixels, int column, int row, int x, int y) {
    return pixels[static_cast<std::size_t>((row * 16 + y) * 720 + column * 9 + x)];
}

// The nine pixels of one line of a cell as a picture: '#' foreground, '.' other.
std::string line_of(const std::vector<uint32_t>& pixels, int column, int row, int y,
                    uint32_t foreground) {
    std::string out;
    for (int x = 0; x < 9; ++x) {
        out += pixel(pixels, column, row, x, y) == foreground ? '#' : '.';
    }
    return out;
}

std::vector<uint32_t> render(const TextScreen& s, BlinkPhase phase = {},
                             const window::Phosphor& phosphor = window::white_phosphor) {
    std::vector<uint32_t> pixels;
    window::render_screen(vga_font(), s, phase, phosphor, pixels);
    return pixels;
}

TEST(Renderer, A25RowScreenIs720By400) {
    EXPECT_EQ(render(blank_screen()).size(), 720u * 400u);
    TextScreen tall = blank_screen();
    tall.rows = 50;
    EXPECT_EQ(render(tall).size(), 720u * 800u);
}

TEST(Renderer, ShadeCharacterPatternAndItsBlankNinthColumn) {
    TextScreen s = blank_screen();
    put(s, 3, 2, 0xB0, 0x19);  // light shade, light blue on blue, as the title's field
    const auto pixels = render(s);
    EXPECT_EQ(line_of(pixels, 3, 2, 0, 0x5555FF), "...#...#.");
    EXPECT_EQ(line_of(pixels, 3, 2, 1, 0x5555FF), ".#...#...");
    EXPECT_EQ(line_of(pixels, 3, 2, 14, 0x5555FF), "...#...#.");
    EXPECT_EQ(line_of(pixels, 3, 2, 15, 0x5555FF), ".#...#...");
    EXPECT_EQ(pixel(pixels, 3, 2, 0, 0), 0x0000AAu);
    EXPECT_EQ(pixel(pixels, 3, 2, 8, 0), 0x0000AAu) << "code B0h is no line-drawing code";
}

TEST(Renderer, NinthColumnRepeatsTheEighthOnlyForC0hToDFh) {
    TextScreen s = blank_screen();
    put(s, 0, 0, 0xC4, 0x1F);  // single horizontal line
    put(s, 1, 0, 0xCD, 0x1F);  // double horizontal line
    put(s, 2, 0, 0xDB, 0x1F);  // full block
    put(s, 3, 0, 0xBA, 0x1F);  // double vertical line: below C0h
    put(s, 4, 0, ' ', 0x1F);
    put(s, 5, 0, 0xC4, 0x1F);  // a line that runs on into the next cell
    const auto pixels = render(s);
    EXPECT_EQ(line_of(pixels, 0, 0, 7, 0xFFFFFF), "#########");
    EXPECT_EQ(line_of(pixels, 0, 0, 6, 0xFFFFFF), ".........");
    EXPECT_EQ(line_of(pixels, 1, 0, 5, 0xFFFFFF), "#########");
    EXPECT_EQ(line_of(pixels, 1, 0, 7, 0xFFFFFF), "#########");
    EXPECT_EQ(line_of(pixels, 2, 0, 0, 0xFFFFFF), "#########");
    EXPECT_EQ(line_of(pixels, 2, 0, 15, 0xFFFFFF), "#########");
    EXPECT_EQ(line_of(pixels, 3, 0, 8, 0xFFFFFF), "..##.##..");
    EXPECT_EQ(line_of(pixels, 4, 0, 7, 0xFFFFFF), ".........") << "a blank's ninth column";
    EXPECT_EQ(pixel(pixels, 4, 0, 8, 7), 0x0000AAu);
    // Two line cells side by side make one unbroken line across 18 pixels.
    EXPECT_EQ(line_of(pixels, 5, 0, 7, 0xFFFFFF), "#########");
}

TEST(Renderer, TheSixteenColoursAsTheVgaPaletteHasThem) {
    const uint32_t expected[16] = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
    };
    TextScreen s = blank_screen();
    for (int c = 0; c < 16; ++c) {
        put(s, c, 0, 0xDB, static_cast<uint8_t>(c));                // full block in colour c
        put(s, c, 1, ' ', static_cast<uint8_t>((c & 7) << 4 | 7));  // background c (0 to 7)
    }
    const auto pixels = render(s);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(pixel(pixels, c, 0, 4, 8), expected[c]) << "foreground " << c;
        if (c < 8) {
            EXPECT_EQ(pixel(pixels, c, 1, 4, 8), expected[c]) << "background " << c;
        }
    }
}

TEST(Renderer, BlinkingCellsShowOnlyTheirBackgroundInTheOffPhase) {
    TextScreen s = blank_screen();
    put(s, 10, 5, 0xDB, 0x9E);  // blinking yellow block on blue
    put(s, 11, 5, 0xDB, 0x1E);  // the same, not blinking
    EXPECT_TRUE(window::has_blinking_cells(s));
    const auto on = render(s, {true, true});
    const auto off = render(s, {true, false});
    EXPECT_EQ(pixel(on, 10, 5, 4, 8), 0xFFFF55u);
    EXPECT_EQ(pixel(off, 10, 5, 4, 8), 0x0000AAu);
    EXPECT_EQ(pixel(off, 11, 5, 4, 8), 0xFFFF55u);
    EXPECT_FALSE(window::has_blinking_cells(blank_screen()));
}

TEST(Renderer, CursorScanLinesInItsPhase) {
    struct Case {
        uint8_t start, end;
        const char* lines;  // the 16 lines of the cursor's blank cell, '#' lit
    };
    const Case cases[] = {
        {6, 7, "..............##"},    // the normal cursor, in CGA terms
        {0, 7, ".###############"},    // a full block, in CGA terms
        {12, 13, "............##.."},  // lines of the 16-line cell as given
        {4, 15, "....############"},  {0x20, 7, "................"},  // bit 5: off
        {9, 8, "................"},                                   // start below the end: off
    };
    for (const Case& c : cases) {
        TextScreen s = blank_screen();
        s.cursor_column = 7;
        s.cursor_row = 3;
        s.cursor_start = c.start;
        s.cursor_end = c.end;
        const auto pixels = render(s, {true, true});
        std::string lines;
        for (int y = 0; y < 16; ++y) {
            lines += pixel(pixels, 7, 3, 0, y) == 0xAAAAAA ? '#' : '.';
        }
        EXPECT_EQ(lines, c.lines) << int{c.start} << "," << int{c.end};
        EXPECT_EQ(line_of(pixels, 7, 3, 15, 0xAAAAAA),
                  c.lines[15] == '#' ? "#########" : ".........");
        const auto off = render(s, {false, true});
        EXPECT_EQ(pixel(off, 7, 3, 0, 15), 0x000000u) << "the cursor's off phase";
    }
}

TEST(Renderer, BlinkPhasesFollowTheFrameCounterAt70Hz) {
    // 8 frames of 1/70.086 s: the cursor turns every 114.146 ms, blinking
    // characters every 228.291 ms.
    EXPECT_TRUE(window::blink_phase_at(0).cursor_on);
    EXPECT_TRUE(window::blink_phase_at(114'145).cursor_on);
    EXPECT_FALSE(window::blink_phase_at(114'146).cursor_on);
    EXPECT_TRUE(window::blink_phase_at(114'146).characters_on);
    EXPECT_TRUE(window::blink_phase_at(228'291).cursor_on);
    EXPECT_FALSE(window::blink_phase_at(228'291).characters_on);
    EXPECT_TRUE(window::blink_phase_at(456'582).characters_on);
    EXPECT_EQ(window::next_blink_change_us(0, true), 114'146);
    EXPECT_EQ(window::next_blink_change_us(114'146, true), 228'291);
    EXPECT_EQ(window::next_blink_change_us(0, false), 228'291);
    EXPECT_EQ(window::next_blink_change_us(228'290, false), 228'291);
}

TEST(Renderer, MonochromeAttributesInEachPhosphor) {
    TextScreen s = blank_screen();
    s.monochrome = true;
    put(s, 0, 0, 0xDB, 0x07);  // normal
    put(s, 1, 0, 0xDB, 0x0F);  // bright
    put(s, 2, 0, ' ', 0x70);   // reverse
    put(s, 3, 0, ' ', 0x01);   // underline
    put(s, 4, 0, 0xDB, 0x00);  // nothing shows
    put(s, 5, 0, ' ', 0x07);
    put(s, 6, 0, ' ', 0x09);  // bright underline
    const struct {
        window::Phosphor phosphor;
        uint32_t normal, bright;
    } cases[] = {
        {window::white_phosphor, 0xAAAAAA, 0xFFFFFF},
        {window::green_phosphor, 0x00AA00, 0x55FF55},
        {window::amber_phosphor, 0xAA5500, 0xFFFF55},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.normal);
        const auto pixels = render(s, {}, c.phosphor);
        EXPECT_EQ(pixel(pixels, 0, 0, 4, 8), c.normal);
        EXPECT_EQ(pixel(pixels, 1, 0, 4, 8), c.bright);
        EXPECT_EQ(pixel(pixels, 2, 0, 4, 8), c.normal);
        EXPECT_EQ(line_of(pixels, 3, 0, 14, c.normal), "#########");
        EXPECT_EQ(line_of(pixels, 3, 0, 13, c.normal), ".........");
        EXPECT_EQ(pixel(pixels, 4, 0, 4, 8), 0x000000u);
        EXPECT_EQ(line_of(pixels, 5, 0, 14, c.normal), ".........");
        EXPECT_EQ(line_of(pixels, 6, 0, 14, c.bright), "#########");
    }
}

TEST(Renderer, CursorShownOnlyOnTheScreenAndWithAShape) {
    TextScreen s = blank_screen();
    EXPECT_FALSE(window::cursor_shown(s));
    s.cursor_start = 6;
    EXPECT_TRUE(window::cursor_shown(s));
    s.cursor_row = 25;
    EXPECT_FALSE(window::cursor_shown(s)) << "below the last row";
    // On a screen of 43 or 50 rows, the rows below 25 are the screen's too.
    for (const int rows : {43, 50}) {
        TextScreen tall = blank_screen();
        tall.rows = rows;
        tall.cursor_start = 6;
        tall.cursor_row = rows - 1;
        EXPECT_TRUE(window::cursor_shown(tall)) << rows << " rows";
        tall.cursor_row = rows;
        EXPECT_FALSE(window::cursor_shown(tall)) << rows << " rows";
        put(tall, 79, rows - 1, 'B', 0x87);
        EXPECT_TRUE(window::has_blinking_cells(tall)) << "a blinking cell on the last of " << rows;
        tall.rows = rows - 1;
        EXPECT_FALSE(window::has_blinking_cells(tall)) << "below the screen";
    }
}

}  // namespace
