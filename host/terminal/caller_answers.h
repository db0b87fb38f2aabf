// A caller's terminal's answers to the probe, whenever they come: the
// profile they say, the window fitted to the PC's 80 x 25 where the
// terminal can be asked, and the leave bytes that give back what it had.
#pragma once

namespace terminal {

// The caller's profile made again from the answers so far and the name its
// client gave (term.named), whenever either comes, under the BBS's own word
// of the character set where it gave one. Until the answers are all in it
// is what they have said so far and the name say, the tones held and no
// mouse: the first frame goes so once its hold is over without them. Once
// they are, it is made whole (once: the mouse, the tones, the window); a
// name told after them (telnet's comes a round trip later) can change only
// what they left unsaid. True when the screen must be drawn whole again
// (another character set, or the C0 codes' glyphs).
bool take_caller_answers();

// The caller's window made the PC's 80 x 25 where the terminal can be
// asked, once its answers say what it is and whenever its size is told:
// CTerm's status line hidden, another terminal asked to resize.
void fit_caller_window();

// The leave bytes made again for what the caller's terminal now has on.
void set_caller_leave();

}  // namespace terminal
