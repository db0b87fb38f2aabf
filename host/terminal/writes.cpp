#include "host/terminal/writes.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "console/seam.h"
#include "host/callers/connection.h"
#include "host/terminal/line.h"
#include "host/terminal/signals.h"
#include "host/terminal/state.h"

namespace terminal {

namespace {

// How long a write waits for the terminal to take it: until a door's time
// is up, and once it is, for the Quit's wipe a little longer.
int64_t write_deadline_us() {
    constexpr int64_t quit_grace_us = 5'000'000;
    if (term.end_at_us == INT64_MAX) {
        return INT64_MAX;
    }
    return term.quitting_for_time ? term.end_at_us + quit_grace_us : term.end_at_us;
}

}  // namespace

void write_framed(std::string_view s) {
    static std::string framed;
    framed.clear();
    callers::put_on(term.transport, s, framed);
    write_raw(framed);
}

void write_raw(std::string_view s) {
    if (line.hung_up || !term.unsent.empty()) {
        return;  // gone, or on the way out: the rest goes when the terminal is left
    }
    const char* data = s.data();
    size_t size = s.size();
    while (size > 0) {
        ssize_t n = write_line(data, size);
        if (n > 0) {
            term.bytes_out += static_cast<uint64_t>(n);
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // A terminal that is slow to take output (a stalled link) is
            // waited for however long it takes: it is still there. A signal
            // that ends the program ends the wait, and so does a door's time
            // (and the moment its Quit is given after it).
            const int64_t deadline_us = write_deadline_us();
            const int64_t left_us =
                deadline_us == INT64_MAX ? INT64_MAX : deadline_us - host::monotonic_us();
            if (exit_requested() || left_us <= 0) {
                term.unsent.assign(data, size);
                return;
            }
            pollfd p{line.out, POLLOUT, 0};
            const int timeout_ms =
                left_us == INT64_MAX
                    ? -1
                    : static_cast<int>(std::min<int64_t>((left_us + 999) / 1000, INT32_MAX));
            if (poll(&p, 1, timeout_ms) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
                line.hung_up = 1;
                return;
            }
        } else {
            line.hung_up = 1;
            return;
        }
    }
}

}  // namespace terminal
