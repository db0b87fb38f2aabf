// The terminal host: the emulated PC's screen, keyboard and mouse in the
// user's terminal. It realises the host seam (console/seam.h) over the
// descriptors it is handed; the program hands it /dev/tty.
#pragma once

#include <cstdint>
#include <string>

#include "host/callers/connection.h"
#include "host/callers/door.h"
#include "host/terminal/pictures.h"
#include "host/terminal/writer.h"

namespace terminal {

// Takes the terminal over: raw mode, the alternate screen, mouse reporting,
// signal handling. Keys are read from input_fd, the screen is written to
// output_fd (both may be the same descriptor; both must be a terminal). Both
// are made non-blocking and given back as found. Returns 0, or writes
// "tarnwell: needs an interactive terminal" on standard error and returns 1.
//
// Every way out gives the terminal back (modes, screen, mouse, cursor, file
// flags) before it ends: host::exit with its code; SIGTERM with 143; SIGHUP
// or the terminal gone with 129; any other signal whose default ends the
// process (a crash among them) by that signal. A Ctrl-Z gives it back until
// the job is continued in the foreground.
//
// options: whether the speaker may sound; whether the terminal shows code
// page 437 bytes as they are; the tint of a monochrome screen; the drawing
// of the PC's pixels for a terminal that shows pictures. A terminal that
// cannot place its cursor (TERM unset, dumb, an entry without cup, or one
// whose cup is not ANSI's, as a VT52's) gets one line on standard error and
// 1, before anything is sent to it.
//
// transport: how the descriptors are spoken to (callers/connection.h), the
// one value the program chooses. The local terminal's by default; any other
// makes them a BBS caller's connection (one socket, from inetd, a systemd
// socket or a BBS's door), not a terminal: served in the caller's own
// terminal as caller.h says, or refused with one line and 1 when a socket's
// transport has no socket. For standard I/O they are the pipes or the pty a
// BBS relays on; a pty's modes are raw for the session and given back
// exactly.
//
// facts: what the BBS says of a caller's terminal (host/callers/door.h).
//
// proxied: a caller's connection opens with a PROXY protocol header, whose
// caller is the one logged. idle_us: a caller who sends nothing for this
// long is warned, then ended as a hang-up ends the call (0: never).
//
// A caller's session leaves one line on standard error as it ends
// (host/callers/caller_log.h).
//
// end_at_us: when a door's time is up, on host::monotonic_us's clock (which
// does not stand still for a stop); then time_up is called from the host's
// wait, once, to end the program as its Quit does (never returning). Without
// it the host ends the program with exit code 0. A BBS caller is shown
// text; a browser's page (Transport::web) gets the pictures where its
// answers say it shows sixel.
struct HostOptions {
    bool sound = true;
    bool mouse = true;  // false: the terminal's mouse reporting is never turned on
    bool cp437 = false;
    console::Phosphor phosphor = console::Phosphor::white;  // the tint of a monochrome screen
    std::string speaker_program;                            // the card's process; empty: silent
    // The PC's own pixels where the terminal shows pictures (--pixels): the
    // drawing of the screen (host/picture's draw_machine, or a test's); null
    // shows it in text.
    DrawPc draw_pc = nullptr;
    callers::Transport transport = callers::Transport::terminal;
    bool music = true;  // a caller's terminal may be sent music and bells
    // What the BBS's drop file says of a caller's terminal: taken in place
    // of the probe's answers where it says enough (its character set and
    // whether it plays music), over them where it says less.
    callers::TerminalFacts facts;
    bool proxied = false;
    int64_t idle_us = 0;
    // A BBS's door: the connection is the BBS's, negotiated already; it is
    // taken as it stands and given back as it was found.
    bool door = false;
    int64_t end_at_us = INT64_MAX;
    void (*time_up)() = nullptr;
};
int start_host(int input_fd, int output_fd, const HostOptions& options = {});

// Keys the terminal sent that were dropped: they came while the program took
// no keys (a mouse button held, say) and the host's queue was already full.
uint64_t keys_dropped();

}  // namespace terminal
