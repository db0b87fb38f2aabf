// The terminal host in a real terminal: the probe program (and the program
// itself) in tmux at 80 x 25, keys and mouse reports sent with send-keys, and
// after every way out the pane back to normal with the right exit code. Each
// test runs its own tmux server on a socket of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/tmux.h"

namespace {

using support::have_tmux;
using support::Tmux;

class TerminalInTmux : public testing::Test {
protected:
    void SetUp() override {
        if (!have_tmux()) {
            GTEST_SKIP() << "tmux is not installed";
        }
    }
};

// After an exit: the code, and the pane as it was before the program.
void expect_left_cleanly(const Tmux& t, int code) {
    ASSERT_TRUE(t.wait_for("EXIT=")) << t.screen();
    EXPECT_TRUE(t.wait_for("EXIT=" + std::to_string(code) + "\n")) << t.screen();
    EXPECT_EQ(t.modes(), "0 1 0\n") << "alternate screen, cursor shown, mouse reporting";
    EXPECT_EQ(t.screen().find("PROBE READY"), std::string::npos) << t.screen();
}

TEST_F(TerminalInTmux, ShowsTheScreenTakesKeysAndLeavesOnQuit) {
    Tmux t(TARNWELL_PROBE);
    ASSERT_TRUE(t.wait_for("PROBE READY")) << t.screen();
    EXPECT_EQ(t.modes(), "1 1 1\n") << "alternate screen, cursor, mouse reporting";
    std::string screen = t.screen();
    EXPECT_EQ(screen.find("PROBE READY"), 0u) << "row 1, column 1: " << screen;
    EXPECT_NE(screen.find("last row \u25BA\u25C4\u2591\u2588"), std::string::npos) << screen;
    // a, Up, F1, Alt-x, Backspace, Enter, Shift-Tab, Ctrl-Right, é
    t.keys("a Up F1 M-x BSpace Enter BTab C-Right");
    t.keys("-l \u00e9");
    EXPECT_TRUE(t.wait_for("keys: 97 0:72 0:59 0:45 8 13 0:15 0:116 130")) << t.screen();
    t.keys("q");
    expect_left_cleanly(t, 0);
}

TEST_F(TerminalInTmux, MouseMovesByTheDifferenceOfReports) {
    Tmux t(TARNWELL_PROBE);
    ASSERT_TRUE(t.wait_for("PROBE READY")) << t.screen();
    // SGR reports: a motion at 10,5, then three rows down, then a left press.
    t.bytes("\x1b[<35;10;5M");
    t.bytes("\x1b[<35;10;8M");
    EXPECT_TRUE(t.wait_for("mouse dx 0 dy 24 buttons 0")) << t.screen();
    t.bytes("\x1b[<0;10;8M");
    EXPECT_TRUE(t.wait_for("mouse dx 0 dy 24 buttons 1")) << t.screen();
    t.bytes("\x1b[<65;10;8M");  // the wheel: three rows down
    EXPECT_TRUE(t.wait_for("mouse dx 0 dy 48 buttons 1")) << t.screen();
    t.keys("q");
    expect_left_cleanly(t, 0);
}

// More keys than the host's queue holds, in one paste: every one arrives, in
// order, the rest waiting in the terminal until there is room.
TEST_F(TerminalInTmux, APasteLargerThanTheKeyQueueArrivesWholeInOrder) {
    Tmux t(TARNWELL_PROBE);
    ASSERT_TRUE(t.wait_for("PROBE READY")) << t.screen();
    const std::string file = "/tmp/tarnwell-paste-" + std::to_string(getpid());
    {
        std::ofstream out(file);
        for (int i = 0; i < 20000; ++i) {
            out << static_cast<char>('0' + i % 10);
        }
        out << 'e';
    }
    t.keys("p");
    t.tmux("load-buffer " + file);
    t.tmux("paste-buffer");
    std::remove(file.c_str());
    EXPECT_TRUE(t.wait_for("paste 20000 in order")) << t.screen();
    t.keys("q");
    expect_left_cleanly(t, 0);
}

TEST_F(TerminalInTmux, EveryWayOutRestoresTheTerminal) {
    struct Way {
        const char* name;
        const char* keys;  // or a signal
        int signal;
        int code;
        const char* after;  // shown on the restored terminal
    };
    const Way ways[] = {
        {"break key", "C-c", 0, 255, "^C"},
        {"fatal line", "f", 0, 0, "FATAL LINE"},
        {"crash", "x", 0, 128 + SIGSEGV, nullptr},
        {"SIGTERM", nullptr, SIGTERM, 143, nullptr},
        {"SIGHUP", nullptr, SIGHUP, 129, nullptr},
        {"SIGINT from outside", nullptr, SIGINT, 255, "^C"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Tmux t(TARNWELL_PROBE);
        ASSERT_TRUE(t.wait_for("PROBE READY")) << t.screen();
        if (way.keys) {
            t.keys(way.keys);
        }
        if (way.signal) {
            kill(t.pid(), way.signal);
        }
        expect_left_cleanly(t, way.code);
        if (way.after) {
            EXPECT_NE(t.screen().find(way.after), std::string::npos) << t.screen();
        }
    }
}

TEST_F(TerminalInTmux, SmallTerminalShowsTheSizeNeeded) {
    Tmux t(TARNWELL_PROBE);
    ASSERT_TRUE(t.wait_for("PROBE READY")) << t.screen();
    t.tmux("resize-window -x 60 -y 20");
    EXPECT_TRUE(t.wait_for("80 x 25")) << t.screen();
    EXPECT_TRUE(t.wait_for("60 x 20")) << t.screen();
    t.tmux("resize-window -x 80 -y 25");
    EXPECT_TRUE(t.wait_for("PROBE READY")) << t.screen();
    t.keys("q");
    expect_left_cleanly(t, 0);
}

TEST_F(TerminalInTmux, TheProgramLeavesCleanlyOnTheBreakKey) {
    Tmux t(TARNWELL_PROGRAM);
    for (int i = 0; i < 100 && t.modes() != "1 0 1\n" && t.modes() != "1 1 1\n"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(t.modes().substr(0, 1), "1") << "the alternate screen while it runs";
    t.keys("C-c");
    expect_left_cleanly(t, 255);
    EXPECT_NE(t.screen().find("^C"), std::string::npos) << t.screen();
}

// Without a controlling terminal (a new session, input from /dev/null): one
// line on standard error and exit code 1.
int run_without_terminal(const char* program, std::string& err) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        freopen("/dev/null", "r", stdin);
        dup2(fds[1], 2);
        close(fds[0]);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
        err.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TerminalHost, NeedsAnInteractiveTerminal) {
    for (const char* program : {TARNWELL_PROBE, TARNWELL_PROGRAM}) {
        std::string err;
        EXPECT_EQ(run_without_terminal(program, err), 1) << program;
        EXPECT_EQ(err, "tarnwell: needs an interactive terminal\n") << program;
    }
}

// Reads what the probe writes until it holds text (true), or until nothing has
// come for quiet_ms or ten seconds have passed (false).
bool read_until(int master, std::string& seen, const std::string& text, int quiet_ms = 10'000) {
    for (int waited_ms = 0; waited_ms < quiet_ms && seen.find(text) == std::string::npos;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            waited_ms += 50;
            continue;
        }
        char buf[65536];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        seen.append(buf, static_cast<size_t>(n));
    }
    return seen.find(text) != std::string::npos;
}

// A terminal that stops taking output for a while (a stalled link) is still
// there: once it reads again the program draws and takes keys as before.
TEST(TerminalHost, OutlivesATerminalThatStopsReadingForAWhile) {
    int master = -1;
    winsize size{25, 80, 0, 0};
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(TARNWELL_PROBE, TARNWELL_PROBE, static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    ASSERT_TRUE(read_until(master, seen, "PROBE READY"));
    // Each resize redraws the whole screen: far more than the terminal's
    // buffers hold while nothing reads them, for longer than a second.
    for (int i = 0; i < 150; ++i) {
        size.ws_col = i % 2 ? 81 : 80;
        ioctl(master, TIOCSWINSZ, &size);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    read_until(master, seen, "\x01", 300);  // what the stall held back
    seen.clear();
    ASSERT_EQ(write(master, "a", 1), 1);
    bool answered = read_until(master, seen, "keys: 97");
    EXPECT_TRUE(answered) << "the key is taken and drawn";
    int status = 0;
    if (answered) {
        ASSERT_EQ(write(master, "q", 1), 1);
        EXPECT_TRUE(read_until(master, seen, "\x1b[?1049l")) << "the terminal given back";
    } else {
        kill(pid, SIGKILL);
    }
    waitpid(pid, &status, 0);
    close(master);
    if (answered) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

}  // namespace
