/*
 * Draws a text screen as palette indices or as 32-bit colours, and works out the timing of its
 * blinking. render_indices does the drawing; render_screen runs it and then looks each index up in
 * the palette. Both take the blink phase from the caller: blink_phase_at gives it for a time, and
 * next_blink_change_us tells when it next changes. The phase follows from the time alone, so
 * nothing is kept between pictures.
 */
#include "host/picture/render.h"

#include <algorithm>

#include "console/machine.h"

namespace picture {

namespace {

int64_t frame_at(int64_t us) {
    return us * refresh_millihertz / 1'000'000'000;
}

// The first microsecond at which the frame counter reads at least `frame`.
int64_t time_of_frame(int64_t frame) {
    // Rounds up, since frame_at rounds down. At 60'000 millihertz frame 8 starts at 133'334 us;
    // one microsecond earlier still reads as frame 7.
    return (frame * 1'000'000'000 + refresh_millihertz - 1) / refresh_millihertz;
}

}  // namespace

BlinkPhase blink_phase_at(int64_t now_us) {
    const int64_t frame = frame_at(now_us);
    return {frame % 16 < 8, frame % 32 < 16};
}

int64_t next_blink_change_us(int64_t now_us, bool cursor_shown) {
    // Characters change every 16 frames and the cursor every 8, so a step of 8 meets both. From
    // frame 21 the next change is at 24 with a cursor, at 32 without.
    const int64_t step = cursor_shown ? 8 : 16;
    return time_of_frame((frame_at(now_us) / step + 1) * step);
}

bool cursor_shown(const console::TextScreen& screen) {
    return console::cursor_of(screen).shown;
}

bool has_blinking_cells(const console::TextScreen& screen) {
    // Only the rows in use are searched, so rows must fit in cells.
    const auto end = screen.cells.begin() + screen.rows * console::text_columns;
    return std::any_of(screen.cells.begin(), end,
                       [](uint16_t cell) { return (cell & 0x8000) != 0; });
}

void render_indices(const Font& font, const console::TextScreen& screen, BlinkPhase phase,
                    console::Phosphor phosphor, std::vector<uint8_t>& pixels) {
    const console::TextDisplay display = console::display_of(screen);
    const int rows = std::clamp(screen.rows, 1, console::max_text_rows);
    const auto width = static_cast<std::size_t>(display.width);
    pixels.assign(width * static_cast<std::size_t>(display.height), 0);
    const console::CursorLines cursor = console::cursor_of(screen);
    // Columns that would not fit in the display's width are left out, and pixels no cell covers
    // keep index 0.
    const int columns = std::min(console::text_columns, display.width / display.cell_width);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const uint16_t cell =
                screen.cells[static_cast<std::size_t>(row * console::text_columns + column)];
            const auto code = static_cast<uint8_t>(cell & 0xFF);
            const console::CellLook look =
                console::cell_look(static_cast<uint8_t>(cell >> 8), screen.monochrome, phosphor);
            const uint8_t background = look.background;
            const uint8_t foreground = look.foreground;
            // In the off phase a blinking cell shows its background only
            // (but for the cursor, which blinks on its own).
            const bool character_on = !look.blink || phase.characters_on;
            const auto& glyph = font.glyphs[code];
            const bool ninth = display.cell_width == 9 && console::repeats_eighth_column(code);
            const bool cursor_here = phase.cursor_on && cursor.shown &&
                                     column == screen.cursor_column && row == screen.cursor_row;
            for (int line = 0; line < display.cell_height; ++line) {
                // Cell lines below the font's last line are blank.
                unsigned bits = line < font.height ? glyph[static_cast<std::size_t>(line)] : 0;
                if (display.cell_width == 9) {
                    // Nine columns: the glyph's eight, then the eighth again or nothing.
                    bits = (bits << 1) | (ninth ? (bits & 1) : 0);
                }
                const unsigned all = (1u << display.cell_width) - 1;
                // The order matters: the underline goes on before the blink clears the bits, so it
                // blinks with its character, and the cursor comes last, so it shows over both.
                if (look.underline && line == console::monochrome_underline_line) {
                    bits = all;
                }
                if (!character_on) {
                    bits = 0;
                }
                if (cursor_here && line >= cursor.first && line <= cursor.last) {
                    bits = all;
                }
                uint8_t* out =
                    &pixels[static_cast<std::size_t>(row * display.cell_height + line) * width +
                            static_cast<std::size_t>(column * display.cell_width)];
                // The top bit of the cell is its left pixel. In nine columns, glyph row 81h
                // becomes 102h, or 103h with the eighth column repeated, which lights pixels 0, 7
                // and 8.
                const unsigned leftmost = 1u << (display.cell_width - 1);
                for (int x = 0; x < display.cell_width; ++x) {
                    out[x] = (bits & (leftmost >> x)) != 0 ? foreground : background;
                }
            }
        }
    }
}

void render_screen(const Font& font, const console::TextScreen& screen, BlinkPhase phase,
                   console::Phosphor phosphor, std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> indices;
    render_indices(font, screen, phase, phosphor, indices);
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i) {
        colours[i] = console::palette_rgb(i);
    }
    pixels.resize(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        pixels[i] = colours[indices[i] & 15];
    }
}

}  // namespace picture
