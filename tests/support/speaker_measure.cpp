#include "tests/support/speaker_measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <thread>

#include "host/speaker/audio.h"

namespace support {

std::vector<Step> find_steps(std::span<const float> samples, int rate_hz, float volume,
                             bool cone_filtered) {
    std::vector<double> drive(samples.begin(), samples.end());
    if (cone_filtered) {
        // x[n] = x[n-1] + y[n] / g - y[n-1]: the high-pass run backwards. The
        // cone's high-pass is one pole at 120 Hz: g = 1 / (1 + 2 pi 120 / rate).
        const double gain = 1.0 / (1.0 + 2.0 * std::numbers::pi * 120.0 / rate_hz);
        double previous_in = 0.0, previous_out = 0.0;
        for (double& x : drive) {
            const double out = x;
            x = previous_in + out / gain - previous_out;
            previous_in = x;
            previous_out = out;
        }
    }
    // Runs of sample-to-sample differences of one sign: their sum, moment
    // and first and last difference.
    struct Run {
        double sum = 0.0, moment = 0.0;
        std::size_t first = 0, last = 0;
    };
    std::vector<Run> runs;
    const double floor = volume / 100.0;
    int sign = 0;
    for (std::size_t n = 1; n < drive.size(); ++n) {
        const double difference = drive[n] - drive[n - 1];
        const int s = difference > floor ? 1 : difference < -floor ? -1 : 0;
        if (s == 0) {
            sign = 0;
            continue;
        }
        if (s != sign) {
            runs.push_back({0.0, 0.0, n, n});
            sign = s;
        }
        Run& run = runs.back();
        run.sum += difference;
        // The difference belongs between the two samples.
        run.moment += difference * (static_cast<double>(n) - 0.5);
        run.last = n;
    }
    std::vector<Step> steps;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Run run = runs[i];
        // Through the cone's low-pass a stop a few samples after an edge
        // shows as most of the edge turning straight (no flat sample between)
        // into a remainder of about half the volume: one moment, whose sum is
        // the stop's height. The low-pass's ringing after a step is far
        // smaller and stays apart.
        const auto substantial = [&](const Run& r) { return std::fabs(r.sum) > volume / 4.0; };
        if (cone_filtered && i + 1 < runs.size() && runs[i + 1].first == run.last + 1 &&
            substantial(run) && substantial(runs[i + 1])) {
            // At the remainder's centroid: that of the stop's own step.
            const Run& remainder = runs[i + 1];
            run.moment = remainder.moment / remainder.sum * (run.sum + remainder.sum);
            run.sum += remainder.sum;
            ++i;
        }
        // The low-pass rings a little after each step; a run that small is
        // no step of the speaker's.
        if (std::fabs(run.sum) > volume / 2.0) {
            steps.push_back({run.moment / run.sum, run.sum});
        }
    }
    return steps;
}

std::vector<MeasuredTone> measure_tones(std::span<const float> samples, int rate_hz, float volume,
                                        bool cone_filtered) {
    const double ms_per_sample = 1000.0 / rate_hz;
    std::vector<MeasuredTone> tones;
    bool sounding = false;
    double start = 0.0, first_edge = 0.0, last_edge = 0.0;
    int edges = 0;
    for (const Step& s : find_steps(samples, rate_hz, volume, cone_filtered)) {
        const bool edge = std::fabs(s.height) > 1.5 * volume;
        if (!sounding) {
            if (!edge) {
                sounding = true;
                start = s.at_sample;
                edges = 0;
            }
            continue;
        }
        if (edge) {
            if (edges == 0) {
                first_edge = s.at_sample;
            }
            last_edge = s.at_sample;
            ++edges;
            continue;
        }
        MeasuredTone tone;
        tone.start_ms = start * ms_per_sample;
        tone.length_ms = (s.at_sample - start) * ms_per_sample;
        tone.edges = edges;
        if (edges >= 2) {
            tone.hz = (edges - 1) / (2.0 * (last_edge - first_edge) * ms_per_sample / 1000.0);
        }
        tones.push_back(tone);
        sounding = false;
    }
    return tones;
}

double tone_amplitude(std::span<const float> samples, int rate_hz, double hz) {
    if (samples.empty()) {
        return 0.0;
    }
    const double w = 2.0 * std::numbers::pi * hz / rate_hz;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (const float x : samples) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

void hand_over_banner(int64_t t0_us) {
    for (int k = 0; k < 34; ++k) {
        const int64_t on = t0_us + k * 50'000;
        std::this_thread::sleep_until(
            std::chrono::steady_clock::time_point(std::chrono::microseconds(on - 10'000)));
        speaker::speaker_event(on, 2386);
        speaker::speaker_event(on + 20'000, 0);
    }
}

}  // namespace support
