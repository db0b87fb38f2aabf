#include "host/terminal/stand_still.h"

#include <poll.h>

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
        if (line.entered) {
            present_frame(false);
        }
        // In the background the terminal is not read, only watched for its
        // going away; signals wake it.
        pollfd fds[2] = {{wake_fd(), POLLIN, 0},
                         {line.in, static_cast<short>(line.entered ? POLLIN : 0), 0}};
        ppoll(fds, 2, nullptr, nullptr);
        if (!line.entered && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            line.hung_up = 1;
        }
        happened |= handle_signals();
        // A terminal gone says so at its next read, in the background too.
        if (!happened.gone && (line.entered || line.hung_up)) {
            happened |= read_input(false);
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
