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
    return host::monotonic_us() - term.stood_still_us;
}

void host_present() {
    if (!line.entered) {
        return;
    }
    // The cursor moves without a video write, so it is compared on its own.
    if (term.presented_writes == console::video_write_count() &&
        console::screen_state_unchanged(term.screen) && host_now_us() < pictures_deadline()) {
        return;
    }
    present_frame(false);
}

void host_wait(int64_t deadline_us, bool wake_on_input) {
    // Input that reached the machine in a wait that did not end on it (a poll
    // of the keyboard, a pause) is still new to the program: the next wait
    // for input ends on it at once, or a mouse change the program had not
    // looked at yet would wait for the next report.
    bool arrived = term.input_unseen;
    arrived |= took(handle_signals());
    arrived |= took(read_input());
    arrived |= took(stand_still());
    end_when_time_is_up();
    act_on_caller_limits();
    for (;;) {
        if (wake_on_input && arrived) {
            term.input_unseen = false;
            return;
        }
        int64_t now = host_now_us();
        if (now >= deadline_us) {
            term.input_unseen = arrived;
            return;
        }
        // A lone Esc or a broken sequence times out on its own deadline, a
        // blink in the pictures on its own.
        int64_t until_us =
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
        arrived |= took(handle_signals());
        arrived |= took(read_input());
        arrived |= took(stand_still());
        end_when_time_is_up();
        act_on_caller_limits();
    }
}

}  // namespace terminal
