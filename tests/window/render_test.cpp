// The renderer against each adapter's own rules, pixel by pixel, with the
// console fonts the window uses: every adapter's picture and row count, the
// monochrome display's look of every attribute byte, blink phases and the
// cursor's scan lines, beside a reference drawn in the test.
#include "host/picture/render.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/picture/font.h"
#include "tests/window/reference.h"

namespace {

using console::Adapter;
using console::TextScreen;
using picture::BlinkPhase;

const picture::Font& font_of_height(int height) {
    static std::map<int, picture::Font> fonts;
    auto [at, fresh] = fonts.try_emplace(height);
    if (fresh) {
        std::string error;
        EXPECT_TRUE(picture::find_console_font(height, at->second, error)) << error;
    }
    return at->second;
}

const picture::Font& vga_font() {
    return font_of_height(16);
}

// A blank light-grey-on-black VGA screen with the cursor hidden.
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
                             console::Phosphor phosphor = console::Phosphor::white) {
    std::vector<uint32_t> pixels;
    picture::render_screen(vga_font(), s, phase, phosphor, pixels);
    return pixels;
}

// The first pixels where two pictures of one size differ, as text.
std::string differences(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                        int width) {
    if (got.size() != want.size()) {
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    }
    std::string out;
    int shown = 0;
    for (std::size_t i = 0; i < got.size() && shown < 5; ++i) {
        if (got[i] != want[i]) {
            char line[96];
            std::snprintf(line, sizeof line, "(%zu, %zu): %06X, not %06X; ",
                          i % static_cast<std::size_t>(width), i / static_cast<std::size_t>(width),
                          got[i], want[i]);
            out += line;
            ++shown;
        }
    }
    return out;
}

// Each adapter's picture of each of its text modes: its size, its cells,
// its font and the cursor of mode 3 (or 7), lines 6 and 7 in the CGA's
// terms, 11 and 12 of the monochrome adapter's 14, as the BIOS sets them.
TEST(Renderer, EveryAdapterAndRowCount) {
    struct Case {
        Adapter adapter;
        int rows;
        reference::Mode mode;
        uint8_t cursor_start, cursor_end;
        int first, last;  // the cursor's scan lines in the cell
    };
    const Case cases[] = {
        {Adapter::vga, 25, {720, 400, 9, 16, 25, false}, 6, 7, 13, 14},
        {Adapter::vga, 43, {720, 350, 9, 8, 43, false}, 6, 7, 6, 7},
        {Adapter::vga, 50, {720, 400, 9, 8, 50, false}, 6, 7, 6, 7},
        {Adapter::ega, 25, {640, 350, 8, 14, 25, false}, 6, 7, 11, 12},
        {Adapter::ega, 43, {640, 350, 8, 8, 43, false}, 6, 7, 6, 7},
        {Adapter::cga, 25, {640, 200, 8, 8, 25, false}, 6, 7, 6, 7},
        {Adapter::monochrome, 25, {720, 350, 9, 14, 25, true}, 11, 12, 11, 12},
        {Adapter::monochrome, 25, {720, 350, 9, 14, 25, true}, 12, 13, 12, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "adapter " << static_cast<int>(c.adapter) << ", " << c.rows << " rows");
        TextScreen s;
        s.adapter = c.adapter;
        s.rows = c.rows;
        s.monochrome = c.mode.monochrome;
        s.cursor_column = 5;
        s.cursor_row = c.rows - 1;
        s.cursor_start = c.cursor_start;
        s.cursor_end = c.cursor_end;
        // Every character in turn, in attributes that run through all 256.
        std::vector<uint16_t> cells(static_cast<std::size_t>(80 * c.rows));
        for (std::size_t i = 0; i < cells.size(); ++i) {
            cells[i] = static_cast<uint16_t>((i & 0xFF) | ((i * 37 + i / 256) & 0xFF) << 8);
            s.cells[i] = cells[i];
        }
        const picture::Font& font = font_of_height(c.mode.cell_height);
        const reference::Cursor cursor{5, c.rows - 1, c.first, c.last};
        for (const bool characters_on : {true, false}) {
            std::vector<uint32_t> pixels;
            picture::render_screen(font, s, {true, characters_on}, console::Phosphor::white,
                                   pixels);
            const auto want =
                reference::picture(font, cells, c.mode, reference::white, characters_on, cursor);
            EXPECT_TRUE(pixels == want) << "characters " << (characters_on ? "on" : "off") << ": "
                                        << differences(pixels, want, c.mode.width);
        }
    }
}

// The monochrome display's look of every attribute byte, in each phosphor.
TEST(Renderer, MonochromeAttributeBytes) {
    const reference::Mode mode{720, 350, 9, 14, 25, true};
    const struct {
        console::Phosphor phosphor;
        reference::Shades shades;
    } tints[] = {
        {console::Phosphor::white, reference::white},
        {console::Phosphor::green, reference::green},
        {console::Phosphor::amber, reference::amber},
    };
    TextScreen s;
    s.adapter = Adapter::monochrome;
    s.monochrome = true;
    s.cursor_start = 0x20;
    std::vector<uint16_t> cells(80 * 25, 0x0720);
    for (int a = 0; a < 256; ++a) {
        // Each byte twice: on a letter and on a line that runs into the ninth column.
        cells[static_cast<std::size_t>(a)] = static_cast<uint16_t>(a << 8 | 'M');
        cells[static_cast<std::size_t>(400 + a)] = static_cast<uint16_t>(a << 8 | 0xC4);
    }
    std::copy(cells.begin(), cells.end(), s.cells.begin());
    const picture::Font& font = font_of_height(14);
    for (const auto& tint : tints) {
        std::vector<uint32_t> pixels;
        picture::render_screen(font, s, {true, true}, tint.phosphor, pixels);
        const auto want = reference::picture(font, cells, mode, tint.shades, true, {});
        EXPECT_TRUE(pixels == want) << differences(pixels, want, 720);
    }
}

TEST(Renderer, ShadeAndNinthColumn) {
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

TEST(Renderer, NinthColumnC0hToDFh) {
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

TEST(Renderer, SixteenVgaColours) {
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

TEST(Renderer, BlinkOffShowsBackground) {
    TextScreen s = blank_screen();
    put(s, 10, 5, 0xDB, 0x9E);  // blinking yellow block on blue
    put(s, 11, 5, 0xDB, 0x1E);  // the same, not blinking
    EXPECT_TRUE(picture::has_blinking_cells(s));
    const auto on = render(s, {true, true});
    const auto off = render(s, {true, false});
    EXPECT_EQ(pixel(on, 10, 5, 4, 8), 0xFFFF55u);
    EXPECT_EQ(pixel(off, 10, 5, 4, 8), 0x0000AAu);
    EXPECT_EQ(pixel(off, 11, 5, 4, 8), 0xFFFF55u);
    EXPECT_FALSE(picture::has_blinking_cells(blank_screen()));
}

TEST(Renderer, CursorScanLines) {
    struct Case {
        uint8_t start, end;
        const char* lines;  // the 16 lines of the cursor's blank cell, '#' lit
    };
    const Case cases[] = {
        {6, 7, ".............##."},    // the normal cursor, in CGA terms
        {7, 7, "..............#."},    // one line, in CGA terms
        {0, 7, "################"},    // a full block, in CGA terms
        {4, 7, "........########"},    // from the middle, in CGA terms
        {1, 3, ".###............"},    // in the top half: as given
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
        const auto off = render(s, {false, true});
        EXPECT_EQ(pixel(off, 7, 3, 0, 14), 0x000000u) << "the cursor's off phase";
    }
}

TEST(Renderer, BlinkPhasesAt70Hz) {
    // 8 frames of 1/70.086 s: the cursor turns every 114.146 ms, blinking
    // characters every 228.291 ms.
    EXPECT_TRUE(picture::blink_phase_at(0).cursor_on);
    EXPECT_TRUE(picture::blink_phase_at(114'145).cursor_on);
    EXPECT_FALSE(picture::blink_phase_at(114'146).cursor_on);
    EXPECT_TRUE(picture::blink_phase_at(114'146).characters_on);
    EXPECT_TRUE(picture::blink_phase_at(228'291).cursor_on);
    EXPECT_FALSE(picture::blink_phase_at(228'291).characters_on);
    EXPECT_TRUE(picture::blink_phase_at(456'582).characters_on);
    EXPECT_EQ(picture::next_blink_change_us(0, true), 114'146);
    EXPECT_EQ(picture::next_blink_change_us(114'146, true), 228'291);
    EXPECT_EQ(picture::next_blink_change_us(0, false), 228'291);
    EXPECT_EQ(picture::next_blink_change_us(228'290, false), 228'291);
}

TEST(Renderer, CursorAndBlinkOnScreen) {
    TextScreen s = blank_screen();
    EXPECT_FALSE(picture::cursor_shown(s));
    s.cursor_start = 6;
    EXPECT_TRUE(picture::cursor_shown(s));
    s.cursor_row = 25;
    EXPECT_FALSE(picture::cursor_shown(s)) << "below the last row";
    // On a screen of 43 or 50 rows, the rows below 25 are the screen's too.
    for (const int rows : {43, 50}) {
        TextScreen tall = blank_screen();
        tall.rows = rows;
        tall.cursor_start = 6;
        tall.cursor_row = rows - 1;
        EXPECT_TRUE(picture::cursor_shown(tall)) << rows << " rows";
        tall.cursor_row = rows;
        EXPECT_FALSE(picture::cursor_shown(tall)) << rows << " rows";
        put(tall, 79, rows - 1, 'B', 0x87);
        EXPECT_TRUE(picture::has_blinking_cells(tall)) << "a blinking cell on the last of " << rows;
        tall.rows = rows - 1;
        EXPECT_FALSE(picture::has_blinking_cells(tall)) << "below the screen";
    }
}

}  // namespace
