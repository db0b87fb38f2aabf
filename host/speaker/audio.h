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
// The process is spawned and not waited for: changes that arrive while it
// starts and opens the card wait in its socket and play at their stamps. It
// is in a process group of its own, so the terminal's signals (Ctrl-C,
// Ctrl-Z) reach only the program, which tells the card what to do; and it
// never sounds a tone for a program that has stopped: stopped from outside
// (SIGSTOP, which the program cannot see), the card falls silent on its own.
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

// A speaker change at machine time at_us (CLOCK_MONOTONIC microseconds less
// the time the machine stood still, as resume_output has been told it; never
// going backwards, may lie slightly ahead or up to the machine's slack
// behind): a divisor of the timer's 1,193,182 Hz, 0 for silence. Never waits;
// does nothing while the output is not started or the card could not be
// opened; a change that finds the hand-over queue full is dropped.
void speaker_event(int64_t at_us, uint16_t divisor);

// The machine stands still (the program is about to stop for Ctrl-Z, or its
// screen cannot be shown): the card falls silent at once. Changes made
// while paused are kept, the latest only, for resume_output. Does nothing
// while already paused.
void pause_output();

// The machine goes on after standing still for stood_still_us, which its
// clock leaves out: so does the speaker's timeline, and the tone that was
// sounding at the pause sounds again from where it was. Without a pause
// (the program was stopped from outside) only the time is taken.
void resume_output(int64_t stood_still_us);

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
