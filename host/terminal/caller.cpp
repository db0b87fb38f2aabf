#include "host/terminal/caller.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "console/seam.h"
#include "host/callers/connection.h"
#include "host/callers/probe.h"
#include "host/callers/web.h"
#include "host/terminal/answers.h"
#include "host/terminal/caller_answers.h"
#include "host/terminal/line.h"
#include "host/terminal/modes.h"
#include "host/terminal/reads.h"
#include "host/terminal/signals.h"
#include "host/terminal/state.h"
#include "host/terminal/writes.h"

namespace terminal {

namespace {

// How long after the probe the tones are held for its answers: a terminal
// that answers does so within a round trip; one that has not by then is
// taken as a BBS terminal that plays none.
constexpr int64_t answers_bound_us = 1'000'000;

// How long a caller's first frame waits for the probe's answers: a terminal
// that answers does so within a round trip, and a frame drawn before would
// be drawn in code page 437 on a UTF-8 terminal, then again whole.
constexpr int64_t first_frame_hold_us = 300'000;

// How long a caller's opening (the PROXY header, rlogin's login) may take:
// a client sends it at once, and one that does not is given up on.
constexpr int64_t opening_bound_us = 10'000'000;

// The screen cleared in the terminal's own colours.
constexpr std::string_view clear_screen = "\x1b[0m\x1b[2J\x1b[H";

// The caller's socket tuned for the call. Each frame and tone leaves at
// once, not held back for more to send with it (Nagle's algorithm would hold
// the first for a round trip); a BBS's socket gets its own setting back at
// the end. A caller of our own who vanishes without a word (a line dropped,
// a NAT that forgot the connection) is found by TCP's keepalive, not left
// holding a process; a BBS's socket keeps its own keepalive.
void tune_socket(int fd, bool keepalive) {
    const int on = 1;
    if (keepalive) {
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    }
    int found = 0;
    socklen_t size = sizeof found;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &found, &size) == 0 &&
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0) {
        line.nodelay_found = found;  // not TCP (a local socket): nothing held back
    }
}

bool is_socket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}
// What the other end opens with (the PROXY header, rlogin's login) read
// before anything is sent: read as every other input is. False: it did not
// come whole, and the call ends (the reason kept for the log).
bool await_opening() {
    const int64_t until_us = host::monotonic_us() + opening_bound_us;
    bool input = false, woken = false;
    while (!callers::connection_ready() && !line.hung_up) {
        if (!wait_for_input_or_wake(line.in, until_us, input, woken)) {
            break;
        }
        if (woken) {
            drain_wake_pipe();
            if (exit_requested()) {
                return false;
            }
        }
        if (input) {
            read_input();
        }
    }
    if (!callers::connection_ready() && term.end_why.empty()) {
        term.end_why = callers::connection_cut_short();
    }
    return callers::connection_ready();
}

// The caller's address as the log gives it: the socket's peer, or the one
// a PROXY header named; "" for pipes and a pty.
std::string peer_address(int fd) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
    }
    if (peer.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(in6->sin6_port));
    }
    return {};
}

std::string proxied_address(const callers::ProxySource& source) {
    if (source.address.find(':') != std::string::npos) {
        return "[" + source.address + "]:" + std::to_string(source.port);
    }
    return source.address + ":" + std::to_string(source.port);
}

// A browser's connection before its WebSocket opens: its requests for the
// page answered as they come (reads.cpp hands the bytes to the transport),
// until the page asks for the session. A client silent for web_idle_us (one
// that connects and sends nothing, or keeps a connection it no longer uses)
// is let go. True when the session is on; false when the connection is over.
bool serve_page() {
    int64_t until_us = host::monotonic_us() + web_idle_us;
    bool input = false, woken = false;
    while (!callers::web_open() && !callers::web_closed() && !line.hung_up) {
        if (!wait_for_input_or_wake(line.in, until_us, input, woken)) {
            term.end_why = "idle";
            return false;
        }
        if (woken) {
            drain_wake_pipe();
            if (exit_requested()) {
                return false;
            }
        }
        if (input) {
            if (read_input().gone) {
                break;
            }
            until_us = host::monotonic_us() + web_idle_us;
        }
    }
    // The log tells a fetch of the page's files from a call.
    if (!callers::web_open() || line.hung_up) {
        term.end_why = "no-session";
        return false;
    }
    return true;
}

// The page's terminal is asked what only it can say (whether the image
// add-on loaded, the size of its cells) where the PC's pixels were asked
// for; the answers decide the pictures as they do for the local terminal.
void take_page(console::Phosphor phosphor, bool pictures) {
    term.profile = web_profile(phosphor);
    // Its profile is known without a probe: the answers (the pictures' alone)
    // choose no other.
    term.answers_taken = true;
    if (pictures) {
        write_framed(questions(false, true));
    } else {
        term.answers.complete = true;
    }
}

}  // namespace

std::string check_connection(callers::Transport transport, int input_fd, int output_fd) {
    struct stat in {
    }, out{};
    if (fstat(input_fd, &in) != 0 || fstat(output_fd, &out) != 0) {
        return "tarnwell: needs the caller's standard input and output";
    }
    // The BBS relays a standard-I/O caller on whatever it made: pipes, a
    // pty, a socket.
    if (transport != callers::Transport::standard_io &&
        (!S_ISSOCK(in.st_mode) || !S_ISSOCK(out.st_mode))) {
        return std::string("tarnwell: --") + callers::transport_name(transport) +
               " needs a caller's connection as standard input and output "
               "(from inetd or a systemd socket)";
    }
    return {};
}

std::string take_connection(callers::Transport transport, bool settled, console::Phosphor phosphor,
                            bool proxied, const callers::TerminalFacts& facts) {
    term.transport = transport;
    // A BBS terminal in code page 437 until the answers say more: the first
    // frame goes at once, the tones wait for the answers.
    term.profile = caller_profile({}, phosphor);
    term.profile.tones = term.music_allowed ? ToneSink::held : ToneSink::none;
    term.columns = screen_columns;
    term.rows = 25;
    term.began_us = host::monotonic_us();
    term.last_input_us = term.began_us;
    term.address = peer_address(line.in);
    line.caller = true;
    line.socket = is_socket(line.in) && is_socket(line.out);
    // A pty the BBS made is the caller's line: raw for the session, its own
    // modes given back exactly at every way out (leave_terminal).
    if (isatty(line.in) && tcgetattr(line.in, &line.saved) == 0) {
        set_raw_modes();
    }
    if (line.socket) {
        // The socket's file flags stay as they are: each read and write is
        // non-blocking by itself (line.h).
        tune_socket(line.out, !settled && (transport == callers::Transport::telnet ||
                                           transport == callers::Transport::rlogin ||
                                           transport == callers::Transport::web));
    } else {
        // Neither descriptor may block the machine: reads and writes wait in
        // ppoll. The pipes' and a pty's descriptions are the host's own
        // (line.h), the BBS's untouched.
        fcntl(line.in, F_SETFL, line.in_flags | O_NONBLOCK);
        fcntl(line.out, F_SETFL, line.out_flags | O_NONBLOCK);
    }
    line.entered = 1;
    set_caller_leave_bytes(false);
    const std::string opening = callers::open_connection(transport, proxied, settled);
    if (!await_opening()) {
        // Nothing was sent: the leave bytes would be the first a client that
        // is not ours sees.
        line.hung_up = 1;
        host::exit(term.end_why.empty() ? 129 : 1);
    }
    if (const callers::ProxySource& source = callers::proxied_caller(); source.known) {
        term.address = proxied_address(source);
    }
    if (transport == callers::Transport::web) {
        if (!serve_page()) {
            // The page was served, or the client went quiet: no call. A
            // signal that ended it ends the program as it would a call.
            host::exit(signalled.terminate ? 128 + SIGTERM : signalled.hangup ? 128 + SIGHUP : 0);
        }
        take_page(phosphor, term.pictures.draw != nullptr);
        if (!term.music_allowed) {
            term.profile.tones = ToneSink::none;
        }
        set_caller_leave_bytes(term.profile.mouse);
        // Autowrap off: the bottom-right cell is written without scrolling.
        write_framed(std::string(clear_screen) + std::string(autowrap.off) +
                     std::string(term.profile.mouse ? mouse_reporting.on : ""));
        term.shown.valid = false;
        term.presented_writes = ~static_cast<uint64_t>(0);
        return {};
    }
    if (facts.charset != callers::Charset::unknown) {
        term.charset_told_known = true;
        term.charset_told =
            facts.charset == callers::Charset::utf8 ? Charset::utf8 : Charset::cp437;
        term.profile.output.charset = term.charset_told;
    }
    if (facts.columns > 0 && facts.rows > 0) {
        term.columns = facts.columns;
        term.rows = facts.rows;
    }
    write_raw(opening);
    if (facts.charset != callers::Charset::unknown && facts.ansi_music >= 0) {
        // The BBS has said what the terminal is: it is not asked.
        term.answers.cterm = facts.ansi_music == 1;
        term.answers.complete = true;
        term.answers_due_us = host::monotonic_us() + answers_bound_us;
        take_caller_answers();
    } else {
        // The probe; the terminal answers it as it reads it, before what
        // follows, and the first frame goes as the answers come (or a silent
        // terminal's round trip is up).
        write_framed(callers::probe_request());
        term.answers_due_us = host::monotonic_us() + answers_bound_us;
        term.size_settles_at_us = host::monotonic_us() + first_frame_hold_us;
    }
    // Autowrap off: the bottom-right cell is written without scrolling.
    write_framed(std::string(clear_screen) + std::string(autowrap.off));
    term.shown.valid = false;
    term.presented_writes = ~static_cast<uint64_t>(0);
    return {};
}

void leave_web_caller(std::string_view first, std::string_view last) {
    line.entered = 0;
    if (line.hung_up || !callers::web_open()) {
        return;
    }
    const int64_t deadline_us = host::monotonic_us() + web_close_bound_us;
    std::string out;
    callers::put_on(callers::Transport::web, first, out);
    callers::put_on(callers::Transport::web,
                    std::string_view(line.leave[line.leave_copy], line.leave_size[line.leave_copy]),
                    out);
    callers::put_on(callers::Transport::web, last, out);
    callers::web_begin_close(out);
    if (!write_until(out.data(), out.size(), deadline_us)) {
        return;
    }
    // The page's close answers ours: read until it comes (what comes
    // before it is no longer anyone's), or the bound is up.
    while (!callers::web_closed()) {
        const int64_t left_us = deadline_us - host::monotonic_us();
        pollfd p{line.in, POLLIN, 0};
        if (left_us <= 0 || poll(&p, 1, poll_ms(left_us)) <= 0) {
            return;
        }
        char buf[4096];
        const ssize_t n = read(line.in, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            return;
        }
        std::string replies;
        callers::web_take(std::string_view(buf, static_cast<size_t>(n)), replies);
        if (!replies.empty() && !write_until(replies.data(), replies.size(), deadline_us)) {
            return;
        }
    }
}

}  // namespace terminal
