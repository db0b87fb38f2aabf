#include "host/callers/music.h"

#include <cmath>
#include <cstdlib>

namespace callers {
namespace {

constexpr int lowest_note = 1, highest_note = 84;
constexpr int a440_note = 33;
constexpr int slowest_tempo = 32, fastest_tempo = 255;
constexpr int longest_length = 1, shortest_length = 64;

}  // namespace

double music_length_ms(int tempo, int length) {
    return 240000.0 / (static_cast<double>(tempo) * length);
}

MusicNote music_note(double frequency_hz, double length_ms) {
    MusicNote chosen;
    if (frequency_hz > 0) {
        const double steps = 12.0 * std::log2(frequency_hz / 440.0);
        const long note = std::lround(steps) + a440_note;
        chosen.note = static_cast<int>(note < lowest_note    ? lowest_note
                                       : note > highest_note ? highest_note
                                                             : note);
    } else {
        chosen.note = lowest_note;
    }
    double best = INFINITY;
    for (int tempo = fastest_tempo; tempo >= slowest_tempo; --tempo) {
        for (int length = longest_length; length <= shortest_length; ++length) {
            const double off = std::fabs(music_length_ms(tempo, length) - length_ms);
            if (off < best) {
                best = off;
                chosen.tempo = tempo;
                chosen.length = length;
            }
        }
    }
    return chosen;
}

std::string music_string(double frequency_hz, double length_ms) {
    const MusicNote note = music_note(frequency_hz, length_ms);
    return "\x1b[|MF ML T" + std::to_string(note.tempo) + " L" + std::to_string(note.length) +
           " N" + std::to_string(note.note) + "\x0e";
}

std::string synth_tone(double frequency_hz, double length_ms) {
    const long hz = std::lround(frequency_hz);
    const long ms = std::max(1L, std::lround(length_ms));
    return "\x1b_SyncTERM:A;Synth;S=0;W=SQ;F=" + std::to_string(hz) + ";T=" + std::to_string(ms) +
           "\x1b\\\x1b_SyncTERM:A;Queue;C=2;S=0\x1b\\";
}

}  // namespace callers
