// The host seam: everything between the emulated PC and the world outside it.
// A host (the terminal, the window, the virtual host) realises it by
// installing its calls; the machine and its console services reach the world
// only through the operations below, which call the installed host.
//
// A host reads the machine's screen through machine.h and hands it input
// through machine.h's device calls, always from inside one of these calls.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/date.h"

namespace host {

constexpr int64_t forever = INT64_MAX;

// The input clock of the PC's timer, in Hz: the speaker sounds at timer_hz
// divided by the divisor that speaker() is given.
constexpr double timer_hz = 1193182.0;

// One host's realisation of the operations below.
struct HostCalls {
    int64_t (*now_us)() = nullptr;
    void (*present)() = nullptr;
    void (*wait)(int64_t deadline_us, bool wake_on_input) = nullptr;
    int64_t (*loop_count_ns)() = nullptr;
    void (*speaker)(int64_t at_us, uint16_t divisor) = nullptr;
    console::Date (*today)() = nullptr;
    void (*console_line)(std::string_view text) = nullptr;
    void (*exit)(int code) = nullptr;  // must not return
};

// Makes `calls` the host from now on; every member must be set. Until a host
// is installed, any operation below aborts the program (a fault of its set-up).
void install_host(const HostCalls& calls);

// The host's monotonic clock in microseconds (the virtual host's own, advanced only by waits).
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

// A speaker change on the machine's timeline: a divisor of timer_hz, or 0 for
// silence. at_us never goes backwards.
void speaker(int64_t at_us, uint16_t divisor);

console::Date today();

// A line the console wrote (the fatal toolkit line, the break key's "^C").
void console_line(std::string_view text);

// Ends the program. The terminal host restores the terminal and exits; the
// virtual host reports the code to its caller.
[[noreturn]] void exit(int code);

// ---- For the hosts that run on real time (the terminal, the window) ----------

// CLOCK_MONOTONIC in microseconds: the real hosts' clock, and the stamps the
// speaker's output and the card's process exchange.
int64_t monotonic_us();
// The counting loop's time a count, as the program's delays were tuned for.
int64_t real_loop_count_ns();
// Today by the local clock of the machine the program runs on.
console::Date local_date();

}  // namespace host
