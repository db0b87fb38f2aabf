#include "host/terminal/waits.h"

#include <poll.h>

#include <algorithm>
#include <ctime>

#include "console/machine.h"
#include "console/seam.h"
#include "host/terminal/caller_limits.h"
#include "host/terminal/line.h"
#include "host/terminal/pictures.h"
#include "host/terminal/reads.h"
#include "host/terminal/show.h"
#include "host/terminal/signals.h"
#include "host/terminal/stand_still.h"
#include "host/terminal/state.h"

namespace terminal {

namespace {

// What a read found, acted on: the one place the terminal host ends the
// program (through the seam's exit, which gives the terminal back).
bool took(const kit::Happened& happened) {
    if (happened.gone) {
        host::exit(*happened.gone);
    }
    return happened.arrived;
}

// The minutes a door was given have passed (on the caller's clock, which
// does not stand still): the program ends as Quit ends it. Its Quit waits in
// turn, so the time is up only once.
void end_when_time_is_up() {
    if (term.quitting_for_time || host::monotonic_us() < term.end_at_us) {
        return;
    }
    term.quitting_for_time = true;
    term.end_why = "time-up";
    if (term.time_up != nullptr) {
        term.time_up();
    }
    host::exit(0);
}

// When that is on the machine's clock.
int64_t end_on_machine_clock() {
    return term.end_at_us == INT64_MAX || term.quitting_for_time
               ? INT64_MAX
               : term.end_at_us - term.stood_still_us;
}

// When a burst of size changes settles, on the machine's clock.
int64_t settles_on_machine_clock() {
    const int64_t at_us = size_settles_us();
    return at_us == host::forever ? host::forever : at_us - term.stood_still_us;
}

// A caller's limit's next moment, likewise.
int64_t limits_on_machine_clock() {
    const int64_t next = caller_limits_deadline();
    return next == INT64_MAX ? INT64_MAX : next - term.stood_still_us;
}

}  // namespace

int64_t host_now_us() {
    return std::max(host::monotonic_us() - term.stood_still_us, term.pause_owed_until_us);
}

// Whether a frame would be written now: the screen or its cursor changed
// since the last one (the cursor moves without a video write, so it is
// compared on its own), or a blink in the pictures is due.
bool screen_to_present() {
    return line.entered &&
           (term.presented_writes != console::video_write_count() ||
            !console::screen_state_unchanged(term.screen) || host_now_us() >= pictures_deadline());
}

void host_present() {
    if (!screen_to_present()) {
        return;
    }
    // What the PC drew after a pause not slept shows at the pause's end.
    if (term.pause_owed_until_us > host::monotonic_us() - term.stood_still_us) {
        host_wait(term.pause_owed_until_us, false);
    }
    present_frame(false);
}

namespace {

// The longest pause not slept: a tone's length. Short beside the card's own
// slack for a change stamped ahead of its clock, and beside a key's echo.
constexpr int64_t longest_pause_owed_us = 50'000;

// A short pause after which nothing would show before the next wait (the
// banner's tone, whose end goes to the terminal as music, or to the card
// with its stamp) is not slept: the machine's clock stands at its end, and
// the next wait sleeps through it and its own at once, one wake for both.
bool owe_pause(int64_t deadline_us, bool wake_on_input) {
    if (wake_on_input || term.pause_owed_until_us != 0 || !line.entered || term.away) {
        return false;
    }
    const int64_t now_us = host_now_us();
    if (deadline_us <= now_us || deadline_us - now_us > longest_pause_owed_us ||
        screen_to_present()) {
        return false;
    }
    // Nothing else falls due within it: a lone Esc's time, a blink, the
    // door's end, a caller's limit, a burst of size changes settling.
    if (std::min({decoder_deadline(term.decoder), end_on_machine_clock(), limits_on_machine_clock(),
                  pictures_deadline(), settles_on_machine_clock()}) <= deadline_us) {
        return false;
    }
    term.pause_owed_until_us = deadline_us;
    return true;
}

}  // namespace

void host_wait(int64_t deadline_us, bool wake_on_input) {
    if (owe_pause(deadline_us, wake_on_input)) {
        return;
    }
    // A pause owed is slept now, with this wait.
    deadline_us = std::max(deadline_us, term.pause_owed_until_us);
    term.pause_owed_until_us = 0;
    // Input that reached the machine in a wait that did not end on it (a poll
    // of the keyboard, a pause) is still new to the program: the next wait
    // for input ends on it at once, or a mouse change the program had not
    // looked at yet would wait for the next report.
    bool arrived = term.input_unseen;
    arrived |= took(handle_signals());
    arrived |= took(stand_still());
    end_when_time_is_up();
    act_on_caller_limits();
    for (bool polled = false;; polled = true) {
        if (wake_on_input && arrived) {
            term.input_unseen = false;
            return;
        }
        if (polled && host_now_us() >= deadline_us) {
            term.input_unseen = arrived;
            return;
        }
        // The terminal and the wake pipe are read only when the poll says
        // they have something: a wait whose time is up polls them once,
        // without waiting. A lone Esc or a broken sequence times out on its
        // own deadline, a blink in the pictures on its own.
        const int64_t now = host_now_us();
        const int64_t until_us =
            std::min({deadline_us, decoder_deadline(term.decoder), end_on_machine_clock(),
                      limits_on_machine_clock(), pictures_deadline(), settles_on_machine_clock()});
        // The terminal is polled for its input unless it is the shell's;
        // its going away is seen either way (in the background too).
        const bool read_terminal = !term.away;
        pollfd fds[2] = {{wake_fd(), POLLIN, 0},
                         {line.in, static_cast<short>(read_terminal ? POLLIN : 0), 0}};
        timespec ts{};
        timespec* timeout = nullptr;
        if (until_us != host::forever) {
            int64_t left_us = until_us > now ? until_us - now : 0;
            ts.tv_sec = static_cast<time_t>(left_us / 1'000'000);
            ts.tv_nsec = (left_us % 1'000'000) * 1000;
            timeout = &ts;
        }
        ppoll(fds, 2, timeout, nullptr);
        if (host_now_us() >= pictures_deadline()) {
            present_frame(false);
        }
        if (!read_terminal && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            line.hung_up = 1;
        }
        if (fds[0].revents != 0) {
            drain_wake_pipe();
        }
        arrived |= took(handle_signals());
        arrived |= took(read_terminal && fds[1].revents != 0 ? read_input() : input_unread());
        arrived |= took(stand_still());
        end_when_time_is_up();
        act_on_caller_limits();
    }
}

}  // namespace terminal
