// The terminal host: the emulated PC's screen, keyboard and mouse in the
// user's terminal. It realises the host seam (console/host.h) over the
// descriptors it is handed; the program hands it /dev/tty.
#pragma once

#include "host/terminal/writer.h"

namespace terminal {

// Takes the terminal over: raw mode, the alternate screen, mouse reporting,
// signal handling. Keys are read from input_fd, the screen is written to
// output_fd (both may be the same descriptor; both must be a terminal). Both
// are made non-blocking and given back as found. Returns 0, or writes
// "tarnwell: needs an interactive terminal" on standard error and returns 1.
// host::exit gives the terminal back on every path.
// options: whether the speaker may sound; whether the terminal shows code
// page 437 bytes as they are. A terminal that cannot place its cursor (TERM
// unset, dumb, or an entry without cup) gets one line on standard error and
// 1, before anything is sent to it.
struct HostOptions {
    bool sound = true;
    bool cp437 = false;
    Phosphor phosphor = Phosphor::white;  // the tint of a monochrome screen
};
int start_host(int input_fd, int output_fd, const HostOptions& options = {});

}  // namespace terminal
