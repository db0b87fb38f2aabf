// The PC speaker through the sound card: the host hands every speaker change
// to speaker_event, and the card plays it a fixed latency after its stamp,
// rendered by host/speaker/render.h.
//
// The sound card costs the program nothing while the speaker is silent: the
// card is played by a process of its own (tarnwell-speaker;
// host/speaker/card.h), started only where sound is possible, at once
// when the output starts and again for the first change after a silence, and
// ending by itself once the speaker has been silent for
// silence_before_close_us. SDL and the sound libraries live and die with it.
// Changes that arrive while it opens the card wait in its socket and play at
// their stamps.
//
// Sound is possible where SDL_AUDIODRIVER or PULSE_SERVER is set, a PulseAudio
// or PipeWire socket is under XDG_RUNTIME_DIR, or an ALSA playback device
// exists; never in a remote session (SSH_CONNECTION or SSH_TTY set: the sound
// would play on the wrong machine). Where the card's process is missing, SDL
// is not installed or no card opens, the speaker is silent and says nothing;
// the machine's timing never depends on it.
#pragma once

#include <cstdint>
#include <string>

namespace speaker {

constexpr int64_t silence_before_close_us = 300'000;

// The card's process, as the program names it.
constexpr const char* card_program = "tarnwell-speaker";

// Starts the output where sound is possible and the card's process is at
// card_program_path (true), and starts that process, which opens the card;
// never waits for it. Calling it again while started returns true.
bool open_output(const std::string& card_program_path);

// A speaker change at machine time at_us (CLOCK_MONOTONIC microseconds, never
// going backwards, may lie slightly ahead): a divisor of the timer's
// 1,193,182 Hz, 0 for silence. Never waits; does nothing while the output is
// not started or the card could not be opened; a change that finds the
// hand-over queue full is dropped.
void speaker_event(int64_t at_us, uint16_t divisor);

// Stops the sound: the card's process plays out what is sounding and ends on
// its own; open_output may be called again.
void close_output();

// Whether sound is possible here, by the session, the environment and the
// ALSA devices under alsa_device_dir (/dev/snd on a real machine).
bool sound_possible(const char* alsa_device_dir = "/dev/snd");

// Where the card is, for tests and benchmarks.
enum class CardState : uint8_t {
    stopped,  // no output started
    closed,   // started, no card process while the speaker is silent
    opening,  // the card's process is opening the card
    open,     // playing
    failed,   // no card to be had: silent until close_output
};
CardState card_state();

// Waits until the card is in `state` or timeout_ms has passed; true when it is.
bool wait_for_card(CardState state, int timeout_ms);

}  // namespace speaker
