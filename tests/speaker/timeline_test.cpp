// Where the speaker's changes go in the sound card's stream, given the card's
// callbacks as they really come: late, early, in bursts, on a drifting clock.
#include "host/speaker/render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using speaker::Change;
using speaker::sub_samples;
using speaker::Timeline;

constexpr int rate_hz = 48000;
constexpr int64_t latency_us = 40'000;
constexpr int64_t block_frames = 512;
constexpr int64_t block_us = block_frames * 1'000'000 / rate_hz;  // 10666

// The banner's changes from t0: on at k * 50 ms, off 20 ms later.
std::vector<Change> banner_from(int64_t t0) {
    std::vector<Change> changes;
    for (int k = 0; k < 34; ++k) {
        changes.push_back({t0 + k * 50'000, 2386});
        changes.push_back({t0 + k * 50'000 + 20'000, 0});
    }
    return changes;
}

// Places the changes as a card would take them: block after block, each
// callback at its time on a card whose clock runs `card_rate` times as fast as
// the machine's, plus the jitter of its turn, taking the changes stamped up to
// its own clock. Notes each change's lead: how far behind its stamp, on the
// clock of the block that took it, it plays.
struct Placed {
    std::vector<int64_t> positions;
    std::vector<double> lead_ms;
};

Placed place_on_card(const std::vector<Change>& changes, int64_t t0,
                     const std::vector<int64_t>& jitter_us, double card_rate = 1.0) {
    Timeline timeline(rate_hz, latency_us);
    Placed placed;
    std::size_t next = 0;
    for (int64_t block = 0; next < changes.size(); ++block) {
        const int64_t now =
            t0 + static_cast<int64_t>(static_cast<double>(block * block_us) / card_rate) +
            jitter_us[static_cast<std::size_t>(block) % jitter_us.size()];
        const int64_t block_start_sub = block * block_frames * sub_samples;
        timeline.start_block(block * block_frames, now);
        while (next < changes.size() && changes[next].at_us <= now) {
            const int64_t p = timeline.place(changes[next]);
            EXPECT_GE(p, block_start_sub) << "change " << next << " placed in a block played";
            placed.positions.push_back(p);
            placed.lead_ms.push_back(static_cast<double>(p - block_start_sub) / sub_samples *
                                         1000.0 / rate_hz -
                                     static_cast<double>(changes[next].at_us - now) / 1000.0);
            ++next;
        }
    }
    return placed;
}

// A run of on/off changes as tone lengths and gaps in milliseconds of stream.
struct Rhythm {
    std::vector<double> tones_ms, gaps_ms;
};

Rhythm rhythm(const std::vector<int64_t>& positions) {
    Rhythm r;
    for (std::size_t i = 0; i + 1 < positions.size(); ++i) {
        const double ms =
            static_cast<double>(positions[i + 1] - positions[i]) / sub_samples * 1000.0 / rate_hz;
        (i % 2 == 0 ? r.tones_ms : r.gaps_ms).push_back(ms);
    }
    return r;
}

TEST(Timeline, CallbackJitterDoesNotMoveTheBannersChangesAgainstEachOther) {
    const int64_t t0 = 5'000'000'000;  // CLOCK_MONOTONIC after a long uptime
    const std::vector<Change> changes = banner_from(t0);
    const std::vector<std::vector<int64_t>> jitters = {
        {0}, {7'000, -3'000, 12'000, 0, 1'000}, {-5'000, 15'000}, {20'000, 0, 0, 0}};
    for (const auto& jitter : jitters) {
        SCOPED_TRACE(testing::Message() << "first jitter " << jitter[0]);
        const std::vector<int64_t> positions = place_on_card(changes, t0, jitter).positions;
        ASSERT_EQ(positions.size(), changes.size());
        // Every tone exactly 20 ms (960 samples), to the millionth of a sample.
        for (std::size_t i = 0; i + 1 < positions.size(); i += 2) {
            EXPECT_EQ(positions[i + 1] - positions[i], int64_t{20'000} * rate_hz)
                << "tone " << i / 2;
        }
        // The first tone may have followed a late block: the clock read over
        // the blocks after it is caught up in the gaps, 6 ms a gap at most;
        // from the fifth gap on every gap is exactly 30 ms.
        for (std::size_t i = 1; i + 1 < positions.size(); i += 2) {
            const int64_t gap = positions[i + 1] - positions[i];
            if (i / 2 < 4) {
                EXPECT_NEAR(static_cast<double>(gap) / rate_hz, 30'000.0, 6'000.0)
                    << "gap " << i / 2;
            } else {
                EXPECT_EQ(gap, int64_t{30'000} * rate_hz) << "gap " << i / 2;
            }
        }
    }
}

// A card whose clock runs 4.5 % fast or slow (SDL's disk driver was seen
// taking 50,200 samples a second at 48 kHz): through a long run of the
// banner's tones every tone keeps its 20 ms, the slips all fall in the gaps,
// and the lead over the card's clock stays near the latency.
TEST(Timeline, ACardClockOfAnotherRateSlipsGapsNeverTones) {
    const int64_t t0 = 1'000'000;
    std::vector<Change> changes;
    for (int k = 0; k < 340; ++k) {  // ten banners' worth, 17 s
        changes.push_back({t0 + k * 50'000, 2386});
        changes.push_back({t0 + k * 50'000 + 20'000, 0});
    }
    for (const double card_rate : {1.045, 0.955, 1.0}) {
        SCOPED_TRACE(testing::Message() << "card rate " << card_rate);
        const Placed placed = place_on_card(changes, t0, {0, 2'000, 500, 4'000}, card_rate);
        ASSERT_EQ(placed.positions.size(), changes.size());
        const Rhythm r = rhythm(placed.positions);
        for (std::size_t k = 0; k < r.tones_ms.size(); ++k) {
            EXPECT_DOUBLE_EQ(r.tones_ms[k], 20.0) << "tone " << k;
        }
        int slips = 0;
        for (std::size_t k = 0; k < r.gaps_ms.size(); ++k) {
            // 4.5 % of a 50 ms round is 2.25 ms; a slip takes up what has
            // gathered past 3 ms, jitter included.
            EXPECT_NEAR(r.gaps_ms[k], 30.0, 8.0) << "gap " << k;
            slips += r.gaps_ms[k] != 30.0 ? 1 : 0;
        }
        for (std::size_t i = 0; i < placed.lead_ms.size(); ++i) {
            EXPECT_NEAR(placed.lead_ms[i], 40.0, 15.0) << "change " << i;
        }
        if (card_rate == 1.0) {
            EXPECT_EQ(slips, 0);
        } else {
            EXPECT_GT(slips, 20) << "the lead is kept by slipping";
        }
    }
}

TEST(Timeline, AChangeGoesAtItsStampPlusTheLatencyOnTheBlocksClock) {
    Timeline timeline(rate_hz, latency_us);
    // Block 0 starts at sample 1000 at time 2 s; a change stamped 2 ms later
    // plays 42 ms into the stream from there.
    timeline.start_block(1000, 2'000'000);
    EXPECT_EQ(timeline.place({2'002'000, 2386}), 1000 * sub_samples + 42'000 * rate_hz);
}

TEST(Timeline, AfterHalfASecondOfSilenceTheNextChangeAnchorsAfresh) {
    // The card's clock runs 0.1% fast: each block's callback comes a little
    // earlier on the machine's clock than its samples say.
    Timeline timeline(rate_hz, latency_us);
    const int64_t t0 = 1'000'000;
    auto block_at = [&](int64_t block) {
        const int64_t now = t0 + block * block_us * 999 / 1000;
        timeline.start_block(block * block_frames, now);
        return now;
    };
    block_at(0);
    const int64_t first = timeline.place({t0, 2386});
    timeline.place({t0 + 20'000, 0});
    // 1000 blocks on (about 10.7 s): the next tone goes at its stamp plus the
    // latency on this block's clock, not 10.7 ms later as the first anchor says.
    const int64_t now = block_at(1000);
    const int64_t stamp = now;
    const int64_t placed = timeline.place({stamp, 2386});
    EXPECT_EQ(placed, 1000 * block_frames * sub_samples + latency_us * rate_hz);
    EXPECT_NE(placed, first + (stamp - t0) * rate_hz);
    // And the changes after it keep their distance from it.
    EXPECT_EQ(timeline.place({stamp + 20'000, 0}), placed + 20'000 * rate_hz);
}

TEST(Timeline, AfterAStallTheStreamCatchesUpInsteadOfReplayingWhatItMissed) {
    // The callback stalls for 400 ms in the middle of the banner: when it
    // comes back the stream has gone on eight blocks (85 ms), and every change
    // stamped meanwhile is waiting.
    Timeline timeline(rate_hz, latency_us);
    const int64_t t0 = 1'000'000;
    const std::vector<Change> changes = banner_from(t0);
    timeline.start_block(0, t0);
    int64_t previous = timeline.place(changes[0]);
    const int64_t back = t0 + 400'000;
    const int64_t block_start_sub = 8 * block_frames * sub_samples;
    timeline.start_block(8 * block_frames, back);
    std::size_t i = 1;
    for (; changes[i].at_us <= back; ++i) {
        const int64_t p = timeline.place(changes[i]);
        EXPECT_GE(p, previous);
        EXPECT_GE(p, block_start_sub);
        // Those older than the 0.1 s the stream may lag sound at once.
        if (changes[i].at_us < back - 100'000) {
            EXPECT_EQ(p, block_start_sub);
        }
        previous = p;
    }
    // The changes after the stall play within 0.1 s of their stamp plus the
    // latency on the new clock (the old anchor would put them 0.38 s late);
    // every tone keeps its 20 ms, and the gaps take up the rest, 6 ms at most
    // each, until the sound is back on the card's clock.
    const auto on_time = [&](const Change& c) {
        return block_start_sub + (c.at_us + latency_us - back) * rate_hz;
    };
    std::vector<int64_t> after;
    for (std::size_t k = i; k < changes.size(); ++k) {
        after.push_back(timeline.place(changes[k]));
        EXPECT_LE(after.back() - on_time(changes[k]), int64_t{100'000} * rate_hz) << "change " << k;
    }
    for (std::size_t k = 0; k + 1 < after.size(); ++k) {
        const bool tone = changes[i + k].divisor != 0;
        const int64_t length = after[k + 1] - after[k];
        if (tone) {
            EXPECT_EQ(length, int64_t{20'000} * rate_hz) << "change " << i + k;
        } else {
            EXPECT_NEAR(static_cast<double>(length) / rate_hz, 30'000.0, 6'000.0)
                << "change " << i + k;
        }
    }
    // By the banner's end the sound is back within 6 ms of the card's clock,
    // the wander the timeline lets be before it slips a gap.
    EXPECT_LE(std::abs(after.back() - on_time(changes.back())), int64_t{6'000} * rate_hz)
        << "caught up by the banner's end";
}

}  // namespace
