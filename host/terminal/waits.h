// The terminal host's waits and its view of time: the seam's now, present
// and wait. Every wait takes what came in (reads.h) and stands still while
// the PC cannot be shown (stand_still.h).
#pragma once

#include <cstdint>

namespace terminal {

// Machine time: the monotonic clock without the time the PC stood still.
int64_t host_now_us();
void host_present();
void host_wait(int64_t deadline_us, bool wake_on_input);

}  // namespace terminal
