// What came in: the terminal's bytes (keys into the kit's queue, the break
// key and the mouse into the machine, the terminal's answers) and the
// signals the handlers noted.
#pragma once

namespace terminal {

// Reads what the terminal has sent, without waiting: only as far as the key
// queue has room, or on past that with read_on (the program takes no keys).
// True when the machine saw new input.
bool take_input(bool read_on);

// Acts on the signals noted by the handlers, outside them. True when the
// machine saw new input (the break key).
bool handle_signals();

}  // namespace terminal
