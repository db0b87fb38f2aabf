#include "bench/byte_bound.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "console/cp437.h"

namespace bench {
namespace {

using terminal::ColourMode;
using terminal::Output;
using Screen = console::TextScreen;

constexpr int columns = terminal::screen_columns;
constexpr uint32_t unreached = 1U << 30;
constexpr int foreground_bits = 0x0F;  // of an attribute
// Unchanged cells written again before a changed one, at most: a jump is
// never longer than eight bytes, and each cell written takes one at least.
constexpr int lead_in = 10;

int digits(int n) {
    return static_cast<int>(std::to_string(n).size());
}

// A CSI with one count, left out when it is 1 (CUU, CUD, CUF, CUB).
int count_csi(int n) {
    return 3 + (n == 1 ? 0 : digits(n));
}

// A CSI with a numbered parameter as terminfo writes it (ECH, REP).
int numbered_csi(int n) {
    return 3 + digits(n);
}

int colour_length(bool foreground, int colour, ColourMode mode) {
    switch (mode) {
        case ColourMode::truecolor: {
            const uint32_t rgb = console::palette_rgb(colour);
            if (const int index = terminal::cube_index(rgb); terminal::cube_rgb(index) == rgb) {
                return 5 + digits(index);  // black and white, exactly in the cube
            }
            return 5 + digits(static_cast<int>(rgb >> 16)) + 1 +
                   digits(static_cast<int>(rgb >> 8 & 0xFF)) + 1 +
                   digits(static_cast<int>(rgb & 0xFF));
        }
        case ColourMode::cube256:
            return 5 + digits(terminal::cube_index(console::palette_rgb(colour)));
        case ColourMode::ansi16:
        case ColourMode::ansi8:
        case ColourMode::bold_bright:
            return foreground || colour < 8 ? 2 : 3;
    }
    return 2;
}

// The shortest SGR from pen `from` (-1 unknown) to `to`: what differs, or a
// reset and the whole pen.
int pen_bytes(int from, int to, ColourMode mode) {
    if (from == to) {
        return 0;
    }
    const bool eight = mode == ColourMode::ansi8 || mode == ColourMode::bold_bright;
    const int fg = eight ? to & 7 : to & 15, bg = to >> 4 & 7;
    const bool blink = (to & 0x80) != 0, bold = eight && (to & 8) != 0;
    int reset = 3 + 1 + 1 + colour_length(true, fg, mode) + 1 + colour_length(false, bg, mode) +
                (blink ? 2 : 0) + (bold ? 2 : 0);
    if (from < 0) {
        return reset;
    }
    const int from_fg = eight ? from & 7 : from & 15, from_bg = from >> 4 & 7;
    const bool from_blink = (from & 0x80) != 0, from_bold = eight && (from & 8) != 0;
    int parts = 0, length = 0;
    const auto part = [&](int n) {
        length += n;
        ++parts;
    };
    if (fg != from_fg) {
        part(colour_length(true, fg, mode));
    }
    if (bg != from_bg) {
        part(colour_length(false, bg, mode));
    }
    if (blink != from_blink) {
        part(blink ? 1 : 2);
    }
    if (bold != from_bold) {
        part(bold ? 1 : 2);
    }
    return std::min(reset, 3 + length + parts - 1);
}

enum Need : uint8_t { either_set, ordinary_set, line_drawing_set };

struct Glyph {
    int bytes = 1;
    Need need = either_set;
};

Glyph glyph_of(uint16_t cell, const Output& output) {
    const auto code = static_cast<uint8_t>(cell);
    switch (output.charset) {
        case terminal::Charset::utf8:
            return {static_cast<int>(console::cp437_glyph(code).size()), either_set};
        case terminal::Charset::cp437:
            return {1, either_set};
        case terminal::Charset::line_drawing: {
            const terminal::LineDrawingByte b =
                terminal::line_drawing_byte(code, output.line_drawing_pairs);
            if (b.line_drawing) {
                return {1, line_drawing_set};
            }
            return {1, terminal::alike_in_both_sets(b.byte, output.line_drawing_pairs)
                           ? either_set
                           : ordinary_set};
        }
    }
    return {};
}

bool blank(uint16_t cell) {
    const auto code = static_cast<uint8_t>(cell);
    return code == ' ' || code == 0 || code == 0xFF;
}

// The shortest move of the cursor from (row, column) to (to_row, to_column)
// (a cell): row -1 unknown, column 80 past the last, waiting to wrap, where
// only CR and CHA are sure of the column they go to.
int move_bytes(int row, int column, int to_row, int to_column) {
    const int cup =
        3 + (to_row > 0 ? digits(to_row + 1) : 0) + (to_column > 0 ? 1 + digits(to_column + 1) : 0);
    if (row < 0 || column < 0) {
        return cup;
    }
    if (row == to_row && column == to_column) {
        return 0;
    }
    int vertical = 0;
    const int vpa = 3 + digits(to_row + 1);
    if (to_row > row) {
        vertical = std::min({to_row - row, count_csi(to_row - row), vpa});
    } else if (to_row < row) {
        vertical = std::min(count_csi(row - to_row), vpa);
    }
    const int cha =
        to_column == 0 ? 1 : std::min(3 + digits(to_column + 1), 1 + count_csi(to_column));
    int horizontal = cha;
    if (column == to_column) {
        horizontal = 0;
    } else if (column < columns) {
        if (to_column > column) {
            horizontal = std::min(horizontal, count_csi(to_column - column));
        } else {
            horizontal = std::min({horizontal, column - to_column, count_csi(column - to_column)});
        }
    }
    return std::min(cup, vertical + horizontal);
}

// The frame's search: a node is the cursor at a place of the screen (row by
// row, 81 a row, the 81st past the last column), with a pen and a set, every
// changed cell before the place written. Moves only go forward.
struct Search {
    const Screen& to;
    const Output& output;
    std::vector<bool> changed;          // what shows of the cell changes
    std::vector<bool> free_foreground;  // a blank away from the cursor: any foreground shows it
    std::vector<int> next_changed;      // the first changed cell at or after each cell
    std::vector<int> pens;              // the pens the frame can use; pens[0] is the held one
    std::vector<int> pen_of_cell;       // index into pens, -1 for cells not written
    std::vector<std::vector<int>> pen_change;
    int sets = 1;
    int switch_in = 0, switch_out = 0;
    int cells = 0;
    std::vector<uint32_t> cost;

    uint32_t& at(int place, int pen, int set) {
        return cost[(static_cast<size_t>(place) * pens.size() + static_cast<size_t>(pen)) *
                        static_cast<size_t>(sets) +
                    static_cast<size_t>(set)];
    }
    void relax(int place, int pen, int set, uint32_t c) {
        uint32_t& here = at(place, pen, set);
        here = std::min(here, c);
    }
};

}  // namespace

std::size_t least_bytes(const Screen& from, const Screen& to, const Output& output, Held& held,
                        const Rules& rules) {
    Search s{to, output, {}, {}, {}, {}, {}, {}, 1, 0, 0, to.rows * columns, {}};
    s.changed.resize(static_cast<size_t>(s.cells));
    s.free_foreground.resize(static_cast<size_t>(s.cells));
    const bool cursor_shows = terminal::cursor_shape(to) != terminal::CursorShape::hidden;
    for (int i = 0; i < s.cells; ++i) {
        const uint16_t was = from.cells[static_cast<size_t>(i)];
        const uint16_t now = to.cells[static_cast<size_t>(i)];
        const bool under_cursor = cursor_shows && i == to.cursor_row * columns + to.cursor_column;
        const bool free = !terminal::foreground_shows(now, now >> 8, under_cursor);
        s.free_foreground[static_cast<size_t>(i)] = free;
        s.changed[static_cast<size_t>(i)] = ((was ^ now) & (free ? ~foreground_bits : 0xFFFF)) != 0;
    }
    s.next_changed.assign(static_cast<size_t>(s.cells) + 1, s.cells);
    for (int i = s.cells - 1; i >= 0; --i) {
        s.next_changed[static_cast<size_t>(i)] =
            s.changed[static_cast<size_t>(i)] ? i : s.next_changed[static_cast<size_t>(i) + 1];
    }
    // The pens of the rows with changes.
    s.pens.push_back(held.pen);
    s.pen_of_cell.assign(static_cast<size_t>(s.cells), -1);
    for (int r = 0; r < to.rows; ++r) {
        if (s.next_changed[static_cast<size_t>(r * columns)] >= (r + 1) * columns) {
            continue;
        }
        for (int c = 0; c < columns; ++c) {
            const int pen = to.cells[static_cast<size_t>(r * columns + c)] >> 8;
            auto found = std::find(s.pens.begin(), s.pens.end(), pen);
            if (found == s.pens.end()) {
                s.pens.push_back(pen);
                found = s.pens.end() - 1;
            }
            s.pen_of_cell[static_cast<size_t>(r * columns + c)] =
                static_cast<int>(found - s.pens.begin());
        }
    }
    // A blank's foreground is free: it may be written in any pen of its
    // background and blink, that of another cell's foreground among them.
    {
        std::vector<int> rests, foregrounds;
        for (int i = 0; i < s.cells; ++i) {
            if (s.pen_of_cell[static_cast<size_t>(i)] >= 0 &&
                s.free_foreground[static_cast<size_t>(i)]) {
                const int rest = to.cells[static_cast<size_t>(i)] >> 8 & ~foreground_bits;
                if (std::find(rests.begin(), rests.end(), rest) == rests.end()) {
                    rests.push_back(rest);
                }
            }
        }
        for (const int pen : s.pens) {
            if (pen >= 0 && std::find(foregrounds.begin(), foregrounds.end(),
                                      pen & foreground_bits) == foregrounds.end()) {
                foregrounds.push_back(pen & foreground_bits);
            }
        }
        for (const int rest : rests) {
            for (const int foreground : foregrounds) {
                if (std::find(s.pens.begin(), s.pens.end(), rest | foreground) == s.pens.end()) {
                    s.pens.push_back(rest | foreground);
                }
            }
        }
    }
    const int pens = static_cast<int>(s.pens.size());
    s.pen_change.assign(static_cast<size_t>(pens), std::vector<int>(static_cast<size_t>(pens)));
    for (int a = 0; a < pens; ++a) {
        for (int b = 0; b < pens; ++b) {
            s.pen_change[static_cast<size_t>(a)][static_cast<size_t>(b)] =
                b == 0 && held.pen < 0 && a != 0
                    ? static_cast<int>(unreached)  // the unknown pen cannot be chosen
                    : pen_bytes(s.pens[static_cast<size_t>(a)], s.pens[static_cast<size_t>(b)],
                                output.colours);
        }
    }
    if (output.charset == terminal::Charset::line_drawing && !output.enter_line_drawing.empty()) {
        s.sets = 2;
        s.switch_in = static_cast<int>(output.enter_line_drawing.size());
        s.switch_out = static_cast<int>(output.leave_line_drawing.size());
    }
    const int places = to.rows * (columns + 1);
    s.cost.assign(
        static_cast<size_t>(places) * static_cast<size_t>(pens) * static_cast<size_t>(s.sets),
        unreached);

    // The frame's end from the cursor at (row, column), pen and set: the set
    // switched out, the cursor placed, shaped and shown or hidden.
    const bool visible = terminal::cursor_shape(to) != terminal::CursorShape::hidden;
    uint32_t best = unreached;
    Held best_held;
    const auto end = [&](int row, int column, int pen, int set, uint32_t c) {
        Held h;
        h.pen = s.pens[static_cast<size_t>(pen)];
        const bool out = set == 1 && rules.set_out_each_frame;
        h.line_drawing = set == 1 && !out;
        h.cursor_on = visible;
        h.shape = held.shape;
        c += out ? static_cast<uint32_t>(s.switch_out) : 0;
        if (visible) {
            c += static_cast<uint32_t>(move_bytes(row, column, to.cursor_row, to.cursor_column));
            row = to.cursor_row;
            column = to.cursor_column;
            if (held.shape != terminal::cursor_shape(to)) {
                c += 5;  // DECSCUSR
                h.shape = terminal::cursor_shape(to);
            }
            c += held.cursor_on ? 0 : 6;
        } else {
            c += held.cursor_on ? 6 : 0;
        }
        h.row = row;
        h.column = column;
        if (c < best) {
            best = c;
            best_held = h;
        }
    };
    // The places a move after `after` (a cell) can go to on the way to the
    // next changed cell: that cell, or a few before it on its row.
    const auto targets = [&](int after, auto&& go) {
        const int next = s.next_changed[static_cast<size_t>(after + 1)];
        if (next >= s.cells) {
            return;
        }
        const int row = next / columns, column = next % columns;
        for (int c = std::max(0, column - lead_in); c <= column; ++c) {
            if (row * columns + c > after) {
                go(row, c);
            }
        }
    };

    const int held_set = held.line_drawing && s.sets == 2 ? 1 : 0;
    const int first = s.next_changed[0];
    if (first >= s.cells) {
        end(held.row, held.column, 0, held_set, 0);
        held = best_held;
        return best;
    }
    // From where the cursor is: at it, or moved towards the first change.
    if (held.row >= 0 && held.column >= 0 && held.row < to.rows) {
        const int cell = held.row * columns + std::min(held.column, columns);
        if (cell <= first) {
            s.relax(held.row * (columns + 1) + held.column, 0, held_set, 0);
        }
    }
    targets(-1, [&](int row, int column) {
        s.relax(row * (columns + 1) + column, 0, held_set,
                static_cast<uint32_t>(move_bytes(held.row, held.column, row, column)));
    });

    std::vector<uint32_t> by_set(static_cast<size_t>(pens) * 2);
    for (int place = 0; place < places; ++place) {
        const int row = place / (columns + 1), column = place % (columns + 1);
        bool any = false;
        for (int p = 0; p < pens && !any; ++p) {
            for (int g = 0; g < s.sets; ++g) {
                any |= s.at(place, p, g) < unreached;
            }
        }
        if (!any) {
            continue;
        }
        // Pen changes, then set switches, at this place.
        for (int g = 0; g < s.sets; ++g) {
            for (int b = 0; b < pens; ++b) {
                uint32_t c = unreached;
                for (int a = 0; a < pens; ++a) {
                    c = std::min(
                        c, s.at(place, a, g) +
                               static_cast<uint32_t>(
                                   s.pen_change[static_cast<size_t>(a)][static_cast<size_t>(b)]));
                }
                by_set[static_cast<size_t>(b * 2 + g)] = c;
            }
        }
        for (int b = 0; b < pens; ++b) {
            for (int g = 0; g < s.sets; ++g) {
                uint32_t c = by_set[static_cast<size_t>(b * 2 + g)];
                if (s.sets == 2) {
                    c = std::min(c, by_set[static_cast<size_t>(b * 2 + 1 - g)] +
                                        static_cast<uint32_t>(g == 1 ? s.switch_in : s.switch_out));
                }
                s.at(place, b, g) = std::min(c, unreached);
            }
        }

        // The cell written here: at this column, or past the last on the next row's first.
        const bool waiting = column == columns;
        const int cell = waiting ? (row + 1) * columns : row * columns + column;
        // Only a terminal that waits to wrap (am, xenl) takes the next glyph on the next row.
        if (cell < s.cells && (!waiting || output.auto_margins)) {
            const uint16_t value = to.cells[static_cast<size_t>(cell)];
            const Glyph glyph = glyph_of(value, output);
            const int own = s.pen_of_cell[static_cast<size_t>(cell)];
            const bool free = s.free_foreground[static_cast<size_t>(cell)];
            const int cell_row = cell / columns, cell_column = cell % columns;
            const int after = cell_row * (columns + 1) + cell_column + 1;
            for (int pen = 0; pen < pens && own >= 0; ++pen) {
                if (pen != own &&
                    (!free || s.pens[static_cast<size_t>(pen)] < 0 ||
                     ((s.pens[static_cast<size_t>(pen)] ^ s.pens[static_cast<size_t>(own)]) &
                      ~foreground_bits) != 0)) {
                    continue;
                }
                for (int g = 0; g < s.sets; ++g) {
                    if ((glyph.need == ordinary_set && g == 1) ||
                        (glyph.need == line_drawing_set && g == 0)) {
                        continue;
                    }
                    const uint32_t c = s.at(place, pen, g);
                    if (c >= unreached) {
                        continue;
                    }
                    s.relax(after, pen, g, c + static_cast<uint32_t>(glyph.bytes));
                    for (int k = 1; output.repeat && cell_column + k < columns &&
                                    to.cells[static_cast<size_t>(cell + k)] == value;
                         ++k) {
                        s.relax(after + k, pen, g,
                                c + static_cast<uint32_t>(glyph.bytes + numbered_csi(k)));
                    }
                    // ECH: the cursor stays; a move goes on from here.
                    if (!waiting && output.erase_keeps_background && blank(value)) {
                        for (int k = 1; cell_column + k <= columns &&
                                        to.cells[static_cast<size_t>(cell + k - 1)] == value;
                             ++k) {
                            if (!s.changed[static_cast<size_t>(cell + k - 1)]) {
                                continue;
                            }
                            const uint32_t erased = c + static_cast<uint32_t>(numbered_csi(k));
                            if (s.next_changed[static_cast<size_t>(cell + k)] >= s.cells) {
                                end(row, column, pen, g, erased);
                            }
                            targets(cell + k - 1, [&](int r, int col) {
                                s.relax(r * (columns + 1) + col, pen, g,
                                        erased +
                                            static_cast<uint32_t>(move_bytes(row, column, r, col)));
                            });
                        }
                    }
                }
            }
        }
        // Moves on over unchanged cells, or the frame's end; from past the
        // last column of a terminal that does not wait to wrap, to the next
        // row's first cell as well.
        const bool stuck = waiting && !output.auto_margins;
        if (cell < s.cells && s.changed[static_cast<size_t>(cell)] && !stuck) {
            continue;
        }
        for (int p = 0; p < pens; ++p) {
            for (int g = 0; g < s.sets; ++g) {
                const uint32_t c = s.at(place, p, g);
                if (c >= unreached) {
                    continue;
                }
                if (s.next_changed[static_cast<size_t>(std::min(cell, s.cells))] >= s.cells) {
                    end(row, column, p, g, c);
                    continue;
                }
                targets(stuck ? cell - 1 : cell, [&](int r, int col) {
                    s.relax(r * (columns + 1) + col, p, g,
                            c + static_cast<uint32_t>(move_bytes(row, column, r, col)));
                });
            }
        }
    }
    held = best_held;
    return best;
}

}  // namespace bench
