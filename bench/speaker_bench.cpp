// speaker_bench: renders the banner's 34 tones (500 Hz for 20 ms, then 30 ms
// of silence, from the console's tone_on, pause_ms and tone_off) and prints
// each tone's measured length, gap and frequency against 20 ms, 30 ms and
// 500 Hz, for the bare drive signal and for the sound after the cone's filters,
// at the common sample rates; then how fast the renderer runs.
//
// Then the banner through the stream on cards whose clocks run off, with the
// card's callbacks on time, late, in bursts and stalling, over many draws of
// their lateness; and, given the card's process, the banner as it plays
// through SDL's disk driver.
//
// Usage: speaker_bench [block_frames [card_program]]   (default 512, none)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

#include "console/seam.h"
#include "console/services.h"
#include "host/speaker/audio.h"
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

// How the card's callbacks come on a loaded machine: their lateness after
// the moment each block is due on the card's clock.
enum class Callbacks : uint8_t {
    on_time,  // each at its moment
    late,     // each 0 to 5 ms late
    pairs,    // two at a time, when the second is due, 0 to 5 ms late
    bursts,   // four at a time, when the last of them is due, 0 to 5 ms late
    stalls,   // 0 to 1 ms late, and every 32nd 20 ms late
};

const char* callbacks_name(Callbacks callbacks) {
    switch (callbacks) {
        case Callbacks::on_time:
            return "on time";
        case Callbacks::late:
            return "0-5 ms late";
        case Callbacks::pairs:
            return "bursts of 2";
        case Callbacks::bursts:
            return "bursts of 4";
        case Callbacks::stalls:
            return "20 ms stalls";
    }
    return "";
}

// The banner through a Stream driven as the card's callback drives it: each
// block started at its callback's time, callback_us(block) (never before the
// one before it), given the changes stamped up to then, and rendered. The
// bare drive signal, on the card's own clock.
template <typename CallbackAt>
std::vector<float> play_on_card(const std::vector<Change>& changes, std::size_t block_frames,
                                const speaker::StreamSettings& settings, CallbackAt callback_us) {
    speaker::Stream stream(settings);
    std::vector<float> samples;
    std::size_t next = 0;
    int64_t now_us = 0;
    for (int64_t block = 0; now_us < changes.back().at_us + 100'000; ++block) {
        now_us = std::max(now_us, callback_us(block, now_us));
        stream.start_block(now_us);
        while (next < changes.size() && changes[next].at_us <= now_us && stream.has_room()) {
            stream.add(changes[next]);
            ++next;
        }
        samples.resize(samples.size() + block_frames);
        stream.render(samples.data() + samples.size() - block_frames, block_frames);
    }
    return samples;
}

// A draw of callbacks' lateness, 0 to most_us, from `seed`.
int64_t random_us(unsigned& seed, unsigned most_us) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int64_t>((seed >> 8) % (most_us + 1));
}

speaker::StreamSettings bare_stream() {
    speaker::StreamSettings settings;
    settings.rate_hz = 48000;
    settings.cone_filter = false;
    return settings;
}

// The banner on a card whose clock runs card_rate times the machine's, its
// callbacks coming as `callbacks` says, their lateness drawn from `seed`;
// the tones measured on the card's clock. Returns the beats' range in ms (a
// huge one when a tone is missing).
Range beats_on_card(const std::vector<Change>& changes, std::size_t block_frames, double card_rate,
                    Callbacks callbacks, unsigned seed) {
    const speaker::StreamSettings settings = bare_stream();
    const double block_us = static_cast<double>(block_frames) * 1e6 / settings.rate_hz;
    const int64_t t0 = changes.front().at_us;
    const auto due_us = [&](int64_t block) {
        return t0 + static_cast<int64_t>(static_cast<double>(block) * block_us / card_rate);
    };
    const auto samples =
        play_on_card(changes, block_frames, settings, [&](int64_t block, int64_t now_us) {
            switch (callbacks) {
                case Callbacks::on_time:
                    return due_us(block);
                case Callbacks::late:
                    return due_us(block) + random_us(seed, 5000);
                case Callbacks::pairs:
                    return block % 2 == 0 ? due_us(block + 1) + random_us(seed, 5000) : now_us;
                case Callbacks::bursts:
                    return block % 4 == 0 ? due_us(block + 3) + random_us(seed, 5000) : now_us;
                case Callbacks::stalls:
                    return due_us(block) + (block % 32 == 31 ? 20'000 : random_us(seed, 1000));
            }
            return due_us(block);
        });
    const auto tones = support::measure_tones(samples, settings.rate_hz, settings.volume, false);
    Range beat;
    for (std::size_t k = 0; k + 1 < tones.size(); ++k) {
        // Every tone 20 ms to a sample (the sliver aside), or no beat counts.
        if (std::fabs(tones[k].length_ms - 20.0) > 1000.0 / settings.rate_hz) {
            return {-1e300, 1e300};
        }
        beat.add(tones[k + 1].start_ms - tones[k].start_ms);
    }
    return tones.size() == 34 ? beat : Range{-1e300, 1e300};
}

// A sound server that stalls as the card starts (PulseAudio's, on a null
// sink): the first block 13 ms after the banner's first stamp, then nothing
// for stall_us, then steady blocks at the card's rate, 0 to 1 ms late, over
// `runs` draws. Prints the tones heard against those due once the card ran
// (stamp plus latency after the stall), the first beat, the range of the
// others, the tones' lengths and how far each tone lands from its stamp plus
// the latency on the card's clock (its lag behind the screen). False when a
// tone due once the card ran goes unheard, or one heard is not 20 ms.
bool report_start_stall(const std::vector<Change>& changes, std::size_t block_frames,
                        double card_rate, int64_t stall_us, int runs) {
    const speaker::StreamSettings settings = bare_stream();
    const double block_us = static_cast<double>(block_frames) * 1e6 / settings.rate_hz;
    const double block_ms = block_us / 1000.0;
    const int64_t t0 = changes.front().at_us;
    const int64_t back = t0 + stall_us;
    std::size_t due = 0;
    for (const Change& c : changes) {
        due += c.divisor != 0 && c.at_us + settings.latency_us >= back;
    }
    Range heard, first, others, length, lag;
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        unsigned seed = 12345u + 7919u * static_cast<unsigned>(run);
        const auto samples =
            play_on_card(changes, block_frames, settings, [&](int64_t block, int64_t) {
                if (block == 0) {
                    return t0 + 13'000;
                }
                return back +
                       static_cast<int64_t>(static_cast<double>(block - 1) * block_us / card_rate) +
                       random_us(seed, 1000);
            });
        const auto tones =
            support::measure_tones(samples, settings.rate_hz, settings.volume, false);
        heard.add(static_cast<double>(tones.size()));
        ok = ok && tones.size() >= due;
        for (std::size_t k = 0; k < tones.size(); ++k) {
            length.add(tones[k].length_ms);
            ok = ok && std::fabs(tones[k].length_ms - 20.0) <= 1000.0 / settings.rate_hz;
            if (k + 1 < tones.size()) {
                (k == 0 ? first : others).add(tones[k + 1].start_ms - tones[k].start_ms);
            }
            // The tone's stamp: the banner's, k tones before its end.
            const Change& on = changes[changes.size() - 2 * (tones.size() - k)];
            const double due_ms =
                block_ms +
                static_cast<double>(on.at_us + settings.latency_us - back) / 1000.0 * card_rate;
            lag.add(tones[k].start_ms - due_ms);
        }
    }
    std::printf("  %5.3f  %4.1f s  %2.0f .. %2.0f (due %2zu)", card_rate,
                static_cast<double>(stall_us) / 1e6, heard.low, heard.high, due);
    if (others.low < 1e300) {
        std::printf("  %6.3f .. %6.3f  %6.3f .. %6.3f (%5.3f)  %6.3f .. %6.3f  %6.3f .. %6.3f\n",
                    first.low, first.high, others.low, others.high, others.high - others.low,
                    length.low, length.high, lag.low, lag.high);
    } else {
        std::printf("\n");
    }
    return ok;
}

// The beats' spread on one card and one way of the callbacks, over `runs`
// draws of their lateness: the first draw's beats, and the median and the
// widest spread of all. Returns the widest.
double report_placement(const std::vector<Change>& changes, std::size_t block_frames,
                        double card_rate, Callbacks callbacks, int runs) {
    std::vector<double> spreads;
    Range first;
    for (int run = 0; run < runs; ++run) {
        const Range beat = beats_on_card(changes, block_frames, card_rate, callbacks,
                                         12345u + 7919u * static_cast<unsigned>(run));
        if (run == 0) {
            first = beat;
        }
        spreads.push_back(beat.high - beat.low);
    }
    std::sort(spreads.begin(), spreads.end());
    // A draw in which a tone went missing or lost its length has no spread.
    const auto ms = [](double spread) {
        char text[16] = "tone lost";
        if (spread < 1e6) {
            std::snprintf(text, sizeof text, "%.3f", spread);
        }
        return std::string(text);
    };
    std::printf("  %5.3f  %-13s %6.3f .. %6.3f  %6s  %6s  %s\n", card_rate,
                callbacks_name(callbacks), first.low, first.high,
                ms(first.high - first.low).c_str(), ms(spreads[spreads.size() / 2]).c_str(),
                ms(spreads.back()).c_str());
    return spreads.back();
}

// The banner played by the card's process through SDL's disk driver (whose
// clock runs about 6.7 % fast), handed over in real time as the machine makes
// it, and measured from the file the driver writes. False when it could not
// be played.
bool report_disk_card(const char* card_program) {
    const std::string file = "/tmp/tarnwell-speaker-bench-" + std::to_string(getpid()) + ".raw";
    std::remove(file.c_str());
    for (const char* name : {"SSH_CONNECTION", "SSH_TTY", "PULSE_SERVER"}) {
        unsetenv(name);
    }
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    if (!speaker::open_output(card_program) ||
        !speaker::wait_for_card(speaker::CardState::open, 10'000)) {
        std::printf("\nthe card's process (%s) did not open SDL's disk driver\n", card_program);
        return false;
    }
    const int64_t t0 = host::monotonic_us() + 20'000;
    support::hand_over_banner(t0);
    speaker::wait_for_card(speaker::CardState::closed, 10'000);
    speaker::close_output();
    std::vector<float> samples;
    if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
        float x = 0;
        while (std::fread(&x, sizeof x, 1, in) == 1) {
            samples.push_back(x);
        }
        std::fclose(in);
    }
    std::remove(file.c_str());
    const auto tones =
        support::measure_tones(samples, 48000, speaker::StreamSettings{}.volume, true);
    Range length, beat;
    for (std::size_t k = 0; k < tones.size(); ++k) {
        length.add(tones[k].length_ms);
        if (k + 1 < tones.size()) {
            beat.add(tones[k + 1].start_ms - tones[k].start_ms);
        }
    }
    std::printf(
        "\nplayed by %s through SDL's disk driver: %zu tones (want 34)\n  length %.3f .. %.3f "
        "ms (want 20.000), beat %.3f .. %.3f ms on the card's clock (spread %.3f, want under "
        "1.5)\n",
        speaker::card_program, tones.size(), length.low, length.high, beat.low, beat.high,
        beat.high - beat.low);
    return tones.size() == 34;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t block_frames = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
    const std::vector<Change> changes = banner_changes();
    std::printf("The banner: %zu speaker changes from the console\n", changes.size());
    std::printf(
        "(20 ms of the timer's 500.076 Hz end with a 3 us sliver of a half cycle; its\n"
        " edge and the stop blur into one step, so lengths read 6 us short, gaps long)\n");
    const int draws = 50;
    std::printf(
        "\nThe banner through the stream as the card's callback drives it (48000 Hz, blocks of "
        "%zu\nframes), on cards whose clocks run off, each beat (one tone's start to the "
        "next)\nmeasured on the card's clock; every tone 20 ms to a sample. The first of %d "
        "runs,\nand the beats' spread over all (want under 1.5 ms):\n"
        "   card  callbacks     first run's beats ms  spread  median  widest\n",
        block_frames, draws);
    for (const double card_rate : {1.067, 1.0, 0.955}) {
        for (const Callbacks callbacks : {Callbacks::on_time, Callbacks::late, Callbacks::pairs,
                                          Callbacks::bursts, Callbacks::stalls}) {
            report_placement(changes, block_frames, card_rate, callbacks,
                             callbacks == Callbacks::on_time ? 1 : draws);
        }
    }
    std::printf(
        "\nThe banner on a sound server that stalls as the card starts: its first block, "
        "then\nnothing, then steady blocks, 0-1 ms late (%d draws). Tones heard (and due "
        "once the\ncard ran), the first beat and the others on the card's clock (want its 50 ms "
        "within 1.5),\nthe tones' lengths, and how far they play from their stamp plus the "
        "latency:\n"
        "   card  stall  heard         first beat ms     other beats ms (spread)   length ms"
        "         lag ms\n",
        draws);
    bool ok = true;
    for (const double card_rate : {1.067, 1.0, 0.955}) {
        for (const int64_t stall_us : {700'000, 1'400'000, 2'000'000}) {
            ok = report_start_stall(changes, block_frames, card_rate, stall_us, draws) && ok;
        }
    }
    ok = report(changes, 48000, true, block_frames, true) && ok;
    for (const int rate_hz : {22050, 44100, 48000, 96000}) {
        for (const bool cone : {false, true}) {
            if (rate_hz == 48000 && cone) {
                continue;
            }
            ok = report(changes, rate_hz, cone, block_frames, false) && ok;
        }
    }

    if (argc > 2) {
        ok = report_disk_card(argv[2]) && ok;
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
