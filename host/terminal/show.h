// Showing the PC on the terminal: the frames, the terminal's size, and
// taking the terminal (its modes and the alternate screen). The bytes go
// through writes.h.
#pragma once

#include <string_view>

namespace terminal {

void read_size();
// The terminal has fewer rows or columns than the PC's screen.
bool too_small();
// Gives the terminal back the size it had before it was asked to grow.
void put_size_back();

// Takes the terminal: raw mode, the alternate screen and mouse reporting, a
// smaller terminal asked to grow; the next frame is drawn whole. False when
// the modes cannot be set.
bool enter_terminal();

// The machine's visible screen and cursor onto the terminal, the cells that
// changed (all of them with force).
void present_frame(bool force);

// The machine's screen as present_frame shows it, with its bottom row (the
// last the terminal shows of it) given to a notice of the host's: `text`
// centred, bright white on red (reverse on a monochrome screen), cut at the
// row's width. The next frame draws the PC's own row over it again; nothing
// while the screen cannot be shown (the terminal too small for it, or not
// entered).
void present_notice(std::string_view text);

}  // namespace terminal
