// The limits a sysop sets on a door's user: the minutes the BBS's drop file
// gives (their end is the host's wait's, waits.cpp), a caller's and a local
// user's alike, and a caller's idle limit, each warned of on the bottom row
// of the PC's screen shortly before it ends the session. The warning is the
// host's, not the PC's: once it goes (a key, the screen changing) the PC's
// row is drawn again as it is.
#pragma once

#include <cstdint>

namespace terminal {

// When the warning of a limit that runs from start_us to end_us is shown: a
// minute before its end, or halfway for a limit under two minutes.
int64_t warning_at(int64_t start_us, int64_t end_us);

// The user sent a byte: the idle limit counts again, a warning up goes.
void caller_typed();

// The next moment a limit acts (a warning, the idle end), on the monotonic
// clock; INT64_MAX for none.
int64_t caller_limits_deadline();

// What is due: a warning shown, or the idle caller's call ended as a
// hang-up ends it.
void act_on_caller_limits();

}  // namespace terminal
