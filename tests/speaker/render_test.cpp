// The speaker's sound, rendered synchronously from what the console told the
// host: the banner's tones, the key click, frequency changes, block sizes.
#include "host/speaker/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "console/services.h"
#include "host/virtual/virtual_host.h"
#include "tests/support/speaker_measure.h"

namespace {

using speaker::Change;
using speaker::StreamSettings;

constexpr float volume = 0.1f;

// Runs body on a fresh machine and returns the speaker changes it made.
std::vector<Change> record(const std::function<void()>& body) {
    virtual_host::reset();
    console::start_console();
    body();
    std::vector<Change> changes;
    for (const virtual_host::SpeakerEvent& e : virtual_host::speaker_events()) {
        changes.push_back({e.at_us, e.divisor});
    }
    return changes;
}

// The banner: 34 one-character writes, each a 500 Hz tone of 20 ms and 30 ms
// of silence, as the toned write makes them.
void banner() {
    for (int i = 0; i < 34; ++i) {
        console::tone_on(500);
        console::pause_ms(20);
        console::tone_off();
        console::pause_ms(30);
    }
}

// The key click: the second tone_on changes the frequency of the first at once.
void key_click() {
    console::tone_on(1000);
    console::tone_on(50);
    console::pause_ms(5);
    console::tone_off();
}

// Samples from 10 ms before the first change to 60 ms after the last.
std::vector<float> render(const std::vector<Change>& changes, int rate_hz, bool cone_filter,
                          std::size_t block_frames) {
    StreamSettings settings;
    settings.rate_hz = rate_hz;
    settings.volume = volume;
    settings.cone_filter = cone_filter;
    return speaker::render_script(changes, changes.front().at_us - 10'000,
                                  changes.back().at_us + 60'000, settings, block_frames);
}

struct Rendering {
    int rate_hz;
    bool cone_filter;
    std::size_t block_frames;
};

// The bare drive signal is measured to half a sample (the banner's last half
// cycle ends 3 microseconds before the stop, and the two steps blur into one);
// through the cone's filters every step is delayed alike and blurred a little.
double tolerance_ms(const Rendering& r) {
    return (r.cone_filter ? 2.0 : 0.5) * 1000.0 / r.rate_hz;
}

const Rendering renderings[] = {
    {48000, false, 512},  {48000, true, 512}, {44100, false, 441}, {44100, true, 1},
    {22050, false, 4096}, {22050, true, 37},  {96000, true, 1024},
};

TEST(Banner, ThirtyFourTonesAt500Hz) {
    const std::vector<Change> changes = record(banner);
    ASSERT_EQ(changes.size(), 68u);
    for (const Rendering& r : renderings) {
        SCOPED_TRACE(testing::Message() << r.rate_hz << " Hz, cone filter " << r.cone_filter
                                        << ", blocks of " << r.block_frames);
        const auto samples = render(changes, r.rate_hz, r.cone_filter, r.block_frames);
        const auto tones = support::measure_tones(samples, r.rate_hz, volume, r.cone_filter);
        ASSERT_EQ(tones.size(), 34u);
        const double tolerance = tolerance_ms(r);
        for (std::size_t k = 0; k < tones.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "tone " << k + 1);
            EXPECT_NEAR(tones[k].length_ms, 20.0, tolerance);
            // 1,193,182 Hz / 2386.
            EXPECT_NEAR(tones[k].hz, 500.08, 0.02);
            // Twenty half cycles of 500 Hz fit 20 ms; the last edge meets the stop.
            EXPECT_GE(tones[k].edges, 19);
            EXPECT_LE(tones[k].edges, 20);
            if (k > 0) {
                const double gap =
                    tones[k].start_ms - tones[k - 1].start_ms - tones[k - 1].length_ms;
                EXPECT_NEAR(gap, 30.0, tolerance);
                // Tone starts do not drift: each is 50 ms on from the first.
                EXPECT_NEAR(tones[k].start_ms - tones[0].start_ms, 50.0 * k, tolerance);
            }
        }
    }
}

TEST(KeyClick, FiveMsAt50Hz) {
    const std::vector<Change> changes = record(key_click);
    for (const Rendering& r : renderings) {
        SCOPED_TRACE(testing::Message() << r.rate_hz << " Hz, cone filter " << r.cone_filter);
        const auto samples = render(changes, r.rate_hz, r.cone_filter, r.block_frames);
        const auto tones = support::measure_tones(samples, r.rate_hz, volume, r.cone_filter);
        ASSERT_EQ(tones.size(), 1u);
        EXPECT_NEAR(tones[0].length_ms, 5.0, tolerance_ms(r));
        // 5 ms is a quarter of a 50 Hz cycle: no edge. At 1000 Hz there would be nine.
        EXPECT_EQ(tones[0].edges, 0);
    }
}

TEST(Frequencies, AtTheTimersRate) {
    // The divisor nearest to 1,193,182 Hz / f, and the frequency it gives.
    struct Case {
        uint16_t hz, divisor;
        double sounds_hz;
    };
    const Case cases[] = {
        {19, 62799, 19.0000},   {50, 23864, 49.9992},    {440, 2712, 439.9639},
        {500, 2386, 500.0763},  {1000, 1193, 1000.1526}, {3000, 398, 2997.9447},
        {9000, 133, 8971.2932},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz");
        const std::vector<Change> changes = record([hz = c.hz] {
            console::tone_on(hz);
            console::pause_ms(200);
            console::tone_off();
        });
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_EQ(changes[0].divisor, c.divisor);
        for (const int rate_hz : {44100, 48000}) {
            const auto samples = render(changes, rate_hz, false, 512);
            const auto tones = support::measure_tones(samples, rate_hz, volume, false);
            ASSERT_EQ(tones.size(), 1u);
            // Measured to 3e-5 of the pitch: a divisor one off is 4e-4 off at
            // 440 Hz, 2.5e-3 at 3000 Hz.
            EXPECT_NEAR(tones[0].hz, c.sounds_hz, c.sounds_hz * 5e-5);
            // An edge close to the stop blurs into it: two samples.
            EXPECT_NEAR(tones[0].length_ms, 200.0, 2000.0 / rate_hz);
        }
    }
}

TEST(Frequencies, OutOfReachSilent) {
    // Below 19 Hz the console does not touch the speaker; a divisor of 40
    // (about 30 kHz) drives it faster than the stream could carry, and it stays
    // at rest rather than folding back as a whistle.
    const std::vector<Change> too_low = record([] {
        console::tone_on(18);
        console::pause_ms(100);
        console::tone_off();
    });
    ASSERT_EQ(too_low.size(), 1u);  // only the tone_off
    EXPECT_EQ(too_low[0].divisor, 0);

    const std::vector<Change> too_high = record([] {
        console::tone_on(30000);
        console::pause_ms(100);
        console::tone_off();
    });
    ASSERT_EQ(too_high.size(), 2u);
    for (const auto* changes : {&too_low, &too_high}) {
        const auto samples = render(*changes, 48000, true, 512);
        ASSERT_FALSE(samples.empty());
        EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 0.0f);
        EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), 0.0f);
    }
}

TEST(FrequencyChange, AtItsSample) {
    // 500 Hz, then 1000 Hz from 10.3 ms: inside a half cycle of the first tone
    // and inside a 64-sample block.
    const std::vector<Change> changes = {{0, 2386}, {10'300, 1193}, {30'000, 0}};
    const int rate_hz = 48000;
    speaker::StreamSettings settings;
    settings.volume = volume;
    settings.cone_filter = false;
    // Sample 0 is 1 ms before the tone starts.
    const auto samples = speaker::render_script(changes, -1000, 40'000, settings, 64);
    const auto steps = support::find_steps(samples, rate_hz, volume, false);
    // At 48 kHz a half cycle of 500.08 Hz is 47.9927 samples, of 1000.15 Hz
    // 23.9963 samples. The tone starts at sample 48, the change comes at
    // sample 48 + 494.4.
    const double start = 48.0;
    const double change_at = 542.4;
    const double half_500 = 47.9927;
    const double half_1000 = 23.9963;
    ASSERT_GE(steps.size(), 2u);
    EXPECT_NEAR(steps[0].at_sample, start, 0.01) << "the start";
    std::vector<double> before, after;
    for (std::size_t i = 1; i + 1 < steps.size(); ++i) {  // the edges
        (steps[i].at_sample < change_at ? before : after).push_back(steps[i].at_sample);
    }
    ASSERT_EQ(before.size(), 10u);
    ASSERT_GE(after.size(), 30u);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_NEAR(before[i], start + (i + 1) * half_500, 0.01) << "edge " << i + 1;
    }
    // 494.4 samples are 10.3016 half cycles: the one under way is 30.16 % done,
    // and its remaining 69.84 % go at the new rate, 16.760 samples, with no
    // click of a cycle begun afresh (that would be 23.996).
    EXPECT_NEAR(after[0] - change_at, 16.760, 0.01);
    for (std::size_t i = 1; i < after.size(); ++i) {
        EXPECT_NEAR(after[i] - after[i - 1], half_1000, 0.01);
    }
}

TEST(Blocks, SizeChangesNoSample) {
    std::vector<Change> changes = record([] {
        banner();
        key_click();
        console::tone_on(700);
        console::pause_ms(13);
        console::tone_on(2100);
        console::pause_ms(7);
        console::tone_off();
    });
    for (const bool cone_filter : {false, true}) {
        const auto reference = render(changes, 44100, cone_filter, 1);
        for (const std::size_t block : {2u, 7u, 64u, 441u, 512u, 4096u, 100000u}) {
            SCOPED_TRACE(testing::Message() << "blocks of " << block << ", cone " << cone_filter);
            const auto samples = render(changes, 44100, cone_filter, block);
            ASSERT_EQ(samples.size(), reference.size());
            EXPECT_TRUE(std::equal(samples.begin(), samples.end(), reference.begin()));
        }
    }
}

TEST(Cone, PassesTheBannerTone) {
    // The cone's filters against the bare drive signal, by the strength of the
    // tone's fundamental: 500 Hz passes nearly whole, 50 Hz loses most of it
    // to the high-pass, 9 kHz most of it to the low-pass.
    struct Case {
        uint16_t divisor;
        double hz;
        double low, high;  // bounds on filtered / drive
    };
    for (const Case c : {Case{2386, 500.08, 0.85, 1.05}, Case{23864, 50.00, 0.2, 0.6},
                         Case{133, 8971.29, 0.05, 0.35}}) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz");
        const std::vector<Change> changes = {{0, c.divisor}, {1'000'000, 0}};
        const auto drive = render(changes, 48000, false, 512);
        const auto heard = render(changes, 48000, true, 512);
        // The middle of the tone, away from its start and stop.
        const std::span<const float> d(drive.data() + 48000 / 4, 48000 / 2);
        const std::span<const float> h(heard.data() + 48000 / 4, 48000 / 2);
        const double ratio =
            support::tone_amplitude(h, 48000, c.hz) / support::tone_amplitude(d, 48000, c.hz);
        EXPECT_GT(ratio, c.low);
        EXPECT_LT(ratio, c.high);
        // A modest volume: well clear of full scale.
        EXPECT_LT(*std::max_element(heard.begin(), heard.end()), 0.35f);
    }
}

// A stop that falls just after one of the square's edges, as a silence at
// once may fall anywhere: heard through the cone the two blur together,
// and what is read back is still a stop there, not an edge and a start
// (which would read the silence after it as a tone).
TEST(Cone, StopJustAfterAnEdgeReadsAsAStop) {
    // Samples from the tone's 20th edge to its stop.
    for (const double after_edge : {0.0, 0.5, 1.0, 2.0, 2.5, 2.8, 2.85, 2.9, 3.0, 4.0, 8.0, 24.0}) {
        SCOPED_TRACE(testing::Message() << after_edge << " samples after an edge");
        const double half_period = 48000.0 * 2386 / (2.0 * speaker::timer_hz);
        const double length_samples = 20 * half_period + after_edge;
        const auto stop_us = static_cast<int64_t>(std::llround(length_samples * 1e6 / 48000));
        const std::vector<Change> changes = {
            {0, 2386}, {stop_us, 0}, {150'000, 1193}, {170'000, 0}};
        const auto tones =
            support::measure_tones(render(changes, 48000, true, 512), 48000, volume, true);
        ASSERT_EQ(tones.size(), 2u);
        // Within the few samples the blur spreads over.
        EXPECT_NEAR(tones[0].length_ms, length_samples / 48.0, 3.0 / 48);
        EXPECT_NEAR(tones[1].start_ms - tones[0].start_ms, 150.0, 4.0 / 48);
        EXPECT_NEAR(tones[1].length_ms, 20.0, 2.0 / 48);
        EXPECT_NEAR(tones[1].hz, 1000.15, 1.0);
    }
}

}  // namespace
