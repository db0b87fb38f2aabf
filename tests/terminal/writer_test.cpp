// The screen writer's bytes, fed to a real terminal emulator (libvterm): the
// cells it ends with must be the emulated screen's, glyph and colour, in each
// colour mode, after a whole redraw and after every frame of changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "host/terminal/profile.h"
#include "host/terminal/terminfo.h"
#include "host/terminal/writer.h"
#include "tests/support/vterm_terminal.h"

namespace {

using console::TextScreen;
using terminal::ColourMode;
using terminal::CursorShape;
using terminal::Shown;

using Emulator = support::VtermTerminal;

// What a cell's colour must be in the terminal, as the writer's mode gives it.
// A colour as the terminal shows it: an entry of the 256-colour cube as its
// RGB, which is the same in every terminal; the first sixteen, which themes
// set, by index.
std::string colour_of(const VTermColor& c) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) {
        return "default";
    }
    int red = c.rgb.red, green = c.rgb.green, blue = c.rgb.blue;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        const int i = c.indexed.idx - 16;
        if (i < 0 || i >= 216) {
            return "index " + std::to_string(c.indexed.idx);
        }
        constexpr int levels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
        red = levels[i / 36];
        green = levels[i / 6 % 6];
        blue = levels[i % 6];
    }
    char rgb[16];
    std::snprintf(rgb, sizeof rgb, "rgb %02X%02X%02X", red, green, blue);
    return rgb;
}

// How each PC colour is to be sent in each colour mode, as SGR parameters:
// the VGA palette's RGB in truecolor, the nearest cube entry in 256 colours,
// the ANSI colours in 16 (PC order is blue-green-red, ANSI's red-green-blue:
// PC 1, blue, is ANSI 4), and in 8 the bright half as bold.
struct Sgr {
    const char* truecolor;
    const char* cube256;
    const char* ansi16;
    const char* ansi8;
};

const Sgr foregrounds[16] = {
    {"38;2;0;0;0", "38;5;16", "30", "30"},         {"38;2;0;0;170", "38;5;19", "34", "34"},
    {"38;2;0;170;0", "38;5;34", "32", "32"},       {"38;2;0;170;170", "38;5;37", "36", "36"},
    {"38;2;170;0;0", "38;5;124", "31", "31"},      {"38;2;170;0;170", "38;5;127", "35", "35"},
    {"38;2;170;85;0", "38;5;130", "33", "33"},     {"38;2;170;170;170", "38;5;145", "37", "37"},
    {"38;2;85;85;85", "38;5;59", "90", "1;30"},    {"38;2;85;85;255", "38;5;63", "94", "1;34"},
    {"38;2;85;255;85", "38;5;83", "92", "1;32"},   {"38;2;85;255;255", "38;5;87", "96", "1;36"},
    {"38;2;255;85;85", "38;5;203", "91", "1;31"},  {"38;2;255;85;255", "38;5;207", "95", "1;35"},
    {"38;2;255;255;85", "38;5;227", "93", "1;33"}, {"38;2;255;255;255", "38;5;231", "97", "1;37"},
};

const Sgr backgrounds[8] = {
    {"48;2;0;0;0", "48;5;16", "40", "40"},     {"48;2;0;0;170", "48;5;19", "44", "44"},
    {"48;2;0;170;0", "48;5;34", "42", "42"},   {"48;2;0;170;170", "48;5;37", "46", "46"},
    {"48;2;170;0;0", "48;5;124", "41", "41"},  {"48;2;170;0;170", "48;5;127", "45", "45"},
    {"48;2;170;85;0", "48;5;130", "43", "43"}, {"48;2;170;170;170", "48;5;145", "47", "47"},
};

const char* sgr_of(const Sgr& s, ColourMode mode) {
    switch (mode) {
        case ColourMode::truecolor:
            return s.truecolor;
        case ColourMode::cube256:
            return s.cube256;
        case ColourMode::ansi16:
            return s.ansi16;
        case ColourMode::ansi8:
        case ColourMode::bold_bright:
            return s.ansi8;
    }
    return "";
}

// With 8 colours, on a terminal that may show bold dim, a bright foreground
// over its own dim half would vanish: the ANSI colour nearest it that is not the background, bold,
// by background 0 to 7 (dark grey on black as brown, light blue on blue as cyan, ...).
const char* const ansi8_instead_on_background[8] = {"1;33", "1;36", "1;36", "1;37",
                                                    "1;33", "1;37", "1;37", "1;36"};

// A cell's colours and attributes as the terminal shows them: on a blank
// away from the cursor only its background and blink, as nothing shows its
// foreground there (which the writer leaves as its pen has it).
std::string looks(const VTermScreenCell& c, bool foreground_shows = true) {
    if (!foreground_shows) {
        return "any / " + colour_of(c.bg) + (c.attrs.blink ? " blink" : "");
    }
    return colour_of(c.fg) + " / " + colour_of(c.bg) + (c.attrs.blink ? " blink" : "") +
           (c.attrs.bold ? " bold" : "");
}

// What a cell of the attribute must look like in the terminal: the table's
// SGR, shown by a terminal of its own.
std::string expected_look(int attribute, ColourMode mode, bool foreground_shows = true) {
    static std::map<std::pair<int, ColourMode>, VTermScreenCell> known;
    auto [at, fresh] = known.try_emplace({attribute, mode});
    if (fresh) {
        const int fg = attribute & 15, bg = (attribute >> 4) & 7;
        const char* foreground = mode == ColourMode::ansi8 && fg == bg + 8
                                     ? ansi8_instead_on_background[bg]
                                     : sgr_of(foregrounds[fg], mode);
        Emulator reference(1, 2);
        reference.feed(std::string("\x1b[0;") + foreground + ";" + sgr_of(backgrounds[bg], mode) +
                       (attribute & 0x80 ? ";5" : "") + "mX");
        at->second = reference.cell(0, 0);
    }
    return looks(at->second, foreground_shows);
}

// Compares every cell of the screen with the emulator's, placed at (left, top).
void expect_cells(const Emulator& e, const TextScreen& s, ColourMode mode, int left = 0,
                  int top = 0) {
    const bool cursor_shows = terminal::cursor_shape(s) != CursorShape::hidden;
    int mismatches = 0;
    for (int r = 0; r < s.rows && mismatches < 5; ++r) {
        for (int c = 0; c < terminal::screen_columns && mismatches < 5; ++c) {
            uint16_t word = s.cells[static_cast<size_t>(r) * 80 + static_cast<size_t>(c)];
            int attribute = word >> 8;
            const auto code = static_cast<uint8_t>(word);
            const bool shows = (code != ' ' && code != 0 && code != 0xFF) ||
                               (cursor_shows && r == s.cursor_row && c == s.cursor_column);
            VTermScreenCell got = e.cell(top + r, left + c);
            std::string want = std::to_string(console::cp437_code_point(code)) + " w1 " +
                               expected_look(attribute, mode, shows);
            std::string have = std::to_string(got.chars[0]) + " w" +
                               std::to_string(static_cast<int>(got.width)) + " " +
                               looks(got, shows);
            if (want != have) {
                ++mismatches;
                ADD_FAILURE() << "cell column " << c + 1 << " row " << r + 1 << " (char "
                              << (word & 0xFF) << ", attribute " << attribute << "): want " << want
                              << ", have " << have;
            }
        }
    }
}

const ColourMode all_modes[] = {ColourMode::truecolor, ColourMode::cube256, ColourMode::ansi16,
                                ColourMode::ansi8, ColourMode::bold_bright};

// A mode's name in a test's name: its colours.
std::string mode_name(const testing::TestParamInfo<ColourMode>& info) {
    switch (info.param) {
        case ColourMode::truecolor:
            return "rgb";
        case ColourMode::cube256:
            return "256";
        case ColourMode::ansi16:
            return "16";
        case ColourMode::ansi8:
            return "8";
        case ColourMode::bold_bright:
            return "8bold";
    }
    return "other";
}

class Writer : public testing::TestWithParam<ColourMode> {};

TEST_P(Writer, CellsThenFrames) {
    ColourMode mode = GetParam();
    TextScreen s;
    // All 256 characters, all 256 attributes, in an order that puts
    // neighbours of every kind side by side.
    for (int i = 0; i < 80 * 25; ++i) {
        s.cells[static_cast<size_t>(i)] =
            static_cast<uint16_t>((i & 0xFF) | (((i * 7 + i / 80) & 0xFF) << 8));
    }
    Shown shown;
    Emulator e(25, 80);
    e.feed(terminal::render_frame(s, 80, 25, mode, shown));
    expect_cells(e, s, mode);

    // Frames of changes: runs, scattered cells, whole rows, last columns.
    std::mt19937 random(1993);
    for (int frame = 0; frame < 40 && !HasFailure(); ++frame) {
        int changes = 1 + static_cast<int>(random() % 120);
        for (int k = 0; k < changes; ++k) {
            int at = static_cast<int>(random() % (80 * 25));
            int run = 1 + static_cast<int>(random() % 12);
            uint16_t attribute = static_cast<uint16_t>(
                random() % 4 == 0 ? random() % 256 : (s.cells[static_cast<size_t>(at)] >> 8));
            for (int j = 0; j < run && at + j < 80 * 25; ++j) {
                s.cells[static_cast<size_t>(at + j)] =
                    static_cast<uint16_t>((random() % 256) | (attribute << 8));
            }
        }
        s.cursor_column = static_cast<int>(random() % 80);
        s.cursor_row = static_cast<int>(random() % 25);
        std::string bytes = terminal::render_frame(s, 80, 25, mode, shown);
        // Scattered changes: wrapped exactly where they are too long to
        // come in one piece.
        const bool wrapped = bytes.starts_with("\x1b[?2026h") && bytes.ends_with("\x1b[?2026l");
        ASSERT_EQ(wrapped, bytes.size() > terminal::one_piece_bytes + 16) << bytes.size();
        e.feed(bytes);
        SCOPED_TRACE("frame " + std::to_string(frame));
        expect_cells(e, s, mode);
        EXPECT_EQ(e.cursor().row, s.cursor_row);
        EXPECT_EQ(e.cursor().col, s.cursor_column);
        EXPECT_TRUE(e.cursor_visible());
    }
    EXPECT_EQ(terminal::render_frame(s, 80, 25, mode, shown), "") << "nothing changed";
}

INSTANTIATE_TEST_SUITE_P(Colours, Writer, testing::ValuesIn(all_modes), mode_name);

TEST(WriterFrames, OnlyChangedCells) {
    TextScreen s;
    for (auto& c : s.cells) {
        c = 0x0720;
    }
    Shown shown;
    terminal::render_frame(s, 80, 25, ColourMode::ansi16, shown);
    // Two cells on one row with two unchanged cells of the same colours
    // between: one jump there, the two cells written again instead of a
    // second, and home for the cursor; short, so in one piece unwrapped.
    s.cells[5 * 80 + 10] = 0x0741;
    s.cells[5 * 80 + 13] = 0x0742;
    std::string bytes = terminal::render_frame(s, 80, 25, ColourMode::ansi16, shown);
    EXPECT_EQ(bytes, "\x1b[?25l\x1b[6;11HA  B\x1b[H\x1b[?25h");
    // The cursor alone moving is a frame of its own: along its row by CHA,
    // unsynchronized, since it cannot tear.
    s.cursor_column = 5;
    bytes = terminal::render_frame(s, 80, 25, ColourMode::ansi16, shown);
    EXPECT_EQ(bytes, "\x1b[6G");
}

TEST(WriterFrames, CentredRedrawnOnResize) {
    TextScreen s;
    for (int i = 0; i < 80 * 25; ++i) {
        s.cells[static_cast<size_t>(i)] = static_cast<uint16_t>('A' + i % 26) | 0x1E00;
    }
    s.cursor_column = 3;
    s.cursor_row = 4;
    Shown shown;
    Emulator e(30, 101);
    e.feed(terminal::render_frame(s, 101, 30, ColourMode::truecolor, shown));
    expect_cells(e, s, ColourMode::truecolor, 10, 2);
    for (VTermPos p :
         {VTermPos{0, 0}, VTermPos{29, 100}, VTermPos{10, 9}, VTermPos{10, 90}, VTermPos{27, 50}}) {
        VTermScreenCell margin = e.cell(p.row, p.col);
        EXPECT_EQ(colour_of(margin.bg), "rgb 000000") << "margin at " << p.row << "," << p.col;
        EXPECT_TRUE(margin.chars[0] == 0 || margin.chars[0] == ' ');
    }
    EXPECT_EQ(e.cursor().row, 2 + 4);
    EXPECT_EQ(e.cursor().col, 10 + 3);

    // Too small: a centred notice naming both sizes, and no cursor, in the
    // PC's light grey on black.
    e.resize(20, 70);
    e.feed(terminal::render_frame(s, 70, 20, ColourMode::truecolor, shown));
    std::string text;
    for (int r = 0; r < 20; ++r) {
        for (int c = 0; c < 70; ++c) {
            const VTermScreenCell cell = e.cell(r, c);
            const uint32_t ch = cell.chars[0];
            text += ch ? static_cast<char>(ch) : ' ';
            if (ch != 0 && ch != ' ') {
                ASSERT_EQ(colour_of(cell.fg), "rgb AAAAAA") << r << "," << c;
                ASSERT_EQ(colour_of(cell.bg), "rgb 000000") << r << "," << c;
            }
        }
        text += '\n';
    }
    EXPECT_NE(text.find("80 x 25"), std::string::npos) << text;
    EXPECT_NE(text.find("70 x 20"), std::string::npos) << text;
    EXPECT_EQ(text.find('A'), std::string::npos) << text;
    EXPECT_FALSE(e.cursor_visible());
    EXPECT_EQ(terminal::render_frame(s, 70, 20, ColourMode::truecolor, shown), "")
        << "the notice stays";

    // Back to a size that fits: the whole screen again.
    e.resize(25, 80);
    e.feed(terminal::render_frame(s, 80, 25, ColourMode::truecolor, shown));
    expect_cells(e, s, ColourMode::truecolor);
    EXPECT_TRUE(e.cursor_visible());
}

// The cursor's shape from the scan lines in the adapter's cell.
TEST(WriterCursor, ShapeFromScanLines) {
    using console::Adapter;
    struct Case {
        uint8_t start, end;
        Adapter adapter;
        int rows;
        CursorShape shape;
    };
    // Half the cell or more is a block: 4 of the CGA's 8 lines, 8 of the
    // VGA's 16, 7 of the monochrome adapter's 14.
    const Case cases[] = {
        {6, 7, Adapter::cga, 25, CursorShape::underline},
        {4, 7, Adapter::cga, 25, CursorShape::block},
        {5, 7, Adapter::cga, 25, CursorShape::underline},
        {6, 7, Adapter::vga, 25, CursorShape::underline},  // lines 13 and 14 of 16
        {0, 7, Adapter::vga, 25, CursorShape::block},      // the whole cell
        {4, 7, Adapter::vga, 25, CursorShape::block},      // lines 8 to 15
        {5, 7, Adapter::vga, 25, CursorShape::underline},  // lines 12 to 14
        {6, 7, Adapter::vga, 50, CursorShape::underline},
        {11, 12, Adapter::monochrome, 25, CursorShape::underline},
        {7, 13, Adapter::monochrome, 25, CursorShape::block},
        {8, 13, Adapter::monochrome, 25, CursorShape::underline},
        {7, 6, Adapter::vga, 25, CursorShape::hidden},
        {0x20, 7, Adapter::vga, 25, CursorShape::hidden},
        {0x26, 7, Adapter::ega, 25, CursorShape::hidden},
    };
    for (const Case& c : cases) {
        TextScreen s;
        s.adapter = c.adapter;
        s.rows = c.rows;
        s.monochrome = c.adapter == Adapter::monochrome;
        s.cursor_start = c.start;
        s.cursor_end = c.end;
        EXPECT_EQ(terminal::cursor_shape(s), c.shape)
            << static_cast<int>(c.start) << "-" << static_cast<int>(c.end) << " adapter "
            << static_cast<int>(c.adapter) << ", " << c.rows << " rows";
    }
    TextScreen off;
    off.cursor_row = 25;
    EXPECT_EQ(terminal::cursor_shape(off), CursorShape::hidden) << "below the last row";
}

TEST(WriterCursor, ShownHiddenShaped) {
    TextScreen s;
    for (auto& c : s.cells) {
        c = 0x0720;
    }
    Shown shown;
    Emulator e(25, 80);
    struct Step {
        uint8_t start, end;
        int row;
        bool visible;
        int vterm_shape;
    };
    const Step steps[] = {
        {6, 7, 3, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},
        {0, 7, 3, true, VTERM_PROP_CURSORSHAPE_BLOCK},
        {0x20, 7, 3, false, VTERM_PROP_CURSORSHAPE_BLOCK},
        {6, 7, 25, false, VTERM_PROP_CURSORSHAPE_BLOCK},  // parked below the screen
        {6, 7, 7, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},
    };
    for (const Step& step : steps) {
        s.cursor_start = step.start;
        s.cursor_end = step.end;
        s.cursor_row = step.row;
        e.feed(terminal::render_frame(s, 80, 25, ColourMode::ansi16, shown));
        EXPECT_EQ(e.cursor_visible(), step.visible) << "row " << step.row;
        EXPECT_EQ(e.cursor_shape(), step.vterm_shape) << "row " << step.row;
        if (step.visible) {
            EXPECT_EQ(e.cursor().row, step.row);
            EXPECT_TRUE(e.cursor_blinks()) << "the adapter's cursor blinks, row " << step.row;
        }
    }
}

TEST(WriterCursor, HiddenOnWholeRedraw) {
    // A terminal shows its own cursor when the program takes it over, and the
    // shell may show it again during a stop: a whole redraw of a screen with
    // the cursor off must hide it, whatever the frame before left.
    TextScreen s;
    for (auto& c : s.cells) {
        c = 0x1F41;
    }
    s.cursor_start = 0x20;  // hidden
    for (ColourMode mode : {ColourMode::truecolor, ColourMode::ansi8}) {
        Shown shown;
        Emulator e(25, 80);
        e.feed(terminal::render_frame(s, 80, 25, mode, shown));
        EXPECT_FALSE(e.cursor_visible()) << "the first frame";
        e.feed("\x1b[?25h");
        shown.valid = false;
        e.feed(terminal::render_frame(s, 80, 25, mode, shown));
        EXPECT_FALSE(e.cursor_visible()) << "redrawn whole";
        expect_cells(e, s, mode);
    }
}

TEST(ColourMode, FromEnvAndTerminfo) {
    struct Case {
        const char* colorterm;
        int colours;
        ColourMode mode;
        const char* xterm_version = nullptr;
    };
    const Case cases[] = {
        {"truecolor", 8, ColourMode::truecolor},
        {"24bit", -1, ColourMode::truecolor},
        {"yes", 256, ColourMode::cube256},
        {nullptr, 256, ColourMode::cube256},
        {nullptr, 88, ColourMode::ansi16},
        {nullptr, 16, ColourMode::ansi16},
        {nullptr, 8, ColourMode::ansi8},
        {nullptr, -1, ColourMode::ansi8},
        {nullptr, 8, ColourMode::truecolor, "XTerm(379)"},
        {nullptr, 8, ColourMode::truecolor, "XTerm(331)"},
        {nullptr, 8, ColourMode::ansi8, "XTerm(330)"},
        {nullptr, 256, ColourMode::cube256, "not xterm"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminal::colour_mode_for(c.colorterm, c.colours, c.xterm_version), c.mode)
            << (c.colorterm ? c.colorterm : "(unset)") << " " << c.colours << " "
            << (c.xterm_version ? c.xterm_version : "");
    }
    // The cube entries nearest to the VGA's brown, dark grey and white.
    EXPECT_EQ(terminal::cube_index(0xAA5500), 16 + 36 * 3 + 6 * 1);
    EXPECT_EQ(terminal::cube_index(0x555555), 16 + 36 + 6 + 1);
    EXPECT_EQ(terminal::cube_index(0xFFFFFF), 231);
}

}  // namespace

namespace {

using terminal::Charset;
using terminal::Output;

// xterm's terminfo acsc: the VT100's line-drawing characters, each as itself.
const char xterm_acsc[] = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

// The program's kinds of character on one row: double and single frames,
// the shade, the pointer, a text and an accented letter, a block.
TextScreen program_characters() {
    TextScreen s;
    for (auto& c : s.cells) {
        c = 0x2F20;
    }
    const uint8_t row[] = {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC, 0xDA, 0xC4, 0xBF, 0xB3, 0xC0,
                           0xD9, 0xB0, 0xB1, 0x10, 'H',  'e',  'l',  'p',  0x82, 0xDB, 0x00};
    for (std::size_t k = 0; k < sizeof row; ++k) {
        s.cells[80 * 3 + k] = static_cast<uint16_t>(0x1F00 | row[k]);
    }
    return s;
}

TEST(Charsets, NoUtf8OneByteACell) {
    Output output;
    output.colours = ColourMode::ansi16;
    output.charset = Charset::line_drawing;
    output.line_drawing_pairs = xterm_acsc;
    const TextScreen s = program_characters();
    Shown shown;
    const std::string bytes = terminal::render_frame(s, 80, 25, output, shown);
    for (const char c : bytes) {
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "a byte above 127";
    }
    Emulator e(25, 80);
    e.set_utf8(false);
    e.feed(bytes);
    // As the terminal shows them: single lines for both frames, the
    // checkerboard for the shades, then plain ASCII.
    const char32_t want[] = {0x250C, 0x2500, 0x2510, 0x2502, 0x2514, 0x2518, 0x250C, 0x2500,
                             0x2510, 0x2502, 0x2514, 0x2518, 0x2592, 0x2592, '>',    'H',
                             'e',    'l',    'p',    'e',    '#',    ' '};
    for (std::size_t k = 0; k < sizeof want / sizeof want[0]; ++k) {
        EXPECT_EQ(e.cell(3, static_cast<int>(k)).chars[0], want[k]) << "column " << k + 1;
        EXPECT_EQ(e.cell(3, static_cast<int>(k)).width, 1) << "column " << k + 1;
    }
    EXPECT_EQ(e.cell(3, 40).chars[0], static_cast<uint32_t>(' ')) << "the set is switched back";
    EXPECT_GT(bytes.rfind("\x1b(B"), bytes.rfind("\x1b(0"))
        << "switched back before the frame ends";
}

// Every frame, shade and block character of code page 437 (B0h to DFh): in
// xterm's line-drawing set (double and mixed lines as the single ones; the
// blocks, which its set lacks, as ASCII), and all as the nearest ASCII where
// the terminal's set has none of them.
TEST(Charsets, EveryBoxGlyph) {
    // Per code from B0h, sixteen to a line.
    const std::string line_drawing =
        std::string("aaaxuuukkuxkjjjk") + "mvwtqnttmlvwtqnv" + "vwwmmllnnjl#####";
    const std::string ascii =
        std::string(":%#|++++++|+++++") + "++++-++++++++-++" + "+++++++++++#####";
    ASSERT_EQ(line_drawing.size(), 0x30u);
    ASSERT_EQ(ascii.size(), 0x30u);
    for (int code = 0xB0; code <= 0xDF; ++code) {
        const auto k = static_cast<std::size_t>(code - 0xB0);
        SCOPED_TRACE(testing::Message() << "code " << std::hex << code);
        const terminal::LineDrawingByte in_set =
            terminal::line_drawing_byte(static_cast<uint8_t>(code), xterm_acsc);
        EXPECT_EQ(in_set.line_drawing, code < 0xDB);
        EXPECT_EQ(in_set.byte, line_drawing[k]);
        // A terminal whose set has only the diamond.
        const terminal::LineDrawingByte fallback =
            terminal::line_drawing_byte(static_cast<uint8_t>(code), "``");
        EXPECT_FALSE(fallback.line_drawing);
        EXPECT_EQ(fallback.byte, ascii[k]);
    }
}

// Frames of changes on a terminal without UTF-8: frames, shades and text
// side by side, in and out of the line-drawing set from cell to cell, with
// ECH and REP too; each cell ends as it shows on a screen of nothing else.
// The set switched by ESC ( 0 as xterm's, and by SO and SI (one byte each,
// so cells of the other set are worth writing again) with the line-drawing
// set in G1, as the Linux console's and screen's.
class LineDrawing : public testing::TestWithParam<bool> {};

TEST_P(LineDrawing, Frames) {
    const bool shift_out = GetParam();
    Output output;
    output.colours = ColourMode::ansi16;
    output.charset = Charset::line_drawing;
    output.line_drawing_pairs = xterm_acsc;
    if (shift_out) {
        output.enter_line_drawing = "\x0e";
        output.leave_line_drawing = "\x0f";
    }
    output.erase_keeps_background = true;
    output.repeat = true;
    const auto terminal_for = [shift_out](Emulator& e) {
        e.set_utf8(false);
        if (shift_out) {
            e.feed("\x1b)0");
        }
    };
    const auto shown_as = [](const VTermScreenCell& c) {
        const uint32_t ch = c.chars[0] == 0 ? ' ' : c.chars[0];
        return std::to_string(ch) + " " + colour_of(c.bg);
    };
    std::map<uint16_t, std::string> alone;
    const auto look_alone = [&](uint16_t word) {
        auto [at, fresh] = alone.try_emplace(word);
        if (fresh) {
            TextScreen s;
            for (auto& cell : s.cells) {
                cell = word;
            }
            Shown shown;
            Emulator e(25, 80);
            terminal_for(e);
            e.feed(terminal::render_frame(s, 80, 25, output, shown));
            at->second = shown_as(e.cell(0, 0));
        }
        return at->second;
    };
    // Lower-case letters too: in the line-drawing set they are its lines.
    const uint8_t characters[] = {0xC9, 0xCD, 0xBA, 0xC4, 0xB3, 0xB0, 0xB1, 0xDB, 'a', 'q',
                                  'x',  'H',  ' ',  ' ',  0x10, 0x82, 0xFA, 0xF8, 'l', 'j'};
    TextScreen s;
    for (auto& cell : s.cells) {
        cell = 0x1720;
    }
    Shown shown;
    Emulator e(25, 80);
    terminal_for(e);
    e.feed(terminal::render_frame(s, 80, 25, output, shown));
    std::mt19937 random(437);
    for (int frame = 0; frame < 100 && !HasFailure(); ++frame) {
        for (int k = 0; k < 40; ++k) {
            // Runs of one cell, and single cells a few apart.
            const auto at = static_cast<int>(random() % (80 * 25));
            const auto run = k < 10 ? static_cast<int>(1 + random() % 16) : 1;
            const uint8_t code = characters[random() % sizeof characters];
            for (int j = 0; j < run && at + j < 80 * 25; ++j) {
                s.cells[static_cast<std::size_t>(at + j)] =
                    static_cast<uint16_t>((k % 3 == 0 ? 0x2E00 : 0x1700) | code);
            }
        }
        const std::string bytes = terminal::render_frame(s, 80, 25, output, shown);
        for (const char c : bytes) {
            ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "a byte above 127";
        }
        e.feed(bytes);
        for (int i = 0; i < 80 * 25; ++i) {
            const uint16_t word = s.cells[static_cast<std::size_t>(i)];
            ASSERT_EQ(shown_as(e.cell(i / 80, i % 80)), look_alone(word))
                << "frame " << frame << ", column " << i % 80 + 1 << " row " << i / 80 + 1
                << ", char " << (word & 0xFF);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Switch, LineDrawing, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ShiftOut" : "Designate");
                         });

TEST(Charsets, Cp437TerminalGetsPcBytes) {
    Output output;
    output.colours = ColourMode::ansi16;
    output.charset = Charset::cp437;
    Shown shown;
    const std::string bytes = terminal::render_frame(program_characters(), 80, 25, output, shown);
    EXPECT_NE(bytes.find("\xC9\xCD\xBB\xBA\xC8\xBC\xDA\xC4\xBF\xB3\xC0\xD9\xB0\xB1>Help\x82\xDB "),
              std::string::npos)
        << "control codes (the pointer, 10h) as their ASCII";
}

// ---- Bytes earned: set switches, gaps, synchronized output --------------------------

// GNU screen's entry: its smacs and rmacs shift to G1 and back, and enacs
// makes G1 the line-drawing set; its acsc also draws , - . 0 + otherwise.
const char screen_acsc[] = "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

Output line_drawing_terminal(bool screen) {
    Output output;
    output.colours = ColourMode::ansi16;
    output.charset = Charset::line_drawing;
    output.erase_keeps_background = true;
    output.repeat = true;
    if (screen) {
        output.enter_line_drawing = "\x0e";
        output.leave_line_drawing = "\x0f";
        output.line_drawing_pairs = screen_acsc;
        output.enable_line_drawing = "\x1b(B\x1b)0";
    } else {
        output.line_drawing_pairs = xterm_acsc;
    }
    return output;
}

// A terminal of either locale with the adapter's colours, so that what it
// shows reads back as the PC's cells.
struct Reader {
    explicit Reader(const Output& output) : e(25, 80) {
        e.set_utf8(output.charset == Charset::utf8);
        e.use_adapter_palette();
    }
    Emulator e;
};

// The terminal shows the intended screen, cell by cell (characters of the
// PC that the line-drawing set shows exactly: single frames and the shade),
// a blank's foreground where it shows.
void expect_shows(const Emulator& e, const TextScreen& s, const std::string& bytes) {
    const std::string difference = support::screen_difference(s, e.picture());
    EXPECT_EQ(difference, "") << testing::PrintToString(bytes);
}

TextScreen grey_blanks() {
    TextScreen s;
    for (auto& c : s.cells) {
        c = 0x0720;
    }
    s.cursor_start = 0x20;  // no cursor
    return s;
}

void put(TextScreen& s, int row, int column, std::string_view codes, int attribute) {
    for (std::size_t k = 0; k < codes.size(); ++k) {
        s.cells[static_cast<std::size_t>(row * 80 + column) + k] =
            static_cast<uint16_t>(attribute << 8 | static_cast<uint8_t>(codes[k]));
    }
}

std::size_t count(std::string_view bytes, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = bytes.find(what); at != std::string_view::npos;
         at = bytes.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Spaces, capitals, digits and most signs show alike in the line-drawing set:
// a frame's title inside its lines needs no switch, lower case does, and so
// does what the terminal's acsc draws otherwise (GNU screen's '0').
TEST(WriterSets, SwitchedOnlyWhereNeeded) {
    struct Case {
        const char* name;
        bool screen;
        const char* codes;  // code page 437, on row 3 from column 5
        std::size_t enters;
    };
    const Case cases[] = {
        {"a title in capitals", false, "\xDA\xC4 MENU 1: #$%@[] \xC4\xBF", 1},
        {"lower case inside lines", false,
         "\xB3"
         "ab\xB3",
         2},
        {"the shade beside capitals", false, "\xB1\xB1 A \xB1", 1},
        {"screen: a title in capitals", true, "\xDA\xC4 MENU 1 \xC4\xBF", 1},
        {"screen: a zero its set draws as a block", true, "\xC4\x30\xC4", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Output output = line_drawing_terminal(c.screen);
        TextScreen s = grey_blanks();
        put(s, 3, 5, c.codes, 0x1F);
        Shown shown;
        const std::string bytes = terminal::render_frame(s, 80, 25, output, shown);
        EXPECT_EQ(count(bytes, output.enter_line_drawing), c.enters)
            << testing::PrintToString(bytes);
        EXPECT_EQ(count(bytes, output.leave_line_drawing), c.enters) << "switched back as often";
        Reader r(output);
        r.e.feed(bytes);
        expect_shows(r.e, s, bytes);
    }
}

// GNU screen's smacs shifts to G1, which shows the line-drawing set only once
// enacs has made it so: sent on each whole redraw, before any switch.
TEST(WriterSets, EnabledFirstInScreen) {
    const char* term = std::getenv("TERM");
    const std::string saved = term != nullptr ? term : "";
    setenv("TERM", "screen", 1);
    const terminal::TerminalEntry entry = terminal::read_terminal_entry(-1);
    if (term != nullptr) {
        setenv("TERM", saved.c_str(), 1);
    } else {
        unsetenv("TERM");
    }
    ASSERT_TRUE(entry.found) << "no terminfo entry for screen (make deps installs ncurses-base)";
    const Output output = terminal::output_for(entry, nullptr, nullptr, "screen", false, false);
    ASSERT_EQ(output.charset, Charset::line_drawing);
    ASSERT_FALSE(output.enable_line_drawing.empty()) << "screen's enacs";
    TextScreen s = grey_blanks();
    put(s, 3, 5, "\xDA\xC4\xC4\xBF", 0x1F);
    put(s, 4, 5, "\xB3OK\xB3", 0x1F);
    put(s, 5, 5, "\xC0\xC4\xC4\xD9", 0x1F);
    for (int redraw = 0; redraw < 2; ++redraw) {
        Shown shown;
        const std::string bytes = terminal::render_frame(s, 80, 25, output, shown);
        const std::size_t enabled = bytes.find(output.enable_line_drawing);
        ASSERT_NE(enabled, std::string::npos) << testing::PrintToString(bytes);
        EXPECT_LT(enabled, bytes.find(output.enter_line_drawing));
        Reader r(output);
        r.e.feed(bytes);
        expect_shows(r.e, s, bytes);
    }
}

// Two changed cells with two unchanged ones between: written again, with the
// switch or the pen they need, where that and what the next cell then needs
// is shorter than jumping over them; in both locales.
TEST(WriterSets, ShortGapWrittenAgain) {
    struct Case {
        const char* name;
        bool utf8;
        int gap_attribute;
        const char* before;  // columns 10 to 13 of row 6, code page 437
        const char* after;
        const char* written;  // the frame's bytes from the first changed cell on
    };
    const Case cases[] = {
        {"across a switch", false, 0x07,
         "\xC4"
         "abz",
         "\xB3"
         "abc",
         "\x1b(0x\x1b(Babc"},
        {"in the gap's pen", false, 0x1F, "Abcz", "Xbcd", "X\x1b[97;44mbcd"},
        {"UTF-8, in the gap's pen", true, 0x1F, "Abcz", "Xbcd", "X\x1b[97;44mbcd"},
        {"UTF-8, a frame's side", true, 0x07,
         "\xC4"
         "abz",
         "\xB3"
         "abc",
         "\xE2\x94\x82"
         "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Output output = line_drawing_terminal(false);
        if (c.utf8) {
            output.charset = Charset::utf8;
        }
        TextScreen s = grey_blanks();
        put(s, 6, 10, std::string_view(c.before, 1), 0x07);
        put(s, 6, 11, std::string_view(c.before + 1, 2), c.gap_attribute);
        put(s, 6, 13, std::string_view(c.before + 3, 1), 0x07);
        Shown shown;
        Reader r(output);
        r.e.feed(terminal::render_frame(s, 80, 25, output, shown));
        put(s, 6, 10, std::string_view(c.after, 1), 0x07);
        put(s, 6, 13, std::string_view(c.after + 3, 1), c.gap_attribute);
        const std::string bytes = terminal::render_frame(s, 80, 25, output, shown);
        const std::size_t at = bytes.find("\x1b[7;11H");
        ASSERT_NE(at, std::string::npos) << testing::PrintToString(bytes);
        EXPECT_TRUE(bytes.substr(at + 7).starts_with(c.written)) << testing::PrintToString(bytes);
        r.e.feed(bytes);
        expect_shows(r.e, s, bytes);
    }
}

// A change of one run of one character (one cell, a run the terminal repeats
// or erases) cannot tear, nor can the cursor alone moving, nor a frame short
// enough to come in one piece (a menu's bar moving): no synchronized output
// for those; a longer change of more than one run is synchronized. The
// terminal ends with the intended screen after each, in both locales.
TEST(WriterFrames, SyncOnlyWhereCouldTear) {
    struct Change {
        int row, column;
        const char* codes;
        int attribute;
    };
    struct Case {
        const char* name;
        std::vector<Change> changes;
        bool cursor_moves;
        bool synchronized;
    };
    const std::string line(30, '\xC4'), blanks(30, ' ');
    // A page's worth of text, row after row: far more than one piece.
    std::vector<Change> page;
    static const std::string text = "The quick brown fox jumps over the lazy dog, 0123456789";
    for (int row = 2; row < 22; ++row) {
        page.push_back({row, 12, text.c_str(), 0x1F});
    }
    const Case cases[] = {
        {"one cell", {{4, 7, "Z", 0x07}}, false, false},
        {"one cell of the line-drawing set", {{4, 8, "\xC4", 0x07}}, false, false},
        {"a run of one line character", {{8, 20, line.c_str(), 0x1F}}, false, false},
        {"a run of blanks in a new pen", {{9, 20, blanks.c_str(), 0x40}}, false, false},
        {"the cursor alone", {}, true, false},
        {"two cells apart", {{4, 7, "Y", 0x07}, {4, 9, "Y", 0x07}}, false, false},
        {"two rows", {{10, 7, "Q", 0x07}, {11, 7, "Q", 0x07}}, false, false},
        {"two characters side by side", {{12, 7, "ab", 0x07}}, false, false},
        {"a page of text", page, false, true},
        {"one cell and the cursor", {{13, 7, "c", 0x07}}, true, false},
    };
    for (const bool utf8 : {false, true}) {
        Output output = line_drawing_terminal(false);
        if (utf8) {
            output.charset = Charset::utf8;
        }
        TextScreen s = grey_blanks();
        s.cursor_start = 6;  // the underline of mode 3
        s.cursor_end = 7;
        Shown shown;
        Reader r(output);
        r.e.feed(terminal::render_frame(s, 80, 25, output, shown));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (utf8 ? ", UTF-8" : ", C"));
            for (const Change& change : c.changes) {
                put(s, change.row, change.column, change.codes, change.attribute);
            }
            if (c.cursor_moves) {
                s.cursor_row = (s.cursor_row + 3) % 25;
            }
            const std::string bytes = terminal::render_frame(s, 80, 25, output, shown);
            ASSERT_FALSE(bytes.empty());
            EXPECT_EQ(bytes.starts_with("\x1b[?2026h") && bytes.ends_with("\x1b[?2026l"),
                      c.synchronized)
                << testing::PrintToString(bytes);
            EXPECT_EQ(bytes.find("\x1b[?2026"), c.synchronized ? 0 : std::string::npos);
            r.e.feed(bytes);
            expect_shows(r.e, s, bytes);
            const VTermPos at = r.e.cursor();
            EXPECT_EQ(at.row, s.cursor_row);
            EXPECT_EQ(at.col, s.cursor_column);
        }
    }
}

TEST(WriterFrames, SmallTerminalNotice) {
    TextScreen s;
    Shown shown;
    Emulator e(24, 80);
    const std::string bytes = terminal::render_frame(s, 80, 24, ColourMode::ansi16, shown);
    e.feed(bytes);
    const auto row_text = [&](int row) {
        std::string text;
        for (int c = 0; c < 80; ++c) {
            const uint32_t ch = e.cell(row, c).chars[0];
            text += ch == 0 ? ' ' : static_cast<char>(ch);
        }
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    };
    EXPECT_EQ(row_text(9), "                    This screen needs a terminal of 80 x 25");
    EXPECT_EQ(row_text(10), "                              this one is 80 x 24");
    EXPECT_EQ(row_text(11), "                         make the window one row taller");
    EXPECT_EQ(row_text(12), "                or start tarnwell --window: it needs no terminal");
    EXPECT_EQ(row_text(13), "                            Ctrl-C ends the program");
    EXPECT_FALSE(e.cursor_visible());
}

// What the notice says to do, for each way a terminal can fall short.
TEST(WriterFrames, NoticeSaysHowMuchLarger) {
    const struct {
        int columns, rows;
        const char* advice;
    } cases[] = {
        {80, 24, "make the window one row taller"},
        {80, 20, "make the window five rows taller"},
        {80, 12, "make the window 13 rows taller"},
        {79, 25, "make the window one column wider"},
        {70, 23, "make the window two rows taller and 10 columns wider"},
        {100, 24, "make the window one row taller"},
    };
    for (const auto& c : cases) {
        TextScreen s;
        Shown shown;
        const std::string bytes =
            terminal::render_frame(s, c.columns, c.rows, ColourMode::ansi16, shown);
        EXPECT_NE(bytes.find(c.advice), std::string::npos) << c.columns << " x " << c.rows;
        EXPECT_EQ(bytes.find(std::string(c.advice) + " and"), std::string::npos) << c.advice;
    }
}

// Where the cursor is and where the next cell is: the bytes of the jump.
TEST(WriterFrames, ShortestJumps) {
    struct Case {
        int from_column, from_row, to_column, to_row;  // 0-based; the cell written is 'x'
        const char* jump;
    };
    const Case cases[] = {
        {10, 5, 30, 5, "\x1b[31G"},  // along the row: CHA
        {10, 5, 15, 5, "\x1b[5C"},   // five on: CUF
        {10, 5, 12, 5, "  "},        // two on: the cells written again
        {10, 5, 8, 5, "\b\b"},       // two back: BS
        {10, 5, 0, 5, "\r"},         // to the row's start
        {10, 5, 10, 6, "\n"},        // straight down a row
        {10, 5, 0, 7, "\n\n\r"},     // two rows down, to the start
        {10, 5, 10, 2, "\x1b[3A"},   // up
        {40, 20, 3, 0, "\x1b[;4H"},  // far: CUP, the row left out
        {40, 20, 0, 0, "\x1b[H"},    // home
        {40, 20, 0, 9, "\x1b[10H"},  // CUP, the column left out
    };
    for (const Case& c : cases) {
        TextScreen s;
        for (auto& cell : s.cells) {
            cell = 0x0720;
        }
        s.cursor_column = c.from_column;
        s.cursor_row = c.from_row;
        Shown shown;
        terminal::render_frame(s, 80, 25, ColourMode::ansi16, shown);
        s.cells[static_cast<std::size_t>(c.to_row * 80 + c.to_column)] = 0x0778;
        s.cursor_column = c.to_column + 1;
        s.cursor_row = c.to_row;
        const std::string bytes = terminal::render_frame(s, 80, 25, ColourMode::ansi16, shown);
        // One cell: no synchronized output, it cannot tear.
        EXPECT_EQ(bytes, std::string("\x1b[?25l") + c.jump + "x\x1b[?25h")
            << "from " << c.from_column << "," << c.from_row << " to " << c.to_column << ","
            << c.to_row;
    }
}

// With bce and rep the runs of a frame shrink, and the terminal still ends
// with the same characters and backgrounds.
TEST(WriterFrames, EraseAndRepeat) {
    TextScreen s;
    for (int i = 0; i < 80 * 25; ++i) {
        s.cells[static_cast<std::size_t>(i)] =
            static_cast<uint16_t>(i / 80 % 2 == 0 ? 0x1F20 : 0x2EB0);
    }
    Output plain;
    plain.colours = ColourMode::ansi16;
    Output lean = plain;
    lean.erase_keeps_background = true;
    lean.repeat = true;
    Shown plain_shown, lean_shown;
    const std::string plain_bytes = terminal::render_frame(s, 80, 25, plain, plain_shown);
    const std::string lean_bytes = terminal::render_frame(s, 80, 25, lean, lean_shown);
    EXPECT_LT(lean_bytes.size() * 4, plain_bytes.size());
    Emulator e(25, 80);
    e.feed(lean_bytes);
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c) {
            const VTermScreenCell got = e.cell(r, c);
            const bool blank_row = r % 2 == 0;
            const uint32_t ch = got.chars[0] == 0 ? ' ' : got.chars[0];
            ASSERT_EQ(ch, blank_row ? 0x20u : 0x2591u) << "column " << c + 1 << " row " << r + 1;
            ASSERT_EQ(colour_of(got.bg), blank_row ? "index 4" : "index 2")
                << "column " << c + 1 << " row " << r + 1;
        }
    }
}

// The frames of changes again where the terminal has bce and rep: runs of
// one cell (blanks above all) come and go, each frame erased and repeated
// where that is shorter, and the terminal must end with every cell the
// screen's and its cursor where the screen's is. An erased cell is blank in
// the pen's background (its foreground, bold and blink never show).
class WriterLean : public testing::TestWithParam<ColourMode> {};

// Whether the bytes hold a CSI with these digits and this final byte.
bool has_csi(const std::string& bytes, char final) {
    for (size_t at = bytes.find("\x1b["); at != std::string::npos;
         at = bytes.find("\x1b[", at + 1)) {
        const size_t end = bytes.find_first_not_of("0123456789", at + 2);
        if (end != std::string::npos && end > at + 2 && bytes[end] == final) {
            return true;
        }
    }
    return false;
}

bool blank_code(uint8_t code) {
    return code == ' ' || code == 0 || code == 0xFF;
}

std::string background_of(int attribute, ColourMode mode) {
    static std::map<std::pair<int, ColourMode>, std::string> known;
    auto [at, fresh] = known.try_emplace({(attribute >> 4) & 7, mode});
    if (fresh) {
        Emulator reference(1, 2);
        reference.feed(std::string("\x1b[0;") + sgr_of(backgrounds[(attribute >> 4) & 7], mode) +
                       "m ");
        at->second = colour_of(reference.cell(0, 0).bg);
    }
    return at->second;
}

// A blank shows its background alone, but under the cursor, which the
// terminal may draw in the cell's foreground.
void expect_lean_cells(const Emulator& e, const TextScreen& s, ColourMode mode) {
    const bool cursor_shows = terminal::cursor_shape(s) != CursorShape::hidden;
    int mismatches = 0;
    for (int r = 0; r < s.rows && mismatches < 5; ++r) {
        for (int c = 0; c < terminal::screen_columns && mismatches < 5; ++c) {
            const uint16_t word = s.cells[static_cast<size_t>(r) * 80 + static_cast<size_t>(c)];
            const auto code = static_cast<uint8_t>(word);
            const int attribute = word >> 8;
            const VTermScreenCell got = e.cell(r, c);
            std::string want, have;
            const bool under_cursor = cursor_shows && r == s.cursor_row && c == s.cursor_column;
            if (blank_code(code)) {
                want = "blank on " + background_of(attribute, mode);
                const bool shows_blank =
                    got.chars[0] == 0 || got.chars[0] == ' ' || got.chars[0] == 0xA0;
                have = (shows_blank ? "blank on " : std::to_string(got.chars[0]) + " on ") +
                       colour_of(got.bg);
                if (under_cursor) {
                    want += ", " + expected_look(attribute, mode);
                    have += ", " + looks(got);
                }
            } else {
                want = std::to_string(console::cp437_code_point(code)) + " " +
                       expected_look(attribute, mode);
                have = std::to_string(got.chars[0]) + " " + looks(got);
            }
            if (want != have) {
                ++mismatches;
                ADD_FAILURE() << "cell column " << c + 1 << " row " << r + 1 << " (char "
                              << int{code} << ", attribute " << attribute << "): want " << want
                              << ", have " << have;
            }
        }
    }
}

TEST_P(WriterLean, RandomFrames) {
    const ColourMode mode = GetParam();
    Output output;
    output.colours = mode;
    output.erase_keeps_background = true;
    output.repeat = true;
    TextScreen s;
    for (auto& c : s.cells) {
        c = 0x1720;
    }
    Shown shown;
    Emulator e(25, 80);
    e.feed(terminal::render_frame(s, 80, 25, output, shown));
    std::mt19937 random(1993);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const uint8_t characters[] = {' ', ' ', 0, 0xFF, 0xB0, 0xC4, 0xDB, 'x', 'y'};
    bool erased = false, repeated = false;
    for (int frame = 0; frame < 200 && !HasFailure(); ++frame) {
        const int runs = 1 + below(12);
        for (int k = 0; k < runs; ++k) {
            const int row = below(25);
            // Runs start anywhere and often reach the row's last columns.
            const int from = below(4) == 0 ? 80 - 1 - below(24) : below(80);
            const int length = 1 + below(below(3) == 0 ? 80 : 30);
            const uint8_t code = characters[below(static_cast<int>(sizeof characters))];
            const int attribute = below(3) == 0 ? below(256) : 0x17 + (below(2) << 4);
            for (int c = from; c < std::min(80, from + length); ++c) {
                s.cells[static_cast<size_t>(row * 80 + c)] =
                    static_cast<uint16_t>(code | attribute << 8);
            }
        }
        s.cursor_column = below(80);
        s.cursor_row = below(25);
        const std::string bytes = terminal::render_frame(s, 80, 25, output, shown);
        erased |= has_csi(bytes, 'X');
        repeated |= has_csi(bytes, 'b');
        e.feed(bytes);
        SCOPED_TRACE("frame " + std::to_string(frame));
        expect_lean_cells(e, s, mode);
        EXPECT_EQ(e.cursor().row, s.cursor_row);
        EXPECT_EQ(e.cursor().col, s.cursor_column);
    }
    EXPECT_TRUE(erased && repeated) << "the frames erased and repeated";
}

INSTANTIATE_TEST_SUITE_P(Colours, WriterLean, testing::ValuesIn(all_modes), mode_name);

// The readbacks' comparison: what shows of a cell, no more and no less.
TEST(WriterForeground, ReadBackComparesWhatShows) {
    struct Case {
        const char* name;
        uint16_t shown, meant;
        bool under_cursor, alike;
    };
    const Case cases[] = {
        {"the same cell", 0x1E41, 0x1E41, false, true},
        {"a glyph's foreground", 0x1741, 0x1E41, false, false},
        {"a glyph", 0x1E42, 0x1E41, false, false},
        {"a blank's foreground", 0x1720, 0x1E20, false, true},
        {"a blank's background", 0x2E20, 0x1E20, false, false},
        {"a blank's blink", 0x9E20, 0x1E20, false, false},
        {"a blank's foreground under the cursor", 0x1720, 0x1E20, true, false},
        {"NUL and a space, both blank", 0x1720, 0x1E00, false, true},
        {"0FFh under the cursor, its foreground", 0x1EFF, 0x1E20, true, true},
        {"a blank for a glyph", 0x1E20, 0x1E41, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(support::shows_alike(c.shown, c.meant, c.under_cursor), c.alike) << c.name;
    }
}

// A blank's foreground shows nowhere, so it is not written for itself: a
// frame that changes only that sends nothing, blanks are written in the
// foreground the pen has or the glyph after them needs, and where the cursor
// comes to show on a blank, the cell is written in its own.
TEST(WriterForeground, OnlyWhereItShows) {
    struct Case {
        const char* name;
        const char* codes;               // row 4 from column 10
        std::vector<int> before, after;  // the attribute of each code
        int cursor_column;               // on row 4 after, -1: hidden
        int pens;                        // SGRs in the frame after, -1: nothing sent
    };
    const Case cases[] = {
        {"a blank's foreground alone", "   ", {0x17, 0x17, 0x17}, {0x1E, 0x1A, 0x1E}, -1, -1},
        {"a glyph's foreground", " a ", {0x17, 0x17, 0x17}, {0x17, 0x1E, 0x17}, -1, 1},
        {"a blank's background", "   ", {0x17, 0x17, 0x17}, {0x17, 0x27, 0x17}, -1, 1},
        {"a blank's blink", "   ", {0x17, 0x17, 0x17}, {0x17, 0x97, 0x17}, -1, 1},
        {"NUL and 0FFh as blanks",
         std::string_view("\0\xFF ", 3).data(),
         {0x17, 0x17, 0x17},
         {0x1E, 0x1E, 0x1E},
         -1,
         -1},
        {"blanks before a glyph of their background",
         "   R",
         {0x1F, 0x1F, 0x1F, 0x1F},
         {0x20, 0x20, 0x20, 0x2F},
         -1,
         1},
        {"the cursor comes to a blank of another foreground",
         "   ",
         {0x17, 0x17, 0x17},
         {0x1E, 0x1E, 0x1E},
         11,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Output output;
        output.colours = ColourMode::truecolor;
        output.erase_keeps_background = true;
        output.repeat = true;
        TextScreen s = grey_blanks();
        const std::string_view codes(c.codes, c.before.size());
        for (std::size_t k = 0; k < codes.size(); ++k) {
            put(s, 4, 10 + static_cast<int>(k), codes.substr(k, 1), c.before[k]);
        }
        Shown shown;
        Reader r(output);
        r.e.feed(terminal::render_frame(s, 80, 25, output, shown));
        // The pen left as the row's cells have it, then the change.
        for (std::size_t k = 0; k < codes.size(); ++k) {
            put(s, 4, 10 + static_cast<int>(k), codes.substr(k, 1), c.before[k] ^ 0x40);
        }
        r.e.feed(terminal::render_frame(s, 80, 25, output, shown));
        for (std::size_t k = 0; k < codes.size(); ++k) {
            put(s, 4, 10 + static_cast<int>(k), codes.substr(k, 1), c.before[k]);
        }
        r.e.feed(terminal::render_frame(s, 80, 25, output, shown));
        for (std::size_t k = 0; k < codes.size(); ++k) {
            put(s, 4, 10 + static_cast<int>(k), codes.substr(k, 1), c.after[k]);
        }
        if (c.cursor_column >= 0) {
            s.cursor_start = 6;
            s.cursor_row = 4;
            s.cursor_column = c.cursor_column;
        }
        const std::string bytes = terminal::render_frame(s, 80, 25, output, shown);
        r.e.feed(bytes);
        std::size_t pens = 0;
        for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
             at = bytes.find("\x1b[", at + 1)) {
            const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
            pens += end != std::string::npos && bytes[end] == 'm';
        }
        if (c.pens < 0) {
            EXPECT_EQ(bytes, "");
        } else {
            EXPECT_EQ(pens, static_cast<std::size_t>(c.pens)) << testing::PrintToString(bytes);
        }
        expect_shows(r.e, s, bytes);
        if (c.cursor_column >= 0) {
            const VTermScreenCell under = r.e.cell(4, c.cursor_column);
            EXPECT_EQ(looks(under), expected_look(0x1E, output.colours)) << "the cursor's cell";
        }
    }
}

// The page windows' backdrop: every row the shade, a window of blanks on
// some. Taking the window away repeats the shade over the unchanged shade
// beside it to the row's end, and on past the last column into the next row
// where the screen spans a terminal that waits to wrap: no move between rows.
// Centred in a wider terminal, or on one without auto margins, the rows are
// jumped between.
TEST(WriterRuns, OverUnchangedAndPastEdge) {
    struct Case {
        const char* name;
        bool utf8;
        bool auto_margins;
        int columns;
        const char* rows;  // the frame's bytes for the four rows, from the first changed cell
    };
    const Case cases[] = {
        {"UTF-8, auto margins", true, true, 80,
         "\xE2\x96\x92\x1b[59b\xE2\x96\x92\x1b[79b\xE2\x96\x92\x1b[79b\xE2\x96\x92\x1b[59b"},
        {"C, auto margins", false, true, 80, "\x1b(0a\x1b[59ba\x1b[79ba\x1b[79ba\x1b[59b\x1b(B"},
        {"UTF-8, no auto margins", true, false, 80,
         "\xE2\x96\x92\x1b[39b\n\x1b[21G\xE2\x96\x92\x1b[39b\n\x1b[21G\xE2\x96\x92\x1b[39b\n"
         "\x1b[21G\xE2\x96\x92\x1b[39b"},
        {"UTF-8, centred in a wider terminal", true, true, 82,
         "\xE2\x96\x92\x1b[39b\n\x1b[22G\xE2\x96\x92\x1b[39b\n\x1b[22G\xE2\x96\x92\x1b[39b\n"
         "\x1b[22G\xE2\x96\x92\x1b[39b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Output output = line_drawing_terminal(false);
        output.auto_margins = c.auto_margins;
        if (c.utf8) {
            output.charset = Charset::utf8;
        }
        TextScreen s = grey_blanks();
        for (int r = 2; r < 20; ++r) {
            put(s, r, 0, std::string(80, '\xB1'), 0x19);
        }
        for (int r = 10; r < 14; ++r) {
            put(s, r, 20, std::string(40, ' '), 0x20);
        }
        Shown shown;
        Emulator e(25, c.columns);
        e.set_utf8(c.utf8);
        e.use_adapter_palette();
        e.feed(terminal::render_frame(s, c.columns, 25, output, shown));
        for (int r = 10; r < 14; ++r) {
            put(s, r, 20, std::string(40, '\xB1'), 0x19);
        }
        const std::string bytes = terminal::render_frame(s, c.columns, 25, output, shown);
        const std::size_t at = bytes.find("m", bytes.find("\x1b[11;"));
        ASSERT_NE(at, std::string::npos) << testing::PrintToString(bytes);
        EXPECT_EQ(bytes.substr(at + 1, bytes.find("\x1b[?2026l") - at - 1), c.rows)
            << testing::PrintToString(bytes);
        e.feed(bytes);
        const int left = (c.columns - 80) / 2;
        for (int i = 0; i < 80 * 25 && !HasFailure(); ++i) {
            EXPECT_EQ(
                e.cell(i / 80, left + i % 80).chars[0],
                console::cp437_code_point(static_cast<uint8_t>(s.cells[static_cast<size_t>(i)])))
                << "column " << i % 80 + 1 << " row " << i / 80 + 1;
        }
        if (left == 0) {
            expect_shows(e, s, bytes);
        }
    }
}

// One terminal of those below, 300 frames of few changes on it.
void every_frame_cell_for_cell(bool waits, bool utf8, int columns) {
    Output output = line_drawing_terminal(false);
    output.auto_margins = waits;
    output.wraps_at_once = !waits;
    if (utf8) {
        output.charset = Charset::utf8;
    }
    const int rows = columns == 80 ? 25 : 27;
    const int left = (columns - 80) / 2, top = (rows - 25) / 2;
    Emulator e(rows, columns);
    e.set_utf8(utf8);
    e.set_wraps_at_once(!waits);
    e.use_adapter_palette();
    TextScreen s = grey_blanks();
    Shown shown;
    e.feed(terminal::render_frame(s, columns, rows, output, shown));
    const char codes[] = {' ', '\xB1', '\xC4', 'A', '\xB3'};
    constexpr int ansi_order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int attributes[] = {0x07, 0x19, 0x1F, 0x70};
    std::mt19937 random(25);
    for (int frame = 0; frame < 300 && !testing::Test::HasFailure(); ++frame) {
        const int changes = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < changes; ++k) {
            // Often at a row's end or start, or the screen's last cell.
            int at = static_cast<int>(random() % (80 * 25));
            switch (random() % 4) {
                case 0:
                    at = at / 80 * 80 + 79 - static_cast<int>(random() % 3);
                    break;
                case 1:
                    at = 80 * 25 - 1 - static_cast<int>(random() % 4);
                    break;
                default:
                    break;
            }
            const int run = 1 + static_cast<int>(random() % 90);
            const auto cell = static_cast<uint16_t>(attributes[random() % 4] << 8 |
                                                    static_cast<uint8_t>(codes[random() % 5]));
            for (int j = 0; j < run && at + j < 80 * 25; ++j) {
                s.cells[static_cast<size_t>(at + j)] = cell;
            }
        }
        const bool hidden = random() % 3 == 0;
        s.cursor_start = hidden ? 0x20 : 6;
        s.cursor_end = 7;
        s.cursor_column = static_cast<int>(random() % 80);
        s.cursor_row = static_cast<int>(random() % 25);
        const std::string bytes = terminal::render_frame(s, columns, rows, output, shown);
        e.feed(bytes);
        SCOPED_TRACE("frame " + std::to_string(frame));
        for (int i = 0; i < 80 * 25; ++i) {
            const uint16_t want = s.cells[static_cast<size_t>(i)];
            const VTermScreenCell got = e.cell(top + i / 80, left + i % 80);
            const uint32_t shows = got.chars[0] == 0 ? ' ' : got.chars[0];
            if (shows != console::cp437_code_point(static_cast<uint8_t>(want)) ||
                colour_of(got.bg) != "index " + std::to_string(ansi_order[want >> 12 & 7])) {
                ADD_FAILURE() << "column " << i % 80 + 1 << " row " << i / 80 + 1 << " meant "
                              << std::hex << want << "\n"
                              << testing::PrintToString(bytes);
                break;
            }
        }
        EXPECT_EQ(e.cursor_visible(), !hidden);
        if (!hidden) {
            EXPECT_EQ(e.cursor().row, top + s.cursor_row);
            EXPECT_EQ(e.cursor().col, left + s.cursor_column);
        }
    }
}

// Frames of runs of few characters over rows that span the terminal: runs
// repeated over unchanged cells, written on past the last column, the last
// row's last cell among them, the cursor hidden in some frames so that the
// next starts from the wait to wrap. The terminal shows every frame cell for
// cell, with the cursor where the adapter has it and nothing scrolled, in
// both locales and centred in a larger terminal; and so does a terminal with
// automatic margins that does not wait to wrap (am without xenl), after
// whose last column the writer places the cursor itself.
TEST(WriterRuns, EveryFrameCellForCell) {
    for (const bool waits : {true, false}) {
        for (const bool utf8 : {true, false}) {
            for (const int columns : {80, 83}) {
                SCOPED_TRACE(testing::Message()
                             << (waits ? "waits to wrap, " : "wraps at once, ")
                             << (utf8 ? "UTF-8, " : "C, ") << columns << " columns");
                every_frame_cell_for_cell(waits, utf8, columns);
            }
        }
    }
}

// A caller's terminal behind a relay that makes every LF a CR LF (a BBS's
// socket, a door's pty with onlcr): frames of scattered runs, a few rows
// apart, show the same cells and cursor through it as without it.
TEST(WriterRuns, CallersFramesSurviveCrLf) {
    const Output output = terminal::caller_profile({}, console::Phosphor::white).output;
    Emulator direct(25, 80), relayed(25, 80);
    for (Emulator* e : {&direct, &relayed}) {
        e->set_utf8(false);
    }
    TextScreen s = grey_blanks();
    Shown shown;
    std::mt19937 random(1993);
    for (int frame = 0; frame < 200 && !HasFailure(); ++frame) {
        for (int k = 0; k < 1 + static_cast<int>(random() % 8); ++k) {
            const int at = static_cast<int>(random() % (80 * 25));
            const auto cell =
                static_cast<uint16_t>((0x17 + (random() % 4) * 0x10) << 8 | ('A' + random() % 26));
            for (int j = 0; j < 1 + static_cast<int>(random() % 12) && at + j < 80 * 25; ++j) {
                s.cells[static_cast<size_t>(at + j)] = cell;
            }
        }
        s.cursor_column = static_cast<int>(random() % 80);
        s.cursor_row = static_cast<int>(random() % 25);
        const std::string bytes = terminal::render_frame(s, 80, 25, output, shown);
        std::string crlf;
        for (const char c : bytes) {
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        direct.feed(bytes);
        relayed.feed(crlf);
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(relayed.text(), direct.text()) << testing::PrintToString(bytes);
        EXPECT_EQ(relayed.cursor().row, direct.cursor().row);
        EXPECT_EQ(relayed.cursor().col, direct.cursor().col);
    }
}

// terminfo's am with xenl: the cursor waits to wrap past the last column.
// Without xenl (the ANSI consoles' entries) a glyph there wraps at once;
// without am (the VT52's) it does neither.
TEST(WriterRuns, AutoMarginsOnlyWithXenl) {
    const char* term = std::getenv("TERM");
    const std::string saved = term != nullptr ? term : "";
    const struct {
        const char* name;
        bool waits, at_once;
    } cases[] = {{"xterm", true, false}, {"screen", true, false}, {"linux", true, false},
                 {"ansi", false, true},  {"sun", false, true},    {"cons25", false, true},
                 {"vt52", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("TERM", c.name, 1);
        const terminal::TerminalEntry entry = terminal::read_terminal_entry(-1);
        ASSERT_TRUE(entry.found);
        const Output output = terminal::output_for(entry, nullptr, nullptr, c.name, true, false);
        EXPECT_EQ(output.auto_margins, c.waits);
        EXPECT_EQ(output.wraps_at_once, c.at_once);
    }
    if (term != nullptr) {
        setenv("TERM", saved.c_str(), 1);
    } else {
        unsetenv("TERM");
    }
}

}  // namespace

namespace {

// A monochrome adapter's attributes as a monochrome display shows them, in
// 16 colours: grey and white (or the phosphor's tint) on black, reverse,
// underline, blink, and nothing for black on black.
TEST(Monochrome, AttributesShown) {
    struct Case {
        uint8_t attribute;
        console::Phosphor phosphor;
        const char* fg;
        const char* bg;
        bool underline, blink;
    };
    const Case cases[] = {
        {0x07, console::Phosphor::white, "index 7", "index 0", false, false},
        {0x0F, console::Phosphor::white, "index 15", "index 0", false, false},
        {0x01, console::Phosphor::white, "index 7", "index 0", true, false},
        {0x09, console::Phosphor::white, "index 15", "index 0", true, false},
        {0x70, console::Phosphor::white, "index 0", "index 7", false, false},
        {0x00, console::Phosphor::white, "index 0", "index 0", false, false},
        {0x87, console::Phosphor::white, "index 7", "index 0", false, true},
        {0x1F, console::Phosphor::white, "index 15", "index 0", false, false},
        {0x07, console::Phosphor::green, "index 2", "index 0", false, false},
        {0x0F, console::Phosphor::green, "index 10", "index 0", false, false},
        {0x70, console::Phosphor::amber, "index 0", "index 3", false, false},
        {0x0F, console::Phosphor::amber, "index 11", "index 0", false, false},
    };
    for (const Case& c : cases) {
        TextScreen s;
        s.monochrome = true;
        for (auto& cell : s.cells) {
            cell = static_cast<uint16_t>(c.attribute << 8 | 'M');
        }
        terminal::Output output;
        output.colours = ColourMode::ansi16;
        output.phosphor = c.phosphor;
        Shown shown;
        Emulator e(25, 80);
        e.feed(terminal::render_frame(s, 80, 25, output, shown));
        const VTermScreenCell got = e.cell(12, 40);
        SCOPED_TRACE(testing::Message() << "attribute " << static_cast<int>(c.attribute));
        EXPECT_EQ(colour_of(got.fg), c.fg);
        EXPECT_EQ(colour_of(got.bg), c.bg);
        EXPECT_EQ(got.attrs.underline != 0, c.underline);
        EXPECT_EQ(got.attrs.blink != 0, c.blink);
    }
}

// Every attribute byte on a monochrome adapter, in each phosphor, against
// IBM's rules for the monochrome display: background 0 with foreground 0
// shows nothing, background 7 with foreground 0 is reverse video (dark on
// the normal shade), a foreground of 1 on any background is underlined,
// every other byte is normal text on black; bit 3 intensifies lit text and
// bit 7 blinks it.
TEST(WriterMonochrome, EveryAttributeByte) {
    struct Tint {
        console::Phosphor phosphor;
        const char* normal;
        const char* intense;
    };
    const Tint tints[] = {
        {console::Phosphor::white, "rgb AAAAAA", "rgb FFFFFF"},
        {console::Phosphor::green, "rgb 00AA00", "rgb 55FF55"},
        {console::Phosphor::amber, "rgb AA5500", "rgb FFFF55"},
    };
    TextScreen s;
    s.monochrome = true;
    s.adapter = console::Adapter::monochrome;
    s.cursor_start = 0x20;
    for (int a = 0; a < 256; ++a) {
        s.cells[static_cast<std::size_t>(a)] = static_cast<uint16_t>(a << 8 | 'M');
    }
    for (const Tint& tint : tints) {
        terminal::Output output;
        output.colours = ColourMode::truecolor;
        output.phosphor = tint.phosphor;
        Shown shown;
        Emulator e(25, 80);
        e.feed(terminal::render_frame(s, 80, 25, output, shown));
        for (int a = 0; a < 256; ++a) {
            const int foreground = a & 7, background = (a >> 4) & 7;
            const bool nothing = foreground == 0 && background == 0;
            const bool reverse = foreground == 0 && background == 7;
            const char* fg = nothing || reverse ? "rgb 000000"
                             : (a & 0x08) != 0  ? tint.intense
                                                : tint.normal;
            const char* bg = reverse ? tint.normal : "rgb 000000";
            const VTermScreenCell got = e.cell(a / 80, a % 80);
            SCOPED_TRACE(testing::Message()
                         << "attribute " << std::hex << a << "h, " << tint.normal);
            EXPECT_EQ(colour_of(got.fg), fg);
            EXPECT_EQ(colour_of(got.bg), bg);
            EXPECT_EQ(got.attrs.underline != 0, foreground == 1);
            if (!nothing) {
                EXPECT_EQ(got.attrs.blink != 0, (a & 0x80) != 0);
            }
        }
    }
}

}  // namespace

namespace {

// A monochrome screen through frames of changes: each cell as the display
// shows its attribute on a screen of nothing else (fresh), whatever pen the
// frames before left (underline and blink taken off as well as put on).
TEST(Monochrome, FramesOfChanges) {
    terminal::Output output;
    output.colours = ColourMode::ansi16;
    output.phosphor = console::Phosphor::green;
    const auto look = [](const VTermScreenCell& c) {
        return looks(c) + (c.attrs.underline ? " underline" : "");
    };
    std::map<int, std::string> alone;
    const auto look_alone = [&](int attribute) {
        auto [at, fresh] = alone.try_emplace(attribute);
        if (fresh) {
            TextScreen s;
            s.monochrome = true;
            for (auto& cell : s.cells) {
                cell = static_cast<uint16_t>(attribute << 8 | 'M');
            }
            Shown shown;
            Emulator e(25, 80);
            e.feed(terminal::render_frame(s, 80, 25, output, shown));
            at->second = look(e.cell(0, 0));
        }
        return at->second;
    };
    TextScreen s;
    s.monochrome = true;
    for (auto& cell : s.cells) {
        cell = 0x074D;
    }
    Shown shown;
    Emulator e(25, 80);
    e.feed(terminal::render_frame(s, 80, 25, output, shown));
    std::mt19937 random(43);
    for (int frame = 0; frame < 60 && !HasFailure(); ++frame) {
        for (int k = 0; k < 40; ++k) {
            const auto at = static_cast<std::size_t>(random() % (80 * 25));
            s.cells[at] = static_cast<uint16_t>((random() % 256) << 8 | 'M');
        }
        e.feed(terminal::render_frame(s, 80, 25, output, shown));
        for (int i = 0; i < 80 * 25; ++i) {
            const int attribute = s.cells[static_cast<std::size_t>(i)] >> 8;
            ASSERT_EQ(look(e.cell(i / 80, i % 80)), look_alone(attribute))
                << "frame " << frame << ", column " << i % 80 + 1 << " row " << i / 80 + 1
                << ", attribute " << attribute;
        }
    }
}

}  // namespace
