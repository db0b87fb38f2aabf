#include "tests/support/vterm_terminal.h"

#include <algorithm>

#include "host/terminal/cp437.h"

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
    vterm_input_write(vt_, bytes.data(), bytes.size());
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

terminal::Screen VtermTerminal::picture() const {
    auto pc_colour = [this](VTermColor c, int fallback) {
        vterm_screen_convert_color_to_rgb(screen_, &c);
        uint32_t rgb = static_cast<uint32_t>(c.rgb.red) << 16 |
                       static_cast<uint32_t>(c.rgb.green) << 8 | c.rgb.blue;
        for (int i = 0; i < 16; ++i) {
            if (terminal::vga_rgb(i) == rgb) {
                return i;
            }
        }
        return fallback;
    };
    terminal::Screen s;
    s.rows = std::min(rows_, terminal::max_screen_rows);
    int columns = std::min(columns_, terminal::screen_columns);
    for (int r = 0; r < s.rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            VTermScreenCell got = cell(r, c);
            uint8_t code = ' ';
            if (got.chars[0] != 0 && !terminal::cp437_from_code_point(got.chars[0], code)) {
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
    s.cursor = !cursor_visible_                                ? terminal::CursorShape::hidden
               : cursor_shape_ == VTERM_PROP_CURSORSHAPE_BLOCK ? terminal::CursorShape::block
                                                               : terminal::CursorShape::underline;
    return s;
}

void VtermTerminal::set_utf8(bool utf8) {
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
}

}  // namespace support
