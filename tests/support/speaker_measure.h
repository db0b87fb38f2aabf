// Measuring the speaker's sound: where its steps fall and how long its tones
// last, read back from rendered samples. For the tests and the benchmark.
//
// Every change of the drive level is a step in the samples: the tone starts
// (0 to +volume), its square's edges (2 × volume, alternating), the tone stops
// (to 0). A step is found as a run of sample-to-sample differences of one sign
// adding up to more than half the volume, and placed at the centroid of that
// run, which for the band-limited step is its exact time. Sound that went
// through the cone has its high-pass undone first, by this helper's own
// inverse of one pole at 120 Hz (the slow decay between the steps would join
// the runs); its low-pass delays every step alike, so lengths and gaps are
// unaffected. A step's height tells an edge (about twice the
// volume) from a start or a stop (about the volume). Steps closer than about
// two samples blur into one: an edge just before the stop shortens the tone
// by up to two samples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace support {

struct Step {
    double at_sample = 0.0;
    double height = 0.0;
};

struct MeasuredTone {
    double start_ms = 0.0;
    double length_ms = 0.0;
    // From the spacing of the square's edges; 0 when fewer than two edges.
    double hz = 0.0;
    int edges = 0;
};

// cone_filtered: the samples went through the cone's filters.
std::vector<Step> find_steps(std::span<const float> samples, int rate_hz, float volume,
                             bool cone_filtered);

// The tones: a start step, its edges, and the next step of about the volume,
// which stops it.
std::vector<MeasuredTone> measure_tones(std::span<const float> samples, int rate_hz, float volume,
                                        bool cone_filtered);

// The amplitude of the hz component of the samples (a Goertzel filter): a sine
// of amplitude a gives about a.
double tone_amplitude(std::span<const float> samples, int rate_hz, double hz);

// The banner's 34 tones handed to the speaker's output in real time, as the
// machine reaches them: each stamped 10 ms ahead of the moment it is handed
// over (as the machine's pauses stamp them), the first at t0_us.
void hand_over_banner(int64_t t0_us);

}  // namespace support
