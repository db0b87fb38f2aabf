// The terminal host: the emulated PC's screen, keyboard and mouse in the
// user's terminal. It realises the host seam (console/host.h) over the
// descriptors it is handed; the program hands it /dev/tty.
#pragma once

namespace terminal {

// Takes the terminal over: raw mode, the alternate screen, mouse reporting,
// signal handling. Keys are read from input_fd, the screen is written to
// output_fd (both may be the same descriptor; both must be a terminal). Both
// are made non-blocking and given back as found. Returns 0, or writes
// "tarnwell: needs an interactive terminal" on standard error and returns 1.
// host::exit gives the terminal back on every path.
int start_host(int input_fd, int output_fd);

}  // namespace terminal
