// rlogin's handshake and window sizes: the handshakes clients send and each
// way one goes wrong, and the same result wherever the bytes are cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/callers/rlogin.h"

namespace {

using callers::RloginError;

// All a connection's bytes read as the server reads them, in the pieces
// given: the handshake, then (the window's size asked for at once) the
// data, and where each resize fell in it.
struct Session {
    RloginError error = RloginError::none;
    bool done = false;
    callers::RloginLogin login;
    std::string data;
    std::vector<std::pair<size_t, std::vector<uint16_t>>> resizes;  // at, the four words
};

Session read_in_pieces(const std::string& bytes, const std::vector<size_t>& cuts) {
    Session s;
    callers::RloginHandshake handshake;
    callers::RloginStream stream;
    stream.window_asked = true;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (const size_t end : ends) {
        std::string_view piece{bytes};
        piece = piece.substr(from, end - from);
        from = end;
        if (!handshake.done) {
            piece.remove_prefix(callers::rlogin_handshake_feed(handshake, piece));
        }
        if (handshake.error != RloginError::none) {
            break;
        }
        const callers::RloginRead read = callers::rlogin_stream_feed(stream, piece);
        for (const callers::RloginResize& r : read.resizes) {
            s.resizes.push_back({s.data.size() + r.at,
                                 {r.size.rows, r.size.columns, r.size.x_pixels, r.size.y_pixels}});
        }
        s.data += read.data;
    }
    callers::rlogin_handshake_end(handshake);
    s.data += callers::rlogin_stream_end(stream);
    s.error = handshake.error;
    s.done = handshake.done;
    s.login = handshake.login;
    return s;
}

void expect_same(const Session& a, const Session& b) {
    EXPECT_EQ(a.error, b.error);
    EXPECT_EQ(a.done, b.done);
    EXPECT_EQ(a.login.client_user, b.login.client_user);
    EXPECT_EQ(a.login.server_user, b.login.server_user);
    EXPECT_EQ(a.login.terminal, b.login.terminal);
    EXPECT_EQ(a.login.speed, b.login.speed);
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.resizes, b.resizes);
}

std::string size_message(uint16_t rows, uint16_t columns, uint16_t x, uint16_t y) {
    std::string m = "\xff\xffss";
    for (const uint16_t w : {rows, columns, x, y}) {
        m += static_cast<char>(w >> 8);
        m += static_cast<char>(w & 0xff);
    }
    return m;
}

const std::string z(1, '\0');

TEST(Rlogin, Handshakes) {
    struct Case {
        std::string bytes;
        RloginError error;
        const char* client;
        const char* server;
        const char* terminal;
        int speed;
    };
    const std::string longest(callers::rlogin_field_bytes, 'n');
    const Case cases[] = {
        {z + "bostic" + z + "kbostic" + z + "vt100/9600" + z, RloginError::none, "bostic",
         "kbostic", "vt100", 9600},
        // A BBS client's: the password where the client's user goes.
        {z + z + "jo" + z + "ansi-bbs/115200" + z, RloginError::none, "", "jo", "ansi-bbs", 115200},
        {z + "a" + z + "b" + z + "xterm" + z, RloginError::none, "a", "b", "xterm", 0},
        {z + "a" + z + "b" + z + "xterm/fast" + z, RloginError::none, "a", "b", "xterm", 0},
        {z + longest + z + "b" + z + "ansi" + z, RloginError::none, longest.c_str(), "b", "ansi",
         0},
        {"x" + z + "b" + z + "ansi" + z, RloginError::no_leading_zero, "", "", "", 0},
        {z + longest + "n" + z + "b" + z + "ansi" + z, RloginError::too_long, "", "", "", 0},
        {z + "a" + z + "b" + z + z, RloginError::no_terminal, "a", "b", "", 0},
        {z + "a" + z + "b" + z + "/9600" + z, RloginError::no_terminal, "a", "b", "", 0},
        {z + "a" + z + "b" + z + "ansi", RloginError::cut_short, "a", "b", "", 0},
        {"", RloginError::cut_short, "", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const Session s = read_in_pieces(c.bytes, {});
        EXPECT_EQ(s.error, c.error);
        EXPECT_EQ(s.done, c.error == RloginError::none);
        EXPECT_EQ(s.login.client_user, c.client);
        EXPECT_EQ(s.login.server_user, c.server);
        EXPECT_EQ(s.login.terminal, c.terminal);
        EXPECT_EQ(s.login.speed, c.speed);
        EXPECT_NE(std::string(callers::rlogin_error_text(c.error)), "");
    }
}

// The handshake takes its own bytes and no more: the caller's first keys
// in the same read are data.
TEST(Rlogin, HandshakeTakesOnlyItsOwnBytes) {
    callers::RloginHandshake handshake;
    const std::string bytes = z + "a" + z + "b" + z + "ansi/9600" + z + "keys";
    EXPECT_EQ(callers::rlogin_handshake_feed(handshake, bytes), bytes.size() - 4);
    EXPECT_TRUE(handshake.done);
    EXPECT_EQ(callers::rlogin_handshake_feed(handshake, "more"), 0u);
}

// Window sizes only once they were asked for; FF bytes that begin no
// message are data.
TEST(Rlogin, WindowSizesInTheData) {
    callers::RloginStream before;
    const std::string message = size_message(25, 80, 640, 400);
    EXPECT_EQ(callers::rlogin_stream_feed(before, "a" + message).data, "a" + message);

    const Session s =
        read_in_pieces(z + "a" + z + "b" + z + "ansi" + z + "k" + message + "\xff" +
                           "x\xff\xff\xff" + size_message(50, 132, 0, 0) + "\xff\xffsx\xff\xff",
                       {});
    // Five FFs before "ss": the last two begin the message.
    EXPECT_EQ(s.data, "k\xffx\xff\xff\xff\xff\xffsx\xff\xff");
    using Resizes = std::vector<std::pair<size_t, std::vector<uint16_t>>>;
    EXPECT_EQ(s.resizes, (Resizes{{1, {25, 80, 640, 400}}, {6, {50, 132, 0, 0}}}));

    // A message cut short by the connection's end is dropped.
    EXPECT_EQ(read_in_pieces(z + "a" + z + "b" + z + "ansi" + z + "k\xff\xffss\x01", {}).data, "k");
}

// Every cut into two reads, and every byte a read of its own, reads as the
// whole does.
TEST(Rlogin, SameWhereverTheBytesAreCut) {
    const std::string sessions[] = {
        z + "jo" + z + "jo" + z + "ansi-bbs/115200" + z + "ab" + size_message(25, 80, 1, 2) +
            "c\xff\xff\xffss" + std::string(8, '\x01') + "\xffx\xff\xff",
        z + "a" + z + "b" + z + std::string(callers::rlogin_field_bytes + 1, 't'),
        z + "a" + z + "b" + z + z + "keys",
        "not rlogin",
    };
    for (const std::string& bytes : sessions) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        const Session whole = read_in_pieces(bytes, {});
        for (size_t cut = 0; cut <= bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            expect_same(read_in_pieces(bytes, {cut}), whole);
        }
        std::vector<size_t> every;
        for (size_t cut = 1; cut < bytes.size(); ++cut) {
            every.push_back(cut);
        }
        expect_same(read_in_pieces(bytes, every), whole);
    }
}

}  // namespace
