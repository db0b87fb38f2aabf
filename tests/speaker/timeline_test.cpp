// Where the speaker's changes go in the sound card's stream, given the card's
// callbacks as they really come: late, early, in bursts, on a drifting clock.
#include "host/speaker/render.h"

#include <gtest/gtest.h>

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
// callback at its nominal time plus the jitter of its turn, taking the
// changes stamped up to its own clock.
std::vector<int64_t> place_with_jitter(const std::vector<Change>& changes, int64_t t0,
                                       const std::vector<int64_t>& jitter_us) {
    Timeline timeline(rate_hz, latency_us);
    std::vector<int64_t> positions;
    std::size_t next = 0;
    for (int64_t block = 0; next < changes.size(); ++block) {
        const int64_t now =
            t0 + block * block_us + jitter_us[static_cast<std::size_t>(block) % jitter_us.size()];
        timeline.start_block(block * block_frames, now);
        while (next < changes.size() && changes[next].at_us <= now) {
            positions.push_back(timeline.place(changes[next]));
            ++next;
        }
    }
    return positions;
}

TEST(Timeline, CallbackJitterDoesNotMoveTheBannersChangesAgainstEachOther) {
    const int64_t t0 = 5'000'000'000;  // CLOCK_MONOTONIC after a long uptime
    const std::vector<Change> changes = banner_from(t0);
    const std::vector<std::vector<int64_t>> jitters = {
        {0}, {7'000, -3'000, 12'000, 0, 1'000}, {-5'000, 15'000}, {20'000, 0, 0, 0}};
    for (const auto& jitter : jitters) {
        SCOPED_TRACE(testing::Message() << "first jitter " << jitter[0]);
        const std::vector<int64_t> positions = place_with_jitter(changes, t0, jitter);
        ASSERT_EQ(positions.size(), changes.size());
        for (std::size_t i = 1; i < positions.size(); ++i) {
            // To the millionth of a sample: 20 ms is 960 samples, 30 ms 1440.
            EXPECT_EQ(positions[i] - positions[0], (changes[i].at_us - changes[0].at_us) * rate_hz);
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
    // latency on the new clock (the old anchor would put them 0.38 s late),
    // and keep their distances to each other.
    const int64_t on_time = block_start_sub + (changes[i].at_us + latency_us - back) * rate_hz;
    const int64_t first_after = timeline.place(changes[i]);
    EXPECT_LE(first_after - on_time, int64_t{100'000} * rate_hz);
    for (std::size_t k = i + 1; k < changes.size(); ++k) {
        EXPECT_EQ(timeline.place(changes[k]) - first_after,
                  (changes[k].at_us - changes[i].at_us) * rate_hz);
    }
}

}  // namespace
