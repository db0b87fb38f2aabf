// The window host: the emulated PC's screen in a window of its own, drawn
// as its adapter draws it (SDL2 video), its keyboard and mouse taken from the
// window, its speaker as in the terminal host. It realises the host seam
// (console/seam.h).
#pragma once

#include <string>

#include "console/display.h"

namespace window_host {

// Loads the console font and opens the window. Returns 0, or writes one line
// on standard error and returns 1 (no console font: the line names the
// package; no display). Closing the window ends the program with 129. A
// monochrome screen is shown in the phosphor's tint.
int start_host(const std::string& speaker_program, console::Phosphor phosphor);

}  // namespace window_host
