#include "host/terminal/writes.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "host/callers/connection.h"
#include "host/terminal/line.h"
#include "host/terminal/signals.h"
#include "host/terminal/state.h"

namespace terminal {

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
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // A terminal that is slow to take output (a stalled link) is
            // waited for however long it takes: it is still there. A signal
            // that ends the program ends the wait.
            if (exit_requested()) {
                term.unsent.assign(data, size);
                return;
            }
            pollfd p{line.out, POLLOUT, 0};
            if (poll(&p, 1, -1) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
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
