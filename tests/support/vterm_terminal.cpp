#include "tests/support/vterm_terminal.h"

#include <algorithm>
#include <cstdio>

#include "console/cp437.h"

namespace support {
namespace {

void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

bool shows_alike(uint16_t shown, uint16_t meant, bool under_cursor) {
    const auto blank = [](uint16_t cell) {
        const auto code = static_cast<uint8_t>(cell);
        return code == ' ' || code == 0 || code == 0xFF;
    };
    if (!blank(shown) || !blank(meant)) {
        return shown == meant;
    }
    const uint16_t look = under_cursor ? 0xFF00 : 0xF000;
    return (shown & look) == (meant & look);
}

std::string screen_difference(const console::TextScreen& meant, const console::TextScreen& shown) {
    const bool cursor_shows = terminal::cursor_shape(meant) != terminal::CursorShape::hidden;
    for (int i = 0; i < meant.rows * terminal::screen_columns; ++i) {
        const auto k = static_cast<size_t>(i);
        const bool under_cursor =
            cursor_shows && i == meant.cursor_row * terminal::screen_columns + meant.cursor_column;
        if (!shows_alike(shown.cells[k], meant.cells[k], under_cursor)) {
            char text[96];
            std::snprintf(text, sizeof text, "column %d row %d: shows %04X, the PC %04X",
                          i % terminal::screen_columns + 1, i / terminal::screen_columns + 1,
                          shown.cells[k], meant.cells[k]);
            return text;
        }
    }
    return "";
}

int VtermTerminal::on_termprop(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<VtermTerminal*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) {
        self->cursor_visible_ = value->boolean != 0;
    }
    if (prop == VTERM_PROP_CURSORSHAPE) {
        self->cursor_shape_ = value->number;
    }
    if (prop == VTERM_PROP_CURSORBLINK) {
        self->cursor_blink_ = value->boolean != 0;
    }
    return 1;
}

VtermTerminal::VtermTerminal(int rows, int columns)
    : vt_(vterm_new(rows, columns)), rows_(rows), columns_(columns) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    static VTermScreenCallbacks callbacks{};
    callbacks.settermprop = on_termprop;
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
}

VtermTerminal::~VtermTerminal() {
    vterm_free(vt_);
}

void VtermTerminal::feed(std::string_view bytes) {
    if (!wraps_at_once_) {
        vterm_input_write(vt_, bytes.data(), bytes.size());
        return;
    }
    // libvterm waits to wrap: a glyph that lands in the last column is
    // followed by the CR LF that takes the cursor on at once.
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        bool glyph_ends = false;
        switch (reading_) {
            case Reading::text:
                if (b == 0x1B) {
                    reading_ = Reading::escape;
                } else if (continuation_bytes_ > 0 && b >= 0x80 && b < 0xC0) {
                    glyph_ends = --continuation_bytes_ == 0;
                } else if (utf8_ && b >= 0xC0) {
                    glyph_column_ = cursor().col;
                    continuation_bytes_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
                } else if ((b >= 0x20 && b < 0x7F) || (!utf8_ && b >= 0xA0)) {
                    glyph_column_ = cursor().col;
                    glyph_ends = true;
                }
                break;
            case Reading::escape:
                reading_ = b == '['                           ? Reading::csi
                           : b == '(' || b == ')'             ? Reading::designation
                           : b == 'P' || b == '_' || b == ']' ? Reading::string
                                                              : Reading::text;
                break;
            case Reading::csi:
                reading_ = b >= 0x40 && b <= 0x7E ? Reading::text : Reading::csi;
                break;
            case Reading::designation:
                reading_ = Reading::text;
                break;
            case Reading::string:
                reading_ = b == 0x1B   ? Reading::string_escape
                           : b == 0x07 ? Reading::text
                                       : Reading::string;
                break;
            case Reading::string_escape:
                reading_ = b == '\\' ? Reading::text : Reading::string;
                break;
        }
        vterm_input_write(vt_, &c, 1);
        if (glyph_ends && glyph_column_ == columns_ - 1) {
            vterm_input_write(vt_, "\r\n", 2);
        }
    }
}

void VtermTerminal::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
}

VTermScreenCell VtermTerminal::cell(int row, int column) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
    return c;
}

std::string VtermTerminal::row_text(int row) const {
    std::string out;
    for (int c = 0; c < columns_; ++c) {
        uint32_t ch = cell(row, c).chars[0];
        append_utf8(out, ch == 0 ? ' ' : ch);
    }
    return out;
}

std::string VtermTerminal::text() const {
    std::string out;
    for (int r = 0; r < rows_; ++r) {
        out += row_text(r);
        out += '\n';
    }
    return out;
}

VTermPos VtermTerminal::cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
}

console::TextScreen VtermTerminal::picture() const {
    auto pc_colour = [this](VTermColor c, int fallback) {
        vterm_screen_convert_color_to_rgb(screen_, &c);
        uint32_t rgb = static_cast<uint32_t>(c.rgb.red) << 16 |
                       static_cast<uint32_t>(c.rgb.green) << 8 | c.rgb.blue;
        for (int i = 0; i < 16; ++i) {
            if (console::palette_rgb(i) == rgb) {
                return i;
            }
        }
        return fallback;
    };
    console::TextScreen s;
    s.rows = std::min(rows_, terminal::max_screen_rows);
    int columns = std::min(columns_, terminal::screen_columns);
    for (int r = 0; r < s.rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            VTermScreenCell got = cell(r, c);
            uint8_t code = ' ';
            if (got.chars[0] != 0 && !console::cp437_from_code_point(got.chars[0], code)) {
                code = '?';
            }
            int attribute = pc_colour(got.fg, 7) | (pc_colour(got.bg, 0) & 7) << 4 |
                            (got.attrs.blink ? 0x80 : 0);
            s.cells[static_cast<size_t>(r * terminal::screen_columns + c)] =
                static_cast<uint16_t>(code | attribute << 8);
        }
    }
    VTermPos p = cursor();
    s.cursor_row = p.row;
    s.cursor_column = p.col;
    // The terminal's cursor as the BIOS shape that the writer shows so.
    s.cursor_start = !cursor_visible_                                ? 0x20
                     : cursor_shape_ == VTERM_PROP_CURSORSHAPE_BLOCK ? 0
                                                                     : 6;
    s.cursor_end = 7;
    return s;
}

void VtermTerminal::use_adapter_palette() {
    // ANSI's order is red-green-blue in bits 0 to 2, the PC's blue-green-red.
    constexpr int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    VTermState* state = vterm_obtain_state(vt_);
    for (int i = 0; i < 16; ++i) {
        const uint32_t rgb = console::palette_rgb(ansi_to_pc[i & 7] | (i & 8));
        VTermColor colour;
        vterm_color_rgb(&colour, static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                        static_cast<uint8_t>(rgb));
        vterm_state_set_palette_color(state, i, &colour);
    }
}

void VtermTerminal::set_utf8(bool utf8) {
    utf8_ = utf8;
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
}

}  // namespace support
