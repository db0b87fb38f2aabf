#include "host/callers/music.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace callers {
namespace {

constexpr int lowest_note = 1, highest_note = 84;
constexpr int a440_note = 33;
constexpr int slowest_tempo = 32, fastest_tempo = 255;
constexpr int longest_length = 1, shortest_length = 64;

// Whole hertz and milliseconds, half up: the values are never negative, and
// lround would map libm into the program for this one call.
long rounded(double value) {
    return static_cast<long>(value + 0.5);
}

}  // namespace

double music_length_ms(int tempo, int length) {
    return 240000.0 / (static_cast<double>(tempo) * length);
}

MusicNote music_note(double frequency_hz, double length_ms) {
    MusicNote chosen;
    if (frequency_hz > 0) {
        // The nearest note of the equal-tempered scale, stepped to from A440
        // past each half-way point (a quarter tone, 2^(1/24)), without the
        // maths library's logarithm: the program links none.
        constexpr double semitone = 1.0594630943592953;
        constexpr double quarter_tone = 1.0293022366434921;
        int note = a440_note;
        for (double up = 440.0 * quarter_tone; frequency_hz >= up && note < highest_note;
             up *= semitone) {
            ++note;
        }
        for (double down = 440.0 / quarter_tone; frequency_hz < down && note > lowest_note;
             down /= semitone) {
            --note;
        }
        chosen.note = note;
    } else {
        chosen.note = lowest_note;
    }
    // A note's length falls as its tempo rises, so for each length only the
    // two tempos either side of the exact one can come nearest: 128 tries a
    // note, not every tempo's 14,336. Of equally near ones the fastest tempo
    // wins, then the longest length, as a walk over every pair would choose.
    double best = INFINITY;
    for (int length = longest_length; length <= shortest_length; ++length) {
        const double exact = length_ms > 0 ? 240000.0 / (length_ms * length) : fastest_tempo;
        const int below =
            static_cast<int>(std::clamp(exact, double{slowest_tempo}, double{fastest_tempo}));
        for (const int tempo : {std::min(below + 1, fastest_tempo), below}) {
            const double off = std::fabs(music_length_ms(tempo, length) - length_ms);
            const bool first =
                tempo > chosen.tempo || (tempo == chosen.tempo && length < chosen.length);
            if (off < best || (off == best && first)) {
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
    const long hz = rounded(frequency_hz);
    const long ms = std::max(1L, rounded(length_ms));
    return "\x1b_SyncTERM:A;Synth;S=0;W=SQ;F=" + std::to_string(hz) + ";T=" + std::to_string(ms) +
           "\x1b\\\x1b_SyncTERM:A;Queue;C=2;S=0\x1b\\";
}

}  // namespace callers
