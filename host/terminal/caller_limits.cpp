/*
 * Turns the idle and time limits kept in the shared term state into one next deadline and the
 * action due at it. caller_limits_deadline says when something is next due, and
 * act_on_caller_limits, run at or after that moment, warns or exits. Both derive their moments
 * from the same helpers, so they agree, with INT64_MAX standing for no limit.
 */
#include "host/terminal/caller_limits.h"

#include <algorithm>
#include <string>

#include "console/seam.h"
#include "host/terminal/line.h"
#include "host/terminal/show.h"
#include "host/terminal/state.h"
#include "host/terminal/writes.h"

namespace terminal {

namespace {

constexpr int64_t minute_us = 60'000'000;
constexpr int hung_up_code = 129;

bool is_caller() {
    return term.transport != callers::Transport::terminal;
}

int64_t idle_end_us() {
    return is_caller() && term.idle_us > 0 ? term.last_input_us + term.idle_us : INT64_MAX;
}

// Rounds up and never goes below one: 1,200,000 us reads "2 seconds", and zero or less reads "1
// second".
std::string seconds_text(int64_t us) {
    const int64_t seconds = std::max<int64_t>(1, (us + 999'999) / 1'000'000);
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// The warning across the PC's bottom row, in the user's own terminal (a
// caller's, or the local one of a door on the local console), once the
// first frame is out; the next frame draws the PC's row over it.
void show_notice(const std::string& text) {
    if (line.hung_up || term.presented_writes == ~static_cast<uint64_t>(0)) {
        return;
    }
    present_notice(text);
}

}  // namespace

// A 90-second limit warns at 45 seconds, a five-minute one at four minutes. No end gives no
// warning, so INT64_MAX must not reach the subtraction.
int64_t warning_at(int64_t start_us, int64_t end_us) {
    if (end_us == INT64_MAX) {
        return INT64_MAX;
    }
    const int64_t length = end_us - start_us;
    return length < 2 * minute_us ? start_us + length / 2 : end_us - minute_us;
}

// Only the idle warning is armed again; time_warned stays set, since typing buys no more time.
void caller_typed() {
    term.idle_warned = false;
    if (term.notice_shown) {
        present_frame(false);
    }
}

int64_t caller_limits_deadline() {
    int64_t next = idle_end_us();
    if (!term.idle_warned && next != INT64_MAX) {
        next = std::min(next, warning_at(term.last_input_us, idle_end_us()));
    }
    if (!term.time_warned && !term.quitting_for_time) {
        next = std::min(next, warning_at(term.began_us, term.end_at_us));
    }
    return next;
}

// The idle end is tested first, so a late wake-up ends the call instead of warning of it.
void act_on_caller_limits() {
    const int64_t now = host::monotonic_us();
    if (now >= idle_end_us()) {
        term.end_why = "idle";
        host::exit(hung_up_code);
    }
    if (!term.idle_warned && idle_end_us() != INT64_MAX &&
        now >= warning_at(term.last_input_us, idle_end_us())) {
        // Set even if show_notice shows nothing; otherwise the deadline would stay in the past.
        term.idle_warned = true;
        show_notice("Still there? Press a key: the call ends in " +
                    seconds_text(idle_end_us() - now) + " without one.");
    }
    if (!term.time_warned && !term.quitting_for_time && term.end_at_us != INT64_MAX &&
        now >= warning_at(term.began_us, term.end_at_us)) {
        term.time_warned = true;
        show_notice("Your time is nearly up: " + seconds_text(term.end_at_us - now) + " left.");
    }
}

}  // namespace terminal
