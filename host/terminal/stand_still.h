// Standing still: while the PC cannot be shown (the terminal too small for
// it, or the program in the background) it stands still: its clock, its
// delays and its key reads wait, with the time left out of its clock, and
// the keys typed meanwhile are kept for it.
#pragma once

#include "host/kit/kit.h"

namespace terminal {

// Returns at once while the PC can be shown. Otherwise waits until it can,
// showing the size notice meanwhile; the notice names Ctrl-C, which ends the
// program here through the console, as the break key does in a key read,
// and a door's minutes end it there as they do in any wait (exit code 0).
// Says whether the machine saw new input (taken as it came back), which ends
// a wait for input as any other does, or that the program is to end.
kit::Happened stand_still();

// Where the machine stands still, between a begin and its end (they nest):
// the card falls silent, and the time is left out of the machine's clock and
// the speaker's timeline alike, once however the stands nest (a Ctrl-Z on
// the size notice, a bg while stopped).
void begin_standing_still();
void end_standing_still();

}  // namespace terminal
