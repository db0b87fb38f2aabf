#include "host/picture/machine.h"

#include "console/display.h"
#include "host/picture/font.h"
#include "host/picture/render.h"
#include "host/pixels/frames.h"

namespace picture {

namespace {

struct MachineState {
    Font font;
    console::Phosphor phosphor = console::Phosphor::white;
    int cell_height = 0;
    bool open = false;    // a console font is there to be read
    bool loaded = false;  // and has been
};

MachineState state;

}  // namespace

bool open_machine_picture(console::Phosphor phosphor, std::string& error) {
    state = MachineState{};
    state.phosphor = phosphor;
    // The font of the cell the adapter draws its start-up mode in, as the
    // window takes it. It is read at the first picture, once the terminal
    // has said it shows them: the first frame, in text, does not wait for it.
    state.cell_height = console::display_of(console::capture_screen()).cell_height;
    state.open = console_font_present(error);
    return state.open;
}

bool draw_machine(int64_t now_us, PcPicture& pc) {
    if (!state.open) {
        return false;
    }
    if (!state.loaded) {
        std::string error;
        state.open = find_console_font(state.cell_height, state.font, error);
        state.loaded = state.open;
        if (!state.open) {
            return false;
        }
    }
    const console::TextScreen screen = console::capture_screen();
    const console::TextDisplay display = console::display_of(screen);
    const BlinkPhase phase = blink_phase_at(now_us);
    render_indices(state.font, screen, phase, state.phosphor, pc.indices);
    pc.width = display.width;
    pc.height = display.height;
    pc.cell = {display.cell_width, display.cell_height};
    pc.columns = console::text_columns;
    pc.rows = screen.rows;
    const console::CursorLines cursor = console::cursor_of(screen);
    const pixels::CursorLook look{cursor.shown && phase.cursor_on, screen.cursor_column,
                                  screen.cursor_row, cursor.first, cursor.last};
    pc.looks =
        pixels::cell_looks(screen.cells.data(), pc.columns, pc.rows, look, phase.characters_on);
    pc.next_change_us = cursor.shown || has_blinking_cells(screen)
                            ? next_blink_change_us(now_us, cursor.shown)
                            : INT64_MAX;
    return true;
}

}  // namespace picture
