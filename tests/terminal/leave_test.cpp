// The bytes that give the terminal back, made ahead for the signal handler:
// whole in their longest form (the pictures cleared, a cursor style of the
// most digits, the line-drawing set switched out), a caller's with the mouse
// turned off, and the terminal's character set given back after a frame cut
// short inside the line-drawing set.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "host/terminal/line.h"
#include "host/terminal/writer.h"
#include "tests/support/vterm_terminal.h"

namespace {

std::string leave_bytes() {
    const terminal::Line& line = terminal::line;
    return std::string(line.leave[line.leave_copy], line.leave_size[line.leave_copy]);
}

TEST(LeaveBytes, WholeInTheirLongestForm) {
    terminal::set_leave_bytes(INT_MAX);
    terminal::set_leave_pictures();
    // A terminal's way back longer than is kept: the two that serve any.
    terminal::set_leave_line_drawing("\x1b[10m\x1b(B\x0f");
    const std::string bytes = leave_bytes();
    EXPECT_TRUE(bytes.starts_with("\x1b[?2026l\x1b[0m\x0f\x1b(B\x1b_Ga=d")) << bytes;
    EXPECT_NE(bytes.find("\x1b[?1000l"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\x1b[2147483647 q"), std::string::npos) << bytes;
    EXPECT_TRUE(bytes.ends_with("\x1b[?25h\x1b[?1049l")) << bytes;

    terminal::set_caller_leave_bytes(true);
    EXPECT_EQ(leave_bytes(),
              "\x1b[?1006l\x1b[?1003l\x1b[?1000l\x1b[?2026l\x1b[0m\x1b[2J\x1b[H\x1b[?7h\x1b[0 "
              "q\x1b[?25h");
    terminal::line = terminal::Line{};
}

// A frame with frame lines in it, cut (by a signal) just after its first
// line-drawing character, then the leave bytes: the text after them shows as
// text, in xterm's way (ESC ( 0 and ESC ( B) and GNU screen's (SO and SI,
// the set made G1 first).
TEST(LeaveBytes, GiveTheCharacterSetBack) {
    struct Case {
        const char* name;
        const char *enter, *leave, *enable, *pairs;
    };
    const Case cases[] = {
        {"xterm", "\x1b(0", "\x1b(B", "", "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~"},
        {"screen", "\x0e", "\x0f", "\x1b(B\x1b)0",
         "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~"},
    };
    for (const Case& c : cases) {
        terminal::Output output;
        output.charset = terminal::Charset::line_drawing;
        output.enter_line_drawing = c.enter;
        output.leave_line_drawing = c.leave;
        output.enable_line_drawing = c.enable;
        output.line_drawing_pairs = c.pairs;
        console::TextScreen screen;
        for (auto& cell : screen.cells) {
            cell = 0x0720;
        }
        for (int column = 0; column < 40; ++column) {
            screen.cells[static_cast<size_t>(80 + column)] = 0x07C4;  // a frame's line
        }
        terminal::Shown shown;
        const std::string frame = terminal::render_frame(screen, 80, 25, output, shown);
        const size_t entered = frame.find(c.enter, std::string(c.enable).size());
        ASSERT_NE(entered, std::string::npos) << c.name;
        const std::string cut = frame.substr(0, entered + std::string(c.enter).size() + 1);

        support::VtermTerminal left_in(25, 80);
        left_in.set_utf8(false);
        left_in.feed(cut + "\x1b[Hq");
        ASSERT_NE(left_in.cell(0, 0).chars[0], static_cast<uint32_t>('q'))
            << c.name << ": the cut frame did not leave the set in";

        terminal::line = terminal::Line{};
        terminal::set_leave_line_drawing(output.leave_line_drawing);
        terminal::set_leave_bytes(0);
        support::VtermTerminal given_back(25, 80);
        given_back.set_utf8(false);
        given_back.feed(cut + leave_bytes() + "\x1b[Hq");
        EXPECT_EQ(given_back.cell(0, 0).chars[0], static_cast<uint32_t>('q')) << c.name;
    }
    terminal::line = terminal::Line{};
}

}  // namespace
