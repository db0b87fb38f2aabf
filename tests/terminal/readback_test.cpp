// Reading back the screen the program starts on: tmux's capture and the
// Linux console's vcsa image to cells of the PC, and the outside command run
// safely.
#include "host/terminal/readback.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "console/machine.h"

namespace {

using terminal::CellColours;
using terminal::ReadBack;

uint16_t cell(const ReadBack& s, int column, int row) {
    return s.cells[static_cast<std::size_t>(row * s.columns + column)];
}

TEST(ReadBack, TmuxCapture) {
    // As tmux 3.3 captured a pane of 40 x 6 (capture-pane -p -e -N).
    const std::string capture =
        "\x1b[1m\x1b[31mred\x1b[0m\x1b[39m\x1b[49m plain \x1b[33m\x1b[44mYB\x1b[39m\x1b[49m "
        "\x1b[38;5;200mX\x1b[48;2;10;200;30mG\x1b[39m\x1b[49m \xc3\xa9\xe2\x94\x80\xe2\x96\x88\n"
        "\x1b[7mrev\n\n\n\n\n";
    ReadBack s;
    ASSERT_TRUE(terminal::parse_tmux_capture(capture, 40, 6, s));
    ASSERT_EQ(s.columns, 40);
    ASSERT_EQ(s.rows, 6);
    struct Want {
        int column, row;
        uint16_t cell;
    };
    const Want wants[] = {
        {0, 0, 0x0C72},   // 'r' bold red: light red on black
        {2, 0, 0x0C64},   // 'd'
        {3, 0, 0x0720},   // after the reset: the default colours, 07h
        {10, 0, 0x1659},  // 'Y' yellow on blue: brown on blue
        {11, 0, 0x1642},  // 'B'
        {13, 0, 0x0D58},  // 'X' in 256-colour 200 (FF00D7): light magenta
        {14, 0, 0x2D47},  // 'G' on RGB 0AC81E: on green
        {16, 0, 0x0782},  // e acute, code page 437 82h
        {17, 0, 0x07C4},  // the box line, C4h
        {18, 0, 0x07DB},  // the full block, DBh
        {19, 0, 0x0720},  // never written: a blank
        {0, 1, 0x7072},   // 'r' reversed: black on light grey
        {2, 1, 0x7076},   // 'v'
        {3, 1, 0x0720},  {39, 5, 0x0720},
    };
    for (const Want& w : wants) {
        EXPECT_EQ(cell(s, w.column, w.row), w.cell) << "column " << w.column << " row " << w.row;
    }
}

// What the PC can show of the terminal's other renditions: blinking text
// keeps its blink as bit 7; concealed text stays text, in its background's
// colour, as the PC hides it; bold, reverse and the colours as before.
TEST(ReadBack, BlinkingAndConcealedText) {
    const std::string capture =
        "\x1b[5;31mB\x1b[25mn\x1b[8;44mH\x1b[28mv\x1b[0m \x1b[6;1;33mF\x1b[0m "
        "\x1b[7;8;32mZ\x1b[0m \x1b[5;8mQ\n";
    ReadBack s;
    ASSERT_TRUE(terminal::parse_tmux_capture(capture, 12, 1, s));
    const std::pair<int, uint16_t> wants[] = {
        {0, 0x8442},  // 'B' blinking red: bit 7 with red on black
        {1, 0x046E},  // 'n' after SGR 25: red, still
        {2, 0x1148},  // 'H' concealed red on blue: blue on blue
        {3, 0x1476},  // 'v' after SGR 28: red on blue again
        {5, 0x8E46},  // 'F' rapidly blinking bold yellow: blinking yellow
        {7, 0x225A},  // 'Z' reversed and concealed green: green on green
        {9, 0x8051},  // 'Q' blinking and concealed: black on black, blinking
    };
    for (const auto& [column, want] : wants) {
        EXPECT_EQ(cell(s, column, 0), want) << "column " << column;
    }
}

// The bright foregrounds of SGR 90 to 97 and every step of the 256-colour
// palette's grey ramp (232 to 255: 8, 18, ... 238), as tmux captures them.
TEST(ReadBack, BrightAndGreyRamp) {
    std::string capture;
    for (int n = 90; n <= 97; ++n) {
        capture += "\x1b[" + std::to_string(n) + "mB";
    }
    capture += "\x1b[0m\n";
    for (int index = 232; index <= 255; ++index) {
        capture += "\x1b[38;5;" + std::to_string(index) + "mG";
    }
    capture += "\x1b[0m\n";
    ReadBack s;
    ASSERT_TRUE(terminal::parse_tmux_capture(capture, 40, 2, s));
    // ANSI order (black, red, green, yellow, blue, magenta, cyan, white) as
    // the PC's bright colours.
    const int bright[8] = {0x08, 0x0C, 0x0A, 0x0E, 0x09, 0x0D, 0x0B, 0x0F};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(cell(s, k, 0), 0x0042 | bright[k] << 8) << "SGR " << 90 + k;
    }
    // Nearest: black up to grey 38, dark grey (55h) up to 118, light grey
    // (AAh) up to 208, then white.
    for (int index = 232; index <= 255; ++index) {
        const int grey = 8 + 10 * (index - 232);
        const int want = grey <= 38 ? 0x00 : grey <= 118 ? 0x08 : grey <= 208 ? 0x07 : 0x0F;
        EXPECT_EQ(cell(s, index - 232, 1), 0x0047 | want << 8) << "colour " << index;
    }
}

// An environment variable set for a while, then as it was.
class Setting {
public:
    Setting(const char* name, const std::string& value) : name_(name) {
        const char* was = std::getenv(name);
        had_ = was != nullptr;
        was_ = had_ ? was : "";
        setenv(name, value.c_str(), 1);
    }
    ~Setting() {
        if (had_) {
            setenv(name_, was_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string was_;
};

// Inside tmux: the pane's size and cursor from `tmux display`, its cells from
// `tmux capture-pane`, by a tmux of the test's own on PATH that runs these
// shell commands for them.
bool read_back_by_fake_tmux(const std::string& display, const std::string& capture, ReadBack& s) {
    const std::string dir = "/tmp/tarnwell-readback-tmux-" + std::to_string(getpid());
    if (mkdir(dir.c_str(), 0700) != 0) {
        ADD_FAILURE() << "cannot make " << dir;
        return false;
    }
    const std::string fake = dir + "/tmux";
    std::ofstream(fake) << "#!/bin/sh\n"
                           "case \"$1\" in\n"
                           "display-message) "
                        << display << " ;;\ncapture-pane) " << capture
                        << " ;;\n"
                           "*) exit 1 ;;\n"
                           "esac\n";
    chmod(fake.c_str(), 0700);
    // Gone however the read ends, an exception too.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> made(
        &dir, [](const std::string* made_dir) { std::filesystem::remove_all(*made_dir); });
    const Setting path("PATH", dir + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));
    const Setting tmux("TMUX", "/tmp/tmux-test/default,1,0");
    const Setting pane("TMUX_PANE", "%7");
    return terminal::read_back_screen(-1, s);
}

// The same, with a tmux that answers `display` so (printf's escapes).
bool read_back_in_tmux(const std::string& display_answer, ReadBack& s) {
    return read_back_by_fake_tmux("printf '" + display_answer + "'", "printf 'prompt $ \\n'", s);
}

TEST(ReadBack, TmuxCursorAndSize) {
    ReadBack s;
    ASSERT_TRUE(read_back_in_tmux("80 25 12 3\\n", s));
    EXPECT_EQ(s.columns, 80);
    EXPECT_EQ(s.rows, 25);
    EXPECT_EQ(s.cursor_column, 12) << "tmux's cursor_x";
    EXPECT_EQ(s.cursor_row, 3) << "tmux's cursor_y";
    EXPECT_EQ(cell(s, 0, 0), 0x0770);
    // The last cell of the pane is still in it; one past it, or an answer
    // short of four numbers, is no pane.
    EXPECT_TRUE(read_back_in_tmux("80 25 79 24\\n", s));
    for (const char* wrong : {"80 25 80 3\\n", "80 25 12 25\\n", "80 25 12\\n", "80 25",
                              "0 25 0 0\\n", "80 x 1 1\\n"}) {
        EXPECT_FALSE(read_back_in_tmux(wrong, s)) << wrong;
    }
}

// What tmux puts in a capture besides colours: hyperlinks (OSC 8, ended by
// ST or BEL) take no cell, and typography code page 437 lacks comes as its
// plain form.
TEST(ReadBack, LinksAndTypography) {
    const std::string capture =
        "a\x1b]8;;https://example.org/\x1b\\link\x1b]8;;\x1b\\b"
        "\x1b]8;;x\x07"
        "c\x1b]8;;\x07"
        "d\n"
        "\xe2\x80\x98q\xe2\x80\x99\xe2\x80\x9cq\xe2\x80\x9d\xe2\x80\x93\xe2\x80\xa6"
        "\xe2\x82\xac\n";
    ReadBack s;
    ASSERT_TRUE(terminal::parse_tmux_capture(capture, 40, 2, s));
    std::string rows[2];
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 9; ++column) {
            rows[row] += static_cast<char>(cell(s, column, row) & 0xFF);
        }
    }
    EXPECT_EQ(rows[0], "alinkbcd ");
    EXPECT_EQ(rows[1], "'q'\"q\"-.?") << "quotes, dash, ellipsis; the euro sign has none";
}

TEST(ReadBack, MalformedCapture) {
    const struct {
        const char* name;
        std::string capture;
    } cases[] = {
        {"a line wider than the pane", std::string(41, 'x') + "\n"},
        {"more lines than the pane", "a\nb\nc\nd\ne\nf\ng\n"},
        {"a sequence cut off", "abc\x1b[38;5"},
        {"a control character",
         "ab\x07"
         "c\n"},
        {"a wide character past the edge", std::string(39, 'x') + "\xe6\xbc\xa2\n"},
    };
    for (const auto& c : cases) {
        ReadBack s;
        EXPECT_FALSE(terminal::parse_tmux_capture(c.capture, 40, 6, s)) << c.name;
    }
    ReadBack s;
    EXPECT_TRUE(terminal::parse_tmux_capture(std::string(38, 'x') + "\xe6\xbc\xa2\n", 40, 6, s));
    EXPECT_EQ(cell(s, 38, 0), 0x073F) << "a wide character is '?' and a blank";
    EXPECT_EQ(cell(s, 39, 0), 0x0720);
}

TEST(ReadBack, NearestAttribute) {
    const struct {
        CellColours colours;
        uint8_t attribute;
    } cases[] = {
        {{}, 0x07},                                    // the defaults
        {{-1, -1, true}, 0x07},                        // bold on the default
        {{4, -1}, 0x01},                               // ANSI blue: PC blue
        {{4, -1, true}, 0x09},                         // bold blue: light blue
        {{12, -1}, 0x09},                              // bright blue
        {{3, 4}, 0x16},                                // yellow on blue: brown on blue
        {{-1, 9}, 0x47},                               // a bright red background: red
        {{2, -1, false, true}, 0x20},                  // reversed green: black on green
        {{terminal::rgb_colour(0xAA5500), -1}, 0x06},  // the VGA's brown
        {{terminal::rgb_colour(0xFFFFFF), terminal::rgb_colour(0xFFFFFF)}, 0x7F},
        {{16, 231}, 0x70},  // cube black on cube white
        {{244, -1}, 0x07},  // grey 808080: light grey
    };
    for (const auto& c : cases) {
        EXPECT_EQ(terminal::nearest_attribute(c.colours), c.attribute)
            << "fg " << c.colours.foreground << " bg " << c.colours.background;
    }
}

TEST(ReadBack, ALinuxConsoleImage) {
    // Two rows of three cells, the cursor at column 2, row 1 (0-based).
    std::string image = {2, 3, 2, 1};
    for (const char* pair : {"A\x1e", "B\x1f", "\xc4\x07", "x\x70", " \x07", "\xdb\x4e"}) {
        image.append(pair, 2);
    }
    ReadBack s;
    ASSERT_TRUE(terminal::parse_vcsa(image, s));
    EXPECT_EQ(s.columns, 3);
    EXPECT_EQ(s.rows, 2);
    EXPECT_EQ(s.cursor_column, 2);
    EXPECT_EQ(s.cursor_row, 1);
    EXPECT_EQ(cell(s, 0, 0), 0x1E41);
    EXPECT_EQ(cell(s, 2, 0), 0x07C4);
    EXPECT_EQ(cell(s, 2, 1), 0x4EDB);
    for (const std::string& bad : {std::string(), std::string({2, 3, 0, 0}),
                                   image.substr(0, image.size() - 1), std::string({0, 3, 0, 0})}) {
        EXPECT_FALSE(terminal::parse_vcsa(bad, s)) << bad.size() << " bytes";
    }
}

TEST(ReadBack, CommandRunsSafely) {
    std::string out;
    EXPECT_TRUE(terminal::run_command({"echo", "a;b", "$HOME", "`x`"}, 2000, 100, out));
    EXPECT_EQ(out, "a;b $HOME `x`\n") << "no shell between";
    EXPECT_FALSE(terminal::run_command({"false"}, 2000, 100, out)) << "a failing command";
    EXPECT_FALSE(terminal::run_command({"no-such-command-tarnwell"}, 2000, 100, out));
    EXPECT_FALSE(terminal::run_command({"yes"}, 2000, 1000, out)) << "too much output";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(terminal::run_command({"sleep", "10"}, 100, 100, out)) << "too slow";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
        << "given up, not waited for";
}

// Output up to the limit is taken whole, in one read or in several; a byte
// more is too much.
TEST(ReadBack, OutputUpToTheLimitTakenWhole) {
    struct Case {
        std::size_t limit, bytes;
        bool taken;
    };
    const Case cases[] = {
        {1000, 999, true},    {1000, 1000, true},    {1000, 1001, false},
        {20000, 20000, true}, {20000, 20001, false}, {1, 0, true},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(terminal::run_command({"head", "-c", std::to_string(c.bytes), "/dev/zero"},
                                        10'000, c.limit, out),
                  c.taken)
            << c.bytes << " bytes, at most " << c.limit;
        if (c.taken) {
            EXPECT_EQ(out, std::string(c.bytes, '\0'));
        }
    }
}

// A tmux that never ends, at either question, its output open or closed:
// the read-back gives up at its limit, half a second a question, and not ten
// times that (the bound leaves a loaded machine seconds to spare).
TEST(ReadBack, NeverEndingTmuxGivenUpAtTheLimit) {
    const struct {
        const char* name;
        std::string display, capture;
    } cases[] = {
        {"display never answers", "exec sleep 60", "printf 'x\\n'"},
        {"display closes its output and stays", "exec >&-; sleep 60", "printf 'x\\n'"},
        {"capture never answers", "printf '80 1 0 0\\n'", "exec sleep 60"},
        {"capture says its line and stays", "printf '80 1 0 0\\n'",
         "printf 'prompt\\n'; exec sleep 60"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        ReadBack s;
        EXPECT_FALSE(read_back_by_fake_tmux(c.display, c.capture, s));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    }
}

// Whether a process is there and not a zombie (killed, with no one to reap
// it where the system's first process reaps nothing).
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
        return false;
    }
    const char state = line[line.rfind(')') + 2];
    return state != 'Z' && state != 'X';
}

// Whether pid is still running a while after a kill: a SIGKILL is sent at
// once, but a busy machine may take a moment to carry it out.
bool outlives_a_kill(pid_t pid) {
    for (int tries = 0; tries < 200 && running(pid); ++tries) {
        usleep(10'000);
    }
    return running(pid);
}

// A tmux on the PATH that closes its output and goes on running: the start
// is held no longer than the read-back's limit, and the command, with all it
// started, is killed and reaped.
TEST(ReadBack, StayingCommandKilledAtLimit) {
    char made[] = "/tmp/tarnwell-fake-tmux-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string dir = made;
    const std::string tmux = dir + "/tmux";
    // What it started is noted before its output closes, so that a slow start
    // on a busy machine cannot leave the note unwritten at the limit.
    std::ofstream(tmux) << "#!/bin/sh\necho $$ >" << dir << "/pid\nsleep 60 &\necho $! >" << dir
                        << "/sleep\nexec 1>&-\nwait\n";
    chmod(tmux.c_str(), 0755);
    const std::string path = dir + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    setenv("TMUX", "/tmp/tmux-0/default,1,0", 1);
    setenv("TMUX_PANE", "%0", 1);
    const int not_a_console = open("/dev/null", O_RDONLY);
    const auto start = std::chrono::steady_clock::now();
    ReadBack s;
    EXPECT_FALSE(terminal::read_back_screen(not_a_console, s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30))
        << "given up at the limit, not waited for";
    close(not_a_console);
    pid_t pid = 0;
    std::ifstream(dir + "/pid") >> pid;
    ASSERT_GT(pid, 0) << "the fake tmux ran";
    EXPECT_NE(kill(pid, 0), 0) << "killed and reaped";
    pid_t sleep = 0;
    std::ifstream(dir + "/sleep") >> sleep;
    ASSERT_GT(sleep, 0);
    EXPECT_FALSE(outlives_a_kill(sleep)) << "and what it started with it";
    unlink((dir + "/pid").c_str());
    unlink((dir + "/sleep").c_str());
    unlink(tmux.c_str());
    rmdir(dir.c_str());
}

TEST(ReadBack, PartUnderThePcScreen) {
    ReadBack screen;
    screen.columns = 100;
    screen.rows = 30;
    screen.cells.assign(100 * 30, 0x0720);
    screen.cells[2 * 100 + 10] = 0x1E41;   // where the PC screen's first cell lies
    screen.cells[26 * 100 + 89] = 0x4E5A;  // its last
    screen.cells[1 * 100 + 10] = 0x0742;   // above it
    screen.cursor_column = 50;
    screen.cursor_row = 20;
    const ReadBack part = terminal::centred_part(screen, 25);
    ASSERT_EQ(part.columns, 80);
    ASSERT_EQ(part.rows, 25);
    EXPECT_EQ(cell(part, 0, 0), 0x1E41);
    EXPECT_EQ(cell(part, 79, 24), 0x4E5A);
    EXPECT_EQ(part.cursor_column, 40);
    EXPECT_EQ(part.cursor_row, 18);
    int bs = 0;
    for (const uint16_t c : part.cells) {
        bs += (c & 0xFF) == 'B' ? 1 : 0;
    }
    EXPECT_EQ(bs, 0) << "nothing from outside the PC screen";
    // The shell's prompt on the pane's last row and column, outside the PC
    // screen: the cursor on the PC screen's nearest cell.
    screen.cursor_column = 99;
    screen.cursor_row = 29;
    const ReadBack bottom = terminal::centred_part(screen, 25);
    EXPECT_EQ(bottom.cursor_column, 79);
    EXPECT_EQ(bottom.cursor_row, 24);
}

// Into the machine: as many rows as its text mode has, the cursor on them.
TEST(ReadBack, LoadedAsFarAsRowsGo) {
    console::reset_machine({});
    ReadBack screen;
    screen.columns = 80;
    screen.rows = 50;
    screen.cells.assign(80 * 50, 0x0720);
    screen.cells[24 * 80 + 79] = 0x1E5A;
    screen.cells[25 * 80] = 0x4E42;
    screen.cursor_column = 3;
    screen.cursor_row = 40;
    terminal::load_into_machine(screen);
    EXPECT_EQ(console::read_video_word(console::visible_cell(79, 24)), 0x1E5A);
    EXPECT_NE(console::read_video_word(console::visible_cell(0, 25)), 0x4E42) << "no row past 25";
    EXPECT_EQ(console::cursor_column(), 3);
    EXPECT_EQ(console::cursor_row(), 24) << "the last row of 25";
}

}  // namespace
