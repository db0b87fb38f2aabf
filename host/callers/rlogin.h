// rlogin (RFC 1282) on a caller's connection: the client's handshake, the
// server's answer to it, and the window-size messages in the data stream.
// Pure: bytes in, a result out, the same wherever the bytes are cut into
// reads.
//
// The client opens with four NUL-terminated strings: an empty one (a lone
// zero byte), its user's name, the user's name on the server, and the
// terminal's type and speed ("ansi-bbs/115200"). The server answers with
// one zero byte (rlogin_answer) and may then ask for the window's size with
// the urgent byte 0x80 (rlogin_window_request, sent as TCP urgent data).
// From then on the client sends each size as 12 bytes in the data stream:
// FF FF 's' 's', then the rows, the columns, the pixels across and the
// pixels down, each 16 bits, high byte first.
//
// The terminal's type says what the terminal's own answers to the probe
// leave unsaid; the terminal is still asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace callers {

inline constexpr char rlogin_answer = '\0';
inline constexpr unsigned char rlogin_window_request = 0x80;
// The longest a user's name or the terminal's type and speed may be.
inline constexpr size_t rlogin_field_bytes = 64;

enum class RloginError : uint8_t {
    none,
    no_leading_zero,  // the first byte is not the empty string's zero: no rlogin client
    too_long,         // a string runs past rlogin_field_bytes without its NUL
    no_terminal,      // the terminal's type is empty
    cut_short,        // the connection ended before the handshake did
};

struct RloginLogin {
    std::string client_user;
    std::string server_user;
    std::string terminal;  // the type, before the '/'
    int speed = 0;         // after it, in bits a second; 0 where none is given or it is no number
};

// The handshake as it is read.
struct RloginHandshake {
    bool done = false;  // the login is read; answer with rlogin_answer
    RloginError error = RloginError::none;
    RloginLogin login;
    int field = 0;  // the string being read: 0 the empty one, then 1 to 3
    std::string text;
};

// Reads the handshake's bytes; returns how many of them it took. Once done
// (or failed) it takes none: the rest are the caller's data.
size_t rlogin_handshake_feed(RloginHandshake& handshake, std::string_view bytes);

// The connection ended: a handshake not yet done is cut short.
void rlogin_handshake_end(RloginHandshake& handshake);

// What an error is, for the log: "the handshake was cut short", ...
const char* rlogin_error_text(RloginError error);

struct RloginSize {
    uint16_t rows = 0;
    uint16_t columns = 0;
    uint16_t x_pixels = 0;
    uint16_t y_pixels = 0;
};

struct RloginResize {
    RloginSize size;
    size_t at = 0;  // how many of the read's data bytes came before it
};

// The data stream after the handshake. Until window_asked is set (when the
// server has sent rlogin_window_request) every byte is data.
struct RloginStream {
    bool window_asked = false;
    std::string held;  // the start of a window-size message, cut by a read
};

struct RloginRead {
    std::string data;
    std::vector<RloginResize> resizes;
};

RloginRead rlogin_stream_feed(RloginStream& stream, std::string_view bytes);

// The connection ended: bytes held that could not yet be told from data
// (FF, FF FF, FF FF 's') are data after all; a window-size message cut
// short is dropped.
std::string rlogin_stream_end(RloginStream& stream);

}  // namespace callers
