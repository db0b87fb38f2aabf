// What came in: the terminal's bytes (keys into the keyboard buffer, the break
// key and the mouse into the machine, the terminal's answers) and the
// signals the handlers noted.
#pragma once

#include <string_view>

#include "host/kit/kit.h"

namespace terminal {

// Reads what the terminal has sent, without waiting; its keys go into the
// keyboard buffer as far as it has room (kit::put_key). Says whether the
// machine saw new input, or that the terminal is gone (129; said again at
// every read from then on).
kit::Happened read_input();

// Takes bytes the user typed as if just read (what came during a start).
void decode_typed(std::string_view bytes);

// Acts on the signals noted by the handlers, outside them. Says whether the
// machine saw new input (the break key), or that the program is to end:
// SIGTERM 143, SIGHUP 129 (said again at every look from then on).
kit::Happened handle_signals();

// When the size changes come to rest and the screen is drawn at the last
// size (host::forever when none is under way), on the monotonic clock: the
// waits wake for it, and handle_signals draws it.
int64_t size_settles_us();

}  // namespace terminal
