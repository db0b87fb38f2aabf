// The PC's screen as pixels for the terminal host's pictures (--pixels):
// drawn by the window's renderer with the console font, so that the
// terminal shows what the window shows. The one place the terminal program
// reaches the renderer.
#pragma once

#include <cstdint>
#include <string>

#include "console/display.h"
#include "host/terminal/pictures.h"

namespace app {

// Finds the console fonts there (the machine switched on) and keeps the
// phosphor; the font of the adapter's cell is read at the first drawing.
// False, with the line to show (it names the packages to install), when
// there is none.
bool open_pc_pixels(console::Phosphor phosphor, std::string& error);

// The host's DrawPc: the machine's visible screen, its cursor and blink as
// they show at now_us. False when the font cannot be read after all.
bool draw_pc_pixels(int64_t now_us, terminal::PcPixels& pc);

}  // namespace app
