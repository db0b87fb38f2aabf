// The PC speaker as sound: the changes of the speaker's timer divisor,
// stamped on the machine's clock, turned into samples for a sound card.
//
// Pure: no device, no threads, no clock of its own. The audio output runs it in
// its callback; tests and the benchmark run it synchronously (render_script).
//
// The speaker is driven by channel 2 of the PC's timer, 1,193,182 Hz divided by
// the divisor, as a square wave between two levels; at rest the cone sits in
// the middle. Each change takes effect at its own position in the stream, to a
// fraction of a sample, whatever the size of the blocks the card asks for: a
// 20 ms tone lasts 20 ms at any block size. The square's edges are band-limited
// (PolyBLEP), so high tones do not alias into a rasp, and the cone's coarse
// response (about 120 Hz high-pass, 4.5 kHz low-pass) is applied on top.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "console/seam.h"

namespace speaker {

// The timer's input clock, in Hz, that every divisor divides.
using host::timer_hz;

// Stream positions are kept in millionths of a sample, so that a stamp in
// microseconds times the sample rate in Hz lands on its position exactly.
constexpr int64_t sub_samples = 1'000'000;

// The cone's one-pole high-pass, y[n] = g * (y[n-1] + x[n] - x[n-1]): its gain
// g at a sample rate. The cone also low-passes at about 4.5 kHz.
double cone_high_pass_gain(int rate_hz);

// A speaker change: a new divisor of the timer (0 = silence) at a machine time.
struct Change {
    int64_t at_us = 0;
    uint16_t divisor = 0;
};

struct StreamSettings {
    int rate_hz = 48000;
    // Peak of the square before the cone's filtering, full scale being 1.
    float volume = 0.1f;
    // The cone's high- and low-pass; off gives the bare drive signal, which
    // the tests measure to a fraction of a sample.
    bool cone_filter = true;
    // How far behind the machine's clock the stream plays its changes: room
    // for the card's callbacks to come late without a change missing its place.
    int64_t latency_us = 40'000;
};

// Where changes go in the stream. A change is placed at its stamp plus the
// latency on the sound card's clock, as the blocks' callbacks show it. A
// callback comes late, hardly ever early, and by how much varies from one
// to the next: the clock is the line that runs above every block's reading of
// the last two seconds and nearest to them all (the readings' upper hull, at
// their mean time), so late callbacks do not move it and the earliest-coming
// ones set both where it stands and how fast it runs; readings that every
// later one shows to have come well early (or the card to have lost time
// since) are dropped, so that they lean neither. Within a tone (from a
// change that starts one to the next silence) changes keep their distance
// from its start to the microsecond, so every tone has its exact length.
// The card's clock may run at another rate than the machine's (SDL's disk
// driver runs 6.7 % fast): each tone starts that rate's distance from the
// one before, so the gaps of silence take up the difference evenly and a
// run of equal beats stays equal on the card's clock. What the rate leaves
// over (the clock read late at the start, a card that wanders) is taken up in
// the gaps too, a quarter millisecond a gap at most. After half a second of
// silence the next change anchors afresh; so does one that the anchor would
// put more than 0.1 s away from the card's clock (the card stalled: the clock
// is then read afresh from the current block on). A change that would land
// in a block already played goes at the start of the current block instead;
// but after a stall a tone that fell due more than 10 ms before the block is
// left out, with what is within it, so that the tones after it stay with the
// screen; and when the first tone after a stall sounded late, the tone after
// it goes on the clock again.
//
// A change is best placed when the block it falls in is about to be
// rendered (place_if_due): by then the clock has been read from every block
// up to it, the first tones of a run most of all.
class Timeline {
public:
    Timeline(int rate_hz, int64_t latency_us);

    // The block about to be rendered starts at stream sample block_start, and
    // the machine's clock reads now_us.
    void start_block(int64_t block_start, int64_t now_us);
    // The position (in sub_samples) of a change; never before the previous one,
    // nor before the current block.
    int64_t place(const Change& change);
    // The change's position if it falls before the end of the current block,
    // of block_frames (it is then placed, as by place); otherwise nothing, and
    // it is to be offered again with a later block.
    std::optional<int64_t> place_if_due(const Change& change, int64_t block_frames);
    // The position of a silence that must sound at once (the program has
    // stopped): the start of the current block, or the last change's place if
    // that is later. What follows it is placed as after any silence.
    int64_t place_silence_now(int64_t at_us);

    // How fast the card's clock runs against the machine's, as read so far
    // (1.0: the same rate), for the benchmark.
    double card_rate() const { return 1.0 + skew_ / static_cast<double>(rate_hz_); }

private:
    // A block's reading of the card's clock: stream position minus machine
    // time times the rate, at machine time at_us.
    struct Reading {
        int64_t at_us = 0;
        int64_t offset_sub = 0;
    };
    static constexpr std::size_t most_readings = 256;

    const Reading& reading(std::size_t i) const {
        return readings_[(readings_first_ + i) % most_readings];
    }
    // The card's rate from the readings' upper hull, when they span long enough.
    void read_rate();
    // The slope of the upper hull of the readings from `from` on.
    double hull_slope(std::size_t from);
    // Drops the readings that the later ones show to have come well early;
    // true when it dropped any.
    bool drop_early_readings();
    // Where the card's clock stands at machine time at_us.
    int64_t clock_at(int64_t at_us) const;
    // Where a change goes before it is settled in the stream, and whether the
    // changes after it keep their distance from it.
    struct Plan {
        int64_t position = 0;
        bool anchors = false;
    };
    Plan planned(const Change& change) const;
    int64_t settle(int64_t position, const Change& change);

    int64_t rate_hz_;
    int64_t latency_us_;
    int64_t block_start_sub_ = 0;
    // The recent blocks' readings, oldest first, and the indices of those on
    // their upper hull (kept here: the card's callback allocates nothing).
    std::array<Reading, most_readings> readings_{};
    std::size_t readings_first_ = 0, readings_count_ = 0;
    std::array<std::size_t, most_readings> hull_{};
    // The card's clock: its reading clock_sub_ at clock_us_, and its rate, how
    // many sub_samples a microsecond the reading gains (or, negative, loses).
    int64_t clock_sub_ = 0;
    int64_t clock_us_ = 0;
    double skew_ = 0.0;
    bool anchored_ = false;
    // The tone now in the stream fell due while the card stalled and is
    // left out.
    bool left_out_ = false;
    // The card stalled (its clock was read afresh) and no tone has sounded
    // since; the tone now in the stream is the first since, and sounded late.
    bool stalled_ = false;
    bool pulled_ = false;
    int64_t anchor_us_ = 0;
    int64_t anchor_sub_ = 0;
    Change last_{};
    int64_t last_sub_ = 0;
};

// The speaker's sound from positioned changes.
class Renderer {
public:
    explicit Renderer(const StreamSettings& settings);

    // Queues a change at a position (sub_samples) no earlier than the previous
    // one; a position before the next sample to render counts as that sample.
    // False when the queue is full and the change is dropped.
    bool schedule(int64_t position_sub, uint16_t divisor);
    bool has_room() const { return queue_count_ < queue_size; }
    void render(float* out, std::size_t frames);
    // The stream sample the next render starts with.
    int64_t position() const { return position_; }

private:
    struct Queued {
        int64_t position_sub;
        uint16_t divisor;
    };
    void apply(uint16_t divisor, double at);
    void step(double at, double height);
    float cone(double drive);

    static constexpr std::size_t queue_size = 2048;
    std::array<Queued, queue_size> queue_{};
    std::size_t queue_head_ = 0, queue_count_ = 0;

    double rate_hz_;
    double volume_;
    bool cone_filter_;
    int64_t position_ = 0;

    // The square: its level now (0, +volume or -volume), its half period and
    // the time to its next edge, in samples.
    double level_ = 0.0;
    double half_period_ = 0.0;
    double to_edge_ = 0.0;
    // The band-limited value of the sample being rendered and the correction
    // the steps of this sample's interval leave for the next one.
    double current_ = 0.0;
    double carry_ = 0.0;

    // The cone: one-pole high-pass, then a two-pole low-pass.
    double hp_gain_ = 0.0, hp_in_ = 0.0, hp_out_ = 0.0;
    double lp_b0_ = 0.0, lp_b1_ = 0.0, lp_b2_ = 0.0, lp_a1_ = 0.0, lp_a2_ = 0.0;
    double lp_x1_ = 0.0, lp_x2_ = 0.0, lp_y1_ = 0.0, lp_y2_ = 0.0;
};

// A Timeline and a Renderer: what one sound card's callback drives. The
// changes added wait in the stream until the block they fall in is rendered.
class Stream {
public:
    explicit Stream(const StreamSettings& settings);

    // At the start of each block, before its changes are added.
    void start_block(int64_t now_us) { timeline_.start_block(renderer_.position(), now_us); }
    bool has_room() const { return waiting_count_ < waiting_size && renderer_.has_room(); }
    // False when the stream is full and the change is dropped.
    bool add(const Change& change);
    // A silence at once (Timeline::place_silence_now), after what is waiting.
    bool silence_now(int64_t at_us);
    // Places the changes that fall in this block, then renders it.
    void render(float* out, std::size_t frames);
    int64_t position() const { return renderer_.position(); }

private:
    static constexpr std::size_t waiting_size = 2048;

    Timeline timeline_;
    Renderer renderer_;
    std::array<Change, waiting_size> waiting_{};
    std::size_t waiting_first_ = 0, waiting_count_ = 0;
};

// The synchronous sink: a tone script (changes in time order) rendered as the
// sound card would play it, in blocks of block_frames, with sample 0 at
// from_us and the last sample before to_us. The card's clock is the stream's
// own, so every change lands at exactly (at_us - from_us) * rate.
std::vector<float> render_script(std::span<const Change> script, int64_t from_us, int64_t to_us,
                                 const StreamSettings& settings, std::size_t block_frames = 512);

}  // namespace speaker
