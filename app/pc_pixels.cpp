#include "app/pc_pixels.h"

#include "host/pixels/frames.h"
#include "host/window/font.h"
#include "host/window/render.h"

namespace app {

namespace {

struct PcPixelsState {
    window_host::Font font;
    window_host::Phosphor phosphor = window_host::white_phosphor;
    bool open = false;
};

PcPixelsState state;

window_host::Phosphor phosphor_of(Phosphor phosphor) {
    switch (phosphor) {
        case Phosphor::green:
            return window_host::green_phosphor;
        case Phosphor::amber:
            return window_host::amber_phosphor;
        case Phosphor::white:
            break;
    }
    return window_host::white_phosphor;
}

}  // namespace

bool open_pc_pixels(Phosphor phosphor, std::string& error) {
    state = PcPixelsState{};
    state.phosphor = phosphor_of(phosphor);
    state.open =
        window_host::find_console_font(window_host::console_font_paths(), state.font, error);
    return state.open;
}

bool draw_pc_pixels(int64_t now_us, terminal::PcPixels& pc) {
    if (!state.open) {
        return false;
    }
    const window_host::TextScreen screen = window_host::capture_screen();
    const window_host::BlinkPhase phase = window_host::blink_phase_at(now_us);
    window_host::render_screen(state.font, screen, phase, state.phosphor, pc.rgb);
    pc.width = window_host::screen_width;
    pc.height = screen.rows * window_host::cell_height;
    pc.cell = {window_host::cell_width, window_host::cell_height};
    pc.columns = window_host::text_columns;
    pc.rows = screen.rows;
    const bool cursor = window_host::cursor_shown(screen);
    const window_host::CursorLines lines =
        window_host::cursor_lines(screen.cursor_start, screen.cursor_end);
    const pixels::CursorLook look{cursor && phase.cursor_on, screen.cursor_column,
                                  screen.cursor_row, lines.first, lines.last};
    pc.looks =
        pixels::cell_looks(screen.cells.data(), pc.columns, pc.rows, look, phase.characters_on);
    pc.next_change_us = cursor || window_host::has_blinking_cells(screen)
                            ? window_host::next_blink_change_us(now_us, cursor)
                            : INT64_MAX;
    return true;
}

}  // namespace app
