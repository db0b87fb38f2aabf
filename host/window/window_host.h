// The window host: the emulated PC's screen in a window of its own, drawn
// as its adapter draws it (SDL2 video), its keyboard and mouse taken from the
// window, its speaker as in the terminal host. It realises the host seam
// (console/seam.h).
#pragma once

#include <string>

#include "console/display.h"

namespace window_host {

// How the window shows the picture: a monochrome screen in the phosphor's
// tint; the monitor's 4:3, or the adapter's own pixels at whole factors.
struct WindowSettings {
    console::Phosphor phosphor = console::Phosphor::white;
    bool exact_pixels = false;
};

// Loads the console font and opens the window. Returns 0, or writes one line
// on standard error and returns 1 (no console font: the line names the
// package; no display). Closing the window ends the program with 129.
int start_host(const std::string& speaker_program, const WindowSettings& settings);

}  // namespace window_host
