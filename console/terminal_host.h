// The terminal host: the emulated PC's screen, keyboard and mouse in the
// user's terminal. It realises the host seam (console/host.h) over /dev/tty.
#pragma once

namespace terminal {

// Opens /dev/tty and takes it over: raw mode, the alternate screen, mouse
// reporting, signal handling. Returns 0, or writes "tarnwell: needs an
// interactive terminal" on standard error and returns 1 when there is no
// terminal. host::exit gives the terminal back on every path.
int start_host();

}  // namespace terminal
