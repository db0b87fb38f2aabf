#include "host/terminal/tones.h"

#include "console/seam.h"
#include "host/callers/music.h"
#include "host/kit/kit.h"
#include "host/terminal/state.h"
#include "host/terminal/waits.h"
#include "host/terminal/writes.h"

namespace terminal {

namespace {

// A tone that ends goes as one music string, once what the PC drew with it
// shows.
void play_as_music(int64_t at_us, uint16_t divisor) {
    MusicTone& tone = term.music;
    if (tone.divisor != 0 && divisor != tone.divisor) {
        const double length_ms = static_cast<double>(at_us - tone.from_us) / 1000.0;
        host_present();
        write_framed(callers::music_string(host::timer_hz / tone.divisor, length_ms));
    }
    if (divisor != tone.divisor) {
        tone.from_us = at_us;
        tone.divisor = divisor;
    }
}

}  // namespace

void host_speaker(int64_t at_us, uint16_t divisor) {
    switch (term.profile.tones) {
        case ToneSink::none:
            break;
        case ToneSink::card:
            kit::forward_speaker(term.speaker, at_us, divisor);
            break;
        case ToneSink::ansi_music:
            play_as_music(at_us, divisor);
            break;
    }
}

}  // namespace terminal
