// Where the speaker's changes go in the sound card's stream, given the card's
// callbacks as they really come: late, early, in bursts, on a drifting clock.
#include "host/speaker/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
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
// its own clock: at once, or (held) each when the block it falls in comes, as
// the stream does. Notes each change's lead: how far behind its stamp, on the
// clock of the block that placed it, it plays.
struct Placed {
    std::vector<int64_t> positions;
    std::vector<double> lead_ms;
};

enum class Placing : uint8_t { at_once, held };

Placed place_on_card(const std::vector<Change>& changes, int64_t t0,
                     const std::vector<int64_t>& jitter_us, double card_rate = 1.0,
                     Placing placing = Placing::at_once) {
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
            std::optional<int64_t> due = timeline.place_if_due(changes[next], block_frames);
            if (placing == Placing::at_once && !due) {
                due = timeline.place(changes[next]);
            }
            if (!due) {
                break;
            }
            const int64_t p = *due;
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

// A run of on/off changes as tone lengths and beats (one tone's start to the
// next's) in milliseconds of stream, the card's own clock.
struct Rhythm {
    std::vector<double> tones_ms, beats_ms;
};

Rhythm rhythm(const std::vector<int64_t>& positions) {
    const auto ms = [](int64_t sub) {
        return static_cast<double>(sub) / sub_samples * 1000.0 / rate_hz;
    };
    Rhythm r;
    for (std::size_t i = 0; i + 1 < positions.size(); i += 2) {
        r.tones_ms.push_back(ms(positions[i + 1] - positions[i]));
        if (i + 2 < positions.size()) {
            r.beats_ms.push_back(ms(positions[i + 2] - positions[i]));
        }
    }
    return r;
}

// The shortest and the longest of beats [from, end).
std::pair<double, double> beat_range(const Rhythm& r, std::size_t from = 0) {
    const auto [low, high] = std::minmax_element(
        r.beats_ms.begin() + static_cast<std::ptrdiff_t>(from), r.beats_ms.end());
    return {*low, *high};
}

// Every beat from `from` on the card's beat within 0.75 ms, so none more than
// 1.5 ms from another; the simulated card's blocks are 10,666 us, a shade fast.
void expect_card_beats(const Rhythm& r, double card_rate, std::size_t from = 0) {
    const auto [shortest, longest] = beat_range(r, from);
    const double card_beat_ms = 50.0 * card_rate * 10'666.67 / 10'666;
    EXPECT_NEAR(shortest, card_beat_ms, 0.75);
    EXPECT_NEAR(longest, card_beat_ms, 0.75);
}

// Every tone exactly 20 ms.
void expect_whole_tones(const Rhythm& r) {
    for (std::size_t k = 0; k < r.tones_ms.size(); ++k) {
        EXPECT_DOUBLE_EQ(r.tones_ms[k], 20.0) << "tone " << k;
    }
}

TEST(Timeline, JitterMovesNothing) {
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
        // The first tone may have followed a late block: what the blocks
        // after it show is caught up in the first gaps; from the fifth beat
        // on every beat is 50 ms within half a millisecond.
        const Rhythm r = rhythm(positions);
        for (std::size_t k = 0; k < r.beats_ms.size(); ++k) {
            EXPECT_NEAR(r.beats_ms[k], 50.0, k < 4 ? 6.0 : 0.55) << "beat " << k;
        }
    }
}

// A card whose clock runs fast or slow (SDL's disk driver plays 6.7 % fast:
// it sleeps 10 ms for a block of 10.67): through ten banners' worth of tones
// every tone keeps its 20 ms, every beat is the card's rate times 50 ms and
// all are the same length within 1.5 ms (the gaps take up the difference),
// and the lead over the card's clock stays near the latency.
TEST(Timeline, BeatsEvenAtAnotherRate) {
    const int64_t t0 = 1'000'000;
    std::vector<Change> changes;
    for (int k = 0; k < 340; ++k) {  // ten banners' worth, 17 s
        changes.push_back({t0 + k * 50'000, 2386});
        changes.push_back({t0 + k * 50'000 + 20'000, 0});
    }
    for (const double card_rate : {1.067, 1.045, 0.955, 1.0}) {
        for (const auto& jitter : std::vector<std::vector<int64_t>>{{0}, {0, 2'000, 500, 4'000}}) {
            SCOPED_TRACE(testing::Message()
                         << "card rate " << card_rate << ", jitter " << jitter.size());
            const Placed placed = place_on_card(changes, t0, jitter, card_rate);
            ASSERT_EQ(placed.positions.size(), changes.size());
            const Rhythm r = rhythm(placed.positions);
            expect_whole_tones(r);
            expect_card_beats(r, card_rate);
            // The first banner's beats too.
            const auto [first_shortest, first_longest] =
                beat_range(rhythm({placed.positions.begin(), placed.positions.begin() + 68}));
            EXPECT_LE(first_longest - first_shortest, 1.5);
            for (std::size_t i = 0; i < placed.lead_ms.size(); ++i) {
                EXPECT_NEAR(placed.lead_ms[i], 40.0, 10.0) << "change " << i;
            }
        }
    }
}

// Callbacks that come late, all but one in four by 5 ms, on a card whose
// clock runs fast, at the machine's rate or slow: the card's clock is read
// from the ones on time, so every beat of the banner is the same length
// within 1.5 ms on the card's clock from the first beat on, and every tone is
// exactly 20 ms; in whichever turn the banner's first change falls.
TEST(Timeline, BeatsEvenWhenMostCallbacksAreLate) {
    const int64_t t0 = 1'000'000;
    const std::vector<Change> changes = banner_from(t0);
    for (const double card_rate : {1.067, 1.0, 0.955}) {
        for (std::size_t turn = 0; turn < 4; ++turn) {
            std::vector<int64_t> jitter = {5'000, 5'000, 5'000, 5'000};
            jitter[turn] = 0;
            SCOPED_TRACE(testing::Message()
                         << "card rate " << card_rate << ", on time in turn " << turn);
            const Placed placed = place_on_card(changes, t0, jitter, card_rate, Placing::held);
            ASSERT_EQ(placed.positions.size(), changes.size());
            const Rhythm r = rhythm(placed.positions);
            expect_whole_tones(r);
            expect_card_beats(r, card_rate);
        }
    }
}

TEST(Timeline, StampPlusLatency) {
    Timeline timeline(rate_hz, latency_us);
    // Block 0 starts at sample 1000 at time 2 s; a change stamped 2 ms later
    // plays 42 ms into the stream from there.
    timeline.start_block(1000, 2'000'000);
    EXPECT_EQ(timeline.place({2'002'000, 2386}), 1000 * sub_samples + 42'000 * rate_hz);
}

TEST(Timeline, AnchorsAfterSilence) {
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
    // latency on this block's clock (the latency a shade longer at the
    // card's rate), not 10.7 ms later as the first anchor says.
    const int64_t now = block_at(1000);
    const int64_t stamp = now;
    const int64_t placed = timeline.place({stamp, 2386});
    EXPECT_NEAR(static_cast<double>(placed - 1000 * block_frames * sub_samples) / sub_samples,
                static_cast<double>(latency_us) * rate_hz / 1e6, 3.0);
    EXPECT_GT(std::abs(placed - (first + (stamp - t0) * rate_hz)), int64_t{5'000} * rate_hz);
    // And the changes after it keep their distance from it.
    EXPECT_EQ(timeline.place({stamp + 20'000, 0}), placed + 20'000 * rate_hz);
}

// A run keeps its anchor through a silence of less than half a second: a
// tone after 100 to 450 ms of it keeps its distance from the one before, to
// the half millisecond a gap takes up, though the clock now reads 8 ms later
// than when the first was placed (the first block came late). After more than
// half a second the next tone goes at its stamp on the clock as it reads now.
TEST(Timeline, AnchorKeptOverShortSilences) {
    const int64_t t0 = 1'000'000;
    std::vector<int64_t> jitter(4000, 0);
    jitter[0] = 8'000;
    for (const int64_t silence_us : {100'000, 250'000, 450'000, 600'000, 900'000}) {
        SCOPED_TRACE(testing::Message() << "silence " << silence_us / 1000 << " ms");
        const int64_t next = t0 + 20'000 + silence_us;
        const std::vector<Change> changes = {
            {t0, 2386}, {t0 + 20'000, 0}, {next, 2386}, {next + 20'000, 0}};
        const std::vector<int64_t> p = place_on_card(changes, t0, jitter).positions;
        ASSERT_EQ(p.size(), changes.size());
        const double moved_ms = static_cast<double>(p[2] - p[0] - (next - t0) * rate_hz) /
                                sub_samples * 1000.0 / rate_hz;
        if (silence_us < 500'000) {
            EXPECT_NEAR(moved_ms, 0.0, 0.55);
        } else {
            // The first tone was placed on a clock read 8 ms behind.
            EXPECT_NEAR(moved_ms, 8.0, 0.2);
        }
        EXPECT_EQ(p[3] - p[2], int64_t{20'000} * rate_hz);
    }
}

TEST(Timeline, CatchesUpAfterAStall) {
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

// A sound server that stalls as the card starts (PulseAudio on a null sink:
// one block at once, then nothing for 0.7 to 2 s, then steady blocks), on a
// card at the machine's rate and one 6.7 % fast, its first block coming
// before the first tone falls due or just after. The tones that fell due
// while nothing played are left out or sound whole at once, never cut (but
// one the first block began, which the stall splits); every tone due once the
// card runs is heard. Every tone heard is exactly 20 ms, and plays where its
// stamp plus the latency falls on the card's clock as it runs after the
// stall, within 2 ms (the sound stays with the screen), but the first one
// heard, which may have fallen due just before the card ran (the one odd
// beat): every beat after it is the card's 50 ms within 0.75 ms.
TEST(Timeline, KeepsTimeAfterStartStall) {
    const int64_t t0 = 1'000'000;
    const std::vector<Change> changes = banner_from(t0);
    const double block_ms = static_cast<double>(block_frames) * 1000.0 / rate_hz;
    for (const double card_rate : {1.0, 1.067}) {
        for (const int64_t first_block_us : {13'000, 45'000}) {
            for (const int64_t stall_us : {300'000, 700'000, 1'406'000, 2'000'000}) {
                SCOPED_TRACE(testing::Message()
                             << "card rate " << card_rate << ", first block at "
                             << first_block_us / 1000 << " ms, stall " << stall_us / 1000 << " ms");
                // Block 1 comes after the stall, the rest at the card's rate
                // from there.
                const int64_t back = t0 + stall_us;
                std::vector<int64_t> jitter(4000);
                jitter[0] = first_block_us;
                for (std::size_t b = 1; b < jitter.size(); ++b) {
                    const auto card_us = [&](int64_t blocks) {
                        return static_cast<int64_t>(static_cast<double>(blocks * block_us) /
                                                    card_rate);
                    };
                    const auto bi = static_cast<int64_t>(b);
                    jitter[b] = back + card_us(bi - 1) - t0 - card_us(bi);
                }
                const Placed placed = place_on_card(changes, t0, jitter, card_rate, Placing::held);
                ASSERT_EQ(placed.positions.size(), changes.size());
                const auto ms = [](int64_t sub) {
                    return static_cast<double>(sub) / sub_samples * 1000.0 / rate_hz;
                };
                // Where a change is due on the card's clock after the stall.
                const auto due_ms = [&](const Change& c) {
                    return block_ms +
                           static_cast<double>(c.at_us + latency_us - back) / 1000.0 * card_rate;
                };
                std::vector<int64_t> heard;
                for (std::size_t i = 0; i + 1 < changes.size(); i += 2) {
                    const double on_ms = ms(placed.positions[i]);
                    const double off_ms = ms(placed.positions[i + 1]);
                    if (on_ms < block_ms) {
                        // Begun by the first block: the stall falls within it.
                        EXPECT_LE(off_ms - on_ms, 20.0) << "tone " << i / 2;
                        continue;
                    }
                    if (off_ms == on_ms) {
                        EXPECT_LT(due_ms(changes[i]), block_ms)
                            << "tone " << i / 2 << " left out though due once the card ran";
                        continue;
                    }
                    EXPECT_EQ(placed.positions[i + 1] - placed.positions[i],
                              int64_t{20'000} * rate_hz)
                        << "tone " << i / 2;
                    EXPECT_NEAR(on_ms, due_ms(changes[i]), heard.empty() ? 11.0 : 2.0)
                        << "tone " << i / 2;
                    heard.push_back(placed.positions[i]);
                    heard.push_back(placed.positions[i + 1]);
                }
                if (heard.size() < 6) {
                    continue;
                }
                expect_card_beats(rhythm(heard), card_rate, 1);
            }
        }
    }
}

}  // namespace
