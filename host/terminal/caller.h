// A BBS's caller: the program served over the caller's connection (a telnet
// socket from inetd or systemd, or the one a BBS hands its door), in the
// caller's own terminal: SyncTERM, NetRunner, Qodem, a plain telnet. Or a
// browser's caller (--web): the page served over HTTP on the connection,
// then the session on its WebSocket, in xterm.js.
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
#include <string_view>

#include "console/display.h"
#include "host/callers/connection.h"
#include "host/callers/door.h"

namespace terminal {

// The start's steps for a caller, in start.cpp's chain: the descriptors
// checked to be a connection, then taken (telnet's offers, or on a settled
// connection, a BBS's door's, only what the door needs; the probe, the
// screen cleared). Each returns the line that refuses, or "". A caller whose
// opening (a PROXY header, rlogin's login) does not come whole is ended
// there, nothing sent, with its line in the log.
std::string check_connection(callers::Transport transport, int input_fd, int output_fd);
std::string take_connection(callers::Transport transport, bool settled, console::Phosphor phosphor,
                            bool proxied, const callers::TerminalFacts& facts);

// How long a browser's connection may stay silent before its page is
// answered or its session opened, and how long our close (Quit) waits for
// the page's answer to it.
constexpr int64_t web_idle_us = 20'000'000;
constexpr int64_t web_close_bound_us = 2'000'000;

// The way out for a browser's caller: `first` (output a write gave up), the
// leave bytes and `last` (the console's lines) in the WebSocket's frames,
// then its close, waited for within web_close_bound_us.
void leave_web_caller(std::string_view first, std::string_view last);

}  // namespace terminal
