// Telnet on a caller's connection, fed what a client (or a line noise) may
// send: random negotiations, commands and subnegotiations between the
// caller's bytes, subnegotiations cut short by a command, the stream cut
// anywhere into reads; and the screen's bytes sent back.
//
// The first byte picks the form. Built (bit 0 clear): the rest is a list of
// items, each a kind byte and its bytes, turned into a client's stream whose
// caller's bytes are known. Checked:
// - the input is exactly the caller's bytes (CR NUL and CR LF one CR, IP and
//   Break the break key), however the stream is cut: no byte of a command or
//   a subnegotiation ever reaches it;
// - nothing hangs up (no item starts a compressed stream);
// - what goes back to the client is whole telnet: every IAC followed by a
//   command, a negotiation by its option, a subnegotiation ended by IAC SE.
// Raw (bit 0 set): the rest as it comes, cut by the second byte's pattern.
// Checked: the answers are whole telnet, and input without an IAC in it
// comes through whole (less the Enter's NUL or LF).
// Both: the input, sent back as screen bytes, has 0xFF doubled and a lone
// CR sent as CR NUL until the client takes BINARY.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/reader.h"
#include "host/callers/protocol.h"

namespace {

constexpr char iac = '\xff';

void fail(const char* what) {
    std::fprintf(stderr, "telnet_fuzz: %s\n", what);
    std::abort();
}

// The caller's bytes as the connection gives them: CR NUL and CR LF one CR.
struct Expected {
    std::string input;
    bool after_cr = false;
    void data(char c) {
        if (after_cr && (c == '\0' || c == '\n')) {
            after_cr = false;
            return;
        }
        after_cr = c == '\r';
        input += c;
    }
    void break_key() {
        input += '\x03';
        after_cr = false;
    }
};

// An option byte from the fuzzer: any but MCCP2 (86), which a client
// starting would be hung up on.
char option_of(uint8_t b) {
    return static_cast<char>(b == 86 ? 87 : b);
}

// A subnegotiation's payload, IAC doubled.
std::string payload_of(Reader& r) {
    std::string payload;
    const int length = r.next() % 24;
    for (int i = 0; i < length; ++i) {
        const char c = static_cast<char>(r.next());
        payload += c;
        if (c == iac) {
            payload += iac;
        }
    }
    return payload;
}

// The client's stream built from the items, and where it is cut.
void build(Reader& r, std::string& stream, std::vector<size_t>& cuts, Expected& expected) {
    static const char commands[] = {'\xf1', '\xf9', '\xf6', '\xf2', '\xf8',
                                    '\xf7', '\xf5', '\xf4', '\xf3'};
    while (r.more()) {
        switch (r.next() % 6) {
            case 0: {  // the caller's bytes
                const int length = 1 + r.next() % 8;
                for (int i = 0; i < length; ++i) {
                    const char c = static_cast<char>(r.next());
                    stream += c;
                    if (c == iac) {
                        stream += iac;
                    }
                    expected.data(c);
                }
                break;
            }
            case 1:  // a negotiation
                stream += iac;
                stream += static_cast<char>(0xfb + r.next() % 4);
                stream += option_of(r.next());
                break;
            case 2:  // a subnegotiation
                stream += iac;
                stream += '\xfa';
                stream += option_of(r.next());
                stream += payload_of(r);
                stream += "\xff\xf0";
                break;
            case 3: {  // a command
                const char command = commands[r.next() % sizeof commands];
                stream += iac;
                stream += command;
                if (command == '\xf4' || command == '\xf3') {
                    expected.break_key();
                }
                break;
            }
            case 4:  // a read ends here
                cuts.push_back(stream.size());
                break;
            default:  // a subnegotiation cut short by a negotiation
                stream += iac;
                stream += '\xfa';
                stream += option_of(r.next());
                stream += payload_of(r);
                stream += iac;
                stream += static_cast<char>(0xfb + r.next() % 4);
                stream += option_of(r.next());
                break;
        }
    }
}

// Whether bytes for the client are whole telnet.
bool whole_telnet(std::string_view out) {
    size_t i = 0;
    bool in_sub = false;
    while (i < out.size()) {
        if (out[i] != iac) {
            ++i;
            continue;
        }
        if (i + 1 >= out.size()) {
            return false;
        }
        const auto command = static_cast<uint8_t>(out[i + 1]);
        if (command >= 0xfb) {  // WILL, WONT, DO, DONT and the option
            if (in_sub || i + 2 >= out.size()) {
                return false;
            }
            i += 3;
        } else if (command == 0xfa) {  // SB
            if (in_sub || i + 2 >= out.size()) {
                return false;
            }
            in_sub = true;
            i += 3;
        } else if (command == 0xf0) {  // SE
            if (!in_sub) {
                return false;
            }
            in_sub = false;
            i += 2;
        } else if (command == 0xff) {
            i += 2;
        } else {
            return false;
        }
    }
    return !in_sub;
}

// The screen's bytes as the client must get them: 0xFF doubled, and a CR
// alone as CR NUL while the client has not taken our BINARY.
void check_sending(std::string_view data) {
    std::string out;
    callers::send_to_client(data, out);
    std::string expected;
    for (size_t i = 0; i < data.size(); ++i) {
        expected += data[i];
        if (data[i] == iac) {
            expected += iac;
        } else if (data[i] == '\r' && !callers::told().binary_output &&
                   (i + 1 == data.size() || data[i + 1] != '\n')) {
            expected += '\0';
        }
    }
    if (out != expected) {
        fail("the screen's bytes are not sent as the client must get them");
    }
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    Reader r{data + 1, size - 1};
    std::string offers;
    callers::init_telnet(offers);
    if (!whole_telnet(offers)) {
        fail("our offers are not whole telnet");
    }

    std::string stream;
    std::vector<size_t> cuts;
    Expected expected;
    const bool raw = (data[0] & 1) != 0;
    if (raw) {
        const uint8_t pattern = r.next();
        stream.assign(reinterpret_cast<const char*>(data) + r.at, size - r.at);
        for (size_t i = 0; i < stream.size(); ++i) {
            if ((pattern >> (i % 8) & 1) != 0) {
                cuts.push_back(i);
            }
        }
        if (stream.find(iac) == std::string::npos) {
            for (const char c : stream) {
                expected.data(c);
            }
        }
    } else {
        build(r, stream, cuts, expected);
    }

    std::string input, replies;
    bool hung_up = false;
    size_t from = 0;
    cuts.push_back(stream.size());
    for (const size_t cut : cuts) {
        if (cut < from) {
            continue;
        }
        const callers::Taken taken =
            callers::take_from_client(std::string_view(stream).substr(from, cut - from), replies);
        input += taken.input;
        hung_up = hung_up || taken.hang_up;
        from = cut;
    }
    if (!whole_telnet(replies)) {
        fail("the answers are not whole telnet");
    }
    const bool known = !raw || stream.find(iac) == std::string::npos;
    if (known && hung_up) {
        fail("hung up on a client that spoke telnet");
    }
    if (known && input != expected.input) {
        fail("the input is not the caller's bytes");
    }
    check_sending(input);
    return 0;
}
