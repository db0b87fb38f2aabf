// The PC speaker through the sound card: the terminal host hands every
// speaker change to speaker_event, and the card plays it a fixed latency
// after its stamp, rendered by host/speaker/render.h.
//
// Only SDL's audio subsystem is used, with SDL's signal handlers off (the break
// key and SIGTERM stay the host's) and SDL's and ALSA's messages silenced, so
// nothing is written over the screen. Where no device opens, or the session is
// remote (SSH_CONNECTION or SSH_TTY set: the sound would play on the wrong
// machine), the speaker is silent; the machine's timing never depends on it.
#pragma once

#include <cstdint>

namespace speaker {

// Opens the sound card; true when sound will play. Call once from the host's
// thread at start-up, before the host draws (SDL's start-up runs with the
// error output closed). Calling it again while open returns true.
bool open_output();

// A speaker change at machine time at_us (CLOCK_MONOTONIC microseconds, never
// going backwards, may lie slightly ahead): a divisor of the timer's
// 1,193,182 Hz, 0 for silence. Never waits; does nothing while no output is
// open; a change that finds the hand-over queue full is dropped.
void speaker_event(int64_t at_us, uint16_t divisor);

// Stops the sound and closes the card; open_output may be called again.
void close_output();

}  // namespace speaker
