#include "host/terminal/tones.h"

#include <string>
#include <vector>

#include "console/seam.h"
#include "host/callers/music.h"
#include "host/callers/web.h"
#include "host/kit/kit.h"
#include "host/terminal/state.h"
#include "host/terminal/waits.h"
#include "host/terminal/writes.h"

namespace terminal {

namespace {

// A tone that ends goes as one music string (or CTerm's synthesised tone),
// once what the PC drew with it shows.
void play_as_music(int64_t at_us, uint16_t divisor, bool synth) {
    MusicTone& tone = term.music;
    if (tone.divisor != 0 && divisor != tone.divisor) {
        const double length_ms = static_cast<double>(at_us - tone.from_us) / 1000.0;
        const double hz = host::timer_hz / tone.divisor;
        host_present();
        write_framed(synth ? callers::synth_tone(hz, length_ms)
                           : callers::music_string(hz, length_ms));
    }
    if (divisor != tone.divisor) {
        tone.from_us = at_us;
        tone.divisor = divisor;
    }
}

// The page is told of each change as the PC makes it, once what the PC drew
// with it shows: a tone held until the next message (its end not yet known),
// or silence.
void play_on_page(uint16_t divisor) {
    MusicTone& tone = term.music;
    if (divisor == tone.divisor) {
        return;
    }
    tone.divisor = divisor;
    host_present();
    std::string out;
    callers::web_tone(divisor == 0 ? 0 : static_cast<int>(host::timer_hz / divisor),
                      divisor == 0 ? 0 : web_tone_hold_ms, out);
    write_raw(out);
}

// The most changes held for the answers: the banner's tones, and more.
constexpr size_t held_most = 512;

// Until the caller's answers are due; after, nothing is kept for them, and
// a terminal its client named CTerm is taken at its name: its tones go as
// ANSI music from then on (answers that come later still decide).
void hold(int64_t at_us, uint16_t divisor) {
    if (host::monotonic_us() >= term.answers_due_us) {
        term.held_tones.clear();
        term.held_tones.shrink_to_fit();
        if (term.profile.kind == ProfileKind::cterm) {
            term.profile.tones = ToneSink::ansi_music;
            play_as_music(at_us, divisor, false);
        }
    } else if (term.held_tones.size() < held_most) {
        term.held_tones.push_back({at_us, divisor});
    }
}

}  // namespace

void release_held_tones() {
    std::vector<SpeakerChange> held;
    held.swap(term.held_tones);
    if (host::monotonic_us() >= term.answers_due_us || term.profile.tones == ToneSink::held) {
        return;
    }
    for (const SpeakerChange& change : held) {
        host_speaker(change.at_us, change.divisor);
    }
}

void host_speaker(int64_t at_us, uint16_t divisor) {
    switch (term.profile.tones) {
        case ToneSink::none:
            break;
        case ToneSink::card:
            kit::forward_speaker(term.speaker, at_us, divisor);
            break;
        case ToneSink::ansi_music:
        case ToneSink::cterm_synth:
            play_as_music(at_us, divisor, term.profile.tones == ToneSink::cterm_synth);
            break;
        case ToneSink::held:
            hold(at_us, divisor);
            break;
        case ToneSink::web:
            play_on_page(divisor);
            break;
    }
}

}  // namespace terminal
