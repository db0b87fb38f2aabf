// Measuring the speaker's sound: where its steps fall and how long its tones
// last, read back from rendered samples. For the tests and the benchmark.
//
// Every change of the drive level is a step in the samples: the tone starts
// (0 to +volume), its square's edges (2 × volume, alternating), the tone stops
// (to 0). A step is found as a run of sample-to-sample differences above a
// tenth of the volume and placed at the centroid of that run, which for the
// band-limited step is its exact time; the cone's filter delays every step
// alike, so lengths and gaps are unaffected. Its height tells an edge (about
// twice the volume) from a start or a stop (about the volume).
#pragma once

#include <span>
#include <vector>

namespace console::speaker {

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

std::vector<Step> find_steps(std::span<const float> samples, float volume);

// The tones: a start step, its edges, and the next step of about the volume,
// which stops it.
std::vector<MeasuredTone> measure_tones(std::span<const float> samples, int rate_hz, float volume);

// The amplitude of the hz component of the samples (a Goertzel filter): a sine
// of amplitude a gives about a.
double tone_amplitude(std::span<const float> samples, int rate_hz, double hz);

}  // namespace console::speaker
