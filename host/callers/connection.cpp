/*
 * Passes each read and write to the code for its transport, and holds what one connection opens
 * with. A read first feeds the PROXY header, if one is expected, and what is left of it goes on to
 * the transport, where rlogin has a login of its own to finish. That progress lives in one shared
 * object, so open_connection has to reset it before the first read, and connection_ready and
 * connection_cut_short answer from it.
 */
#include "host/callers/connection.h"

#include "host/callers/rlogin.h"
#include "host/callers/web.h"

namespace callers {

namespace {

// One connection a process, as telnet's state is.
struct Opening {
    // Read by connection_ready and connection_cut_short, while receive and put_on go by their own
    // argument: the caller must pass the same transport to all of them.
    Transport transport = Transport::terminal;
    bool proxied = false;
    ProxyHeader proxy;
    RloginHandshake rlogin;
    RloginStream rlogin_stream;
    bool rlogin_answered = false;
};

Opening opening;

bool header_read() {
    return !opening.proxied || opening.proxy.done;
}

// rlogin's data once its login is read: the answer owed at once, the window
// asked for, then the caller's bytes with the sizes taken out.
void take_rlogin(std::string_view bytes, Came& came) {
    // The login may end in the middle of a read, so only the bytes the handshake took are dropped
    // and the rest is fed to the stream below.
    if (!opening.rlogin.done) {
        const size_t taken = rlogin_handshake_feed(opening.rlogin, bytes);
        bytes.remove_prefix(taken);
        if (opening.rlogin.error != RloginError::none) {
            came.hang_up = true;
            came.refused = std::string("rlogin: ") + rlogin_error_text(opening.rlogin.error);
            return;
        }
        if (!opening.rlogin.done) {
            return;
        }
        came.named = true;
    }
    // Done once, in the read that completes the login, even when no bytes follow it. window_asked
    // is set before the stream is fed, so bytes behind the login in that same read are already
    // read with it on.
    if (!opening.rlogin_answered) {
        opening.rlogin_answered = true;
        came.replies += rlogin_answer;
        came.urgent += static_cast<char>(rlogin_window_request);
        opening.rlogin_stream.window_asked = true;
    }
    RloginRead read = rlogin_stream_feed(opening.rlogin_stream, bytes);
    came.input += read.data;
    // Only the last size in a read counts: 80x25 followed by 132x50 reports 132x50. With none,
    // came.size keeps its default.
    if (!read.resizes.empty()) {
        const RloginSize& size = read.resizes.back().size;
        came.size = {size.columns, size.rows};
    }
}

}  // namespace

const char* transport_name(Transport transport) {
    switch (transport) {
        case Transport::terminal:
            return "local";
        case Transport::telnet:
            return "telnet";
        case Transport::rlogin:
            return "rlogin";
        case Transport::standard_io:
            return "stdio";
        case Transport::web:
            return "web";
    }
    return "";
}

std::string open_connection(Transport transport, bool proxied, bool settled) {
    // Replaces everything at once, so no header, login or half-read stream of an earlier
    // connection carries over.
    opening = Opening{};
    opening.transport = transport;
    opening.proxied = proxied;
    std::string out;
    if (transport == Transport::telnet) {
        init_telnet(out, settled);
    }
    return out;
}

std::string close_connection(Transport transport) {
    std::string out;
    if (transport == Transport::telnet) {
        give_back_telnet(out);
    }
    return out;
}

bool connection_ready() {
    return header_read() && (opening.transport != Transport::rlogin || opening.rlogin.done);
}

// Goes in the order the stream does: an unfinished header is the reason even on rlogin, whose
// login comes after it. A login that has already failed gives "" here, since receive reported that
// error in refused.
std::string connection_cut_short() {
    if (opening.proxied && !opening.proxy.done) {
        proxy_header_end(opening.proxy);
        return proxy_error_text(opening.proxy.error);
    }
    if (opening.transport == Transport::rlogin && !opening.rlogin.done &&
        opening.rlogin.error == RloginError::none) {
        rlogin_handshake_end(opening.rlogin);
        return std::string("rlogin: ") + rlogin_error_text(opening.rlogin.error);
    }
    return {};
}

const ProxySource& proxied_caller() {
    return opening.proxy.source;
}

// The login's terminal type wins; without one, the answer is whatever telnet's state holds.
std::string terminal_hint() {
    if (!opening.rlogin.login.terminal.empty()) {
        return opening.rlogin.login.terminal;
    }
    return told().terminal_name;
}

Came receive(Transport transport, std::string_view bytes) {
    Came came;
    if (!header_read()) {
        // A header may end inside a read: what it took is removed and the remainder falls through
        // to the switch below. Until it is done, receive returns with nothing for the transport.
        bytes.remove_prefix(proxy_header_feed(opening.proxy, bytes));
        if (opening.proxy.error != ProxyError::none) {
            came.hang_up = true;
            came.refused = proxy_error_text(opening.proxy.error);
            return came;
        }
        if (!opening.proxy.done) {
            return came;
        }
    }
    switch (transport) {
        case Transport::terminal:
        case Transport::standard_io:
            came.input.assign(bytes);
            break;
        case Transport::telnet: {
            Taken taken = take_from_client(bytes, came.replies);
            came.input = std::move(taken.input);
            came.hang_up = taken.hang_up;
            // The size is copied only when this read told one, so an earlier size is not reported
            // again as new.
            if (taken.size_told) {
                came.size = told().size;
            }
            came.named = taken.name_told;
            break;
        }
        case Transport::rlogin:
            take_rlogin(bytes, came);
            break;
        case Transport::web: {
            WebTaken taken = web_take(bytes, came.replies);
            came.input = std::move(taken.input);
            came.hang_up = taken.hang_up;
            if (taken.size_told) {
                came.size = taken.size;
            }
            break;
        }
    }
    return came;
}

void put_on(Transport transport, std::string_view data, std::string& out) {
    switch (transport) {
        case Transport::terminal:
        case Transport::standard_io:
        // Unlike its input, rlogin's output needs no framing or doubling, so it shares the plain
        // append.
        case Transport::rlogin:
            out.append(data);
            break;
        case Transport::telnet:
            send_to_client(data, out);
            break;
        case Transport::web:
            web_put(data, out);
            break;
    }
}

}  // namespace callers
