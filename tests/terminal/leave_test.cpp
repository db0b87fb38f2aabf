// The bytes that give the terminal back, made ahead for the signal handler:
// whole in their longest form (the pictures cleared, a cursor style of the
// most digits), and a caller's with the mouse turned off.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "host/terminal/line.h"

namespace {

std::string leave_bytes() {
    const terminal::Line& line = terminal::line;
    return std::string(line.leave[line.leave_copy], line.leave_size[line.leave_copy]);
}

TEST(LeaveBytes, WholeInTheirLongestForm) {
    terminal::set_leave_bytes(INT_MAX);
    terminal::set_leave_pictures();
    const std::string bytes = leave_bytes();
    EXPECT_TRUE(bytes.starts_with("\x1b[?2026l\x1b[0m\x1b_Ga=d")) << bytes;
    EXPECT_NE(bytes.find("\x1b[?1000l"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\x1b[2147483647 q"), std::string::npos) << bytes;
    EXPECT_TRUE(bytes.ends_with("\x1b[?25h\x1b[?1049l")) << bytes;

    terminal::set_caller_leave_bytes(true);
    EXPECT_EQ(leave_bytes(),
              "\x1b[?1006l\x1b[?1003l\x1b[?1000l\x1b[?2026l\x1b[0m\x1b[2J\x1b[H\x1b[?7h\x1b[?25h");
    terminal::line = terminal::Line{};
}

}  // namespace
