// A caller's terminal's answers to the probe, whenever they come: the
// profile they say, the window fitted to the PC's 80 x 25 where the
// terminal can be asked, and the leave bytes that give back what it had.
#pragma once

namespace terminal {

// The answers, once all are in, made the caller's profile (once), over the
// BBS's own word of the character set where it gave one. True when the
// screen must be drawn whole again (another character set, or the C0 codes'
// glyphs).
bool take_caller_answers();

// The caller's window made the PC's 80 x 25 where the terminal can be
// asked, once its answers say what it is and whenever its size is told:
// CTerm's status line hidden, another terminal asked to resize.
void fit_caller_window();

// The leave bytes made again for what the caller's terminal now has on.
void set_caller_leave();

}  // namespace terminal
