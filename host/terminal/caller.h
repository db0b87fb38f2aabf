// A BBS's caller: the program served over the caller's connection (a telnet
// socket from inetd or systemd, or the one a BBS hands its door), in the
// caller's own terminal: SyncTERM, NetRunner, Qodem, a plain telnet.
//
// Such a terminal is not an xterm: once the probe (host/callers/probe.h) has
// said what it is, it gets a BBS terminal's profile (profile.h), CTerm's
// with its tones as ANSI music. The window's size comes from the connection
// (NAWS), in place of SIGWINCH;
// a caller who hangs up ends the process at once. The connection is never
// closed for the BBS nor shut down: what the door was handed goes back with
// its file flags as found.
#pragma once

#include <string>

#include "console/display.h"
#include "host/callers/connection.h"
#include "host/callers/door.h"

namespace terminal {

// The start's steps for a caller, in start.cpp's chain: the descriptors
// checked to be a connection, then taken (telnet's offers, the probe, the
// profile, the screen cleared). Each returns the line that refuses, or "".
// A caller whose opening (a PROXY header, rlogin's login) does not come
// whole is ended there, nothing sent, with its line in the log.
std::string check_connection(callers::Transport transport, int input_fd, int output_fd);
std::string take_connection(callers::Transport transport, console::Phosphor phosphor, bool proxied,
                            const callers::TerminalFacts& facts);

}  // namespace terminal
