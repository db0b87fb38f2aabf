#include "host/terminal/stand_still.h"

#include <poll.h>

#include <algorithm>
#include <ctime>

#include "console/machine.h"
#include "console/seam.h"
#include "console/services.h"
#include "host/terminal/line.h"
#include "host/terminal/reads.h"
#include "host/terminal/show.h"
#include "host/terminal/signals.h"
#include "host/terminal/state.h"

namespace terminal {

kit::Happened stand_still() {
    if (line.entered && !too_small()) {
        return {};
    }
    kit::Happened happened;
    begin_standing_still();
    while (!happened.gone && (!line.entered || too_small())) {
        if (console::break_pending()) {
            console::end_on_break();
        }
        // A door's minutes run on while the PC stands still (they are the
        // caller's): at their end the program ends as Quit would, without
        // the wipe, which cannot be shown.
        const int64_t now_us = host::monotonic_us();
        if (term.quitting_for_time || now_us >= term.end_at_us) {
            term.end_why = "time-up";
            happened |= kit::gone(0);
            break;
        }
        if (line.entered) {
            present_frame(false);
        }
        // In the background the terminal is not read, only watched for its
        // going away; signals wake it.
        pollfd fds[2] = {{wake_fd(), POLLIN, 0},
                         {line.in, static_cast<short>(line.entered ? POLLIN : 0), 0}};
        // Awake for the door's end and for a burst of size changes settling
        // (the notice is drawn at its last size).
        const int64_t until_us = std::min(term.end_at_us, size_settles_us());
        timespec left{};
        if (until_us != INT64_MAX) {
            const int64_t left_us = std::max<int64_t>(until_us - now_us, 0);
            left.tv_sec = static_cast<time_t>(left_us / 1'000'000);
            left.tv_nsec = (left_us % 1'000'000) * 1000;
        }
        ppoll(fds, 2, until_us != INT64_MAX ? &left : nullptr, nullptr);
        if (!line.entered && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            line.hung_up = 1;
        }
        if (fds[0].revents != 0) {
            drain_wake_pipe();
        }
        happened |= handle_signals();
        // A terminal gone says so at its next read, in the background too.
        if (!happened.gone && (line.entered || line.hung_up)) {
            happened |= line.entered && fds[1].revents != 0 ? read_input() : input_unread();
        }
    }
    end_standing_still();
    return happened;
}

void begin_standing_still() {
    if (term.standing++ == 0) {
        term.standing_since_us = host::monotonic_us();
        kit::pause_speaker(term.speaker);
    }
}

void end_standing_still() {
    if (term.standing > 0 && --term.standing == 0) {
        const int64_t stood_us = host::monotonic_us() - term.standing_since_us;
        term.stood_still_us += stood_us;
        kit::resume_speaker(term.speaker, stood_us);
    }
}

}  // namespace terminal
