// The screen the program starts on, in a real terminal: the user's own lines
// come back through the quit effect, a 43- or 50-row pane keeps its rows
// below the title, and a read-back that cannot be trusted leaves the blank start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tmux.h"

namespace {

std::vector<std::string> lines_of(const std::string& screen) {
    std::vector<std::string> lines;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Polls the pane until `done` holds for its screen; false after ten seconds.
template <typename Done>
bool wait_until(const support::Tmux& t, Done done, const std::string& capture_args = "-p") {
    for (int i = 0; i < 200; ++i) {
        if (done(t.tmux("capture-pane " + capture_args))) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Two lines in colour, then the program.
const std::string coloured_lines =
    "printf '\\033[1;33;44mHELLO YELLOW ON BLUE\\033[0m\\n\\033[32mgreen line\\033[0m\\n'; ";

TEST(StartUp, QuitBringsItBack) {
    const support::Tmux t(TARNWELL_BINARY, 80, 25, coloured_lines);
    ASSERT_TRUE(wait_until(t, [](const std::string& s) { return contains(s, "Quit"); }));
    t.keys("q");
    // Mid-quit: the top-left quadrant is back, with the lines' own colours as
    // the PC's (bright yellow FFFF55 on blue 0000AA; green 00AA00 on black,
    // the cube's entry 16), while the bottom of the title is still there.
    std::string seen;
    EXPECT_TRUE(wait_until(
        t,
        [&](const std::string& s) {
            seen = s;
            return contains(s, "\x1b[38;2;255;255;85m\x1b[48;2;0;0;170mHELLO YELLOW ON BLUE") &&
                   contains(s, "\x1b[38;2;0;170;0m\x1b[48;5;16mgreen line") &&
                   contains(s, "Written by Zephyr");
        },
        "-p -e"))
        << seen;
    ASSERT_TRUE(t.wait_for("EXIT=0\n")) << t.screen();
    const std::vector<std::string> after = lines_of(t.screen());
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(after[0], "HELLO YELLOW ON BLUE");
    EXPECT_EQ(after[1], "green line");
    EXPECT_EQ(after[2], "EXIT=0");
}

// A pane of 80 x 43 or 80 x 50: the PC starts in that many rows (the
// text modes of an EGA's and a VGA's 8 x 8 font), the program draws on rows
// 1 to 25 and the rows below keep the pane's own lines through the run.
class TallPane : public testing::TestWithParam<int> {};

TEST_P(TallPane, KeepsRowsBelow) {
    const int rows = GetParam();
    // Rows 1 to rows - 2 numbered, the cursor on the row after them (the exit
    // code's line then fits without a scroll).
    const int numbered = rows - 2;
    const support::Tmux t(TARNWELL_BINARY, 80, rows,
                          "seq -f 'row %g' 1 " + std::to_string(numbered) + "; ");
    const auto rows_below_kept = [numbered](const std::string& s) {
        const std::vector<std::string> lines = lines_of(s);
        if (lines.size() < static_cast<std::size_t>(numbered)) {
            return false;
        }
        for (int row = 26; row <= numbered; ++row) {
            if (lines[static_cast<std::size_t>(row - 1)].rfind("row " + std::to_string(row), 0) !=
                0) {
                return false;
            }
        }
        return true;
    };
    std::string seen;
    const auto title_and = [&](const std::string& part) {
        return [&, part](const std::string& s) {
            seen = s;
            const std::vector<std::string> lines = lines_of(s);
            return lines.size() >= 25 && contains(lines[1], "The Tarnwell BBS!") &&
                   contains(s, part) && rows_below_kept(s);
        };
    };
    EXPECT_TRUE(wait_until(t, title_and("Quit"))) << seen;
    t.keys("h");
    EXPECT_TRUE(wait_until(t, title_and("H E L P"))) << seen;
    t.keys("x");
    EXPECT_TRUE(wait_until(t, title_and("Quit"))) << seen;
    t.keys("q");
    ASSERT_TRUE(t.wait_for("EXIT=0")) << t.screen();
    const std::vector<std::string> after = lines_of(t.screen());
    ASSERT_GE(after.size(), static_cast<std::size_t>(rows));
    EXPECT_EQ(after[0], "row 1");
    EXPECT_EQ(after[static_cast<std::size_t>(numbered - 1)], "row " + std::to_string(numbered));
    EXPECT_EQ(after[static_cast<std::size_t>(numbered)], "EXIT=0");
}

INSTANTIATE_TEST_SUITE_P(Rows, TallPane, testing::Values(43, 50),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param);
                         });

TEST(StartUp, BadReadBackBlank) {
    // A tmux on the pane's PATH that fails, and one that answers nonsense.
    const std::string dir = "/tmp/tarnwell-fake-tmux-" + std::to_string(getpid());
    for (const char* answer : {"exit 3", "echo 'not a size'; echo '\\033[999'"}) {
        SCOPED_TRACE(answer);
        mkdir(dir.c_str(), 0700);
        const std::string fake = dir + "/tmux";
        std::ofstream(fake) << "#!/bin/sh\n" << answer << "\n";
        chmod(fake.c_str(), 0700);
        const support::Tmux t(TARNWELL_BINARY, 80, 25,
                              "printf 'VISIBLE BEFORE\\n'; PATH=" + dir + ":$PATH ");
        ASSERT_TRUE(wait_until(t, [](const std::string& s) { return contains(s, "Quit"); }))
            << t.screen();
        t.keys("q");
        // Half way through the quit effect the top half is back: blank.
        std::string seen;
        EXPECT_TRUE(wait_until(t, [&](const std::string& s) {
            seen = s;
            const std::vector<std::string> lines = lines_of(s);
            return contains(s, "Written by Zephyr") && !lines.empty() &&
                   lines[0].find_first_not_of(' ') == std::string::npos &&
                   !contains(s, "The Tarnwell BBS!");
        })) << seen;
        EXPECT_FALSE(contains(seen, "VISIBLE")) << seen;
        EXPECT_TRUE(t.wait_for("EXIT=0")) << t.screen();
        std::remove(fake.c_str());
    }
    rmdir(dir.c_str());
}

}  // namespace

namespace {

// The first minute in a real terminal: a pane of 80 x 24 shows the notice
// and the program goes on once the pane has grown; a quick click (press and
// release in one write) on a page closes it.
TEST(TmuxFirstMinute, NoticeResizeClick) {
    const support::Tmux t(TARNWELL_BINARY, 80, 24, "");
    ASSERT_TRUE(wait_until(t, [](const std::string& s) {
        return contains(s, "this one is 80 x 24") && contains(s, "Ctrl-C ends the program");
    })) << t.screen();
    t.tmux("resize-window -x 80 -y 25");
    ASSERT_TRUE(wait_until(t, [](const std::string& s) { return contains(s, "Quit"); }))
        << t.screen();
    t.keys("h");
    ASSERT_TRUE(wait_until(t, [](const std::string& s) { return contains(s, "H E L P"); }));
    t.bytes("\x1b[<0;40;12M\x1b[<0;40;12m");
    EXPECT_TRUE(wait_until(t, [](const std::string& s) {
        return !contains(s, "H E L P") && contains(s, "Quit");
    })) << t.screen();
    t.keys("q");
    EXPECT_TRUE(t.wait_for("EXIT=0")) << t.screen();
}

}  // namespace
