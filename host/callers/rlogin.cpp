/*
 * Reads the rlogin handshake and, after it, takes window-size messages out of the caller's data.
 * rlogin_handshake_feed gathers one string at a time and hands each to finish at its NUL, stopping
 * at the byte that completes the third. Later bytes go through rlogin_stream_feed, which holds
 * back whatever may be the start of a message until it can tell. Both keep their progress in the
 * struct passed in, and each has an end function that settles what the closing connection left
 * open.
 */
#include "host/callers/rlogin.h"

namespace callers {
namespace {

constexpr std::string_view cookie =
    "\xff\xff"
    "ss";
constexpr size_t message_bytes = 12;

uint16_t word_at(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                 static_cast<unsigned char>(bytes[at + 1]));
}

// Stores the string just ended by its field number. The third one completes the handshake, unless
// nothing stands before its slash: "/9600" is an error, while "ansi" alone is taken with a speed
// of 0.
void finish(RloginHandshake& handshake) {
    const std::string& text = handshake.text;
    if (handshake.field == 1) {
        handshake.login.client_user = text;
    } else if (handshake.field == 2) {
        handshake.login.server_user = text;
    } else {
        const size_t slash = text.find('/');
        handshake.login.terminal = text.substr(0, slash);
        if (handshake.login.terminal.empty()) {
            handshake.error = RloginError::no_terminal;
            return;
        }
        const std::string speed = slash == std::string::npos ? "" : text.substr(slash + 1);
        int value = 0;
        for (const char c : speed) {
            // The bound is tested before the multiplication, so the value never passes 100,000,009
            // and fits an int. A stray character discards the digits already read: "9600x" gives
            // 0, not 9600.
            if (c < '0' || c > '9' || value > 10'000'000) {
                value = 0;
                break;
            }
            value = value * 10 + (c - '0');
        }
        handshake.login.speed = value;
        handshake.done = true;
    }
}

}  // namespace

size_t rlogin_handshake_feed(RloginHandshake& handshake, std::string_view bytes) {
    size_t taken = 0;
    while (taken < bytes.size() && !handshake.done && handshake.error == RloginError::none) {
        const char c = bytes[taken++];
        if (handshake.field == 0) {
            if (c != '\0') {
                handshake.error = RloginError::no_leading_zero;
            }
            handshake.field = 1;
        } else if (c == '\0') {
            // finish reads both text and field, so it must run before the one is cleared and the
            // other moved on.
            finish(handshake);
            handshake.text.clear();
            ++handshake.field;
        } else if (handshake.text.size() == rlogin_field_bytes) {
            handshake.error = RloginError::too_long;
        } else {
            handshake.text += c;
        }
    }
    return taken;
}

void rlogin_handshake_end(RloginHandshake& handshake) {
    if (!handshake.done && handshake.error == RloginError::none) {
        handshake.error = RloginError::cut_short;
    }
}

const char* rlogin_error_text(RloginError error) {
    switch (error) {
        case RloginError::none:
            return "no error";
        case RloginError::no_leading_zero:
            return "the first byte is not rlogin's zero";
        case RloginError::too_long:
            return "a name or the terminal's type is too long";
        case RloginError::no_terminal:
            return "no terminal type was given";
        case RloginError::cut_short:
            return "the handshake was cut short";
    }
    return "no error";
}

RloginRead rlogin_stream_feed(RloginStream& stream, std::string_view bytes) {
    RloginRead read;
    if (!stream.window_asked) {
        read.data = bytes;
        return read;
    }
    for (const char c : bytes) {
        std::string& held = stream.held;
        // Fewer than four bytes held means the message's start is still being matched; from four
        // on, bytes are gathered unexamined, since a size may contain any value, FF included.
        if (held.size() < cookie.size()) {
            if (c == cookie[held.size()]) {
                held += c;
                continue;
            }
            // Not a message after all: what was held is data, and this
            // byte may start one afresh. FF FF FF: the first FF is data, the
            // other two may still begin a message.
            if (held.size() == 2 && c == cookie[0]) {
                read.data += c;
                continue;
            }
            // After FF FF 's', a byte that does not match releases all three as data; if that byte
            // is FF it is held as a possible new start.
            read.data += held;
            held.clear();
            if (c == cookie[0]) {
                held += c;
            } else {
                read.data += c;
            }
            continue;
        }
        held += c;
        if (held.size() == message_bytes) {
            // The position is the data gathered so far in this read: "ab", a message, then "c"
            // gives the data "abc" and a resize at 2. Bytes 00 18 00 50 after the start mean 24
            // rows and 80 columns.
            read.resizes.push_back(
                {{word_at(held, 4), word_at(held, 6), word_at(held, 8), word_at(held, 10)},
                 read.data.size()});
            held.clear();
        }
    }
    return read;
}

// Four or more bytes held have matched the whole start, so they belong to a message and are not
// returned. A second call returns nothing.
std::string rlogin_stream_end(RloginStream& stream) {
    std::string data = stream.held.size() < cookie.size() ? stream.held : "";
    stream.held.clear();
    return data;
}

}  // namespace callers
