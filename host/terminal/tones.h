// The speaker's tones, to the profile's sink (profile.h): the sound card's
// process, ANSI music on the terminal, or nowhere. Chosen with the profile;
// a new sink is a case here. The browser's page is told as each tone starts
// and stops (web.h's messages), and plays it through Web Audio.
#pragma once

#include <cstdint>

namespace terminal {

// The tone sounding on its way to ANSI music, which needs its length: from
// when, at which divisor (0: none).
struct MusicTone {
    int64_t from_us = 0;
    uint16_t divisor = 0;
};

// How long the page holds a tone it is told of: until the next message says
// otherwise, bounded so that a lost message leaves no tone sounding on.
constexpr int web_tone_hold_ms = 10'000;

// A change of the speaker held for the sink the caller's answers choose.
struct SpeakerChange {
    int64_t at_us = 0;
    uint16_t divisor = 0;
};

// The seam's speaker call: a change of the speaker at at_us (machine time).
void host_speaker(int64_t at_us, uint16_t divisor);

// The changes held while the sink was undecided, handed to the profile's
// sink now chosen (or let go where it is none).
void release_held_tones();

}  // namespace terminal
