// Telnet on a caller's connection: the bytes a telnet client sends, taken
// apart into the caller's own bytes and the client's negotiation, and the
// bytes that go back, through libtelnet's state tracker (RFC 854, with
// RFC 1143's way of agreeing options). No I/O: the host reads and writes the
// socket and hands the bytes through here.
//
// Our side, sent by init_telnet on a connection of our own: WILL ECHO and WILL SGA (the client
// stops echoing what is typed and sends each key as it is pressed), DO NAWS (the window's size, and
// every change of it), DO TTYPE (the terminal's name, asked for once the client says it will tell),
// WILL and DO BINARY (eight bits both ways, for code page 437). The client's own offers of SGA and
// BINARY are taken; every other option either side raises is refused.
//
// The caller's input holds data bytes only: no byte of a negotiation or a
// subnegotiation ever reaches it, however the connection cuts them; a
// subnegotiation cut short by a command ends there, and one longer than
// 1024 bytes is read for its first 1024. A client
// that starts a compressed stream (MCCP2, which only a server may start) or
// breaks the tracker is hung up on: nothing it sends from there on, the rest
// of that read included, is the caller's typing. CR NUL
// and CR LF (a client's Enter) are one CR; the client's Interrupt Process
// and Break are the break key (03h), and its Are You There is answered with
// a bell (07h) among the replies. What goes out has 0xFF doubled and,
// until the client takes our BINARY, a CR alone sent as CR NUL.
//
// One connection a process: the state is the module's, and init_telnet
// starts it afresh.
#pragma once

#include <string>
#include <string_view>

namespace callers {

// The client's window, in character cells; 0 where it has not said.
struct WindowSize {
    int columns = 0;
    int rows = 0;
};

// What the client has told of itself so far.
struct Told {
    WindowSize size;             // the last NAWS report
    std::string terminal_name;   // the first TTYPE answer, as sent
    bool binary_input = false;   // the client sends in BINARY
    bool binary_output = false;  // the client takes our BINARY
};

// A client answers the offers as soon as it reads them, before its
// terminal reads what follows them: by the time the terminal has answered a
// question sent after them, the window's size has come where the client
// tells it. The name takes one more round (it is asked for once the client
// agrees) and may come later.
//
// Starts a new connection: the state is reset and our offers are appended
// to `out`, to be sent first. A connection already settled (a BBS's, handed
// to its door) is taken as it stands: only the window's size is asked for
// (DO NAWS), what goes out is framed as the network virtual terminal's
// (CR NUL, 0xFF doubled), which holds in BINARY too, and nothing else is
// offered.
void init_telnet(std::string& out, bool settled = false);

// Appends what gives a settled connection back as it was found: DONT NAWS
// where the client began telling its size because we asked. The same bytes
// however often it is asked.
void give_back_telnet(std::string& out);

// What one read from the client gave.
struct Taken {
    std::string input;       // the caller's bytes, in order
    bool size_told = false;  // a NAWS report came (the size may be the same)
    bool name_told = false;  // the terminal's name came (told().terminal_name)
    bool hang_up = false;    // the client is past reading: end the call
};

// Takes bytes as they came from the client (any cut of the stream). The
// caller's bytes go into the result; the answers the client is owed are
// appended to `out`.
Taken take_from_client(std::string_view bytes, std::string& out);

// Appends the bytes that show `data` on the client to `out`.
void send_to_client(std::string_view data, std::string& out);

const Told& told();

}  // namespace callers
