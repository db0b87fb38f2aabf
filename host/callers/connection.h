// The connection the program's user is on, as one interface whatever it is:
// the local terminal (its bytes as they are, its size from the kernel) or a
// caller's transport (telnet, protocol.h; rlogin, rlogin.h; a BBS's relay on
// standard input and output, its bytes as they are), with or without a
// PROXY protocol header in front (proxy.h). Each transport is one file here;
// the host picks one value of Transport at its start and hands every read
// and every write through here, so a new transport (rlogin, standard I/O,
// a browser's WebSocket) is a file and a case below, not a change in the
// host.
//
// No I/O: the host reads and writes its descriptors and hands the bytes
// through here. What a read gave comes back as a value; nothing here calls
// back into the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/callers/protocol.h"
#include "host/callers/proxy.h"

namespace callers {

enum class Transport : uint8_t {
    terminal,     // the local terminal: a tty, bytes as they are
    telnet,       // a caller's telnet connection (a socket)
    rlogin,       // a caller's rlogin connection (a socket)
    standard_io,  // a caller the BBS relays on pipes or its pty, telnet already off
    web,          // a browser's: HTTP for the page, then a WebSocket (web.h)
};

// What the log calls a transport: "telnet", "rlogin", "stdio", "web", "local".
const char* transport_name(Transport transport);

// What one read from the connection gave.
struct Came {
    std::string input;     // the user's own bytes, in order
    std::string replies;   // owed to the other end: sent as they are, at once
    std::string urgent;    // owed as the socket's urgent data (rlogin's size request), after them
    WindowSize size;       // a size the other end told (0 x 0: none told)
    bool named = false;    // the other end named its terminal (terminal_hint)
    bool hang_up = false;  // the other end is past reading: end the call
    // Why the call is to be ended for what the other end sent (a handshake
    // or a header not as its protocol writes it), for the log; with hang_up.
    std::string refused;
};

// The connection started afresh: the bytes that go first (telnet's offers),
// to be sent once it is ready. proxied: a PROXY protocol header comes before
// anything else. A browser's connection is started by init_web (web.h),
// which needs the page. A settled connection is one another program (a BBS) has
// negotiated and takes back after: only what is missing is asked for.
std::string open_connection(Transport transport, bool proxied = false, bool settled = false);

// The bytes that give a settled connection back as it was found, sent last.
std::string close_connection(Transport transport);

// What the other end opens with is read (the PROXY header, rlogin's login):
// nothing may be sent before.
bool connection_ready();

// The connection ended, or was given up on: why, where what it opens with
// was not yet whole ("" when it was).
std::string connection_cut_short();

// The caller as the PROXY header named them (not known: the socket's peer
// is the caller).
const ProxySource& proxied_caller();

// The terminal's type the other end named (rlogin's login; telnet's first
// TTYPE answer, a round trip after the offers): what the terminal's own
// answers leave unsaid, it says. "" until named.
std::string terminal_hint();

// Takes bytes as they were read (any cut of the stream).
Came receive(Transport transport, std::string_view bytes);

// Appends the bytes that put `data` on the connection to `out` (telnet's
// 0xFF doubled; a WebSocket's binary frame, nothing before it is open; the
// local terminal's as they are).
void put_on(Transport transport, std::string_view data, std::string& out);

}  // namespace callers
