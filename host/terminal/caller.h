// A BBS's caller: the program served over the caller's connection (a telnet
// socket from inetd or systemd, or the one a BBS hands its door), in the
// caller's own terminal: SyncTERM, NetRunner, Qodem, a plain telnet.
//
// Such a terminal is not an xterm, and the host writes the profile BBS
// terminals share: no alternate screen and no questions but the probe that
// finds the character set and CTerm (host/callers/probe.h); the screen
// cleared at the start and at the end; autowrap off, so the bottom-right
// cell is written without scrolling (CTerm wraps as soon as the last column
// is written); eight colours with bold for the bright ones; the mouse only
// where the terminal says it reports it; no suspend (a caller has no shell).
// The speaker sounds as ANSI music where the terminal is CTerm's, and not
// at all elsewhere. The window's size comes from NAWS, in place of SIGWINCH;
// a caller who hangs up ends the process at once. The connection is never
// closed for the BBS nor shut down: what the door was handed goes back with
// its file flags as found.
#pragma once

#include <cstdint>
#include <string>

#include "host/callers/connection.h"

namespace terminal {

struct Caller {
    bool on = false;     // serving a caller, not the local user
    bool cterm = false;  // the terminal is CTerm's: the tones go as ANSI music
    bool mouse = false;  // the terminal answered that it reports the mouse
    // The tone sounding, from when, at which divisor (0: none).
    int64_t tone_from_us = 0;
    uint16_t tone_divisor = 0;
};

// The start's steps for a caller, in start.cpp's chain: the descriptors
// checked to be a connection, then taken (telnet's offers, the probe, the
// profile, the screen cleared). Each returns the line that refuses, or "".
std::string check_connection(int input_fd, int output_fd);
std::string take_connection(callers::Transport transport);

// A speaker change: a tone that ends goes to a CTerm caller as ANSI music.
void caller_speaker(int64_t at_us, uint16_t divisor);

}  // namespace terminal
