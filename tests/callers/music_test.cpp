// ANSI music for CTerm: tones of the PC's speaker as music strings, the note
// nearest in pitch and the tempo and length nearest in time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "console/seam.h"
#include "host/callers/music.h"

namespace {

// The banner's tone is the nearest note, for its exact length.
TEST(Music, BannerToneAsNearestNote) {
    EXPECT_EQ(callers::music_string(500, 20), "\x1b[|MF ML T250 L48 N35\x0e");
    // The PC's 500 Hz is the timer's divisor of 2386: still N35.
    EXPECT_EQ(callers::music_string(host::timer_hz / 2386, 20), "\x1b[|MF ML T250 L48 N35\x0e");
}

TEST(Music, NotesAndLengths) {
    struct Case {
        double hz, ms;
        int tempo, length, note;
    };
    const Case cases[] = {
        {440, 500, 240, 2, 33},     // A; of T240 L2, T160 L3, ... T32 L15 the fastest
        {1000, 50, 240, 20, 47},    // the key click's 1000 Hz: B5 (987.77 Hz, 21 cents flat)
        {493.88, 20, 250, 48, 35},  // B exactly
        {508.0, 20, 250, 48, 35},   // 49 cents above B: still B
        {509.0, 20, 250, 48, 36},   // 51 cents above: nearer C (523.25 Hz)
        {427.6, 500, 240, 2, 33},   // 49 cents below A: still A
        {427.3, 500, 240, 2, 32},   // 51 cents below: nearer G sharp (415.30 Hz)
        {4186.0, 20, 250, 48, 72},  // C8, 39 semitones above A, stepped up to
        {69.3, 1000, 240, 1, 1},    // the lowest note
        {30, 1000, 240, 1, 1},      // below it: the lowest
        {20000, 1000, 240, 1, 84},  // above the highest: the highest
        {500, 5, 255, 64, 35},      // shorter than any: the shortest, 14.7 ms
        {500, 60000, 32, 1, 35},    // longer than any: the longest, 7.5 s
        {500, 30, 250, 32, 35},
    };
    for (const Case& c : cases) {
        const callers::MusicNote n = callers::music_note(c.hz, c.ms);
        EXPECT_EQ(n.note, c.note) << c.hz << " Hz";
        const double got = callers::music_length_ms(n.tempo, n.length);
        // Nothing in the range is nearer the length asked for.
        for (int t = 32; t <= 255; ++t) {
            for (int l = 1; l <= 64; ++l) {
                ASSERT_GE(std::fabs(callers::music_length_ms(t, l) - c.ms) + 1e-9,
                          std::fabs(got - c.ms))
                    << c.ms << " ms: T" << t << " L" << l;
            }
        }
        EXPECT_EQ(n.tempo, c.tempo) << c.ms << " ms";
        EXPECT_EQ(n.length, c.length) << c.ms << " ms";
    }
}

// Every length a tone may ask for, from below the shortest note to past the
// longest, gets the pair a walk over every tempo and length would choose:
// the nearest, and of equally near ones the fastest tempo, then the longest.
TEST(Music, LengthsAsEveryPairWalked) {
    for (double ms = 0.001; ms < 20000; ms *= 1.0137) {
        for (const double asked : {ms, std::floor(ms) + 0.5, std::floor(ms)}) {
            double best = INFINITY;
            int tempo = 0, length = 0;
            for (int t = 255; t >= 32; --t) {
                for (int l = 1; l <= 64; ++l) {
                    const double off = std::fabs(callers::music_length_ms(t, l) - asked);
                    if (off < best) {
                        best = off;
                        tempo = t;
                        length = l;
                    }
                }
            }
            const callers::MusicNote n = callers::music_note(500, asked);
            ASSERT_EQ(n.tempo, tempo) << asked << " ms";
            ASSERT_EQ(n.length, length) << asked << " ms";
        }
    }
}

}  // namespace

namespace {

// CTerm's synthesised tone: the frequency and the length in whole units,
// never a length of none (which CTerm takes as an empty slot).
TEST(SynthTone, WholeHertzAndMilliseconds) {
    struct Case {
        double hz, ms;
        const char* frequency_and_length;
    };
    const Case cases[] = {
        {1193182.0 / 2386, 20.0, "F=500;T=20"},  // the banner's tone
        {1193182.0 / 1355, 149.6, "F=881;T=150"},
        {37.0, 0.2, "F=37;T=1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(callers::synth_tone(c.hz, c.ms), std::string("\x1b_SyncTERM:A;Synth;S=0;W=SQ;") +
                                                       c.frequency_and_length +
                                                       "\x1b\\\x1b_SyncTERM:A;Queue;C=2;S=0\x1b\\");
    }
}

}  // namespace
