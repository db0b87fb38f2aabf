// The information program: its start-up order, main loop and quit effect.
#pragma once

namespace app {

// Runs the program from the console's start-up to its end; never returns.
[[noreturn]] void run_program();

}  // namespace app
