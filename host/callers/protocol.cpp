#include "host/callers/protocol.h"

#include <cstddef>  // libtelnet.h uses size_t without it
#include <cstdint>

#include <libtelnet.h>

namespace callers {
namespace {

// What we take: the options we offer or accept, for us and for the client.
// An option missing here is refused, whichever side raises it.
const telnet_telopt_t options_taken[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},  {-1, 0, 0},
};

// A terminal's name longer than this is no name.
constexpr size_t longest_name = 64;
// The most of a subnegotiation's payload handed to the tracker: far more
// than a window's size or a terminal's name takes.
constexpr size_t longest_subnegotiation = 1024;

// Where the client's stream stands between commands, as the framing sees it.
enum class Framing : uint8_t {
    data,
    command,      // after IAC
    option,       // after IAC and WILL, WONT, DO or DONT
    sub_option,   // after IAC SB
    sub_data,     // in a subnegotiation's payload
    sub_command,  // after an IAC in the payload (held back)
};

struct State {
    telnet_t* tracker = nullptr;
    Told told;
    bool after_cr = false;     // the caller's last byte was a CR
    bool hung_up = false;      // the client was hung up on: nothing it sends counts
    bool settled = false;      // a BBS's connection, negotiated before us
    bool naws_agreed = false;  // the client agreed to tell its size, after our DO
    Framing framing = Framing::data;
    size_t sub_length = 0;       // the payload's bytes handed on so far
    std::string* out = nullptr;  // where the tracker's bytes go, during a call
    Taken* taken = nullptr;      // where the caller's bytes go, during a take
};

State state;

// The caller's data: CR NUL and CR LF are one CR (the client's Enter).
void take_data(const char* bytes, size_t size) {
    if (state.taken == nullptr) {
        return;
    }
    for (size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (state.after_cr && (c == '\0' || c == '\n')) {
            state.after_cr = false;
            continue;
        }
        state.after_cr = c == '\r';
        state.taken->input += c;
    }
}

void take_name(const char* name) {
    if (!state.told.terminal_name.empty() || name == nullptr) {
        return;
    }
    std::string kept;
    for (const char* c = name; *c != '\0' && kept.size() < longest_name; ++c) {
        if (*c > ' ' && *c < 0x7f) {
            kept += *c;
        }
    }
    state.told.terminal_name = kept;
    if (state.taken != nullptr && !kept.empty()) {
        state.taken->name_told = true;
    }
}

void take_size(const char* bytes, size_t size) {
    if (size != 4) {
        return;
    }
    const auto byte = [&](int i) { return static_cast<uint8_t>(bytes[i]); };
    state.told.size.columns = byte(0) << 8 | byte(1);
    state.told.size.rows = byte(2) << 8 | byte(3);
    if (state.taken != nullptr) {
        state.taken->size_told = true;
    }
}

void hang_up() {
    state.hung_up = true;
    if (state.taken != nullptr) {
        state.taken->hang_up = true;
    }
}

// An option agreed or given up. (The tracker tells no refusal of an offer
// of ours: the option just stays off.)
void take_negotiation(telnet_event_type_t type, unsigned char option) {
    const bool on = type == TELNET_EV_WILL || type == TELNET_EV_DO;
    if (option == TELNET_TELOPT_BINARY) {
        (type == TELNET_EV_DO || type == TELNET_EV_DONT ? state.told.binary_output
                                                        : state.told.binary_input) = on;
    } else if (option == TELNET_TELOPT_NAWS && (type == TELNET_EV_WILL || type == TELNET_EV_WONT)) {
        state.naws_agreed = on;
    } else if (option == TELNET_TELOPT_TTYPE && type == TELNET_EV_WILL) {
        telnet_ttype_send(state.tracker);
    }
}

// The client's stream with every subnegotiation whole and short, as the
// tracker is handed it. libtelnet 0.21 misreads the byte after a
// negotiation that cuts a subnegotiation short (an option 0xFF becomes a
// data byte), and reads on as data past a subnegotiation that outgrows its
// buffer: a subnegotiation cut short by a command is ended here (IAC SE)
// before the command, and a long one's payload cut to its first bytes.
// The byte after an IAC.
void frame_command(char c, std::string& out) {
    const auto byte = static_cast<uint8_t>(c);
    out += c;
    state.framing = byte == TELNET_SB                            ? Framing::sub_option
                    : byte >= TELNET_WILL && byte <= TELNET_DONT ? Framing::option
                                                                 : Framing::data;
}

std::string framed(std::string_view bytes) {
    constexpr char iac = static_cast<char>(TELNET_IAC);
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        switch (state.framing) {
            case Framing::data:
                out += c;
                if (byte == TELNET_IAC) {
                    state.framing = Framing::command;
                }
                break;
            case Framing::command:
                frame_command(c, out);
                break;
            case Framing::option:
                out += c;
                state.framing = Framing::data;
                break;
            case Framing::sub_option:
                out += c;
                state.sub_length = 0;
                state.framing = Framing::sub_data;
                break;
            case Framing::sub_data:
                if (byte == TELNET_IAC) {
                    state.framing = Framing::sub_command;
                } else if (state.sub_length < longest_subnegotiation) {
                    out += c;
                    ++state.sub_length;
                }
                break;
            case Framing::sub_command:
                if (byte == TELNET_IAC) {
                    if (state.sub_length < longest_subnegotiation) {
                        out += "\xff\xff";
                        ++state.sub_length;
                    }
                    state.framing = Framing::sub_data;
                    break;
                }
                out += iac;
                out += static_cast<char>(TELNET_SE);
                if (byte == TELNET_SE) {
                    state.framing = Framing::data;
                    break;
                }
                out += iac;
                frame_command(c, out);
                break;
        }
    }
    return out;
}

void on_event(telnet_t* /*tracker*/, telnet_event_t* event, void* /*user_data*/) {
    // Past a hang-up the tracker may still read on (a deflate stream it
    // inflates, the plain bytes after its end): none of it is the caller's.
    // What goes out still goes.
    if (state.hung_up && event->type != TELNET_EV_SEND) {
        return;
    }
    switch (event->type) {
        case TELNET_EV_DATA:
            take_data(event->data.buffer, event->data.size);
            break;
        case TELNET_EV_SEND:
            if (state.out != nullptr) {
                state.out->append(event->data.buffer, event->data.size);
            }
            break;
        case TELNET_EV_IAC:
            if ((event->iac.cmd == TELNET_IP || event->iac.cmd == TELNET_BREAK) &&
                state.taken != nullptr) {
                state.taken->input += '\x03';
                state.after_cr = false;
            }
            // Are You There: a bell is seen or heard, and leaves the cursor,
            // the pen and the screen as the screen's writer left them.
            if (event->iac.cmd == TELNET_AYT && state.out != nullptr) {
                state.out->push_back('\a');
            }
            break;
        case TELNET_EV_WILL:
        case TELNET_EV_WONT:
        case TELNET_EV_DO:
        case TELNET_EV_DONT:
            take_negotiation(event->type, event->neg.telopt);
            break;
        case TELNET_EV_SUBNEGOTIATION:
            if (event->sub.telopt == TELNET_TELOPT_NAWS) {
                take_size(event->sub.buffer, event->sub.size);
            }
            break;
        case TELNET_EV_TTYPE:
            if (event->ttype.cmd == TELNET_TTYPE_IS) {
                take_name(event->ttype.name);
            }
            break;
        case TELNET_EV_COMPRESS:
            if (event->compress.state != 0) {
                hang_up();
            }
            break;
        case TELNET_EV_ERROR:
            hang_up();
            break;
        default:
            break;
    }
}

}  // namespace

void init_telnet(std::string& out, bool settled) {
    if (state.tracker != nullptr) {
        telnet_free(state.tracker);
    }
    state = State{};
    state.tracker = telnet_init(options_taken, on_event, 0, nullptr);
    state.settled = settled;
    state.out = &out;
    if (settled) {
        telnet_negotiate(state.tracker, TELNET_DO, TELNET_TELOPT_NAWS);
        state.out = nullptr;
        return;
    }
    telnet_negotiate(state.tracker, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(state.tracker, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(state.tracker, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(state.tracker, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(state.tracker, TELNET_DO, TELNET_TELOPT_NAWS);
    telnet_negotiate(state.tracker, TELNET_DO, TELNET_TELOPT_TTYPE);
    state.out = nullptr;
}

Taken take_from_client(std::string_view bytes, std::string& out) {
    Taken taken;
    if (state.tracker == nullptr) {
        return taken;
    }
    if (state.hung_up) {
        taken.hang_up = true;
        return taken;
    }
    state.out = &out;
    state.taken = &taken;
    const std::string whole = framed(bytes);
    telnet_recv(state.tracker, whole.data(), whole.size());
    state.out = nullptr;
    state.taken = nullptr;
    return taken;
}

void send_to_client(std::string_view data, std::string& out) {
    if (state.tracker == nullptr) {
        return;
    }
    state.out = &out;
    if (state.told.binary_output) {
        telnet_send(state.tracker, data.data(), data.size());
    } else {
        // The network virtual terminal's CR is CR LF or CR NUL.
        size_t start = 0;
        for (size_t i = 0; i < data.size(); ++i) {
            if (data[i] == '\r' && (i + 1 == data.size() || data[i + 1] != '\n')) {
                telnet_send(state.tracker, data.data() + start, i + 1 - start);
                telnet_send(state.tracker, "", 1);
                start = i + 1;
            }
        }
        telnet_send(state.tracker, data.data() + start, data.size() - start);
    }
    state.out = nullptr;
}

void give_back_telnet(std::string& out) {
    if (state.tracker == nullptr || !state.settled || !state.naws_agreed) {
        return;
    }
    // As bytes, not through the tracker: asked for again, the same bytes.
    out += {static_cast<char>(TELNET_IAC), static_cast<char>(TELNET_DONT),
            static_cast<char>(TELNET_TELOPT_NAWS)};
}

const Told& told() {
    return state.told;
}

}  // namespace callers
