// A BBS's caller: the program served over the caller's connection (a telnet
// socket from inetd or systemd, or the one a BBS hands its door), in the
// caller's own terminal: SyncTERM, NetRunner, Qodem, a plain telnet.
//
// Such a terminal is not an xterm: it gets a BBS terminal's profile
// (profile.h) from the first frame, which goes at once; once its answers to
// the probe (host/callers/probe.h) say what it is, whenever they come, the
// profile they say (its character set, CTerm's tones as ANSI music, the
// mouse). The tones wait for the answers a moment, then go nowhere. The window's size comes from
// the connection (NAWS), in place of SIGWINCH; a caller who hangs up ends the process at once. The
// connection is never closed for the BBS nor shut down: what the door was handed goes back with its
// file flags as found.
#pragma once

#include <string>

#include "console/display.h"
#include "host/callers/connection.h"

namespace terminal {

// The start's steps for a caller, in start.cpp's chain: the descriptors
// checked to be a connection, then taken (telnet's offers, or on a settled
// connection, a BBS's, only what the door needs; the probe, the screen
// cleared). Each returns the line that refuses, or "".
std::string check_connection(int input_fd, int output_fd);
std::string take_connection(callers::Transport transport, bool settled, console::Phosphor phosphor);

// The answers to the probe, once all are in, made the caller's profile
// (once). True when the screen must be drawn whole again (another
// character set, or the C0 codes' glyphs).
bool take_caller_answers();

// The caller's window made the PC's 80 x 25 where the terminal can be
// asked, once its answers say what it is and whenever its size is told:
// CTerm's status line hidden, another terminal asked to resize.
void fit_caller_window();

// The leave bytes made again for what the caller's terminal now has on.
void set_caller_leave();

}  // namespace terminal
