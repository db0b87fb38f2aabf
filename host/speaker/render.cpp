#include "host/speaker/render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace speaker {

namespace {

// Silence this long lets the next change anchor afresh. The program's tones
// come in runs with gaps of tens of milliseconds (the banner's 30 ms); a run
// keeps one anchor from its first tone to its last.
constexpr int64_t reanchor_silence_us = 500'000;
// A stream that has fallen this far behind the machine's clock, or run this
// far ahead of it (the card stalled, or its clock drifted through a long run
// of tones), is brought back to the current block's clock at once: far beyond
// any callback's jitter, and short enough that the sound stays with the screen.
constexpr int64_t resync_us = 100'000;

// The card's rate is read over at least this long before it is used, and
// from a reading no older than twice rate_window_us once it has run that long:
// long enough that a block a millisecond late moves the rate little, short
// enough to follow a card whose clock wanders.
constexpr int64_t first_rate_us = 30'000;
constexpr int64_t rate_window_us = 250'000;
// No card is this far off: a reading beyond it is a stall, not a rate.
constexpr double largest_skew = 0.1;
// What the rate leaves over (a wander) is taken up at a tone's start, this
// share of it and never more than most_taken_up_us a gap, so that no beat of a
// run is longer or shorter than its neighbours by more than that. A jump (the
// card stalled, or the first tone followed a late block) is taken up faster,
// largest_slip_us a gap: the sound is brought back with the screen.
constexpr double taken_up_share = 0.25;
constexpr int64_t most_taken_up_us = 500;
constexpr int64_t jump_us = 10'000;
constexpr int64_t largest_slip_us = 6'000;

// The cone's coarse response.
constexpr double cone_high_pass_hz = 120.0;
constexpr double cone_low_pass_hz = 4500.0;

// A square whose half period is shorter than this many samples cannot be
// band-limited by a two-sample step; such tones lie far above what the cone
// passes (a divisor of 1 is over 500 kHz), so the speaker stays at rest.
constexpr double shortest_half_period = 2.0;

constexpr double never = std::numeric_limits<double>::infinity();

}  // namespace

double cone_high_pass_gain(int rate_hz) {
    return 1.0 / (1.0 + 2.0 * std::numbers::pi * cone_high_pass_hz / rate_hz);
}

// ---- Timeline ------------------------------------------------------------------

Timeline::Timeline(int rate_hz, int64_t latency_us) : rate_hz_(rate_hz), latency_us_(latency_us) {
}

void Timeline::start_block(int64_t block_start, int64_t now_us) {
    block_start_sub_ = block_start * sub_samples;
    const int64_t offset = block_start_sub_ - now_us * rate_hz_;
    // A block far off the clock's reading (a stall, or a card started
    // afresh): the clock is this block's alone from here, and its rate is
    // read again from here (the card's rate itself is kept).
    const int64_t expected = clock_at(now_us);
    const int64_t off_by = offset > expected ? offset - expected : expected - offset;
    if (offsets_count_ == 0 || off_by > resync_us * rate_hz_) {
        offsets_count_ = 0;
        offsets_next_ = 0;
        base_us_ = now_us;
        base_sub_ = offset;
        has_mid_ = false;
    }
    offsets_sub_[offsets_next_] = offset;
    offsets_us_[offsets_next_] = now_us;
    offsets_next_ = (offsets_next_ + 1) % clock_blocks;
    offsets_count_ = std::min(offsets_count_ + 1, clock_blocks);
    // The rate: the steepest climb from the base to a recent block (a late
    // block only lowers it). A block above the base by more than any card's
    // rate explains shows the base itself came late: it becomes the base.
    const double most = largest_skew * static_cast<double>(rate_hz_);
    bool found = false;
    double steepest = -most;
    for (std::size_t i = 0; i < offsets_count_; ++i) {
        const int64_t since_us = offsets_us_[i] - base_us_;
        const auto climb = static_cast<double>(offsets_sub_[i] - base_sub_);
        if (since_us > 0 && climb > most * static_cast<double>(since_us)) {
            base_us_ = offsets_us_[i];
            base_sub_ = offsets_sub_[i];
            has_mid_ = false;
            found = false;
            break;
        }
        if (since_us >= first_rate_us) {
            steepest = std::max(steepest, climb / static_cast<double>(since_us));
            found = true;
        }
    }
    if (found) {
        skew_ = std::min(steepest, most);
    }
    clock_us_ = now_us;
    clock_sub_ = std::numeric_limits<int64_t>::min();
    for (std::size_t i = 0; i < offsets_count_; ++i) {
        const double gained = skew_ * static_cast<double>(now_us - offsets_us_[i]);
        clock_sub_ =
            std::max(clock_sub_, offsets_sub_[i] + static_cast<int64_t>(std::llround(gained)));
    }
    const int64_t elapsed_us = now_us - base_us_;
    if (!has_mid_ && elapsed_us >= rate_window_us) {
        mid_us_ = now_us;
        mid_sub_ = clock_sub_;
        has_mid_ = true;
    } else if (has_mid_ && now_us - mid_us_ >= rate_window_us) {
        base_us_ = mid_us_;
        base_sub_ = mid_sub_;
        mid_us_ = now_us;
        mid_sub_ = clock_sub_;
    }
}

int64_t Timeline::clock_at(int64_t at_us) const {
    return clock_sub_ +
           static_cast<int64_t>(std::llround(skew_ * static_cast<double>(at_us - clock_us_)));
}

int64_t Timeline::place(const Change& change) {
    const int64_t play_us = change.at_us + latency_us_;
    const int64_t on_clock = clock_at(play_us) + play_us * rate_hz_;
    const bool starts_tone = last_.divisor == 0 && change.divisor != 0;
    const bool rested = last_.divisor == 0 && change.at_us - last_.at_us >= reanchor_silence_us;
    const int64_t since_us = change.at_us - anchor_us_;
    // A tone's start follows the card's rate from the last one; whatever is
    // within a tone keeps the machine's distances exactly.
    int64_t position = !anchored_    ? on_clock
                       : starts_tone ? anchor_sub_ + static_cast<int64_t>(std::llround(
                                                         static_cast<double>(since_us) *
                                                         (static_cast<double>(rate_hz_) + skew_)))
                                     : anchor_sub_ + since_us * rate_hz_;
    const int64_t drift = on_clock - position;
    if (!anchored_ || rested || std::abs(drift) > resync_us * rate_hz_) {
        anchored_ = true;
        anchor_us_ = change.at_us;
        anchor_sub_ = on_clock;
        position = on_clock;
    } else if (starts_tone) {
        // What the rate has not caught (the clock read late at first, a
        // wander) is taken up in the silence before this tone, a little a gap.
        const int64_t most =
            (std::abs(drift) > jump_us * rate_hz_ ? largest_slip_us : most_taken_up_us) * rate_hz_;
        position += std::clamp(
            static_cast<int64_t>(std::llround(static_cast<double>(drift) * taken_up_share)), -most,
            most);
        anchor_us_ = change.at_us;
        anchor_sub_ = position;
    }
    return settle(position, change);
}

int64_t Timeline::place_silence_now(int64_t at_us) {
    const Change silence{at_us, 0};
    if (!anchored_) {
        anchored_ = true;
        anchor_us_ = at_us;
        anchor_sub_ = block_start_sub_;
    }
    return settle(block_start_sub_, silence);
}

int64_t Timeline::settle(int64_t position, const Change& change) {
    if (position < block_start_sub_) {
        // Late: the card's clock ran ahead of the machine's, or the callback
        // stalled. Anchor on this block's clock, so later changes are not late
        // too; one that is still late sounds at once.
        const int64_t play_us = change.at_us + latency_us_;
        anchor_us_ = change.at_us;
        anchor_sub_ = std::max(clock_at(play_us) + play_us * rate_hz_, block_start_sub_);
        position = anchor_sub_;
    }
    position = std::max(position, last_sub_);
    last_ = change;
    last_sub_ = position;
    return position;
}

// ---- Renderer ------------------------------------------------------------------

Renderer::Renderer(const StreamSettings& settings)
    : rate_hz_(settings.rate_hz), volume_(settings.volume), cone_filter_(settings.cone_filter) {
    const double pi = std::numbers::pi;
    hp_gain_ = cone_high_pass_gain(settings.rate_hz);
    // Two-pole Butterworth low-pass; kept below the stream's Nyquist limit.
    const double corner_hz = std::min(cone_low_pass_hz, 0.45 * rate_hz_);
    const double w0 = 2.0 * pi * corner_hz / rate_hz_;
    const double alpha = std::sin(w0) / std::numbers::sqrt2;
    const double a0 = 1.0 + alpha;
    lp_b0_ = (1.0 - std::cos(w0)) / 2.0 / a0;
    lp_b1_ = (1.0 - std::cos(w0)) / a0;
    lp_b2_ = lp_b0_;
    lp_a1_ = -2.0 * std::cos(w0) / a0;
    lp_a2_ = (1.0 - alpha) / a0;
}

bool Renderer::schedule(int64_t position_sub, uint16_t divisor) {
    if (queue_count_ == queue_size) {
        return false;
    }
    queue_[(queue_head_ + queue_count_) % queue_size] = {position_sub, divisor};
    ++queue_count_;
    return true;
}

// A step of the drive level at time `at` (0 <= at < 1) within the interval
// from the current sample to the next: the two-sample polynomial step (the
// square's edge smoothed over one sample either side) instead of a jump.
void Renderer::step(double at, double height) {
    const double before = 1.0 - at;
    current_ += height * before * before / 2.0;
    carry_ -= height * at * at / 2.0;
}

void Renderer::apply(uint16_t divisor, double at) {
    const double half_period = rate_hz_ * divisor / (2.0 * timer_hz);
    if (divisor == 0 || half_period < shortest_half_period) {
        if (level_ != 0.0) {
            step(at, -level_);
        }
        level_ = 0.0;
        half_period_ = 0.0;
        return;
    }
    if (level_ == 0.0) {
        // The timer's output starts high when the gate opens.
        step(at, volume_);
        level_ = volume_;
        to_edge_ = half_period;
    } else {
        // A new divisor while sounding: the square goes on from where it is
        // in its half cycle, at the new rate.
        to_edge_ = to_edge_ / half_period_ * half_period;
    }
    half_period_ = half_period;
}

float Renderer::cone(double drive) {
    if (!cone_filter_) {
        return static_cast<float>(drive);
    }
    hp_out_ = hp_gain_ * (hp_out_ + drive - hp_in_);
    hp_in_ = drive;
    const double x = hp_out_;
    double y = lp_b0_ * x + lp_b1_ * lp_x1_ + lp_b2_ * lp_x2_ - lp_a1_ * lp_y1_ - lp_a2_ * lp_y2_;
    // The tail of a tone decays towards zero for ever; stop it before it
    // turns into denormals.
    if (std::fabs(y) < 1e-15) {
        y = 0.0;
    }
    lp_x2_ = lp_x1_;
    lp_x1_ = x;
    lp_y2_ = lp_y1_;
    lp_y1_ = y;
    return static_cast<float>(y);
}

void Renderer::render(float* out, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i, ++position_) {
        // Walk the interval from this sample to the next, taking the square's
        // edges and the queued changes in time order.
        const int64_t here_sub = position_ * sub_samples;
        double t = 0.0;
        for (;;) {
            double change_at = never;
            if (queue_count_ > 0) {
                const int64_t offset = queue_[queue_head_].position_sub - here_sub;
                change_at = offset <= 0 ? 0.0 : static_cast<double>(offset) / sub_samples;
            }
            const double edge_at = level_ != 0.0 ? t + to_edge_ : never;
            if (change_at >= 1.0 && edge_at >= 1.0) {
                break;
            }
            if (edge_at <= change_at) {
                step(edge_at, -2.0 * level_);
                level_ = -level_;
                to_edge_ = half_period_;
                t = edge_at;
            } else {
                if (level_ != 0.0) {
                    to_edge_ -= change_at - t;
                }
                t = change_at;
                apply(queue_[queue_head_].divisor, t);
                queue_head_ = (queue_head_ + 1) % queue_size;
                --queue_count_;
            }
        }
        if (level_ != 0.0) {
            to_edge_ -= 1.0 - t;
        }
        out[i] = cone(current_);
        current_ = level_ + carry_;
        carry_ = 0.0;
    }
}

// ---- Stream and the synchronous sink ---------------------------------------------

Stream::Stream(const StreamSettings& settings)
    : timeline_(settings.rate_hz, settings.latency_us), renderer_(settings) {
}

std::vector<float> render_script(std::span<const Change> script, int64_t from_us, int64_t to_us,
                                 const StreamSettings& settings, std::size_t block_frames) {
    const int64_t rate = settings.rate_hz;
    const int64_t total = std::max<int64_t>(0, (to_us - from_us) * rate / 1'000'000);
    std::vector<float> samples(static_cast<std::size_t>(total));
    Stream stream(settings);
    block_frames = std::max<std::size_t>(block_frames, 1);
    std::size_t next = 0;
    for (int64_t start = 0; start < total;) {
        const int64_t frames = std::min<int64_t>(static_cast<int64_t>(block_frames), total - start);
        // The card's clock: the block's first sample plays at its own time.
        const int64_t block_us = from_us + start * 1'000'000 / rate;
        stream.start_block(block_us + settings.latency_us);
        // Hand over as much of the script as the stream can hold: the sooner a
        // change is placed, the more exactly this clock places it.
        while (next < script.size() && stream.has_room()) {
            stream.add(script[next]);
            ++next;
        }
        stream.render(samples.data() + start, static_cast<std::size_t>(frames));
        start += frames;
    }
    return samples;
}

}  // namespace speaker
