// The connection as the host sees it, one interface for every transport:
// the local terminal's and a BBS relay's bytes as they are both ways;
// telnet's taken apart into the caller's bytes, the replies owed and the size
// told, and framed on the way out; rlogin's login and sizes, and a PROXY
// header in front, taken before the caller's bytes.
#include <gtest/gtest.h>

#include <string>

#include "host/callers/connection.h"

namespace {

using callers::Transport;

TEST(Connection, TerminalBytesAsTheyAre) {
    EXPECT_EQ(callers::open_connection(Transport::terminal), "");
    // 0xFF is a key's byte (a locale's ÿ) here, and a CR alone stays one.
    const std::string bytes = "a\xff\xfb\x01\r\x1b[A";
    const callers::Came came = callers::receive(Transport::terminal, bytes);
    EXPECT_EQ(came.input, bytes);
    EXPECT_EQ(came.replies, "");
    EXPECT_EQ(came.size.columns, 0);
    EXPECT_FALSE(came.hang_up);
    std::string out;
    callers::put_on(Transport::terminal, bytes, out);
    EXPECT_EQ(out, bytes);
}

TEST(Connection, TelnetTakesItsOwnAndTellsTheRest) {
    EXPECT_FALSE(callers::open_connection(Transport::telnet).empty());
    // The client will tell its size (no reply owed: we asked), tells it in
    // the same read as a key, and asks for an option we refuse.
    const callers::Came came = callers::receive(
        Transport::telnet, std::string("\xff\xfb\x1f\xff\xfa\x1f\x00\x84\x00\x32\xff\xf0x"
                                       "\xff\xfd\x05",
                                       16));
    EXPECT_EQ(came.input, "x");
    EXPECT_EQ(came.size.columns, 132);
    EXPECT_EQ(came.size.rows, 50);
    EXPECT_EQ(came.replies, "\xff\xfc\x05");  // WONT STATUS
    EXPECT_FALSE(came.hang_up);
    // A later read that tells no size tells none.
    EXPECT_EQ(callers::receive(Transport::telnet, "y").size.columns, 0);
    std::string out;
    callers::put_on(Transport::telnet, "\xff", out);
    EXPECT_EQ(out, "\xff\xff");
}

}  // namespace

namespace {

// A BBS's relay: the caller's bytes as they are both ways, 0xFF a byte.
TEST(Connection, StandardIoBytesAsTheyAre) {
    EXPECT_EQ(callers::open_connection(Transport::standard_io), "");
    EXPECT_TRUE(callers::connection_ready());
    const callers::Came came = callers::receive(Transport::standard_io, "a\xff\r");
    EXPECT_EQ(came.input, "a\xff\r");
    std::string out;
    callers::put_on(Transport::standard_io, "\xff\n", out);
    EXPECT_EQ(out, "\xff\n");
}

// rlogin's login a byte at a time: not ready until its last zero, then the
// answer and the size request owed once, the data behind the login in the
// same read the caller's, and a size told in the data taken out of it.
TEST(Connection, RloginLoginThenData) {
    callers::open_connection(Transport::rlogin);
    const std::string login = std::string("\0jo\0jo\0ansi-bbs/38400\0", 22);
    callers::Came came;
    for (size_t i = 0; i + 1 < login.size(); ++i) {
        came = callers::receive(Transport::rlogin, login.substr(i, 1));
        EXPECT_EQ(came.replies, "");
        EXPECT_FALSE(callers::connection_ready()) << i;
    }
    came = callers::receive(Transport::rlogin, login.substr(login.size() - 1) + "x");
    EXPECT_TRUE(callers::connection_ready());
    EXPECT_EQ(came.replies, std::string(1, '\0'));
    EXPECT_EQ(came.urgent, "\x80");
    EXPECT_EQ(came.input, "x");
    EXPECT_EQ(callers::terminal_hint(), "ansi-bbs");
    came = callers::receive(Transport::rlogin,
                            std::string("y\xff\xffss\x00\x19\x00\x50\x00\x00\x00\x00z", 14));
    EXPECT_EQ(came.replies, "");
    EXPECT_EQ(came.urgent, "");
    EXPECT_EQ(came.input, "yz");
    EXPECT_EQ(came.size.columns, 80);
    EXPECT_EQ(came.size.rows, 25);
    EXPECT_EQ(callers::connection_cut_short(), "");
}

// What a caller opens with refused, or cut short by the end of the
// connection: the reason, and nothing of it taken as the caller's.
TEST(Connection, OpeningsRefusedOrCutShort) {
    callers::open_connection(Transport::rlogin);
    callers::Came came = callers::receive(Transport::rlogin, std::string("\0jo\0jo\0\0", 8));
    EXPECT_TRUE(came.hang_up);
    EXPECT_EQ(came.refused, "rlogin: no terminal type was given");
    EXPECT_EQ(came.input, "");

    callers::open_connection(Transport::rlogin);
    callers::receive(Transport::rlogin, std::string("\0jo", 3));
    EXPECT_EQ(callers::connection_cut_short(), "rlogin: the handshake was cut short");

    callers::open_connection(Transport::telnet, true);
    came = callers::receive(Transport::telnet, "x");
    EXPECT_TRUE(came.hang_up);
    EXPECT_EQ(came.refused, "the connection does not start with a PROXY header");
    EXPECT_EQ(came.input, "");

    callers::open_connection(Transport::telnet, true);
    callers::receive(Transport::telnet, "PROXY TCP4 203.0.113.7 ");
    EXPECT_FALSE(callers::connection_ready());
    EXPECT_EQ(callers::connection_cut_short(), "the PROXY header was cut short");
}

// A PROXY header and the telnet behind it in one read: the header names the
// caller, and telnet takes the rest as ever.
TEST(Connection, ProxyHeaderThenTelnet) {
    callers::open_connection(Transport::telnet, true);
    EXPECT_FALSE(callers::connection_ready());
    const callers::Came came =
        callers::receive(Transport::telnet, "PROXY TCP6 2001:db8::1 ::1 4242 23\r\nk\xff\xff");
    EXPECT_TRUE(callers::connection_ready());
    EXPECT_FALSE(came.hang_up);
    EXPECT_EQ(came.input, "k\xff");
    const callers::ProxySource& caller = callers::proxied_caller();
    EXPECT_TRUE(caller.known);
    EXPECT_EQ(caller.address, "2001:db8::1");
    EXPECT_EQ(caller.port, 4242);
    // The next connection starts afresh: no header, no caller named.
    callers::open_connection(Transport::telnet);
    EXPECT_TRUE(callers::connection_ready());
    EXPECT_FALSE(callers::proxied_caller().known);
}

}  // namespace
