// The speaker's tones, to the profile's sink (profile.h): the sound card's
// process, ANSI music on the terminal, or nowhere. Chosen with the profile;
// a new sink (CTerm's own tones, a browser's audio) is a case here.
#pragma once

#include <cstdint>

namespace terminal {

// The tone sounding on its way to ANSI music, which needs its length: from
// when, at which divisor (0: none).
struct MusicTone {
    int64_t from_us = 0;
    uint16_t divisor = 0;
};

// The seam's speaker call: a change of the speaker at at_us (machine time).
void host_speaker(int64_t at_us, uint16_t divisor);

}  // namespace terminal
