// Showing the PC on the terminal: the writes, the frames, the terminal's
// size, and taking the terminal (its modes and the alternate screen).
#pragma once

#include <string_view>

namespace terminal {

// Writes all of s, waiting for a slow terminal however long it takes; a
// write that fails marks the terminal gone. A signal that ends the program
// ends the wait, the rest kept to be sent when the terminal is left.
// A caller's screen bytes go as the connection takes them (telnet's 0xFF
// doubled).
void write_all(std::string_view s);
// The bytes as they are: telnet's own.
void write_verbatim(std::string_view s);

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

}  // namespace terminal
