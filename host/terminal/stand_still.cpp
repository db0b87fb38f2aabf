#include "host/terminal/stand_still.h"

#include <poll.h>

#include "console/host.h"
#include "console/machine.h"
#include "console/services.h"
#include "host/terminal/reads.h"
#include "host/terminal/show.h"
#include "host/terminal/signals.h"
#include "host/terminal/state.h"
#include "host/terminal/tty.h"

namespace terminal {

bool stand_still() {
    if (tty.entered && !too_small()) {
        return false;
    }
    bool arrived = false;
    const int64_t from_us = host::monotonic_us();
    while (!tty.entered || too_small()) {
        if (console::break_pending()) {
            console::keyboard_clear();
            console::write_console_line("^C");
            host::exit(255);
        }
        if (tty.entered) {
            present_frame(false);
        }
        // In the background the terminal is not read, only watched for its
        // going away; signals wake it.
        pollfd fds[2] = {{wake_fd(), POLLIN, 0},
                         {tty.in, static_cast<short>(tty.entered ? POLLIN : 0), 0}};
        ppoll(fds, 2, nullptr, nullptr);
        if (!tty.entered && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            tty.hung_up = 1;
            host::exit(129);
        }
        arrived |= handle_signals();
        if (tty.entered) {
            arrived |= take_input(false);
        }
    }
    term.stood_still_us += host::monotonic_us() - from_us;
    return arrived;
}

}  // namespace terminal
