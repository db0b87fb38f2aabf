// The connection the program's user is on, as one interface whatever it is:
// the local terminal (its bytes as they are, its size from the kernel) or a
// caller's transport (telnet, protocol.h). Each transport is one file here;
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

namespace callers {

enum class Transport : uint8_t {
    terminal,  // the local terminal: a tty, bytes as they are
    telnet,    // a caller's telnet connection (a socket)
};

// What one read from the connection gave.
struct Came {
    std::string input;     // the user's own bytes, in order
    std::string replies;   // owed to the other end: sent as they are, at once
    WindowSize size;       // a size the other end told (0 x 0: none told)
    bool hang_up = false;  // the other end is past reading: end the call
};

// The connection started: the bytes that go first (telnet's offers). A
// settled connection is one another program (a BBS) has negotiated and takes
// back after: only what is missing is asked for.
std::string open_connection(Transport transport, bool settled = false);

// The bytes that give a settled connection back as it was found, sent last.
std::string close_connection(Transport transport);

// Takes bytes as they were read (any cut of the stream).
Came receive(Transport transport, std::string_view bytes);

// Appends the bytes that put `data` on the connection to `out` (telnet's
// 0xFF doubled; the local terminal's as they are).
void put_on(Transport transport, std::string_view data, std::string& out);

}  // namespace callers
