// speaker_bench: renders the banner's 34 tones (500 Hz for 20 ms, then 30 ms
// of silence, from the console's tone_on, pause_ms and tone_off) and prints
// each tone's measured length, gap and frequency against 20 ms, 30 ms and
// 500 Hz, for the bare drive signal and for the sound after the cone's filters,
// at the common sample rates; then how fast the renderer runs.
//
// Usage: speaker_bench [block_frames]   (default 512)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/services.h"
#include "host/speaker/render.h"
#include "host/virtual/virtual_host.h"
#include "tests/support/speaker_measure.h"

namespace {

using speaker::Change;

std::vector<Change> banner_changes() {
    virtual_host::reset();
    console::start_console();
    for (int i = 0; i < 34; ++i) {
        console::tone_on(500);
        console::pause_ms(20);
        console::tone_off();
        console::pause_ms(30);
    }
    std::vector<Change> changes;
    for (const virtual_host::SpeakerEvent& e : virtual_host::speaker_events()) {
        changes.push_back({e.at_us, e.divisor});
    }
    return changes;
}

struct Range {
    double low = 1e300, high = -1e300;
    void add(double x) {
        low = std::min(low, x);
        high = std::max(high, x);
    }
};

// Prints one rendering's tones; false when the count is not 34.
bool report(const std::vector<Change>& changes, int rate_hz, bool cone_filter,
            std::size_t block_frames, bool each_tone) {
    speaker::StreamSettings settings;
    settings.rate_hz = rate_hz;
    settings.cone_filter = cone_filter;
    const auto samples =
        speaker::render_script(changes, changes.front().at_us - 10'000,
                               changes.back().at_us + 60'000, settings, block_frames);
    const auto tones = support::measure_tones(samples, rate_hz, settings.volume, cone_filter);
    std::printf("\n%d Hz, %s, blocks of %zu frames: %zu tones (want 34)\n", rate_hz,
                cone_filter ? "through the cone's filters" : "bare drive signal", block_frames,
                tones.size());
    Range length, gap, hz;
    for (std::size_t k = 0; k < tones.size(); ++k) {
        const double g = k + 1 < tones.size()
                             ? tones[k + 1].start_ms - tones[k].start_ms - tones[k].length_ms
                             : NAN;
        length.add(tones[k].length_ms);
        hz.add(tones[k].hz);
        if (!std::isnan(g)) {
            gap.add(g);
        }
        if (each_tone) {
            std::printf("  tone %2zu  at %9.3f ms  length %7.3f ms  gap %7.3f ms  %8.3f Hz\n",
                        k + 1, tones[k].start_ms, tones[k].length_ms, g, tones[k].hz);
        }
    }
    if (!tones.empty()) {
        const double sample_ms = 1000.0 / rate_hz;
        std::printf("  length %.3f .. %.3f ms (want 20.000; a sample is %.3f ms)\n", length.low,
                    length.high, sample_ms);
        std::printf("  gap    %.3f .. %.3f ms (want 30.000)\n", gap.low, gap.high);
        std::printf("  tone   %.3f .. %.3f Hz (want 500; the timer gives %.3f)\n", hz.low, hz.high,
                    speaker::timer_hz / 2386);
    }
    return tones.size() == 34;
}

// Where the stream puts each change, with the card's callbacks coming up to
// 5 ms late: the tones' lengths and gaps as the speaker is gated, before any
// sound is made of them.
void report_placement(const std::vector<Change>& changes, std::size_t block_frames) {
    const int rate_hz = 48000;
    speaker::Timeline timeline(rate_hz, 40'000);
    const double block_us = block_frames * 1e6 / rate_hz;
    std::vector<double> placed_ms;
    std::size_t next = 0;
    unsigned jitter = 12345;
    for (int64_t block = 0; next < changes.size(); ++block) {
        jitter = jitter * 1103515245u + 12345u;
        const int64_t now_us = changes.front().at_us + static_cast<int64_t>(block * block_us) +
                               static_cast<int64_t>((jitter >> 8) % 5000);
        timeline.start_block(block * static_cast<int64_t>(block_frames), now_us);
        while (next < changes.size() && changes[next].at_us <= now_us) {
            placed_ms.push_back(timeline.place(changes[next]) * 1000.0 /
                                (static_cast<double>(speaker::sub_samples) * rate_hz));
            ++next;
        }
    }
    Range length, gap;
    for (std::size_t i = 0; i + 1 < placed_ms.size(); ++i) {
        (changes[i].divisor != 0 ? length : gap).add(placed_ms[i + 1] - placed_ms[i]);
    }
    std::printf(
        "\nplaced in the stream (48000 Hz, blocks of %zu frames, callbacks up to 5 ms "
        "late):\n  length %.3f .. %.3f ms (want 20.000), gap %.3f .. %.3f ms (want 30.000)\n",
        block_frames, length.low, length.high, gap.low, gap.high);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t block_frames = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
    const std::vector<Change> changes = banner_changes();
    std::printf("The banner: %zu speaker changes from the console\n", changes.size());
    std::printf(
        "(20 ms of the timer's 500.076 Hz end with a 3 us sliver of a half cycle; its\n"
        " edge and the stop blur into one step, so lengths read 6 us short, gaps long)\n");
    report_placement(changes, block_frames);
    bool ok = report(changes, 48000, true, block_frames, true);
    for (const int rate_hz : {22050, 44100, 48000, 96000}) {
        for (const bool cone : {false, true}) {
            if (rate_hz == 48000 && cone) {
                continue;
            }
            ok = report(changes, rate_hz, cone, block_frames, false) && ok;
        }
    }

    // Render speed: the banner's 1.77 s of sound, many times over.
    speaker::StreamSettings settings;
    const int runs = 50;
    const auto start = std::chrono::steady_clock::now();
    std::size_t frames = 0;
    for (int i = 0; i < runs; ++i) {
        frames += speaker::render_script(changes, changes.front().at_us,
                                         changes.back().at_us + 60'000, settings, block_frames)
                      .size();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("\nrender speed: %.0f x real time at %d Hz (%zu frames in %.3f s)\n",
                frames / static_cast<double>(settings.rate_hz) / seconds, settings.rate_hz, frames,
                seconds);
    return ok ? 0 : 1;
}
