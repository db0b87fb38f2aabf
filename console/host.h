// The host seam: everything between the emulated PC and the world outside it.
// The terminal host (the program) and the scripted host (the tests) each
// realise it; the build links one or the other.
//
// A host reads the machine's screen through machine.h and hands it input
// through machine.h's device calls, always from inside one of these calls.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/date.h"

namespace host {

constexpr int64_t forever = INT64_MAX;

// The host's monotonic clock in microseconds (virtual in the scripted host).
int64_t now_us();

// Shows the machine's visible screen and cursor, if anything changed since the
// last frame. Called whenever the program waits.
void present();

// Takes the input that has arrived into the machine, then waits until
// deadline_us (returns at once when it has passed). With wake_on_input the wait
// also ends when new input (key, mouse or break) reaches the machine.
void wait(int64_t deadline_us, bool wake_on_input);

// The time one count of the counting loop takes, in nanoseconds.
int64_t loop_count_ns();

// A speaker change on the machine's timeline: divisor of the PIT's 1,193,182 Hz,
// or 0 for silence. at_us never goes backwards.
void speaker(int64_t at_us, uint16_t divisor);

console::Date today();

// A line the console wrote (the fatal toolkit line, the break key's "^C").
void console_line(std::string_view text);

// Ends the program. The terminal host restores the terminal and exits; the
// scripted host reports the code to the test.
[[noreturn]] void exit(int code);

}  // namespace host
