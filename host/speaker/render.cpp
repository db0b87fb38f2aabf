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

// The card's clock is read from the blocks of the last rate_window_us, and
// its rate once they span first_rate_us: long enough that the earliest-coming
// of them show the clock to a fraction of a millisecond, short enough to
// follow a card whose clock wanders.
constexpr int64_t first_rate_us = 30'000;
constexpr int64_t rate_window_us = 2'000'000;
// A reading this far above every one after it (four at least) came early,
// or the card has since lost time: the clock is read from the later ones.
// Well beyond the spread of callbacks that come late now and then.
constexpr int64_t early_by_us = 8'000;
constexpr std::size_t shown_by_readings = 4;
// No card is this far off: a reading beyond it is a stall, not a rate.
constexpr double largest_skew = 0.1;
// What the rate leaves over (the clock read late at a run's start, a wander)
// is taken up at a tone's start, this share of it and never more than
// most_taken_up_us a gap, so that no beat of a run is longer or shorter than
// its neighbours by more than that. A jump (the
// card stalled, or the first tone followed a late block) is taken up faster,
// largest_slip_us a gap: the sound is brought back with the screen.
constexpr double taken_up_share = 0.25;
constexpr int64_t most_taken_up_us = 250;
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
    // The callbacks come one after another on the machine's steady clock: a
    // time before the last block's is that block's (this one came late).
    if (readings_count_ > 0) {
        now_us = std::max(now_us, reading(readings_count_ - 1).at_us);
    }
    block_start_sub_ = block_start * sub_samples;
    const int64_t offset = block_start_sub_ - now_us * rate_hz_;
    // A block far off the clock's reading (a stall, or a card started
    // afresh): the clock is read afresh from this block on (the card's rate
    // itself is kept).
    const int64_t expected = clock_at(now_us);
    const int64_t off_by = offset > expected ? offset - expected : expected - offset;
    if (readings_count_ == 0 || off_by > resync_us * rate_hz_) {
        stalled_ = readings_count_ > 0;
        readings_first_ = 0;
        readings_count_ = 0;
    }
    while (readings_count_ > 0 &&
           (readings_count_ == most_readings || now_us - reading(0).at_us > rate_window_us)) {
        readings_first_ = (readings_first_ + 1) % most_readings;
        --readings_count_;
    }
    readings_[(readings_first_ + readings_count_) % most_readings] = {now_us, offset};
    ++readings_count_;
    read_rate();
    if (drop_early_readings()) {
        read_rate();
    }
    // The clock: the lowest line at the card's rate above every reading.
    clock_us_ = now_us;
    clock_sub_ = std::numeric_limits<int64_t>::min();
    for (std::size_t i = 0; i < readings_count_; ++i) {
        const double gained = skew_ * static_cast<double>(now_us - reading(i).at_us);
        clock_sub_ = std::max(clock_sub_,
                              reading(i).offset_sub + static_cast<int64_t>(std::llround(gained)));
    }
}

void Timeline::read_rate() {
    if (reading(readings_count_ - 1).at_us - reading(0).at_us >= first_rate_us) {
        skew_ = hull_slope(0);
    }
}

double Timeline::hull_slope(std::size_t from) {
    // The upper hull of the readings, in time order (a monotone chain): a
    // reading below the line between its neighbours came late. Readings
    // taken at one time (callbacks in a burst) count by the earliest-coming.
    const auto turns_up = [&](const Reading& a, const Reading& via, const Reading& b) {
        return (via.at_us - a.at_us) * (b.offset_sub - a.offset_sub) -
                   (via.offset_sub - a.offset_sub) * (b.at_us - a.at_us) >=
               0;
    };
    std::size_t hull_count = 0;
    const int64_t first_us = reading(from).at_us;
    int64_t sum_us = 0;
    for (std::size_t i = from; i < readings_count_; ++i) {
        const Reading& r = reading(i);
        sum_us += r.at_us - first_us;
        if (hull_count > 0 && reading(hull_[hull_count - 1]).at_us == r.at_us) {
            if (reading(hull_[hull_count - 1]).offset_sub >= r.offset_sub) {
                continue;
            }
            --hull_count;
        }
        while (hull_count >= 2 &&
               turns_up(reading(hull_[hull_count - 2]), reading(hull_[hull_count - 1]), r)) {
            --hull_count;
        }
        hull_[hull_count++] = i;
    }
    if (hull_count < 2) {
        return skew_;
    }
    // Of the lines above every reading, the one nearest to them all (the
    // least lateness in all) is the hull's edge over their mean time: the
    // rate is its slope. A few late readings at either end move it little.
    const int64_t mean_us = first_us + sum_us / static_cast<int64_t>(readings_count_ - from);
    std::size_t k = 1;
    while (k + 1 < hull_count && reading(hull_[k]).at_us < mean_us) {
        ++k;
    }
    const Reading& a = reading(hull_[k - 1]);
    const Reading& b = reading(hull_[k]);
    const double most = largest_skew * static_cast<double>(rate_hz_);
    return std::clamp(
        static_cast<double>(b.offset_sub - a.offset_sub) / static_cast<double>(b.at_us - a.at_us),
        -most, most);
}

bool Timeline::drop_early_readings() {
    const double early_by = static_cast<double>(early_by_us * rate_hz_);
    // Reading r against reading `against`, carried to its time at `skew`.
    const auto above = [](const Reading& r, const Reading& against, double skew) {
        return static_cast<double>(r.offset_sub - against.offset_sub) -
               skew * static_cast<double>(r.at_us - against.at_us);
    };
    bool dropped = false;
    // The oldest against those after it on their own line: the rate read
    // with it would lean towards it and hide how early it came.
    while (readings_count_ > shown_by_readings) {
        const double skew = hull_slope(1);
        double nearest = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 1; i < readings_count_; ++i) {
            nearest = std::max(nearest, above(reading(i), reading(0), skew));
        }
        if (nearest > -early_by) {
            break;
        }
        readings_first_ = (readings_first_ + 1) % most_readings;
        --readings_count_;
        dropped = true;
    }
    // A run of readings against those after it at the card's rate: the card
    // lost time, or every callback has come later since.
    double best_after = -std::numeric_limits<double>::infinity();
    for (std::size_t i = readings_count_; i-- > 0;) {
        const double here = above(reading(i), reading(readings_count_ - 1), skew_);
        if (readings_count_ - 1 - i >= shown_by_readings && here - best_after > early_by) {
            readings_first_ = (readings_first_ + i + 1) % most_readings;
            readings_count_ -= i + 1;
            return true;
        }
        best_after = std::max(best_after, here);
    }
    return dropped;
}

int64_t Timeline::clock_at(int64_t at_us) const {
    return clock_sub_ +
           static_cast<int64_t>(std::llround(skew_ * static_cast<double>(at_us - clock_us_)));
}

Timeline::Plan Timeline::planned(const Change& change) const {
    if (left_out_ && !(last_.divisor == 0 && change.divisor != 0)) {
        // Within a tone left out: silent where it was.
        return {std::max(block_start_sub_, last_sub_), false};
    }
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
        return {on_clock, true};
    }
    if (starts_tone) {
        // What the rate has not caught (the clock read late at first, a
        // wander) is taken up in the silence before this tone, a little a gap.
        const int64_t most =
            (std::abs(drift) > jump_us * rate_hz_ ? largest_slip_us : most_taken_up_us) * rate_hz_;
        position += std::clamp(
            static_cast<int64_t>(std::llround(static_cast<double>(drift) * taken_up_share)), -most,
            most);
        return {position, true};
    }
    return {position, false};
}

int64_t Timeline::place(const Change& change) {
    const Plan plan = planned(change);
    if (plan.anchors) {
        anchored_ = true;
        anchor_us_ = change.at_us;
        anchor_sub_ = plan.position;
    }
    return settle(plan.position, change);
}

std::optional<int64_t> Timeline::place_if_due(const Change& change, int64_t block_frames) {
    if (planned(change).position >= block_start_sub_ + block_frames * sub_samples) {
        return std::nullopt;
    }
    return place(change);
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
    const bool starts_tone = last_.divisor == 0 && change.divisor != 0;
    if (starts_tone) {
        left_out_ = false;
    }
    const int64_t play_us = change.at_us + latency_us_;
    const int64_t on_clock = clock_at(play_us) + play_us * rate_hz_;
    const int64_t long_before = block_start_sub_ - jump_us * rate_hz_;
    if (stalled_ && starts_tone && position < long_before && on_clock < long_before) {
        // A tone that fell due while the card stalled is left out, and what
        // is within it: played now, it and every tone after it would lag the
        // screen. The next tone goes on the clock afresh. (A card's first
        // block plays a late tone whole: the tone came as the card opened.)
        left_out_ = true;
        anchored_ = false;
    }
    if (left_out_) {
        position = std::max(block_start_sub_, last_sub_);
    } else if (position < block_start_sub_) {
        // Late: the card's clock ran ahead of the machine's, or the callback
        // stalled. It sounds at once, and a tone keeps its length from there.
        anchor_us_ = change.at_us;
        anchor_sub_ = std::max(on_clock, block_start_sub_);
        position = anchor_sub_;
        pulled_ = starts_tone && stalled_;
    } else if (pulled_ && change.divisor == 0) {
        // The end of the first tone after a stall, which sounded late (it
        // fell due just before the card ran again): the tone keeps its
        // length, the tone after it goes on the clock again.
        anchor_us_ = change.at_us;
        anchor_sub_ = on_clock;
        pulled_ = false;
    }
    if (starts_tone && !left_out_) {
        stalled_ = false;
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

bool Stream::add(const Change& change) {
    if (!has_room()) {
        return false;
    }
    waiting_[(waiting_first_ + waiting_count_) % waiting_size] = change;
    ++waiting_count_;
    return true;
}

bool Stream::silence_now(int64_t at_us) {
    // What is waiting was made before the silence: it goes first, where it
    // falls, and the silence after it.
    for (; waiting_count_ > 0; --waiting_count_) {
        renderer_.schedule(timeline_.place(waiting_[waiting_first_]),
                           waiting_[waiting_first_].divisor);
        waiting_first_ = (waiting_first_ + 1) % waiting_size;
    }
    return renderer_.schedule(timeline_.place_silence_now(at_us), 0);
}

void Stream::render(float* out, std::size_t frames) {
    for (; waiting_count_ > 0; --waiting_count_) {
        const Change& change = waiting_[waiting_first_];
        const std::optional<int64_t> position =
            timeline_.place_if_due(change, static_cast<int64_t>(frames));
        if (!position) {
            break;
        }
        renderer_.schedule(*position, change.divisor);
        waiting_first_ = (waiting_first_ + 1) % waiting_size;
    }
    renderer_.render(out, frames);
}

std::vector<float> render_script(std::span<const Change> script, int64_t from_us, int64_t to_us,
                                 const StreamSettings& settings, std::size_t block_frames) {
    const int64_t rate = settings.rate_hz;
    const int64_t total = std::max<int64_t>(0, (to_us - from_us) * rate / 1'000'000);
    std::vector<float> samples(static_cast<std::size_t>(total));
    Timeline timeline(settings.rate_hz, settings.latency_us);
    Renderer renderer(settings);
    block_frames = std::max<std::size_t>(block_frames, 1);
    std::size_t next = 0;
    for (int64_t start = 0; start < total;) {
        const int64_t frames = std::min<int64_t>(static_cast<int64_t>(block_frames), total - start);
        // The card's clock: the block's first sample plays at its own time.
        const int64_t block_us = from_us + start * 1'000'000 / rate;
        timeline.start_block(renderer.position(), block_us + settings.latency_us);
        // Place as much of the script as the renderer can hold at once: this
        // clock is exact from the first block, while the block times' rounding
        // would move a later placement by a fraction of a sample with the
        // block size.
        while (next < script.size() && renderer.has_room()) {
            renderer.schedule(timeline.place(script[next]), script[next].divisor);
            ++next;
        }
        renderer.render(samples.data() + start, static_cast<std::size_t>(frames));
        start += frames;
    }
    return samples;
}

}  // namespace speaker
