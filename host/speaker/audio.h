// The PC speaker through the sound card: the host hands every speaker change
// to speaker_event, and the card plays it a fixed latency after its stamp,
// rendered by host/speaker/render.h.
//
// The sound card costs nothing while the speaker is silent: SDL is loaded at
// run time (libSDL2-2.0.so.0) only where sound is possible, the card is opened
// on a thread of its own when the output starts and again for the first change
// after a silence, and closed, with SDL unloaded, once the speaker has been
// silent for silence_before_close_us. Changes that arrive while the card opens
// wait in the hand-over queue and play at their stamps.
//
// Sound is possible where SDL_AUDIODRIVER or PULSE_SERVER is set, a PulseAudio
// or PipeWire socket is under XDG_RUNTIME_DIR, or an ALSA playback device
// exists; never in a remote session (SSH_CONNECTION or SSH_TTY set: the sound
// would play on the wrong machine). Only SDL's audio subsystem is used, with
// SDL's signal handlers off (the break key and SIGTERM stay the host's) and
// SDL's and ALSA's messages silenced, so nothing is written over the screen.
// Where SDL is missing or no card opens, the speaker is silent and says
// nothing; the machine's timing never depends on it.
#pragma once

#include <cstdint>

namespace speaker {

constexpr int64_t silence_before_close_us = 300'000;

// Starts the output where sound is possible (true) and begins opening the card
// on the output's thread; never waits for it. Calling it again while started
// returns true.
bool open_output();

// A speaker change at machine time at_us (CLOCK_MONOTONIC microseconds, never
// going backwards, may lie slightly ahead): a divisor of the timer's
// 1,193,182 Hz, 0 for silence. Never waits; does nothing while the output is
// not started or the card could not be opened; a change that finds the
// hand-over queue full is dropped.
void speaker_event(int64_t at_us, uint16_t divisor);

// Stops the sound, closes the card and ends the output's thread (waiting for
// it a short while at most); open_output may be called again.
void close_output();

// Whether sound is possible here, by the session, the environment and the
// ALSA devices under alsa_device_dir (/dev/snd on a real machine).
bool sound_possible(const char* alsa_device_dir = "/dev/snd");

// Where the card is, for tests and benchmarks.
enum class CardState : uint8_t {
    stopped,  // no output started
    closed,   // started, the card closed while the speaker is silent
    opening,  // being opened on the output's thread
    open,     // playing
    failed,   // SDL or the card could not be had: silent until close_output
};
CardState card_state();

// Waits until the card is in `state` or timeout_ms has passed; true when it is.
bool wait_for_card(CardState state, int timeout_ms);

}  // namespace speaker
