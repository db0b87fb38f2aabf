#include "host/window/render.h"

#include <algorithm>

#include "console/machine.h"

namespace window_host {

namespace {

constexpr std::array<uint32_t, 16> palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The VGA in mode 7 draws the underline attribute on this scan line.
constexpr int underline_line = 14;

struct CellLook {
    uint32_t foreground = 0, background = 0;
    bool underline = false;
};

// The colours a cell's attribute gives, with its blink applied: in the off
// phase a blinking cell shows its background only.
CellLook look_of(uint8_t attribute, bool monochrome, const Phosphor& phosphor, bool characters_on) {
    CellLook look;
    const bool blinking = (attribute & 0x80) != 0;
    if (!monochrome) {
        look.foreground = palette[attribute & 0x0F];
        look.background = palette[(attribute >> 4) & 0x07];
    } else {
        // The monochrome display knows only normal, bright, reverse, underline
        // and nothing: foreground 0 on background 7 is reverse, foreground 0
        // on anything else shows nothing, foreground 1 is underlined.
        const int fg = attribute & 0x07;
        const int bg = (attribute >> 4) & 0x07;
        const bool bright = (attribute & 0x08) != 0;
        if (fg == 0 && bg == 7) {
            look.foreground = mono_off;
            look.background = phosphor.normal;
        } else if (fg == 0) {
            look.foreground = mono_off;
            look.background = mono_off;
        } else {
            look.foreground = bright ? phosphor.bright : phosphor.normal;
            look.background = mono_off;
            look.underline = fg == 1 && bg == 0;
        }
    }
    if (blinking && !characters_on) {
        look.foreground = look.background;
    }
    return look;
}

int64_t frame_at(int64_t us) {
    return us * refresh_millihertz / 1'000'000'000;
}

// The first microsecond at which the frame counter reads at least `frame`.
int64_t time_of_frame(int64_t frame) {
    return (frame * 1'000'000'000 + refresh_millihertz - 1) / refresh_millihertz;
}

}  // namespace

TextScreen capture_screen() {
    TextScreen screen;
    screen.rows = std::clamp(static_cast<int>(console::screen_rows_of_mode()), 1, max_text_rows);
    const uint16_t segment = console::visible_segment();
    for (int i = 0; i < screen.rows * text_columns; ++i) {
        screen.cells[static_cast<std::size_t>(i)] =
            console::read_video_word({segment, static_cast<uint16_t>(i * 2)});
    }
    screen.cursor_column = console::cursor_column();
    screen.cursor_row = console::cursor_row();
    screen.cursor_start = console::cursor_start_line();
    screen.cursor_end = console::cursor_end_line();
    screen.monochrome = console::video_mode() == 7;
    return screen;
}

BlinkPhase blink_phase_at(int64_t now_us) {
    const int64_t frame = frame_at(now_us);
    return {frame % 16 < 8, frame % 32 < 16};
}

int64_t next_blink_change_us(int64_t now_us, bool cursor_shown) {
    const int64_t step = cursor_shown ? 8 : 16;
    return time_of_frame((frame_at(now_us) / step + 1) * step);
}

CursorLines cursor_lines(uint8_t start_line, uint8_t end_line) {
    if ((start_line & 0x20) != 0) {
        return {};
    }
    int start = start_line & 0x1F;
    int end = end_line & 0x1F;
    if (end < 8) {
        // The BIOS's emulation of the CGA cursor on a 16-line font.
        start =
            end != start + 1 ? (start + 1) * cell_height / 8 - 1 : (end + 1) * cell_height / 8 - 2;
        end = (end + 1) * cell_height / 8 - 1;
    }
    if (start > end || start >= cell_height) {
        return {};
    }
    return {true, start, std::min(end, cell_height - 1)};
}

bool cursor_shown(const TextScreen& screen) {
    return screen.cursor_column >= 0 && screen.cursor_column < text_columns &&
           screen.cursor_row >= 0 && screen.cursor_row < screen.rows &&
           cursor_lines(screen.cursor_start, screen.cursor_end).shown;
}

bool has_blinking_cells(const TextScreen& screen) {
    const auto end = screen.cells.begin() + screen.rows * text_columns;
    return std::any_of(screen.cells.begin(), end,
                       [](uint16_t cell) { return (cell & 0x8000) != 0; });
}

uint32_t colour_rgb(int colour) {
    return palette[static_cast<std::size_t>(colour & 0x0F)];
}

void render_screen(const Font& font, const TextScreen& screen, BlinkPhase phase,
                   const Phosphor& phosphor, std::vector<uint32_t>& pixels) {
    const int rows = std::clamp(screen.rows, 1, max_text_rows);
    pixels.resize(static_cast<std::size_t>(screen_width) * static_cast<std::size_t>(rows) *
                  cell_height);
    const CursorLines cursor = cursor_lines(screen.cursor_start, screen.cursor_end);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < text_columns; ++column) {
            const uint16_t cell =
                screen.cells[static_cast<std::size_t>(row * text_columns + column)];
            const auto code = static_cast<uint8_t>(cell & 0xFF);
            const CellLook look = look_of(static_cast<uint8_t>(cell >> 8), screen.monochrome,
                                          phosphor, phase.characters_on);
            const auto& glyph = font.glyphs[code];
            const bool line_drawing = code >= 0xC0 && code <= 0xDF;
            const bool cursor_here = phase.cursor_on && cursor.shown &&
                                     column == screen.cursor_column && row == screen.cursor_row;
            for (int line = 0; line < cell_height; ++line) {
                unsigned bits = glyph[static_cast<std::size_t>(line)];
                // Nine columns: the glyph's eight, then the eighth again or nothing.
                bits = (bits << 1) | (line_drawing ? (bits & 1) : 0);
                if (look.underline && line == underline_line) {
                    bits = 0x1FF;
                }
                if (cursor_here && line >= cursor.first && line <= cursor.last) {
                    bits = 0x1FF;
                }
                uint32_t* out =
                    &pixels[static_cast<std::size_t>(row * cell_height + line) * screen_width +
                            static_cast<std::size_t>(column * cell_width)];
                for (int x = 0; x < cell_width; ++x) {
                    out[x] = (bits & (0x100u >> x)) != 0 ? look.foreground : look.background;
                }
            }
        }
    }
}

}  // namespace window_host
