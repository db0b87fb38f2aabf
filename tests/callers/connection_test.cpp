// The connection as the host sees it, one interface for every transport:
// the local terminal's bytes as they are both ways; telnet's taken apart
// into the caller's bytes, the replies owed and the size told, and framed on
// the way out.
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
