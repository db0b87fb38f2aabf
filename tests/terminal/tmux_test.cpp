// The terminal host in a real terminal, end to end: the probe program (and
// the program itself) in tmux at 80 x 25, keys sent with send-keys as tmux
// encodes them, a stop and fg in a real shell, and the pane back to normal
// with the right exit code. Each test runs its own tmux server on a socket of
// its own. The host's paths one by one are the pty suite's (host_pty_test).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/tmux.h"

namespace {

using support::have_tmux;
using support::Tmux;

class InTmux : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(have_tmux()) << "tmux is not installed (make deps installs it)";
    }
};

// After an exit: the code, and the pane as it was before the program.
void expect_left_cleanly(const Tmux& t, int code) {
    ASSERT_TRUE(t.wait_for("EXIT=")) << t.screen();
    EXPECT_TRUE(t.wait_for("EXIT=" + std::to_string(code) + "\n")) << t.screen();
    EXPECT_EQ(t.modes(), "0 1 0\n") << "alternate screen, cursor shown, mouse reporting";
    EXPECT_EQ(t.screen().find("PROBE READY"), std::string::npos) << t.screen();
}

TEST_F(InTmux, ShowsTakesKeysQuits) {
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

// In an interactive shell: stopped from outside, the probe gives the
// terminal back to the shell (which then runs commands as usual); fg takes it
// again and redraws; after Quit the shell's modes are what they were.
TEST_F(InTmux, StopAndFgInAShell) {
    Tmux t("", true);
    ASSERT_TRUE(t.wait_for("$")) << t.screen();  // the prompt (capture-pane drops its blank)
    // The shell's modes as stty prints them, on a line of their own.
    auto shell_modes = [&t] {
        t.keys("clear Enter");
        t.keys("'stty -g | sed s/^/MODES=/' Enter");
        std::string line;
        support::poll_until([&] {
            std::string s = t.screen();
            size_t at = s.find("\nMODES=");
            line = at == std::string::npos ? "" : s.substr(at + 1, s.find('\n', at + 1) - at - 1);
            return !line.empty();
        });
        return line;
    };
    const std::string modes = shell_modes();
    ASSERT_NE(modes, "");
    t.keys("clear Enter");
    t.keys(std::string("'") + TARNWELL_PROBE + "' Enter");
    ASSERT_TRUE(t.wait_for("PROBE READY")) << t.screen();
    kill(t.pid(), SIGTSTP);
    ASSERT_TRUE(t.wait_for("Stopped")) << t.screen();
    EXPECT_EQ(t.modes(), "0 1 0\n") << "alternate screen, cursor shown, mouse reporting";
    t.keys("fg Enter");
    ASSERT_TRUE(t.wait_for("PROBE READY")) << t.screen();
    EXPECT_EQ(t.modes(), "1 1 1\n");
    t.keys("a");
    EXPECT_TRUE(t.wait_for("keys: 97")) << t.screen();
    t.keys("q");
    ASSERT_TRUE(support::poll_until([&] { return t.modes() == "0 1 0\n"; }));
    t.keys("'echo EXIT=$?' Enter");
    EXPECT_TRUE(t.wait_for("EXIT=0\n")) << t.screen();
    EXPECT_EQ(shell_modes(), modes);
}

// The state letter of a process (R, S, T, ...) from /proc; 0 once gone.
char process_state(int pid) {
    const std::string stat = support::run("cat /proc/" + std::to_string(pid) + "/stat 2>/dev/null");
    const size_t paren = stat.rfind(") ");
    return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

// An interactive bash in the pane, at its prompt, running command.
void start_in_shell(const Tmux& t, const std::string& command) {
    ASSERT_TRUE(t.wait_for("$")) << t.screen();
    t.keys("'" + command + "' Enter");
    ASSERT_TRUE(t.wait_for("PROBE READY")) << t.screen();
}

// The shell's prompt is back: it runs a command (whose output is not its text).
bool prompt_back(const Tmux& t) {
    t.keys("'echo PROMPT_$((40+2))' Enter");
    return t.wait_for("PROMPT_42");
}

// After fg: drawn again, reading keys, and Quit ends it with 0 (as the shell
// says on the line its job printed last, inner_line, if any).
void expect_back_then_quit(const Tmux& t, const std::string& inner_line = "") {
    ASSERT_TRUE(t.wait_for("PROBE READY")) << t.screen();
    EXPECT_EQ(t.modes(), "1 1 1\n");
    t.keys("a");
    EXPECT_TRUE(t.wait_for("keys: 97")) << t.screen();
    t.keys("q");
    ASSERT_TRUE(support::poll_until([&] { return t.modes() == "0 1 0\n"; }));
    if (!inner_line.empty()) {
        EXPECT_TRUE(t.wait_for(inner_line)) << t.screen();
    }
    t.keys("'echo EXIT=$?' Enter");
    EXPECT_TRUE(t.wait_for("EXIT=0\n")) << t.screen();
}

// Ctrl-Z, bg, fg in bash: continued in the background, the probe stops
// itself again for the terminal, so that fg (which sends a running job no
// SIGCONT) continues it.
TEST_F(InTmux, CtrlZBgFgInBash) {
    Tmux t("", true);
    start_in_shell(t, TARNWELL_PROBE);
    const int pid = t.pid();
    ASSERT_GT(pid, 0) << t.screen();
    t.keys("C-z");
    ASSERT_TRUE(t.wait_for("Stopped")) << t.screen();
    t.keys("clear Enter");
    t.keys("bg Enter");
    ASSERT_TRUE(t.wait_for("&")) << "bg's line: " << t.screen();
    // Continued, then stopped again by itself.
    EXPECT_TRUE(support::poll_until([&] { return process_state(pid) == 'T'; }))
        << process_state(pid);
    EXPECT_EQ(t.modes(), "0 1 0\n") << "the shell's terminal left alone";
    t.keys("fg Enter");
    expect_back_then_quit(t);
}

// Under a parent in the same job (sh -c, as make run is), Ctrl-Z stops the
// whole job: the shell's prompt comes back, and fg continues both.
TEST_F(InTmux, CtrlZUnderAWrapper) {
    Tmux t("", true);
    start_in_shell(t, std::string("sh -c \"") + TARNWELL_PROBE + "; echo INNER=\\$?\"");
    t.keys("C-z");
    ASSERT_TRUE(t.wait_for("Stopped")) << t.screen();
    EXPECT_TRUE(prompt_back(t)) << t.screen();
    t.keys("fg Enter");
    expect_back_then_quit(t, "\nINNER=0\n");
}

// Without a mouse driver the terminal's mouse reporting stays off, and its
// own text selection with it.
TEST_F(InTmux, NoMouseNoReporting) {
    for (const bool mouse : {true, false}) {
        Tmux t(std::string(TARNWELL_PROGRAM) + (mouse ? "" : " --no-mouse"));
        ASSERT_TRUE(t.wait_for("Quit")) << t.screen();
        const std::string modes = t.modes();
        EXPECT_TRUE(modes.starts_with("1 ")) << modes;
        EXPECT_TRUE(modes.ends_with(mouse ? " 1\n" : " 0\n")) << "mouse " << mouse << ": " << modes;
        t.keys("C-c");
        expect_left_cleanly(t, 255);
    }
}

TEST_F(InTmux, BreakKeyLeavesCleanly) {
    Tmux t(TARNWELL_PROGRAM);
    EXPECT_TRUE(support::poll_until([&] { return t.modes().starts_with("1 "); }))
        << "the alternate screen while it runs";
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

TEST(TerminalHost, NeedsATty) {
    for (const char* program : {TARNWELL_PROBE, TARNWELL_PROGRAM}) {
        std::string err;
        EXPECT_EQ(run_without_terminal(program, err), 1) << program;
        EXPECT_EQ(err, "tarnwell: needs an interactive terminal\n") << program;
    }
}

}  // namespace
