// The speaker's tones as ANSI music, for a caller whose terminal is CTerm's
// (SyncTERM's): each tone is one music string, CSI | (CTerm's own
// introducer, where the older CSI M would be Delete Line) and then, in the
// letters of BASIC's PLAY, MF (played in the foreground, so what follows
// shows after it, as on the PC), ML (the note sounds its whole length, not
// the 7/8 of PLAY's normal), the tempo T, the length L and the note N,
// ended by 0x0E.
//
// Note n (1 to 84) sounds 440 * 2^((n - 33) / 12) Hz: N33 is the A of
// 440 Hz, N35 the B above it. A length of L at tempo T lasts 240000 / (T L)
// ms (T quarter notes a minute, L the fraction of a whole note), T from 32
// to 255 and L from 1 to 64: from 14.7 ms to 7.5 s.
#pragma once

#include <string>

namespace callers {

struct MusicNote {
    int tempo = 120;  // T: quarter notes a minute, 32 to 255
    int length = 4;   // L: 1 a whole note, 4 a quarter, up to 64
    int note = 33;    // N: 1 to 84
};

// The note nearest in pitch to frequency_hz (on the logarithmic scale, so
// the nearest in cents; below N1 or above N84 the end of the range), and the
// tempo and length whose time is nearest to length_ms (the fastest tempo of
// those that are as near): 500 Hz for 20 ms is T250 L48 N35, the B of
// 493.88 Hz (21 cents flat) for exactly 20 ms.
MusicNote music_note(double frequency_hz, double length_ms);

// The music string that plays the tone.
std::string music_string(double frequency_hz, double length_ms);

// How long a tempo and length last, in milliseconds.
double music_length_ms(int tempo, int length);

// The tone at its own pitch and length for a CTerm that takes SyncTERM's
// audio APCs (it answers their state query, CSI = 7 n): a square wave
// synthesised into slot 0 (its frequency in whole Hz, its length in whole
// ms, at least 1), then queued on channel 2, the first of the BBS's own.
std::string synth_tone(double frequency_hz, double length_ms);

}  // namespace callers
