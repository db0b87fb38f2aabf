#include "host/terminal/writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"

namespace terminal {
namespace {

// PC colour order is blue-green-red in bits 0 to 2; ANSI's is red-green-blue.
constexpr int pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int cube_levels[6] = {0, 95, 135, 175, 215, 255};

void append_number(std::string& out, int n) {
    out += std::to_string(n);
}

void append_colour(std::string& out, bool foreground, int colour, ColourMode mode) {
    switch (mode) {
        case ColourMode::truecolor: {
            uint32_t rgb = console::palette_rgb(colour);
            out += foreground ? "38;2;" : "48;2;";
            append_number(out, static_cast<int>(rgb >> 16));
            out += ';';
            append_number(out, static_cast<int>((rgb >> 8) & 0xFF));
            out += ';';
            append_number(out, static_cast<int>(rgb & 0xFF));
            break;
        }
        case ColourMode::cube256:
            out += foreground ? "38;5;" : "48;5;";
            append_number(out, cube_index(console::palette_rgb(colour)));
            break;
        case ColourMode::ansi16:
            if (colour >= 8) {
                append_number(out, (foreground ? 90 : 100) + pc_to_ansi[colour - 8]);
            } else {
                append_number(out, (foreground ? 30 : 40) + pc_to_ansi[colour]);
            }
            break;
        case ColourMode::ansi8:
            append_number(out, (foreground ? 30 : 40) + pc_to_ansi[colour & 7]);
            break;
    }
}

// The nearest ASCII of each character of code page 437: itself for ASCII,
// the plain form of a letter, '-', '|' and '+' for the frames' lines, a
// denser mark for a denser shade.
char nearest_ascii(uint8_t code) {
    // 80h to AFh: accented letters and signs; E0h to FFh: Greek and maths.
    constexpr std::string_view letters = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--?\?!<>";
    constexpr std::string_view greek_and_maths = "aBGpSsutFOOd8fen=+><()/~o..vn2# ";
    static_assert(letters.size() == 0x30 && greek_and_maths.size() == 0x20);
    if (code >= 0x20 && code < 0x7F) {
        return static_cast<char>(code);
    }
    if (code >= 0x80 && code < 0xB0) {
        return letters[code - 0x80];
    }
    if (code >= 0xE0) {
        return greek_and_maths[code - 0xE0];
    }
    switch (code) {
        case 0x00:
            return ' ';
        case 0x10:
        case 0x1A:
            return '>';
        case 0x11:
        case 0x1B:
            return '<';
        case 0x18:
        case 0x1E:
            return '^';
        case 0x19:
        case 0x1F:
            return 'v';
        case 0x01:
        case 0x02:
        case 0x09:
            return 'o';
        case 0xB0:
            return ':';
        case 0xB1:
            return '%';
        case 0xB2:
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF:
            return '#';
        case 0xB3:
        case 0xBA:
            return '|';
        case 0xC4:
        case 0xCD:
            return '-';
        default:
            break;
    }
    if (code >= 0xB3 && code <= 0xDA) {
        return '+';  // the corners, tees and crosses of the frames
    }
    return code < 0x20 ? '*' : '?';
}

// The VT100 line-drawing character for a character of code page 437, 0 for
// none: double and mixed lines as the single ones, every shade as the
// checkerboard, every block as the solid block.
char vt100_line_drawing(uint8_t code) {
    switch (code) {
        case 0xC4:
        case 0xCD:
            return 'q';
        case 0xB3:
        case 0xBA:
            return 'x';
        case 0xDA:
        case 0xC9:
        case 0xD5:
        case 0xD6:
            return 'l';
        case 0xBF:
        case 0xBB:
        case 0xB7:
        case 0xB8:
            return 'k';
        case 0xC0:
        case 0xC8:
        case 0xD3:
        case 0xD4:
            return 'm';
        case 0xD9:
        case 0xBC:
        case 0xBD:
        case 0xBE:
            return 'j';
        case 0xC3:
        case 0xCC:
        case 0xC6:
        case 0xC7:
            return 't';
        case 0xB4:
        case 0xB9:
        case 0xB5:
        case 0xB6:
            return 'u';
        case 0xC2:
        case 0xCB:
        case 0xD1:
        case 0xD2:
            return 'w';
        case 0xC1:
        case 0xCA:
        case 0xCF:
        case 0xD0:
            return 'v';
        case 0xC5:
        case 0xCE:
        case 0xD7:
        case 0xD8:
            return 'n';
        case 0xB0:
        case 0xB1:
        case 0xB2:
            return 'a';
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF:
        case 0xFE:
            return '0';
        case 0xF8:
            return 'f';
        case 0xF1:
            return 'g';
        case 0xF3:
            return 'y';
        case 0xF2:
            return 'z';
        case 0xE3:
            return '{';
        case 0x9C:
            return '}';
        case 0xF9:
        case 0xFA:
            return '~';
        case 0x04:
            return '`';
        default:
            return 0;
    }
}

bool is_bold(int attribute, ColourMode mode) {
    return mode == ColourMode::ansi8 && (attribute & 0x08) != 0;
}

int colour_distance(uint32_t a, uint32_t b) {
    const int dr = static_cast<int>(a >> 16 & 0xFF) - static_cast<int>(b >> 16 & 0xFF);
    const int dg = static_cast<int>(a >> 8 & 0xFF) - static_cast<int>(b >> 8 & 0xFF);
    const int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
    return dr * dr + dg * dg + db * db;
}

// The foreground an attribute shows in: with 8 colours a bright colour is its
// dim half (and bold), and where that is the background's colour although the
// PC's two differ, the colour nearest it that is not the background, so no
// text vanishes into its own background.
int shown_foreground(int attribute, ColourMode mode) {
    const int fg = attribute & 0x0F;
    const int bg = (attribute >> 4) & 0x07;
    if (mode != ColourMode::ansi8 || (fg & 7) != bg || fg == bg) {
        return fg;
    }
    int best = -1;
    for (int c = 0; c < 8; ++c) {
        if (c != bg &&
            (best < 0 ||
             colour_distance(console::palette_rgb(c), console::palette_rgb(fg)) <
                 colour_distance(console::palette_rgb(best), console::palette_rgb(fg)))) {
            best = c;
        }
    }
    return best | (fg & 8);
}

// The SGR that turns the pen from `pen` (-1 unknown) into `attribute`:
// only what differs, with 22 and 25 to take bold and blink back.
void append_pen(std::string& out, int pen, int attribute, ColourMode mode) {
    if (pen == attribute) {
        return;
    }
    const int fg = shown_foreground(attribute, mode);
    const int bg = (attribute >> 4) & 0x07;
    const bool blink = (attribute & 0x80) != 0;
    const bool bold = is_bold(attribute, mode);
    const bool known = pen >= 0;
    const int pen_fg = known ? shown_foreground(pen, mode) : -1;
    const bool pen_bold = known && is_bold(pen, mode);
    const bool pen_blink = known && (pen & 0x80) != 0;
    std::string parts;
    const auto part = [&](std::string_view text) {
        if (!parts.empty()) {
            parts += ';';
        }
        parts += text;
    };
    if (!known) {
        part("0");
    }
    if (bold != pen_bold && (bold || known)) {
        part(bold ? "1" : "22");
    }
    const bool same_fg =
        mode == ColourMode::ansi8 ? known && (pen_fg & 7) == (fg & 7) : known && pen_fg == fg;
    if (!same_fg) {
        std::string colour;
        append_colour(colour, true, mode == ColourMode::ansi8 ? fg & 7 : fg, mode);
        part(colour);
    }
    if (!known || ((pen >> 4) & 0x07) != bg) {
        std::string colour;
        append_colour(colour, false, bg, mode);
        part(colour);
    }
    if (blink != pen_blink && (blink || known)) {
        part(blink ? "5" : "25");
    }
    const bool underline = (attribute & 0x100) != 0;
    const bool pen_underline = known && (pen & 0x100) != 0;
    if (underline != pen_underline && (underline || known)) {
        part(underline ? "4" : "24");
    }
    if (!parts.empty()) {
        out += "\x1b[" + parts + "m";
    }
}

std::string csi(int n, char final) {
    return "\x1b[" + (n == 1 ? std::string() : std::to_string(n)) + final;
}

// The shortest bytes that move the cursor along its row (from -1: a column
// not to be relied on, which only CR and CHA leave).
std::string horizontal_move(int from, int to) {
    if (from == to) {
        return {};
    }
    std::string best = "\x1b[" + (to == 0 ? std::string() : std::to_string(to + 1)) + "G";  // CHA
    const auto consider = [&best](std::string candidate) {
        if (candidate.size() < best.size()) {
            best = std::move(candidate);
        }
    };
    // No relative move from the wait to wrap: some terminals count it from
    // the last column, some past it.
    if (from >= 0 && to > from) {
        consider(csi(to - from, 'C'));
    } else if (from >= 0) {
        consider(csi(from - to, 'D'));
        if (from - to < 4) {
            consider(std::string(static_cast<std::size_t>(from - to), '\b'));
        }
    }
    if (to == 0) {
        consider("\r");
    }
    return best;
}

// The shortest bytes that take the cursor from where the terminal has it
// (row -1: unknown; column -1 on a known row: waiting to wrap past the last
// column) to row, column. LF only goes down a row without scrolling here: the
// cursor is never on the terminal's last row when it is sent, since the
// target lies below it.
std::string jump(int from_row, int from_column, int row, int column) {
    const std::string row_part = row == 0 ? std::string() : std::to_string(row + 1);
    const std::string column_part = column == 0 ? std::string() : ";" + std::to_string(column + 1);
    std::string best = "\x1b[" + row_part + column_part + "H";  // CUP
    if (from_row < 0) {
        return best;
    }
    std::string vertical;
    if (row > from_row) {
        vertical = row - from_row <= 3 ? std::string(static_cast<std::size_t>(row - from_row), '\n')
                                       : csi(row - from_row, 'B');
    } else if (row < from_row) {
        vertical = csi(from_row - row, 'A');
    }
    // From the wait to wrap, CR or CHA first: it ends the wait on the row,
    // so that the rows after are counted from it.
    std::string relative = from_column < 0 ? horizontal_move(from_column, column) + vertical
                                           : vertical + horizontal_move(from_column, column);
    return relative.size() < best.size() ? relative : best;
}

// Clears the whole terminal to black and forgets what it showed.
void append_clear(std::string& out, ColourMode mode, Shown& shown) {
    out += "\x1b[0;";
    append_colour(out, false, 0, mode);
    out += "m\x1b[2J";
    shown.pen = -1;
    shown.at_row = shown.at_column = -1;
}

void append_cursor_off(std::string& out, Shown& shown) {
    if (shown.cursor_on) {
        out += "\x1b[?25l";
    }
    shown.cursor_on = false;
}

// The bytes of one cell's character, switching the line-drawing set in or
// out as it needs: not for a character that shows alike in both.
void append_glyph(std::string& out, uint8_t code, const Output& output, bool& line_drawing) {
    switch (output.charset) {
        case Charset::utf8:
            out += console::cp437_glyph(code);
            return;
        case Charset::cp437:
            // The PC's own byte, but for the codes a terminal takes for
            // controls: those as the line-drawing terminal's nearest ASCII.
            out += code >= 0x20 && code != 0x7F ? static_cast<char>(code) : nearest_ascii(code);
            return;
        case Charset::line_drawing: {
            const LineDrawingByte b = line_drawing_byte(code, output.line_drawing_pairs);
            const bool either =
                !b.line_drawing && alike_in_both_sets(b.byte, output.line_drawing_pairs);
            if (b.line_drawing != line_drawing && !either) {
                out += b.line_drawing ? output.enter_line_drawing : output.leave_line_drawing;
                line_drawing = b.line_drawing;
            }
            out += b.byte;
            return;
        }
    }
}

std::string size_text(int columns, int rows) {
    return std::to_string(columns) + " x " + std::to_string(rows);
}

// How much larger the window must be, in words: "one row taller", "10
// columns wider", "2 rows taller and 4 columns wider".
std::string what_to_grow(int more_columns, int more_rows) {
    static constexpr const char* small_numbers[] = {"",     "one", "two",   "three", "four",
                                                    "five", "six", "seven", "eight", "nine"};
    const auto count = [](int n, const char* one, const char* many) {
        return (n < 10 ? std::string(small_numbers[n]) : std::to_string(n)) + " " +
               (n == 1 ? one : many);
    };
    std::string text;
    if (more_rows > 0) {
        text = count(more_rows, "row", "rows") + " taller";
    }
    if (more_columns > 0) {
        text += (text.empty() ? "" : " and ") + count(more_columns, "column", "columns") + " wider";
    }
    return text;
}

// ---- The frame's stages ------------------------------------------------------------

// A terminal too small for the screen: a centred notice of the size it needs,
// the size it has, what to do (grow the window, or take the program's own
// window, which needs no terminal) and the way out, on a cleared terminal
// with no cursor, in the PC's own light grey on black (the terminal's
// default colours may be black on white).
void append_notice(std::string& out, const console::TextScreen& screen, int columns, int rows,
                   ColourMode mode, Shown& shown) {
    // A terminal just taken over shows its cursor, whatever was sent before.
    shown.cursor_on = true;
    append_cursor_off(out, shown);
    append_clear(out, mode, shown);
    const std::string lines[] = {
        "This screen needs a terminal of " + size_text(screen_columns, screen.rows),
        "this one is " + size_text(columns, rows),
        "make the window " +
            what_to_grow(std::max(0, screen_columns - columns), std::max(0, screen.rows - rows)),
        "or start tarnwell --window: it needs no terminal", "Ctrl-C ends the program"};
    constexpr int count = std::size(lines);
    append_pen(out, shown.pen, 0x07, mode);
    shown.pen = 0x07;
    const int top = (rows - count) / 2;
    for (int i = 0; i < count; ++i) {
        if (top + i < 0 || top + i >= rows) {
            continue;
        }
        std::string_view line = lines[i];
        if (static_cast<int>(line.size()) > columns) {
            line = line.substr(0, static_cast<size_t>(columns));
        }
        out += jump(-1, -1, top + i, (columns - static_cast<int>(line.size())) / 2);
        out += line;
    }
    shown.at_row = shown.at_column = -1;
}

// The pen a cell is written in.
int pen_of(uint16_t cell, const console::TextScreen& screen, const Output& output) {
    return cell_pen(cell >> 8, screen.monochrome, output.phosphor);
}

// The bytes of a cell written where the cursor is: the pen changed as it
// needs, then its character (and the set switched as that needs).
void append_cell(std::string& out, uint16_t cell, const console::TextScreen& screen,
                 const Output& output, int& pen, bool& line_drawing) {
    const int want = pen_of(cell, screen, output);
    append_pen(out, pen, want, output.colours);
    pen = want;
    append_glyph(out, static_cast<uint8_t>(cell), output, line_drawing);
}

// Whether the frame could tear without synchronized output: it changes more
// than one run of one character in one pen (which one character, one ECH or
// a character and its REP writes, as the terminal reads them).
bool could_tear(const console::TextScreen& screen, const console::TextScreen& was) {
    int first = -1, last = -1;
    for (int i = 0; i < screen.rows * screen_columns; ++i) {
        if (screen.cells[static_cast<size_t>(i)] != was.cells[static_cast<size_t>(i)]) {
            first = first < 0 ? i : first;
            last = i;
        }
    }
    if (first < 0) {
        return false;
    }
    if (first / screen_columns != last / screen_columns) {
        return true;
    }
    for (int i = first; i <= last; ++i) {
        if (screen.cells[static_cast<size_t>(i)] != screen.cells[static_cast<size_t>(first)]) {
            return true;
        }
    }
    return false;
}

bool blank(uint16_t cell) {
    const auto code = static_cast<uint8_t>(cell);
    return code == ' ' || code == 0 || code == 0xFF;
}

// Whether a run of blanks at `c` (terminal column `column`) is shorter erased
// than repeated: ECH leaves the cursor at the run's start, REP moves it past
// the run, so what counts is the jump to the row's next change from each.
bool erase_is_shorter(const uint16_t* now, const uint16_t* was, bool whole, int c, int run, int row,
                      int column, const Output& output, bool line_drawing, std::size_t erase_bytes,
                      std::size_t repeat_bytes) {
    std::string glyph;
    append_glyph(glyph, static_cast<uint8_t>(now[c]), output, line_drawing);
    std::size_t erased = erase_bytes, repeated = glyph.size() + repeat_bytes;
    for (int k = c + run; k < screen_columns; ++k) {
        if (whole || now[k] != was[k]) {
            const int to = column + (k - c);
            erased += jump(row, column, row, to).size();
            repeated += k == c + run ? 0 : jump(row, column + run, row, to).size();
            break;
        }
    }
    return erased < repeated;
}

// One frame's cells as they are written: what the terminal showed and is to
// show, where the screen sits in it, and how it takes its bytes.
struct Writing {
    const console::TextScreen& screen;
    const console::TextScreen& was;
    const Output& output;
    int columns = 0, left = 0, top = 0;
    bool whole = false;
    // The screen spans a terminal with auto margins that waits to wrap: the
    // glyph after the last column lands on the next row's first.
    bool wraps = false;
    std::vector<int> next_change;  // the first changed cell at or after each cell, -1 none
};

uint16_t cell_at(const Writing& w, int r, int c) {
    return w.screen.cells[static_cast<size_t>(r) * screen_columns + static_cast<size_t>(c)];
}

bool changed_at(const Writing& w, int r, int c) {
    const auto i = static_cast<size_t>(r) * screen_columns + static_cast<size_t>(c);
    return w.whole || w.screen.cells[i] != w.was.cells[i];
}

// The bytes of a cell written from the pen and set given, which it leaves as
// the cell needs them.
std::size_t cell_bytes(const Writing& w, uint16_t cell, int& pen, bool& line_drawing) {
    std::string bytes;
    append_cell(bytes, cell, w.screen, w.output, pen, line_drawing);
    return bytes.size();
}

// Whether a cell's glyph needs the set switched from the one switched in.
bool switches(const Writing& w, uint16_t cell, bool line_drawing) {
    const bool was = line_drawing;
    std::string bytes;
    append_glyph(bytes, static_cast<uint8_t>(cell), w.output, line_drawing);
    return line_drawing != was;
}

// REP that ends one column before the terminal's last is mis-wrapped by some
// terminals: a run ending there repeats one fewer and writes its last glyph.
bool repeat_stops_short(const Writing& w, int end_column) {
    return end_column == w.columns - 2;
}

// The bytes of a run's cells after its first glyph: n - 1 more, its last at
// terminal column end_column, glyph bytes each, repeated where REP is shorter.
std::size_t more_bytes(const Writing& w, int n, int end_column, std::size_t glyph) {
    if (n <= 1) {
        return 0;
    }
    const int last = repeat_stops_short(w, end_column) ? 1 : 0;
    const auto repeated = static_cast<std::size_t>(n - 1 - last);
    std::size_t bytes = repeated * glyph;
    if (w.output.repeat && repeated > 0) {
        bytes = std::min(bytes, 3 + std::to_string(repeated).size());
    }
    return bytes + static_cast<std::size_t>(last) * glyph;
}

void append_more(std::string& out, const Writing& w, int n, int end_column,
                 std::string_view glyph) {
    if (n <= 1) {
        return;
    }
    const int last = repeat_stops_short(w, end_column) ? 1 : 0;
    const int repeated = n - 1 - last;
    const std::string repeat = "\x1b[" + std::to_string(repeated) + "b";
    if (w.output.repeat && repeated > 0 &&
        repeat.size() < static_cast<std::size_t>(repeated) * glyph.size()) {
        out += repeat;
    } else {
        for (int k = 0; k < repeated; ++k) {
            out += glyph;
        }
    }
    if (last == 1) {
        out += glyph;
    }
}

// The glyph's bytes with its set switched in already.
std::string plain_glyph(const Writing& w, uint16_t cell, bool line_drawing) {
    std::string glyph;
    append_glyph(glyph, static_cast<uint8_t>(cell), w.output, line_drawing);
    return glyph;
}

// The bytes that write the cells of row r from `from` up to `to`, from the
// cursor at `from`, and then the changed cell at `to`: its pen and glyph, or
// no more than the longer repeat where the run before it is of its character.
std::size_t reach_bytes(const Writing& w, int r, int from, int to, int pen, bool line_drawing) {
    std::size_t bytes = 0;
    for (int k = from; k < to;) {
        const uint16_t cell = cell_at(w, r, k);
        int n = 1;
        while (k + n < to && cell_at(w, r, k + n) == cell) {
            ++n;
        }
        bytes += cell_bytes(w, cell, pen, line_drawing);
        const std::size_t glyph = plain_glyph(w, cell, line_drawing).size();
        if (k + n == to && cell_at(w, r, to) == cell) {
            int end = to;
            while (end + 1 < screen_columns && cell_at(w, r, end + 1) == cell) {
                ++end;
            }
            const int end_column = w.left + end;
            return bytes + more_bytes(w, end - k + 1, end_column, glyph) -
                   std::min(more_bytes(w, end - k + 1, end_column, glyph),
                            more_bytes(w, end - to + 1, end_column, glyph));
        }
        bytes += more_bytes(w, n, w.left + k + n - 1, glyph);
        k += n;
    }
    return bytes + cell_bytes(w, cell_at(w, r, to), pen, line_drawing);
}

// The cursor's place in the terminal after writing row r's cells up to k:
// on past the last column it waits to wrap, its column not to be relied on
// (and the row neither on a terminal that does not wait).
void place_after(const Writing& w, int r, int k, int& row, int& column) {
    row = w.top + r;
    column = w.left + k;
    if (column >= w.columns) {
        column = -1;
        row = w.wraps ? row : -1;
    }
}

// The bytes after a run of `cell` that ends before row r's cell k, with the
// pen and set it leaves, up to the next changed cell's first glyph: jumped
// to, or reached by writing on along the row or, waiting to wrap, into the
// next. Not written on from a cell of the run's own character: the run
// itself goes on over that for less.
std::size_t onward_bytes(const Writing& w, int r, int k, uint16_t cell, int pen,
                         bool line_drawing) {
    const int next =
        w.next_change[static_cast<size_t>(r) * screen_columns + static_cast<size_t>(k)];
    if (next < 0) {
        return 0;
    }
    const int to_r = next / screen_columns, to_c = next % screen_columns;
    int probe_pen = pen;
    bool probe_line_drawing = line_drawing;
    const std::size_t glyph = cell_bytes(w, cell_at(w, to_r, to_c), probe_pen, probe_line_drawing);
    if (to_r == r && to_c == k) {
        return glyph;
    }
    int row = 0, column = 0;
    place_after(w, r, k, row, column);
    std::size_t best = jump(row, column, w.top + to_r, w.left + to_c).size() + glyph;
    if (to_r == r && k < screen_columns && cell_at(w, r, k) != cell) {
        best = std::min(best, reach_bytes(w, r, k, to_c, pen, line_drawing));
    } else if (w.wraps && k == screen_columns && to_r == r + 1 &&
               !switches(w, cell_at(w, to_r, 0), line_drawing)) {
        best = std::min(best, reach_bytes(w, to_r, 0, to_c, pen, line_drawing));
    }
    return best;
}

// The cells that changed since the last frame (every cell when whole), with
// the fewest bytes: the shortest jump to each run, or the unchanged cells
// before it written again where that is shorter; the pen changed only where
// it differs; runs of blanks erased, and runs of one character repeated on
// over its unchanged cells where the terminal can; and where the screen spans
// a terminal that waits to wrap, written on past the last column into the
// next row.
void append_cells(std::string& out, const console::TextScreen& screen, int columns, int left,
                  int top, bool whole, const Output& output, Shown& shown) {
    Writing w{screen, shown.screen, output, columns,
              left,   top,          whole,  output.auto_margins && left + screen_columns == columns,
              {}};
    const int cells = screen.rows * screen_columns;
    w.next_change.assign(static_cast<size_t>(cells) + 1, -1);
    for (int i = cells - 1; i >= 0; --i) {
        w.next_change[static_cast<size_t>(i)] =
            changed_at(w, i / screen_columns, i % screen_columns)
                ? i
                : w.next_change[static_cast<size_t>(i) + 1];
    }
    bool hid_cursor = false;
    // The last glyph filled the terminal's last column in this frame: the
    // terminal waits to wrap, and the next glyph lands on the next row's first.
    bool waiting = false;
    for (int r = 0; r < screen.rows; ++r) {
        const uint16_t* now = &screen.cells[static_cast<size_t>(r) * screen_columns];
        const uint16_t* was = &shown.screen.cells[static_cast<size_t>(r) * screen_columns];
        for (int c = 0; c < screen_columns; ++c) {
            const int row = top + r, column = left + c;
            const bool changed = changed_at(w, r, c);
            const bool here = shown.at_row == row && shown.at_column == column;
            // A set switch may end the wait on some terminals: none in it.
            const bool wraps_here = waiting && c == 0 && shown.at_row == row - 1 &&
                                    !switches(w, now[c], shown.line_drawing);
            if (!changed) {
                // An unchanged cell under the cursor: written again, with
                // those after it, where that reaches the row's next change
                // in fewer bytes than the jump.
                const int next =
                    w.next_change[static_cast<size_t>(r) * screen_columns + static_cast<size_t>(c)];
                if ((!here && !wraps_here) || next < 0 || next / screen_columns != r) {
                    continue;
                }
                const int to = next % screen_columns;
                int pen = shown.pen;
                bool line_drawing = shown.line_drawing;
                const std::size_t jumped =
                    jump(shown.at_row, shown.at_column, row, left + to).size() +
                    cell_bytes(w, now[to], pen, line_drawing);
                if (reach_bytes(w, r, c, to, shown.pen, shown.line_drawing) > jumped) {
                    continue;
                }
            }
            if (!hid_cursor) {
                append_cursor_off(out, shown);
                hid_cursor = true;
            }
            // The run of this same cell that follows among the changed cells,
            // and on over the unchanged.
            int run = 0;
            while (changed && c + run < screen_columns && now[c + run] == now[c] &&
                   changed_at(w, r, c + run)) {
                ++run;
            }
            int stretch = 1;
            while (c + stretch < screen_columns && now[c + stretch] == now[c]) {
                ++stretch;
            }
            const bool last_column = column + run == left + screen_columns;
            const std::string erase = "\x1b[" + std::to_string(run) + "X";
            const int rep_run = repeat_stops_short(w, column + run - 1) ? run - 1 : run;
            const std::string repeat = "\x1b[" + std::to_string(rep_run - 1) + "b";
            const bool repeats = output.repeat && rep_run > 1 &&
                                 repeat.size() < static_cast<std::size_t>(rep_run - 1);
            const bool erases = changed && output.erase_keeps_background && blank(now[c]) &&
                                !last_column && erase.size() + 4 < static_cast<std::size_t>(run) &&
                                (!repeats || rep_run < run ||
                                 erase_is_shorter(now, was, whole, c, run, row, column, output,
                                                  shown.line_drawing, erase.size(), repeat.size()));
            // ECH erases from where the cursor is, not where a glyph would
            // land: from the wait to wrap the cursor is moved there first.
            if (!here && (!wraps_here || erases)) {
                out += jump(shown.at_row, shown.at_column, row, column);
            }
            waiting = false;
            const int pen = pen_of(now[c], screen, output);
            append_pen(out, shown.pen, pen, output.colours);
            shown.pen = pen;
            if (erases) {
                // ECH leaves the cursor where it is: the next jump moves on.
                out += erase;
                shown.at_row = row;
                shown.at_column = column;
                c += run - 1;
                continue;
            }
            append_glyph(out, static_cast<uint8_t>(now[c]), output, shown.line_drawing);
            const std::string glyph = plain_glyph(w, now[c], shown.line_drawing);
            // Where the run ends: after its changed cells at least, and with
            // REP after its last change (the repeat goes on over the unchanged
            // cells between for less than any jump), or on over unchanged
            // cells to a later change or its own end, where that and what
            // follows it are shorter.
            int least = c + std::max(run, 1) - 1;
            for (int e = least + 1; output.repeat && e < c + stretch; ++e) {
                least = changed_at(w, r, e) ? e : least;
            }
            int end = least;
            std::size_t best = std::numeric_limits<std::size_t>::max();
            for (int e = least; e < c + stretch; ++e) {
                if (e != least && e != c + stretch - 1 && !changed_at(w, r, e)) {
                    continue;
                }
                const std::size_t bytes =
                    more_bytes(w, e - c + 1, left + e, glyph.size()) +
                    onward_bytes(w, r, e + 1, now[c], pen, shown.line_drawing);
                if (bytes < best) {
                    best = bytes;
                    end = e;
                }
            }
            append_more(out, w, end - c + 1, left + end, glyph);
            c = end;
            place_after(w, r, c + 1, shown.at_row, shown.at_column);
            waiting = w.wraps && c + 1 == screen_columns;
        }
    }
    if (shown.line_drawing) {
        out += output.leave_line_drawing;
        shown.line_drawing = false;
    }
}

// The cursor where the adapter shows it, in its shape, or hidden.
void append_cursor(std::string& out, const console::TextScreen& screen, int left, int top,
                   Shown& shown) {
    const CursorShape cursor = cursor_shape(screen);
    if (cursor == CursorShape::hidden) {
        append_cursor_off(out, shown);
        return;
    }
    const int row = top + screen.cursor_row, column = left + screen.cursor_column;
    if (shown.at_row != row || shown.at_column != column) {
        out += jump(shown.at_row, shown.at_column, row, column);
    }
    shown.at_row = row;
    shown.at_column = column;
    if (shown.shape != cursor) {
        // DECSCUSR: 1 blinking block, 3 blinking underline, as the adapter blinks it.
        out += cursor == CursorShape::block ? "\x1b[1 q" : "\x1b[3 q";
        shown.shape = cursor;
    }
    if (!shown.cursor_on) {
        out += "\x1b[?25h";
    }
    shown.cursor_on = true;
}

}  // namespace

ColourMode colour_mode_for(const char* colorterm, int terminfo_colours, const char* xterm_version,
                           const char* term) {
    if (colorterm != nullptr &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
        return ColourMode::truecolor;
    }
    int patch = 0;
    if (xterm_version != nullptr && std::sscanf(xterm_version, "XTerm(%d)", &patch) == 1 &&
        patch >= 331) {
        return ColourMode::truecolor;
    }
    if (terminfo_colours >= 256) {
        return ColourMode::cube256;
    }
    if (terminfo_colours >= 16) {
        return ColourMode::ansi16;
    }
    const std::string_view name = term != nullptr ? term : "";
    for (const std::string_view family : {"xterm", "rxvt", "screen", "tmux"}) {
        if (terminfo_colours >= 8 && name.starts_with(family)) {
            return ColourMode::ansi16;
        }
    }
    return ColourMode::ansi8;
}

LineDrawingByte line_drawing_byte(uint8_t code, std::string_view line_drawing_pairs) {
    const char vt100 = vt100_line_drawing(code);
    if (vt100 != 0) {
        if (line_drawing_pairs.empty()) {
            // The VT100's own set: the graphics of 60h to 7Eh.
            if (vt100 >= '`' && vt100 <= '~') {
                return {vt100, true};
            }
            return {nearest_ascii(code), false};
        }
        for (std::size_t i = 0; i + 1 < line_drawing_pairs.size(); i += 2) {
            if (line_drawing_pairs[i] == vt100) {
                return {line_drawing_pairs[i + 1], true};
            }
        }
    }
    return {nearest_ascii(code), false};
}

bool alike_in_both_sets(char byte, std::string_view line_drawing_pairs) {
    if (byte < 0x20 || byte > 0x5E) {
        return false;
    }
    for (std::size_t i = 1; i < line_drawing_pairs.size(); i += 2) {
        if (line_drawing_pairs[i] == byte) {
            return false;
        }
    }
    return true;
}

int cube_index(uint32_t rgb) {
    auto nearest = [](int v) {
        int best = 0;
        for (int i = 1; i < 6; ++i) {
            if (std::abs(cube_levels[i] - v) < std::abs(cube_levels[best] - v)) {
                best = i;
            }
        }
        return best;
    };
    return 16 + 36 * nearest(static_cast<int>(rgb >> 16)) +
           6 * nearest(static_cast<int>((rgb >> 8) & 0xFF)) + nearest(static_cast<int>(rgb & 0xFF));
}

int cell_pen(int attribute, bool monochrome, console::Phosphor phosphor) {
    const console::CellLook look =
        console::cell_look(static_cast<uint8_t>(attribute), monochrome, phosphor);
    return look.foreground | look.background << 4 | (look.blink ? 0x80 : 0) |
           (look.underline ? 0x100 : 0);
}

CursorShape cursor_shape(const console::TextScreen& screen) {
    const console::CursorLines lines = console::cursor_of(screen);
    if (!lines.shown) {
        return CursorShape::hidden;
    }
    const int cell_height = console::display_of(screen).cell_height;
    return (lines.last - lines.first + 1) * 2 >= cell_height ? CursorShape::block
                                                             : CursorShape::underline;
}

std::string render_frame(const console::TextScreen& screen, int columns, int rows,
                         const Output& output, Shown& shown) {
    std::string out;
    const bool fits = columns >= screen_columns && rows >= screen.rows;
    const bool whole = !shown.valid || shown.columns != columns || shown.rows != rows ||
                       shown.screen.rows != screen.rows || shown.notice == fits;
    const bool synchronize = whole || could_tear(screen, shown.screen);
    if (!fits) {
        if (whole) {
            append_notice(out, screen, columns, rows, output.colours, shown);
        }
    } else {
        const int left = (columns - screen_columns) / 2, top = (rows - screen.rows) / 2;
        if (whole) {
            // A terminal just taken over (or given back by a shell) shows its
            // cursor: hide it whatever the last frame left. Its line-drawing
            // set may need enabling before it is switched to.
            shown.cursor_on = true;
            append_cursor_off(out, shown);
            append_clear(out, output.colours, shown);
            if (output.charset == Charset::line_drawing) {
                out += output.enable_line_drawing;
            }
        }
        append_cells(out, screen, columns, left, top, whole, output, shown);
        append_cursor(out, screen, left, top, shown);
    }
    shown.valid = true;
    shown.columns = columns;
    shown.rows = rows;
    shown.notice = !fits;
    shown.screen = screen;
    if (out.empty() || !synchronize) {
        return out;
    }
    return "\x1b[?2026h" + out + "\x1b[?2026l";
}

std::string render_frame(const console::TextScreen& screen, int columns, int rows, ColourMode mode,
                         Shown& shown) {
    Output output;
    output.colours = mode;
    return render_frame(screen, columns, rows, output, shown);
}

}  // namespace terminal
