#include "host/terminal/writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/terminal/cp437.h"

namespace terminal {
namespace {

constexpr uint32_t vga_palette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                      0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// PC colour order is blue-green-red in bits 0 to 2; ANSI's is red-green-blue.
constexpr int pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int cube_levels[6] = {0, 95, 135, 175, 215, 255};

void append_number(std::string& out, int n) {
    out += std::to_string(n);
}

void append_colour(std::string& out, bool foreground, int colour, ColourMode mode) {
    switch (mode) {
        case ColourMode::truecolor: {
            uint32_t rgb = vga_palette[colour];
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
            append_number(out, cube_index(vga_palette[colour]));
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

bool is_bold(int attribute, ColourMode mode) {
    return mode == ColourMode::ansi8 && (attribute & 0x08);
}

// The SGR that turns the pen from `pen` (-1 unknown) into `attribute`.
void append_pen(std::string& out, int pen, int attribute, ColourMode mode) {
    if (pen == attribute) {
        return;
    }
    int fg = attribute & 0x0F, bg = (attribute >> 4) & 0x07;
    bool blink = attribute & 0x80;
    bool reset =
        pen < 0 || ((pen & 0x80) && !blink) || (is_bold(pen, mode) && !is_bold(attribute, mode));
    out += "\x1b[";
    size_t start = out.size();
    auto part = [&] {
        if (out.size() > start) {
            out += ';';
        }
    };
    if (reset) {
        out += '0';
    }
    if (reset || (pen & 0x0F) != fg) {
        if (is_bold(attribute, mode) && (reset || !is_bold(pen, mode))) {
            part();
            out += '1';
        }
        if (reset || ((pen ^ attribute) & 0x07) || mode != ColourMode::ansi8) {
            part();
            append_colour(out, true, fg, mode);
        }
    }
    if (reset || ((pen >> 4) & 0x07) != bg) {
        part();
        append_colour(out, false, bg, mode);
    }
    if (blink && (reset || !(pen & 0x80))) {
        part();
        out += '5';
    }
    out += 'm';
}

void append_move(std::string& out, int row, int column) {
    out += "\x1b[";
    append_number(out, row + 1);
    out += ';';
    append_number(out, column + 1);
    out += 'H';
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

std::string size_text(int columns, int rows) {
    return std::to_string(columns) + " x " + std::to_string(rows);
}

void append_notice(std::string& out, const Screen& screen, int columns, int rows, Shown& shown) {
    const std::string lines[2] = {
        "This screen needs a terminal of " + size_text(screen_columns, screen.rows),
        "this one is " + size_text(columns, rows)};
    out += "\x1b[0m";
    int top = (rows - 2) / 2;
    for (int i = 0; i < 2; ++i) {
        if (top + i < 0 || top + i >= rows) {
            continue;
        }
        std::string_view line = lines[i];
        if (static_cast<int>(line.size()) > columns) {
            line = line.substr(0, static_cast<size_t>(columns));
        }
        append_move(out, top + i, (columns - static_cast<int>(line.size())) / 2);
        out += line;
    }
    shown.at_row = shown.at_column = -1;
}

}  // namespace

ColourMode colour_mode_for(const char* colorterm, int terminfo_colours, const char* xterm_version) {
    if (colorterm &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
        return ColourMode::truecolor;
    }
    int patch = 0;
    if (xterm_version && std::sscanf(xterm_version, "XTerm(%d)", &patch) == 1 && patch >= 331) {
        return ColourMode::truecolor;
    }
    if (terminfo_colours >= 256) {
        return ColourMode::cube256;
    }
    if (terminfo_colours >= 16) {
        return ColourMode::ansi16;
    }
    return ColourMode::ansi8;
}

uint32_t vga_rgb(int colour) {
    return vga_palette[colour & 15];
}

int ansi_colour(int pc_colour) {
    return pc_to_ansi[pc_colour & 7];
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

CursorShape cursor_shape(uint8_t start_line, uint8_t end_line, bool monochrome) {
    if (start_line & 0x20) {
        return CursorShape::hidden;
    }
    int start = start_line & 0x1F, end = end_line & 0x1F;
    if (start > end) {
        return CursorShape::hidden;
    }
    int cell_lines = monochrome ? 14 : 8;
    return (end - start + 1) * 2 >= cell_lines ? CursorShape::block : CursorShape::underline;
}

std::string render_frame(const Screen& screen, int columns, int rows, ColourMode mode,
                         Shown& shown) {
    std::string out;
    bool fits = columns >= screen_columns && rows >= screen.rows;
    bool whole = !shown.valid || shown.columns != columns || shown.rows != rows ||
                 shown.screen.rows != screen.rows || shown.notice == fits;

    if (!fits) {
        if (!whole) {
            return out;
        }
        append_cursor_off(out, shown);
        append_clear(out, mode, shown);
        append_notice(out, screen, columns, rows, shown);
    } else {
        int left = (columns - screen_columns) / 2, top = (rows - screen.rows) / 2;
        bool hid_cursor = false;
        if (whole) {
            // A terminal just taken over (or given back by a shell) shows its
            // cursor: hide it whatever the last frame left.
            shown.cursor_on = true;
            append_cursor_off(out, shown);
            append_clear(out, mode, shown);
        }
        for (int r = 0; r < screen.rows; ++r) {
            const uint16_t* now = &screen.cells[static_cast<size_t>(r) * screen_columns];
            const uint16_t* was = &shown.screen.cells[static_cast<size_t>(r) * screen_columns];
            for (int c = 0; c < screen_columns; ++c) {
                if (!whole && now[c] == was[c]) {
                    continue;
                }
                if (!hid_cursor) {
                    append_cursor_off(out, shown);
                    hid_cursor = true;
                }
                int row = top + r, column = left + c;
                if (shown.at_row != row || shown.at_column != column) {
                    // A short run of unchanged cells in the pen's colours is
                    // cheaper to write again than to jump over.
                    int gap = column - shown.at_column;
                    bool rewrite = shown.at_row == row && gap > 0 && gap <= 4;
                    for (int k = c - gap; rewrite && k < c; ++k) {
                        rewrite = (now[k] >> 8) == shown.pen;
                    }
                    if (rewrite) {
                        for (int k = c - gap; k < c; ++k) {
                            out += terminal::cp437_glyph(static_cast<uint8_t>(now[k]));
                        }
                    } else {
                        append_move(out, row, column);
                    }
                }
                append_pen(out, shown.pen, now[c] >> 8, mode);
                shown.pen = now[c] >> 8;
                out += terminal::cp437_glyph(static_cast<uint8_t>(now[c]));
                // After the last column the terminal's cursor waits to wrap:
                // its position is not to be relied on.
                bool last = c + 1 == screen_columns;
                shown.at_row = last ? -1 : row;
                shown.at_column = last ? -1 : column + 1;
            }
        }
        bool visible = screen.cursor != CursorShape::hidden && screen.cursor_row >= 0 &&
                       screen.cursor_row < screen.rows && screen.cursor_column >= 0 &&
                       screen.cursor_column < screen_columns;
        if (visible) {
            int row = top + screen.cursor_row, column = left + screen.cursor_column;
            bool moved = shown.at_row != row || shown.at_column != column;
            if (moved) {
                append_move(out, row, column);
            }
            shown.at_row = row;
            shown.at_column = column;
            if (shown.shape != screen.cursor) {
                // DECSCUSR: 1 blinking block, 3 blinking underline, as the adapter blinks it.
                out += screen.cursor == CursorShape::block ? "\x1b[1 q" : "\x1b[3 q";
                shown.shape = screen.cursor;
            }
            if (!shown.cursor_on) {
                out += "\x1b[?25h";
            }
            shown.cursor_on = true;
        } else {
            append_cursor_off(out, shown);
        }
    }

    shown.valid = true;
    shown.columns = columns;
    shown.rows = rows;
    shown.notice = !fits;
    shown.screen = screen;
    if (out.empty()) {
        return out;
    }
    return "\x1b[?2026h" + out + "\x1b[?2026l";
}

}  // namespace terminal
