#include "host/terminal/caller.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/seam.h"
#include "host/callers/connection.h"
#include "host/callers/probe.h"
#include "host/terminal/line.h"
#include "host/terminal/modes.h"
#include "host/terminal/reads.h"
#include "host/terminal/signals.h"
#include "host/terminal/state.h"
#include "host/terminal/writes.h"

namespace terminal {

namespace {

// How long the start waits for the terminal's answers to the probe: a
// terminal that stays silent is taken as a BBS terminal in code page 437.
constexpr int64_t probe_bound_us = 1'000'000;

// How long a caller's opening (the PROXY header, rlogin's login) may take:
// a client sends it at once, and one that does not is given up on.
constexpr int64_t opening_bound_us = 10'000'000;

// The screen cleared in the terminal's own colours.
constexpr std::string_view clear_screen = "\x1b[0m\x1b[2J\x1b[H";

// The offers, the probe, and the profile its answers say, read as every
// other input is (read_input): keys typed meanwhile go to the keyboard
// buffer as far as it has room, the rest dropped as the PC dropped them, and
// nothing is kept of them here.
void probe_terminal(console::Phosphor phosphor, const std::string& opening) {
    write_raw(opening);
    write_framed(callers::probe_request());
    const int64_t until_us = host::monotonic_us() + probe_bound_us;
    bool input = false, woken = false;
    while (!term.answers.complete && !line.hung_up) {
        if (!wait_for_input_or_wake(line.in, until_us, input, woken)) {
            break;
        }
        if (woken) {
            // The signals' flags stay set for the first wait to act on.
            drain_wake_pipe();
            if (exit_requested()) {
                break;
            }
        }
        if (input && read_input().gone) {
            break;
        }
    }
    term.profile = caller_profile(term.answers, phosphor);
    if (!term.music_allowed) {
        term.profile.tones = ToneSink::none;
    }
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

std::string take_connection(callers::Transport transport, console::Phosphor phosphor, bool proxied,
                            const callers::TerminalFacts& facts) {
    term.transport = transport;
    // A caller's from the first byte (no stop to a shell while the probe is
    // out), chosen again once the answers are in.
    term.profile = caller_profile({}, phosphor);
    term.columns = screen_columns;
    term.rows = 25;
    term.began_us = host::monotonic_us();
    term.last_input_us = term.began_us;
    term.address = peer_address(line.in);
    // A pty the BBS made is the caller's line: raw for the session, its own
    // modes given back exactly at every way out (leave_terminal).
    if (isatty(line.in) && tcgetattr(line.in, &line.saved) == 0) {
        set_raw_modes();
    }
    // Neither descriptor may block the machine: reads and writes wait in ppoll.
    fcntl(line.in, F_SETFL, line.in_flags | O_NONBLOCK);
    fcntl(line.out, F_SETFL, line.out_flags | O_NONBLOCK);
    line.entered = 1;
    set_caller_leave_bytes(false);
    const std::string opening = callers::open_connection(transport, proxied);
    if (!await_opening()) {
        // Nothing was sent: the leave bytes would be the first a client that
        // is not ours sees.
        line.hung_up = 1;
        host::exit(term.end_why.empty() ? 129 : 1);
    }
    if (const callers::ProxySource& source = callers::proxied_caller(); source.known) {
        term.address = proxied_address(source);
    }
    if (facts.charset != callers::Charset::unknown && facts.ansi_music >= 0) {
        // The BBS has said what the terminal is: it is not asked.
        write_raw(opening);
        term.answers.cterm = facts.ansi_music == 1;
        term.answers.complete = true;
        term.profile = caller_profile(term.answers, phosphor);
        if (!term.music_allowed) {
            term.profile.tones = ToneSink::none;
        }
    } else {
        probe_terminal(phosphor, opening);
    }
    if (facts.charset != callers::Charset::unknown) {
        term.profile.output.charset =
            facts.charset == callers::Charset::utf8 ? Charset::utf8 : Charset::cp437;
    }
    if (facts.columns > 0 && facts.rows > 0) {
        term.columns = facts.columns;
        term.rows = facts.rows;
    }
    set_caller_leave_bytes(term.profile.mouse);
    // Autowrap off: the bottom-right cell is written without scrolling.
    write_framed(std::string(clear_screen) + std::string(autowrap.off) +
                 std::string(term.profile.mouse ? mouse_reporting.on : ""));
    term.shown.valid = false;
    term.presented_writes = ~static_cast<uint64_t>(0);
    return {};
}

}  // namespace terminal
