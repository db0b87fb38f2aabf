// The writer's runs: the cells that changed, written in runs with the fewest
// bytes: jumped to or reached by writing on over unchanged cells, blanks
// erased (ECH), a character repeated (REP), and on past the last column
// where the terminal waits to wrap; the bottom-right cell of one that wraps
// at once by insertion.
#include "host/terminal/writer_parts.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {
namespace {

constexpr int foreground_bits = 0x0F;  // of a pen in cell_pen's form

bool blank(uint16_t cell) {
    const auto code = static_cast<uint8_t>(cell);
    return code == ' ' || code == 0 || code == 0xFF;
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
    // The screen's last cell is the bottom-right one of a terminal that wraps
    // at once: the runs stop short of it, and it is written on its own.
    bool corner_apart = false;
    int cursor_cell = -1;     // where the cursor shows at the frame's end, -1 hidden
    bool monochrome = false;  // pens from the monochrome looks, else each attribute's own
    std::array<int16_t, 256> monochrome_pens{};  // filled for a monochrome screen alone
    // For the screen's cells: whether each changed, and the first changed
    // cell at or after each (-1 none).
    bool* changed = nullptr;
    int* next_change = nullptr;
};

uint16_t cell_at(const Writing& w, int r, int c) {
    return w.screen.cells[static_cast<size_t>(r) * screen_columns + static_cast<size_t>(c)];
}

// The pen a cell's attribute is written in: on a colour screen the
// attribute itself (cell_pen's form keeps its bits).
int pen_of(const Writing& w, uint16_t cell) {
    return w.monochrome ? w.monochrome_pens[cell >> 8] : cell >> 8;
}

bool changed_at(const Writing& w, int r, int c) {
    return w.changed[static_cast<size_t>(r) * screen_columns + static_cast<size_t>(c)];
}

// Whether the cell's foreground is free, and that of the run of its like
// after it, which is written in its pen: none of them under the cursor.
bool foreground_free(const Writing& w, int r, int c, int pen) {
    const uint16_t cell = cell_at(w, r, c);
    bool under_cursor = false;
    if (w.cursor_cell >= r * screen_columns + c && w.cursor_cell < (r + 1) * screen_columns) {
        under_cursor = true;
        for (int k = c + 1; k <= w.cursor_cell % screen_columns && under_cursor; ++k) {
            under_cursor = cell_at(w, r, k) == cell;
        }
    }
    return !foreground_shows(cell, pen, under_cursor);
}

// The pen cell (r, c) is written in from `pen` (-1 unknown): its own, but a
// blank's foreground as `pen` has it, or where its other parts change anyway,
// as the next cell written after it on the row needs it in the same
// background, which then needs no change of its own.
int pen_for(const Writing& w, int r, int c, int pen) {
    const uint16_t cell = cell_at(w, r, c);
    const int own = pen_of(w, cell);
    if (!foreground_free(w, r, c, own)) {
        return own;
    }
    const int rest = own & ~foreground_bits;
    if (pen >= 0 && (pen & ~foreground_bits) == rest) {
        return pen;
    }
    for (int k = c + 1; k < screen_columns; ++k) {
        const uint16_t next = cell_at(w, r, k);
        const int next_pen = pen_of(w, next);
        if ((next_pen & ~foreground_bits) != rest) {
            break;
        }
        if (next != cell && !foreground_free(w, r, k, next_pen)) {
            if (changed_at(w, r, k)) {
                return next_pen;
            }
            break;
        }
    }
    return pen >= 0 ? rest | (pen & foreground_bits) : own;
}

// Whether what the terminal shows of cell i changes: its glyph or pen, but a
// blank's foreground only where it shows. An unchanged cell whose foreground
// is left as it was is marked loose.
bool shows_changed(const Writing& w, std::size_t i, bool& loose) {
    const uint16_t now = w.screen.cells[i], was = w.was.cells[i];
    const bool under_cursor = static_cast<int>(i) == w.cursor_cell;
    if (now == was) {
        return loose && under_cursor;
    }
    if ((now & 0xFF) != (was & 0xFF)) {
        return true;
    }
    const int pen = pen_of(w, now), had = pen_of(w, was);
    if (pen == had) {
        return loose && under_cursor;
    }
    if (((pen ^ had) & ~foreground_bits) != 0 || foreground_shows(now, pen, under_cursor)) {
        return true;
    }
    loose = true;
    return false;
}

// The bytes of a cell written where the cursor is: the pen changed as it
// needs, then its character (and the set switched as that needs).
void append_cell(std::string& out, const Writing& w, int r, int c, int& pen, bool& line_drawing) {
    const int want = pen_for(w, r, c, pen);
    append_pen(out, pen, want, w.output.colours);
    pen = want;
    append_glyph(out, static_cast<uint8_t>(cell_at(w, r, c)), w.output, line_drawing);
}

// The bytes of a cell written from the pen and set given, which it leaves as
// the cell needs them.
std::size_t cell_bytes(const Writing& w, int r, int c, int& pen, bool& line_drawing) {
    std::string bytes;
    append_cell(bytes, w, r, c, pen, line_drawing);
    return bytes.size();
}

// Cells c to last of row r written in `pen`: loose where it is not their own.
void mark_written(const Writing& w, Shown& shown, int r, int c, int last, int pen) {
    for (int k = c; k <= last; ++k) {
        const auto i = static_cast<size_t>(r) * screen_columns + static_cast<size_t>(k);
        shown.loose[i] = pen != pen_of(w, w.screen.cells[i]);
    }
}

// Whether a run of blanks at row r's cell c (terminal column `column`) is
// shorter erased than repeated: ECH leaves the cursor at the run's start, REP
// moves it past the run, so what counts is the jump to the row's next change
// from each.
bool erase_is_shorter(const Writing& w, int r, int c, int run, int row, int column,
                      bool line_drawing, std::size_t erase_bytes, std::size_t repeat_bytes) {
    std::string glyph;
    append_glyph(glyph, static_cast<uint8_t>(cell_at(w, r, c)), w.output, line_drawing);
    std::size_t erased = erase_bytes, repeated = glyph.size() + repeat_bytes;
    for (int k = c + run; k < screen_columns; ++k) {
        if (changed_at(w, r, k)) {
            const int to = column + (k - c);
            erased += jump(row, column, row, to, false).size();
            repeated += k == c + run ? 0 : jump(row, column + run, row, to, false).size();
            break;
        }
    }
    return erased < repeated;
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
        bytes += cell_bytes(w, r, k, pen, line_drawing);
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
    return bytes + cell_bytes(w, r, to, pen, line_drawing);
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
    const std::size_t glyph = cell_bytes(w, to_r, to_c, probe_pen, probe_line_drawing);
    if (to_r == r && to_c == k) {
        return glyph;
    }
    int row = 0, column = 0;
    place_after(w, r, k, row, column);
    std::size_t best =
        jump(row, column, w.top + to_r, w.left + to_c, w.output.line_feed_moves).size() + glyph;
    if (to_r == r && k < screen_columns && cell_at(w, r, k) != cell) {
        best = std::min(best, reach_bytes(w, r, k, to_c, pen, line_drawing));
    } else if (w.wraps && k == screen_columns && to_r == r + 1 &&
               !switches(w, cell_at(w, to_r, 0), line_drawing)) {
        best = std::min(best, reach_bytes(w, to_r, 0, to_c, pen, line_drawing));
    }
    return best;
}

// The bottom-right cell of a terminal that wraps at once, if it changed:
// its glyph written in the column before, moved into the last by inserting a
// blank before it (ICH), and the glyph before it written again, so that
// nothing is written in the last cell. (A terminal without ICH keeps the
// glyph the last cell had: the screen does not scroll.)
void append_corner(std::string& out, const Writing& w, bool& hid_cursor, Shown& shown) {
    const int r = w.screen.rows - 1, c = screen_columns - 1;
    if (!changed_at(w, r, c)) {
        return;
    }
    if (!hid_cursor) {
        append_cursor_off(out, shown);
        hid_cursor = true;
    }
    const int row = w.top + r, column = w.left + c;
    out += jump(shown.at_row, shown.at_column, row, column - 1, w.output.line_feed_moves);
    append_cell(out, w, r, c, shown.pen, shown.line_drawing);
    mark_written(w, shown, r, c, c, shown.pen);
    out += "\b\x1b[@";
    append_cell(out, w, r, c - 1, shown.pen, shown.line_drawing);
    mark_written(w, shown, r, c - 1, c - 1, shown.pen);
    shown.at_row = row;
    shown.at_column = column;
}

}  // namespace

bool foreground_shows(uint16_t cell, int pen, bool under_cursor) {
    return !blank(cell) || (pen & 0x100) != 0 || under_cursor;
}

void append_cells(std::string& out, const console::TextScreen& screen, int columns, int rows,
                  int left, int top, bool whole, const Output& output, Shown& shown) {
    const bool spans = left + screen_columns == columns;
    Writing w{screen, shown.screen, output};
    // For the screen's cells alone, and not cleared first: a frame's time goes
    // by the cells it has. Off the stack, which may be small.
    const auto cells_written = static_cast<size_t>(screen.rows) * screen_columns;
    const auto changed = std::make_unique_for_overwrite<bool[]>(cells_written);
    const auto next_change = std::make_unique_for_overwrite<int[]>(cells_written + 1);
    w.changed = changed.get();
    w.next_change = next_change.get();
    w.columns = columns;
    w.left = left;
    w.top = top;
    w.whole = whole;
    w.wraps = output.auto_margins && spans;
    w.corner_apart = output.wraps_at_once && spans && top + screen.rows == rows;
    if (cursor_shape(screen) != CursorShape::hidden && screen.cursor_row >= 0 &&
        screen.cursor_row < screen.rows && screen.cursor_column >= 0 &&
        screen.cursor_column < screen_columns) {
        w.cursor_cell = screen.cursor_row * screen_columns + screen.cursor_column;
    }
    w.monochrome = screen.monochrome;
    for (int attribute = 0; attribute < 256 && screen.monochrome; ++attribute) {
        w.monochrome_pens[static_cast<size_t>(attribute)] =
            static_cast<int16_t>(cell_pen(attribute, true, output.phosphor));
    }
    const int cells = screen.rows * screen_columns;
    // Row by row from the last, so that each cell knows the next change at or
    // after it; only the rows that differ, or hold the cursor, cell by cell.
    const int cursor_row = w.cursor_cell < 0 ? -1 : w.cursor_cell / screen_columns;
    int next = -1;
    w.next_change[static_cast<size_t>(cells)] = -1;
    for (int r = screen.rows - 1; r >= 0; --r) {
        const auto from = static_cast<size_t>(r) * screen_columns;
        const auto to = from + screen_columns;
        if (!whole && r != cursor_row &&
            std::memcmp(&screen.cells[from], &shown.screen.cells[from],
                        screen_columns * sizeof(uint16_t)) == 0) {
            std::fill(&w.changed[from], &w.changed[to], false);
            std::fill(&w.next_change[from], &w.next_change[to], next);
            continue;
        }
        for (size_t i = to; i-- > from;) {
            const bool changed = whole || shows_changed(w, i, shown.loose[i]);
            w.changed[i] = changed;
            if (changed && !(w.corner_apart && i + 1 == static_cast<size_t>(cells))) {
                next = static_cast<int>(i);
            }
            w.next_change[i] = next;
        }
    }
    bool hid_cursor = false;
    // The last glyph filled the terminal's last column in this frame: the
    // terminal waits to wrap, and the next glyph lands on the next row's first.
    bool waiting = false;
    for (int r = 0; r < screen.rows; ++r) {
        const int first_change = w.next_change[static_cast<size_t>(r) * screen_columns];
        if (first_change < 0 || first_change >= (r + 1) * screen_columns) {
            continue;  // nothing to write on this row
        }
        const uint16_t* now = &screen.cells[static_cast<size_t>(r) * screen_columns];
        // The cells the runs write on this row.
        const int end_of_row =
            w.corner_apart && r == screen.rows - 1 ? screen_columns - 1 : screen_columns;
        for (int c = 0; c < end_of_row; ++c) {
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
                    jump(shown.at_row, shown.at_column, row, left + to, false).size() +
                    cell_bytes(w, r, to, pen, line_drawing);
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
            while (changed && c + run < end_of_row && now[c + run] == now[c] &&
                   changed_at(w, r, c + run)) {
                ++run;
            }
            int stretch = 1;
            while (c + stretch < end_of_row && now[c + stretch] == now[c]) {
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
                                 erase_is_shorter(w, r, c, run, row, column, shown.line_drawing,
                                                  erase.size(), repeat.size()));
            // ECH erases from where the cursor is, not where a glyph would
            // land: from the wait to wrap the cursor is moved there first.
            if (!here && (!wraps_here || erases)) {
                out += jump(shown.at_row, shown.at_column, row, column, output.line_feed_moves);
            }
            waiting = false;
            const int pen = pen_for(w, r, c, shown.pen);
            append_pen(out, shown.pen, pen, output.colours);
            shown.pen = pen;
            if (erases) {
                // ECH leaves the cursor where it is: the next jump moves on.
                out += erase;
                mark_written(w, shown, r, c, c + run - 1, pen);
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
            mark_written(w, shown, r, c, end, pen);
            c = end;
            place_after(w, r, c + 1, shown.at_row, shown.at_column);
            waiting = w.wraps && c + 1 == screen_columns;
        }
    }
    if (w.corner_apart) {
        append_corner(out, w, hid_cursor, shown);
    }
    if (shown.line_drawing) {
        out += output.leave_line_drawing;
        shown.line_drawing = false;
    }
}

}  // namespace terminal
