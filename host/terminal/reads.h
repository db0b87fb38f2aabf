// What came in: the terminal's bytes (keys into the keyboard buffer, the break
// key and the mouse into the machine, the terminal's answers) and the
// signals the handlers noted.
#pragma once

#include <string_view>

#include "host/kit/kit.h"

namespace terminal {

// Reads what the terminal has sent, once a poll has said it has something
// (input, or its end); its keys go into the keyboard buffer as far as it has
// room (kit::put_key). Says whether the machine saw new input, or that the
// terminal is gone (129; said again at every read from then on).
kit::Happened read_input();
// What a wait in which the terminal sent nothing finds all the same: a
// terminal already gone, a lone Esc whose time is up.
kit::Happened input_unread();

// Reads on, keys and all, until the caller's answers to the probe are in,
// they are due, or the caller is gone: what was asked is taken before the
// connection goes back (to a BBS, which would read an answer as typing).
void take_answers_due();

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
