// The sound card's own process (tarnwell-speaker): the program hands it the
// speaker's changes over a socket and it plays them through SDL2's audio, so
// the program itself never maps SDL and the sound libraries under it, and
// their memory is given back whenever the process ends after a silence.
#pragma once

#include <cstdint>

namespace speaker {

// One change as it crosses the socket (a SOCK_SEQPACKET pair).
struct CardMessage {
    int64_t at_us = 0;  // CLOCK_MONOTONIC microseconds, the program's machine time
    uint16_t divisor = 0;
    // A silence to sound at once, not a latency after its stamp (the program
    // is stopping).
    bool at_once = false;
};

// What the card's process reports back, one byte each.
constexpr char card_opened = 'o';
constexpr char card_failed = 'f';

// The descriptor the card's process finds its socket on.
constexpr int card_socket_fd = 3;

// How often the card's process looks whether the program has stopped, while
// a tone sounds.
constexpr int stopped_check_ms = 10;

// The card's process: opens the card (reporting card_opened, or card_failed
// and returning 3), plays the changes that arrive on fd at their stamps, and
// returns 0 once the speaker has been silent for silence_before_close_us past
// its last change's stamp and the stream's latency, or once the other end
// has closed and what was sounding has been played out. While a tone sounds
// it looks every stopped_check_ms whether the program at the other end (the
// socket's peer) has stopped, and if so silences the card at once.
int run_card(int fd);

}  // namespace speaker
