// The screen writer's bytes, fed to a real terminal emulator (libvterm): the
// cells it ends with must be the emulated screen's, glyph and colour, in each
// colour mode, after a whole redraw and after every frame of changes.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>

#include "host/terminal/cp437.h"
#include "host/terminal/writer.h"
#include "tests/support/vterm_terminal.h"

namespace {

using terminal::ColourMode;
using terminal::CursorShape;
using terminal::Screen;
using terminal::Shown;

using Emulator = support::VtermTerminal;

// What a cell's colour must be in the terminal, as the writer's mode gives it.
std::string colour_of(const VTermColor& c) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) {
        return "default";
    }
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        return "index " + std::to_string(c.indexed.idx);
    }
    char rgb[16];
    std::snprintf(rgb, sizeof rgb, "rgb %02X%02X%02X", c.rgb.red, c.rgb.green, c.rgb.blue);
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
            return s.ansi8;
    }
    return "";
}

// With 8 colours a bright foreground over its own dim half would vanish: the
// ANSI colour nearest it that is not the background, bold, by background 0
// to 7 (dark grey on black as brown, light blue on blue as cyan, ...).
const char* const ansi8_instead_on_background[8] = {"1;33", "1;36", "1;36", "1;37",
                                                    "1;33", "1;37", "1;37", "1;36"};

// A cell's colours and attributes as the terminal shows them.
std::string looks(const VTermScreenCell& c) {
    return colour_of(c.fg) + " / " + colour_of(c.bg) + (c.attrs.blink ? " blink" : "") +
           (c.attrs.bold ? " bold" : "");
}

// What a cell of the attribute must look like in the terminal: the table's
// SGR, shown by a terminal of its own.
std::string expected_look(int attribute, ColourMode mode) {
    static std::map<std::pair<int, ColourMode>, std::string> known;
    auto [at, fresh] = known.try_emplace({attribute, mode});
    if (fresh) {
        const int fg = attribute & 15, bg = (attribute >> 4) & 7;
        const char* foreground = mode == ColourMode::ansi8 && fg == bg + 8
                                     ? ansi8_instead_on_background[bg]
                                     : sgr_of(foregrounds[fg], mode);
        Emulator reference(1, 2);
        reference.feed(std::string("\x1b[0;") + foreground + ";" + sgr_of(backgrounds[bg], mode) +
                       (attribute & 0x80 ? ";5" : "") + "mX");
        at->second = looks(reference.cell(0, 0));
    }
    return at->second;
}

// Compares every cell of the screen with the emulator's, placed at (left, top).
void expect_cells(const Emulator& e, const Screen& s, ColourMode mode, int left = 0, int top = 0) {
    int mismatches = 0;
    for (int r = 0; r < s.rows && mismatches < 5; ++r) {
        for (int c = 0; c < terminal::screen_columns && mismatches < 5; ++c) {
            uint16_t word = s.cells[static_cast<size_t>(r) * 80 + static_cast<size_t>(c)];
            int attribute = word >> 8;
            VTermScreenCell got = e.cell(top + r, left + c);
            std::string want =
                std::to_string(terminal::cp437_code_point(static_cast<uint8_t>(word))) + " w1 " +
                expected_look(attribute, mode);
            std::string have = std::to_string(got.chars[0]) + " w" +
                               std::to_string(static_cast<int>(got.width)) + " " + looks(got);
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
                                ColourMode::ansi8};

class TerminalWriter : public testing::TestWithParam<ColourMode> {};

TEST_P(TerminalWriter, EveryGlyphAndColourThenFramesOfChanges) {
    ColourMode mode = GetParam();
    Screen s;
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
        ASSERT_TRUE(bytes.starts_with("\x1b[?2026h") && bytes.ends_with("\x1b[?2026l"));
        e.feed(bytes);
        SCOPED_TRACE("frame " + std::to_string(frame));
        expect_cells(e, s, mode);
        EXPECT_EQ(e.cursor().row, s.cursor_row);
        EXPECT_EQ(e.cursor().col, s.cursor_column);
        EXPECT_TRUE(e.cursor_visible());
    }
    EXPECT_EQ(terminal::render_frame(s, 80, 25, mode, shown), "") << "nothing changed";
}

INSTANTIATE_TEST_SUITE_P(ColourModes, TerminalWriter, testing::ValuesIn(all_modes));

TEST(TerminalWriterFrames, ChangedCellsOnlyWithFewMoves) {
    Screen s;
    for (auto& c : s.cells) {
        c = 0x0720;
    }
    Shown shown;
    terminal::render_frame(s, 80, 25, ColourMode::ansi16, shown);
    // Two cells on one row with two unchanged cells of the same colours
    // between: one jump there, the two cells written again instead of a
    // second, and home for the cursor.
    s.cells[5 * 80 + 10] = 0x0741;
    s.cells[5 * 80 + 13] = 0x0742;
    std::string bytes = terminal::render_frame(s, 80, 25, ColourMode::ansi16, shown);
    EXPECT_EQ(bytes, "\x1b[?2026h\x1b[?25l\x1b[6;11HA  B\x1b[H\x1b[?25h\x1b[?2026l");
    // The cursor alone moving is a frame of its own: along its row by CHA.
    s.cursor_column = 5;
    bytes = terminal::render_frame(s, 80, 25, ColourMode::ansi16, shown);
    EXPECT_EQ(bytes, "\x1b[?2026h\x1b[6G\x1b[?2026l");
}

TEST(TerminalWriterFrames, CentredOnABlackMarginAndRedrawnWholeOnResize) {
    Screen s;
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

TEST(TerminalWriterCursor, ShapeFromTheScanLines) {
    struct Case {
        uint8_t start, end;
        bool monochrome;
        CursorShape shape;
    };
    const Case cases[] = {
        {6, 7, false, CursorShape::underline},  {0, 7, false, CursorShape::block},
        {4, 7, false, CursorShape::block},      {5, 7, false, CursorShape::underline},
        {11, 12, true, CursorShape::underline}, {0, 13, true, CursorShape::block},
        {7, 6, false, CursorShape::hidden},     {0x20, 7, false, CursorShape::hidden},
        {0x26, 7, false, CursorShape::hidden},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminal::cursor_shape(c.start, c.end, c.monochrome), c.shape)
            << static_cast<int>(c.start) << "-" << static_cast<int>(c.end)
            << (c.monochrome ? " mono" : "");
    }
}

TEST(TerminalWriterCursor, ShownHiddenAndShapedInTheTerminal) {
    Screen s;
    for (auto& c : s.cells) {
        c = 0x0720;
    }
    Shown shown;
    Emulator e(25, 80);
    struct Step {
        CursorShape shape;
        int row;
        bool visible;
        int vterm_shape;
    };
    const Step steps[] = {
        {CursorShape::underline, 3, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},
        {CursorShape::block, 3, true, VTERM_PROP_CURSORSHAPE_BLOCK},
        {CursorShape::hidden, 3, false, VTERM_PROP_CURSORSHAPE_BLOCK},
        {CursorShape::underline, 25, false,
         VTERM_PROP_CURSORSHAPE_BLOCK},  // parked below the screen
        {CursorShape::underline, 7, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},
    };
    for (const Step& step : steps) {
        s.cursor = step.shape;
        s.cursor_row = step.row;
        e.feed(terminal::render_frame(s, 80, 25, ColourMode::ansi16, shown));
        EXPECT_EQ(e.cursor_visible(), step.visible) << "row " << step.row;
        EXPECT_EQ(e.cursor_shape(), step.vterm_shape) << "row " << step.row;
        if (step.visible) {
            EXPECT_EQ(e.cursor().row, step.row);
        }
    }
}

TEST(TerminalWriterCursor, HiddenOnEveryWholeRedraw) {
    // A terminal shows its own cursor when the program takes it over, and the
    // shell may show it again during a stop: a whole redraw of a screen with
    // the cursor off must hide it, whatever the frame before left.
    Screen s;
    for (auto& c : s.cells) {
        c = 0x1F41;
    }
    s.cursor = CursorShape::hidden;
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

TEST(TerminalColours, ModeFromColortermAndTerminfo) {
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
Screen program_characters() {
    Screen s;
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

TEST(TerminalCharsets, WithoutUtf8EveryCellIsOneByteAndTheFramesAreLineDrawing) {
    Output output;
    output.colours = ColourMode::ansi16;
    output.charset = Charset::line_drawing;
    output.line_drawing_pairs = xterm_acsc;
    const Screen s = program_characters();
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

TEST(TerminalCharsets, ACodePage437TerminalGetsThePcsOwnBytes) {
    Output output;
    output.colours = ColourMode::ansi16;
    output.charset = Charset::cp437;
    Shown shown;
    const std::string bytes = terminal::render_frame(program_characters(), 80, 25, output, shown);
    EXPECT_NE(bytes.find("\xC9\xCD\xBB\xBA\xC8\xBC\xDA\xC4\xBF\xB3\xC0\xD9\xB0\xB1>Help\x82\xDB "),
              std::string::npos)
        << "control codes (the pointer, 10h) as their ASCII";
}

TEST(TerminalWriterFrames, TheSmallTerminalsNoticeNamesTheWayOutWithTheCursorHidden) {
    Screen s;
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
TEST(TerminalWriterFrames, TheNoticeSaysHowMuchLargerTheWindowMustBe) {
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
        Screen s;
        Shown shown;
        const std::string bytes =
            terminal::render_frame(s, c.columns, c.rows, ColourMode::ansi16, shown);
        EXPECT_NE(bytes.find(c.advice), std::string::npos) << c.columns << " x " << c.rows;
        EXPECT_EQ(bytes.find(std::string(c.advice) + " and"), std::string::npos) << c.advice;
    }
}

// Where the cursor is and where the next cell is: the bytes of the jump.
TEST(TerminalWriterFrames, EachJumpInItsShortestForm) {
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
        Screen s;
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
        EXPECT_EQ(bytes, std::string("\x1b[?2026h\x1b[?25l") + c.jump + "x\x1b[?25h\x1b[?2026l")
            << "from " << c.from_column << "," << c.from_row << " to " << c.to_column << ","
            << c.to_row;
    }
}

// With bce and rep the runs of a frame shrink, and the terminal still ends
// with the same characters and backgrounds.
TEST(TerminalWriterFrames, BlanksErasedAndRunsRepeatedWhereTheTerminalCan) {
    Screen s;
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

}  // namespace

namespace {

// A monochrome adapter's attributes as a monochrome display shows them, in
// 16 colours: grey and white (or the phosphor's tint) on black, reverse,
// underline, blink, and nothing for black on black.
TEST(TerminalMonochrome, AttributesAsTheDisplayShowsThem) {
    struct Case {
        uint8_t attribute;
        terminal::Phosphor phosphor;
        const char* fg;
        const char* bg;
        bool underline, blink;
    };
    const Case cases[] = {
        {0x07, terminal::Phosphor::white, "index 7", "index 0", false, false},
        {0x0F, terminal::Phosphor::white, "index 15", "index 0", false, false},
        {0x01, terminal::Phosphor::white, "index 7", "index 0", true, false},
        {0x09, terminal::Phosphor::white, "index 15", "index 0", true, false},
        {0x70, terminal::Phosphor::white, "index 0", "index 7", false, false},
        {0x00, terminal::Phosphor::white, "index 0", "index 0", false, false},
        {0x87, terminal::Phosphor::white, "index 7", "index 0", false, true},
        {0x1F, terminal::Phosphor::white, "index 15", "index 0", false, false},
        {0x07, terminal::Phosphor::green, "index 2", "index 0", false, false},
        {0x0F, terminal::Phosphor::green, "index 10", "index 0", false, false},
        {0x70, terminal::Phosphor::amber, "index 0", "index 3", false, false},
        {0x0F, terminal::Phosphor::amber, "index 11", "index 0", false, false},
    };
    for (const Case& c : cases) {
        Screen s;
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

}  // namespace
