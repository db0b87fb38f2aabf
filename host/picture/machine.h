// The machine's visible screen as a picture, drawn now: the renderer's
// pixels with the console font of the adapter's cell, its cursor and blink
// as they show, for the terminal's pictures (--pixels), so that the terminal
// shows what the window shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/display.h"
#include "host/pixels/frames.h"

namespace picture {

// The PC's screen as the renderer drew it at a moment.
struct PcPicture {
    std::vector<uint8_t> indices;  // the PC's palette index of each pixel, row by row
    int width = 0, height = 0;
    pixels::CellSize cell;        // the adapter's cell in pixels
    int columns = 0, rows = 0;    // its text screen
    std::vector<uint32_t> looks;  // each cell's look (pixels::cell_looks)
    // When a blink next changes what shows; INT64_MAX when nothing blinks.
    int64_t next_change_us = INT64_MAX;
};

// Finds the console fonts there (the machine switched on) and keeps the
// phosphor; the font of the adapter's cell is read at the first drawing.
// False, with the line to show (it names the packages to install), when
// there is none.
bool open_machine_picture(console::Phosphor phosphor, std::string& error);

// The machine's visible screen, its cursor and blink as they show at now_us
// (the host's clock). False when the font cannot be read after all.
bool draw_machine(int64_t now_us, PcPicture& pc);

}  // namespace picture
