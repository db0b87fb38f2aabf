// The real program served to a caller: build/tarnwell --telnet with its
// connection a socket to a test client as SyncTERM's terminal (CTerm) and as
// another terminal, and --door from a DOOR32.SYS of comm type 2 whose socket
// the "BBS" uses again afterwards. Each screen read back is compared, byte
// for byte in code page 437, with what the emulated PC shows at the same
// point.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/program.h"
#include "console/machine.h"
#include "host/virtual/virtual_host.h"
#include "tests/support/caller_client.h"
#include "tests/support/processes.h"
#include "tests/support/temp_file.h"
#include "tests/support/toolkit.h"
#include "tests/support/vterm_terminal.h"

namespace {

using support::exit_code;

// The emulated PC's screen after these keys, on today's date: its bytes and
// their attributes, row by row.
struct PcScreen {
    std::string text, attributes;
    bool operator==(const PcScreen&) const = default;
};

PcScreen emulated_screen(const std::string& keys = "") {
    support::run_with_keys_today(keys, app::run_program);
    PcScreen pc;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            pc.text += static_cast<char>(virtual_host::char_at(column, row));
            pc.attributes += static_cast<char>(virtual_host::attribute_at(column, row));
        }
        pc.text += '\n';
        pc.attributes += '\n';
    }
    return pc;
}

// Whether the PC's cell i shows in the caller's colours as in its own: a
// blank's foreground aside (support::shows_alike; the program's screens here
// show no cursor).
bool colour_shows_alike(const PcScreen& pc, const std::string& colours, size_t i) {
    const auto code = static_cast<uint8_t>(pc.text[i]);
    return support::shows_alike(
        static_cast<uint16_t>(code | static_cast<uint8_t>(colours[i]) << 8),
        static_cast<uint16_t>(code | static_cast<uint8_t>(pc.attributes[i]) << 8), false);
}

// The caller's screen beside the PC's, cell by cell: the same colours as
// they show, and the same bytes; where the PC has a glyph of the control
// codes (the menu's pointer), which only CTerm draws from its byte (once it
// has said it is CTerm), any printable character another terminal can show
// for it.
bool same_screen(const PcScreen& pc, const support::CallerClient& client, int rows = 25) {
    const std::string caller = client.screen(), colours = client.attributes();
    const size_t cells = static_cast<size_t>(rows) * 81;
    if (pc.text.size() != caller.size()) {
        return false;
    }
    for (size_t i = 0; i < cells; ++i) {
        const auto code = static_cast<uint8_t>(pc.text[i]);
        const auto shown = static_cast<uint8_t>(caller[i]);
        if (!colour_shows_alike(pc, colours, i)) {
            return false;
        }
        const bool control = (code < 0x20 && code != '\n') || code == 0x7F;
        const bool as_is = client.cterm && !client.hold_answers;
        if (control && !as_is ? !(shown >= 0x20 && shown < 0x7F) : shown != code) {
            return false;
        }
    }
    return true;
}

// Where the caller's screen differs from the PC's, for a failure's message.
std::string differences(const PcScreen& pc, const support::CallerClient& client) {
    const std::string text = client.screen(), attributes = client.attributes();
    std::string found;
    int count = 0;
    for (size_t i = 0; i < pc.text.size() && i < text.size(); ++i) {
        if (!colour_shows_alike(pc, attributes, i) || pc.text[i] != text[i]) {
            if (++count <= 8) {
                char line[96];
                std::snprintf(line, sizeof line, "row %zu column %zu: %02X/%02X, want %02X/%02X\n",
                              i / 81 + 1, i % 81 + 1, static_cast<uint8_t>(text[i]),
                              static_cast<uint8_t>(attributes[i]), static_cast<uint8_t>(pc.text[i]),
                              static_cast<uint8_t>(pc.attributes[i]));
                found += line;
            }
        }
    }
    return std::to_string(count) + " cells differ\n" + found + text;
}

pid_t start(const std::vector<std::string>& arguments, int connection) {
    const pid_t pid = fork();
    if (pid == 0) {
        // A group of its own: a stop the program should not make stops only it.
        setpgid(0, 0);
        if (connection >= 0) {
            dup2(connection, 0);
            dup2(connection, 1);
        } else {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
        }
        support::exec_program(TARNWELL_PROGRAM, arguments);
    }
    return pid;
}

// The program as inetd starts it for a caller: --telnet on one end of a
// socket pair, the client on the other. -1 where no pair could be made.
pid_t start_for(support::CallerClient& client) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return -1;
    }
    const pid_t pid = start({"--telnet"}, pair[1]);
    close(pair[1]);
    client.fd = pair[0];
    return pid;
}

std::string blank_screen() {
    std::string text;
    for (int row = 0; row < 25; ++row) {
        text += std::string(80, ' ') + "\n";
    }
    return text;
}

// SyncTERM's terminal gets the screen in code page 437 and the tones as music,
// and a bell when it asks whether the program is there.
TEST(Caller, SyncTermGets437AndMusic) {
    const PcScreen pc = emulated_screen();
    support::CallerClient client;
    const pid_t pid = start_for(client);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(client.pump_until([&] { return same_screen(pc, client); }))
        << differences(pc, client);
    // Our offers, and the name asked for once the client would tell it.
    EXPECT_EQ(client.negotiation.substr(0, 43), "WILL 1 WILL 3 WILL 0 DO 0 DO 31 DO 24 SB 24");
    // The banner's 34 characters, each with its tone: 500 Hz (B, 21 cents
    // flat) for exactly 20 ms, as it sounded.
    ASSERT_EQ(client.music.size(), 34u);
    for (const std::string& m : client.music) {
        EXPECT_EQ(m, "MF ML T250 L48 N35");
    }
    EXPECT_TRUE(client.mouse_reporting);
    EXPECT_FALSE(client.autowrap);  // the bottom-right cell written without scrolling
    EXPECT_EQ(client.faults, std::vector<std::string>{});

    // Are You There: a bell, and the screen as it was; the frames after it
    // land where they should (the page below).
    ASSERT_EQ(write(client.fd, "\xff\xf6", 2), 2);
    EXPECT_TRUE(client.pump_until([&] { return client.bells == 1; }));
    EXPECT_TRUE(same_screen(pc, client)) << differences(pc, client);

    // A page by its letter, closed by a key: the menu again, on that topic.
    const PcScreen page = emulated_screen("r"), again = emulated_screen("rx");
    client.send("r");
    ASSERT_TRUE(client.pump_until([&] { return same_screen(page, client); }))
        << differences(page, client);
    client.send("x");
    ASSERT_TRUE(client.pump_until([&] { return same_screen(again, client); }))
        << differences(again, client);

    // Quit: the screen given back blank, the connection closed, exit code 0.
    client.send("q");
    EXPECT_EQ(exit_code(pid, client), 0);
    client.pump_until([&] { return client.closed; }, 3000);
    EXPECT_TRUE(client.closed);
    EXPECT_EQ(client.screen(), blank_screen());
    EXPECT_TRUE(client.autowrap);
    EXPECT_FALSE(client.mouse_reporting);
    EXPECT_EQ(client.cursor_style, "0 ");  // the terminal's own shape
    EXPECT_EQ(client.music.size(), 34u);
    EXPECT_EQ(client.faults, std::vector<std::string>{});
    close(client.fd);
}

// A CTerm that says it takes SyncTERM's audio APCs gets each tone at its own
// pitch and length, a square wave: the banner's 500 Hz for 20 ms, not the
// nearest note; no ANSI music besides.
TEST(Caller, CTermTonesAtTheirPitch) {
    support::CallerClient client;
    client.cterm_audio = true;
    const pid_t pid = start_for(client);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(client.pump_until([&] { return client.synth_tones.size() >= 34; }))
        << client.synth_tones.size() << " tones";
    for (const std::string& tone : client.synth_tones) {
        EXPECT_EQ(tone, "W=SQ;F=500;T=20");
    }
    EXPECT_TRUE(client.music.empty());
    client.send("q");
    EXPECT_EQ(exit_code(pid, client), 0);
    EXPECT_EQ(client.synth_tones.size(), 34u);
    EXPECT_EQ(client.faults, std::vector<std::string>{});
    close(client.fd);
}

// A caller who types from the first byte, before the terminal has read the
// probe: the answers behind the keys are found (CTerm's music and code page
// 437), and the keys (as many as the keyboard buffer holds) reach the
// program in order, none lost or read as an answer; a Ctrl-Z among them
// stops nothing (a caller has no shell).
TEST(Caller, KeysTypedBeforeTheAnswers) {
    // As many as the keyboard buffer holds: the keys beyond are dropped, as
    // the PC dropped them.
    const std::string typed =
        std::string(static_cast<size_t>(console::keyboard_capacity_keys) - 1, 'x') + "r";
    const PcScreen page = emulated_screen(typed);
    ASSERT_NE(page, emulated_screen());  // the last key opens a page
    support::CallerClient client;
    const pid_t pid = start_for(client);
    ASSERT_GT(pid, 0);
    client.send("\x1a" + typed);
    ASSERT_TRUE(client.pump_until([&] { return same_screen(page, client); }))
        << differences(page, client);
    EXPECT_EQ(client.music.size(), 34u);
    EXPECT_TRUE(client.mouse_reporting);
    client.send("xq");
    EXPECT_EQ(exit_code(pid, client), 0) << client.screen();
    EXPECT_EQ(client.faults, std::vector<std::string>{});
    close(client.fd);
}

// A terminal slow to answer, or one that never does: the screen comes all
// the same, before any answer (the first frame does not wait for them); the
// answers that come late still make the caller's profile (CTerm's mouse),
// over what its name said (a CTerm named as another BBS terminal in code
// page 437); and the end asks nothing more (the probe's one position
// request), so no answer can reach a BBS as typing.
TEST(Caller, AnswersLateOrNever) {
    for (const bool late : {true, false}) {
        SCOPED_TRACE(late ? "late" : "never");
        const PcScreen pc = emulated_screen();
        support::CallerClient client;
        client.hold_answers = true;
        client.name = "ANSI-BBS";
        const pid_t pid = start_for(client);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(client.pump_until([&] { return same_screen(pc, client); }))
            << differences(pc, client);
        EXPECT_FALSE(client.mouse_reporting);
        EXPECT_FALSE(client.held_answers.empty());
        if (late) {
            // Now known as CTerm: its mouse, and its pointer drawn as the PC's.
            client.send(client.held_answers);
            client.hold_answers = false;
            EXPECT_TRUE(client.pump_until([&] { return client.mouse_reporting; }));
            EXPECT_TRUE(client.pump_until([&] { return same_screen(pc, client); }))
                << differences(pc, client);
        }
        client.send("q");
        EXPECT_EQ(exit_code(pid, client), 0);
        EXPECT_EQ(client.position_requests, 1);
        EXPECT_EQ(client.faults, std::vector<std::string>{});
        close(client.fd);
    }
}

// A terminal that answers nothing and names itself only after the first
// frame (over a slow link: telnet's name comes a round trip after the
// offers): drawn first as a BBS terminal in code page 437, then again whole
// as its name says, CTerm's own glyphs for the control codes. The banner's
// tones, all before the name, went nowhere: not as music to a terminal not
// known to play it.
TEST(Caller, NamedAfterTheFirstFrame) {
    const PcScreen pc = emulated_screen();
    support::CallerClient client;
    client.hold_answers = true;
    client.hold_name = true;
    const pid_t pid = start_for(client);
    ASSERT_GT(pid, 0);
    // Stand-ins for the control codes' glyphs (hold_answers): not CTerm's yet.
    ASSERT_TRUE(client.pump_until([&] { return same_screen(pc, client); }))
        << differences(pc, client);
    ASSERT_FALSE(client.held_name.empty());
    ASSERT_EQ(write(client.fd, client.held_name.data(), client.held_name.size()),
              static_cast<ssize_t>(client.held_name.size()));
    const auto as_cterm_draws = [&] {
        std::string text = pc.text;
        std::replace(text.begin(), text.end(), '\0', ' ');
        const std::string colours = client.attributes();
        bool alike = client.screen() == text && colours.size() == pc.attributes.size();
        for (size_t i = 0; alike && i < colours.size(); ++i) {
            alike = colour_shows_alike(pc, colours, i);
        }
        return alike;
    };
    EXPECT_TRUE(client.pump_until(as_cterm_draws)) << differences(pc, client);
    client.send("q");
    EXPECT_EQ(exit_code(pid, client), 0);
    EXPECT_TRUE(client.music.empty());
    EXPECT_FALSE(client.mouse_reporting);
    EXPECT_EQ(client.faults, std::vector<std::string>{});
    close(client.fd);
}

// The caller's window resized in mid-session, in its rows alone or its
// columns alone: too small, the size notice naming the size it has now;
// back to 80 x 25, the menu as it was.
TEST(Caller, ResizedWindowGetsTheNotice) {
    const PcScreen pc = emulated_screen();
    support::CallerClient client;
    const pid_t pid = start_for(client);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(client.pump_until([&] { return same_screen(pc, client); }))
        << differences(pc, client);
    const struct { int columns, rows; } sizes[] = {{80, 24}, {79, 25}};
    for (const auto& size : sizes) {
        const std::string notice =
            "this one is " + std::to_string(size.columns) + " x " + std::to_string(size.rows);
        client.tell_size(size.columns, size.rows);
        EXPECT_TRUE(client.pump_until([&] {
            return client.screen().find(notice) != std::string::npos;
        })) << notice
            << "\n"
            << client.screen();
        client.tell_size(80, 25);
        EXPECT_TRUE(client.pump_until([&] { return same_screen(pc, client); })) << client.screen();
    }
    client.send("q");
    EXPECT_EQ(exit_code(pid, client), 0);
    EXPECT_EQ(client.faults, std::vector<std::string>{});
    close(client.fd);
}

// A caller's terminal of fewer than 25 rows: SyncTERM with its status line
// (80 x 24 until CTerm's DECSSDT 0 hides it, and shown again at the end); a
// PuTTY that honours XTWINOPS 8 (asked to become 80 x 25, and put back at
// the end); and one that stays at 80 x 24, whose caller is told what to set
// and goes on with Enter, the 25th row cut.
TEST(Caller, TwentyFiveRowsAtEveryCaller) {
    struct Case {
        const char* name;
        bool cterm, status_line, honours_resize;
        int rows_shown;  // of the PC's, on the caller's screen
    };
    const Case cases[] = {
        {"SyncTERM with its status line", true, true, false, 25},
        {"PuTTY, resized when asked", false, false, true, 25},
        {"a terminal that stays at 80 x 24", false, false, false, 24},
    };
    const PcScreen pc = emulated_screen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::CallerClient client;
        client.cterm = c.cterm;
        client.status_line = c.status_line;
        client.honours_resize = c.honours_resize;
        client.window_rows = 24;
        const pid_t pid = start_for(client);
        ASSERT_GT(pid, 0);
        if (c.rows_shown < 25) {
            ASSERT_TRUE(client.pump_until([&] {
                return client.screen().find("set your terminal to 80 x 25") != std::string::npos &&
                       client.screen().find("Enter to go on with 24 rows") != std::string::npos;
            })) << client.screen();
            client.send("\r");
        }
        ASSERT_TRUE(client.pump_until([&] { return same_screen(pc, client, c.rows_shown); }))
            << differences(pc, client);
        EXPECT_EQ(client.window_rows, c.rows_shown);
        client.send("q");
        EXPECT_EQ(exit_code(pid, client), 0);
        client.pump_until([&] { return client.window_rows == 24; }, 3000);
        EXPECT_EQ(client.window_rows, 24) << "given back as found";
        EXPECT_EQ(client.status_line, c.status_line);
        EXPECT_EQ(client.faults, std::vector<std::string>{});
        close(client.fd);
    }
}

// The peak resident memory of a process, in kB; 0 when it cannot be read.
long peak_resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

// The program's peak resident memory once its start is over (its screen
// cleared, autowrap off) for a caller who never answers the probe, typing
// without pause all the while or not at all.
long peak_at_start_kb(bool typing) {
    // Under AddressSanitizer what the program frees is kept resident a while
    // (its quarantine), which is no memory the program holds: kept short.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string options = sanitizer != nullptr ? sanitizer : "";
    setenv("ASAN_OPTIONS", (options + ":quarantine_size_mb=1").c_str(), 1);
    support::CallerClient client;
    const pid_t pid = start_for(client);
    if (sanitizer != nullptr) {
        setenv("ASAN_OPTIONS", options.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
    if (pid <= 0) {
        return -1;
    }
    fcntl(client.fd, F_SETFL, O_NONBLOCK);
    const std::string keys(65536, 'x');
    std::string came;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (came.find("\x1b[?7l") == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{client.fd, static_cast<short>(typing ? POLLIN | POLLOUT : POLLIN), 0};
        poll(&p, 1, 100);
        if (p.revents & POLLOUT) {
            (void)!write(client.fd, keys.data(), keys.size());
        }
        char buf[65536];
        if (const ssize_t n = read(client.fd, buf, sizeof buf); n > 0) {
            came.append(buf, static_cast<size_t>(n));
        }
    }
    const long peak = came.find("\x1b[?7l") == std::string::npos ? -1 : peak_resident_kb(pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(client.fd);
    return peak;
}

// A caller who types without pause from the first byte and never answers:
// what the start keeps while it waits for the answers stays bounded, within
// a few megabytes of what a silent caller's start takes (keeping every byte
// typed meanwhile took tens of megabytes a second more).
TEST(Caller, FloodBeforeAnswersHeldInBounds) {
    const long silent = peak_at_start_kb(false);
    ASSERT_GT(silent, 0) << "the start never ended";
    const long typing = peak_at_start_kb(true);
    ASSERT_GT(typing, 0) << "the start never ended";
    EXPECT_LT(typing, silent + 16 * 1024) << "a silent caller's start: " << silent << " kB";
}

// A caller whose window changes size every millisecond, 80 x 25 and 81 x 26
// by turns, is sent one redraw, at the size the changes end at: not one for
// each (1000 whole screens, megabytes). The key after them shows as ever.
TEST(Caller, ResizeStormDrawnOnce) {
    const PcScreen pc = emulated_screen(), page = emulated_screen("r");
    support::CallerClient client;
    const pid_t pid = start_for(client);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(client.pump_until([&] { return same_screen(pc, client); }))
        << differences(pc, client);
    const uint64_t before = client.bytes;
    for (int i = 1; i <= 1000; ++i) {
        client.tell_size(i % 2 == 0 ? 80 : 81, i % 2 == 0 ? 25 : 26);
        client.pump(0);
        usleep(1000);
    }
    client.send("r");
    ASSERT_TRUE(client.pump_until([&] { return same_screen(page, client); }))
        << differences(page, client);
    EXPECT_LT(client.bytes - before, 100'000u) << "a redraw for each size";
    client.send("xq");
    EXPECT_EQ(exit_code(pid, client), 0);
    EXPECT_EQ(client.faults, std::vector<std::string>{});
    close(client.fd);
}

// Another terminal gets no music and no mouse.
TEST(Caller, OtherTerminalNoMusicNoMouse) {
    support::CallerClient client;
    const pid_t pid = start_for(client);
    ASSERT_GT(pid, 0);
    client.cterm = false;
    client.utf8 = true;
    // The menu's last topic: the banner is typed by then.
    ASSERT_TRUE(client.pump_until([&] {
        return client.screen().find("Quit") != std::string::npos;
    })) << client.screen();
    client.pump(300);
    EXPECT_TRUE(client.music.empty());
    EXPECT_FALSE(client.mouse_reporting);
    client.send("q");
    EXPECT_EQ(exit_code(pid, client), 0) << client.screen();
    // No music introducer, no 0x0E, nothing a terminal would show wrongly.
    EXPECT_EQ(client.faults, std::vector<std::string>{});
    close(client.fd);
}

// The processes whose parent is `parent`, the ended ones left out.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> found;
    for (const support::Process& p : support::processes()) {
        if (p.parent == parent && p.state != 'Z') {
            found.push_back(p.pid);
        }
    }
    return found;
}

// After the program has ended: whatever it started and left behind, which
// comes to this process (the subreaper) in place of init, has ended too.
bool nothing_left_behind() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        const pid_t pid = waitpid(-1, nullptr, WNOHANG);
        if (pid < 0 && errno == ECHILD) {
            return true;
        }
        if (std::chrono::steady_clock::now() > until) {
            for (const pid_t left : children_of(getpid())) {
                kill(left, SIGKILL);
            }
            return false;
        }
        if (pid == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

// A caller who hangs up ends the process at once, at the menu or in the
// middle of the banner, and leaves nothing behind.
TEST(Caller, HangUpLeavesNothing) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct Case {
        const char* when;
        size_t tones;  // the tones heard before the hang-up
        const char* shown;
    };
    for (const Case c : {Case{"at the menu", 34, "Quit"}, Case{"in the banner", 3, ""}}) {
        SCOPED_TRACE(c.when);
        support::CallerClient client;
        const pid_t pid = start_for(client);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(client.pump_until([&] {
            return client.music.size() >= c.tones &&
                   client.screen().find(c.shown) != std::string::npos;
        }));
        if (c.tones < 34) {
            EXPECT_LT(client.music.size(), 34u);  // the banner still sounding
        }
        close(client.fd);
        client.fd = -1;
        client.closed = true;
        EXPECT_EQ(exit_code(pid, client, 3000), 129);
        EXPECT_TRUE(nothing_left_behind());
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The same of a local session whose terminal hangs up while the speaker's
// card process plays the banner (SDL's silent driver stands in for a card).
TEST(Caller, LocalHangUpLeavesNoCard) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    int master = -1;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        for (const char* name : {"SSH_CONNECTION", "SSH_TTY", "TMUX", "STY"}) {
            unsetenv(name);
        }
        execl(TARNWELL_PROGRAM, TARNWELL_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    // The terminal answers nothing: the start waits out its questions, then
    // the banner starts the card's process.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    std::vector<pid_t> card;
    char buf[4096];
    while (card.empty() && std::chrono::steady_clock::now() < until) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0 && read(master, buf, sizeof buf) <= 0) {
            break;
        }
        card = children_of(pid);
    }
    ASSERT_EQ(card.size(), 1u);
    close(master);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 129);
    EXPECT_TRUE(nothing_left_behind());
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The caller's connection is kept alive by TCP's keepalive, so a caller who
// vanishes without a word does not hold a process for ever.
TEST(Caller, ConnectionKeptAlive) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const auto kept_alive = [&] {
        int on = 0;
        socklen_t size = sizeof on;
        return getsockopt(pair[1], SOL_SOCKET, SO_KEEPALIVE, &on, &size) == 0 && on != 0;
    };
    ASSERT_FALSE(kept_alive());
    const pid_t pid = start({"--telnet"}, pair[1]);
    support::CallerClient client;
    client.fd = pair[0];
    // At the menu, long after the connection was taken.
    ASSERT_TRUE(client.pump_until([&] {
        return client.music.size() >= 34 && client.screen().find("Quit") != std::string::npos;
    }));
    EXPECT_TRUE(kept_alive());
    close(pair[1]);
    client.send("q");
    EXPECT_EQ(exit_code(pid, client), 0);
}

// --telnet without a connection is one line.
TEST(Caller, NoConnectionIsOneLine) {
    FILE* p = popen((std::string(TARNWELL_PROGRAM) + " --telnet </dev/null 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    EXPECT_EQ(std::string(line),
              "tarnwell: --telnet needs a caller's connection as standard input and output "
              "(from inetd or a systemd socket)\n");
    EXPECT_EQ(WEXITSTATUS(pclose(p)), 1);
}

class Door : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(path.empty()); }
    void write_drop_file(const std::string& comm, int handle, int minutes) {
        std::ofstream(path, std::ios::binary)
            << comm << "\r\n"
            << handle << "\r\n38400\r\nSynchronet 3.20\r\n7\r\nJo Caller\r\njo\r\n50\r\n"
            << minutes << "\r\n1\r\n2\r\n";
    }
    support::TempFile file{"door32"};
    const std::string& path = file.path;
};

// The BBS hands its caller's socket to the door, and has it back after:
// still open, its flags as they were, and the caller still on the line. The
// board relays the door's bytes making each LF a CR LF, as boards do.
TEST_F(Door, OnTheBbssSocketAndBackAfter) {
    const PcScreen pc = emulated_screen();
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int bbs = pair[1];
    fcntl(bbs, F_SETFD, 0);  // inherited by the door
    const int flags_before = fcntl(bbs, F_GETFL);
    support::CallerClient client;
    client.fd = pair[0];
    client.line_feed_returns = true;
    // The BBS's own negotiation, answered, its answers read: the session the
    // door is handed.
    const std::string bbs_offers = "\xff\xfb\x01\xff\xfb\x03";  // WILL ECHO, WILL SGA
    ASSERT_EQ(write(bbs, bbs_offers.data(), bbs_offers.size()),
              static_cast<ssize_t>(bbs_offers.size()));
    client.pump(2000);
    char answers[6];
    ASSERT_EQ(read(bbs, answers, sizeof answers), 6);
    const auto options_before = std::pair(client.client_will, client.client_do);
    write_drop_file("2", bbs, 30);
    const pid_t pid = start({"--door", path}, -1);
    ASSERT_TRUE(client.pump_until([&] { return same_screen(pc, client); }))
        << differences(pc, client);
    EXPECT_EQ(client.music.size(), 34u);
    const PcScreen page = emulated_screen("r");
    client.send("r");
    ASSERT_TRUE(client.pump_until([&] { return same_screen(page, client); }))
        << differences(page, client);
    client.send("xq");
    EXPECT_EQ(exit_code(pid, client), 0);
    EXPECT_EQ(client.screen(), blank_screen());
    EXPECT_EQ(client.faults, std::vector<std::string>{});

    // The door asked the client for its size only, and gave that back.
    EXPECT_EQ(client.negotiation, "WILL 1 WILL 3 DO 31 DONT 31 ");
    EXPECT_EQ(std::pair(client.client_will, client.client_do), options_before);
    char gave_back[3];
    ASSERT_EQ(read(bbs, gave_back, sizeof gave_back), 3);
    EXPECT_EQ(std::string(gave_back, 3), "\xff\xfc\x1f");  // the client's WONT NAWS

    // The BBS's socket: open, as it was, and the caller still there both ways.
    EXPECT_EQ(fcntl(bbs, F_GETFL), flags_before);
    const std::string back = "Back at the BBS\r\n";
    ASSERT_EQ(write(bbs, back.data(), back.size()), static_cast<ssize_t>(back.size()));
    const uint64_t before = client.bytes;
    client.pump(2000);
    EXPECT_EQ(client.bytes, before + back.size());
    EXPECT_FALSE(client.closed);
    ASSERT_EQ(write(pair[0], "x", 1), 1);
    char c = 0;
    EXPECT_EQ(read(bbs, &c, 1), 1);
    EXPECT_EQ(c, 'x');
    close(pair[0]);
    close(bbs);
}

// A door killed outright (SIGKILL: nothing of it runs again) leaves the
// BBS's socket as the BBS had it, blocking: the door never changes the
// flags of the file it shares with the BBS.
TEST_F(Door, KilledLeavesTheSocketBlocking) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int bbs = pair[1];
    fcntl(bbs, F_SETFD, 0);
    write_drop_file("2", bbs, 30);
    const pid_t pid = start({"--door", path}, -1);
    support::CallerClient client;
    client.fd = pair[0];
    ASSERT_TRUE(client.pump_until([&] {
        return client.screen().find("Quit") != std::string::npos;
    })) << client.screen();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(fcntl(bbs, F_GETFL) & O_NONBLOCK, 0);
    close(pair[0]);
    close(bbs);
}

// A caller with no minutes left (none, or a count gone below none) meets the
// program's Quit at once: its wipe over what was drawn (the top-left quarter
// gone while the rest still shows), exit code 0, and the BBS's socket open.
TEST_F(Door, NoMinutesLeftQuitsAtOnce) {
    for (const int minutes : {0, -3}) {
        SCOPED_TRACE(minutes);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        const int bbs = pair[1];
        fcntl(bbs, F_SETFD, 0);
        write_drop_file("2", bbs, minutes);
        const pid_t pid = start({"--door", path}, -1);
        support::CallerClient client;
        client.fd = pair[0];
        constexpr uint8_t shade = 0xB0, side = 0xB3;  // of the title's frame
        const auto quarter_wiped = [&] {
            const auto& c = client.cells;
            return c[1][0] == ' ' && c[12][0] == ' ' && c[1][79] == side && c[13][0] == shade &&
                   c[20][79] == shade;
        };
        EXPECT_TRUE(client.pump_until(quarter_wiped)) << client.screen();
        EXPECT_EQ(exit_code(pid, client), 0);
        EXPECT_EQ(client.screen(), blank_screen());
        EXPECT_EQ(client.faults, std::vector<std::string>{});
        ASSERT_EQ(write(bbs, "B", 1), 1);
        const uint64_t before = client.bytes;
        client.pump(2000);
        EXPECT_EQ(client.bytes, before + 1);
        EXPECT_FALSE(client.closed);
        close(pair[0]);
        close(bbs);
    }
}

// A drop file that cannot be used is one line and exit code 2: a serial
// port, and a handle the door inherits that listens instead of being a
// caller's connection.
TEST_F(Door, UnusableDropFileIsOneLine) {
    const int listening = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    const std::string handle = std::to_string(listening);
    const std::pair<std::string, std::string> cases[] = {
        {"1", ": comm type 1 (a serial port) is not taken: only 0 (local) and 2 (telnet)\n"},
        {"2", ": handle " + handle + " is a listening socket, not a caller's connection\n"},
    };
    for (const auto& [comm, error] : cases) {
        write_drop_file(comm, listening, 30);
        FILE* p = popen((std::string(TARNWELL_PROGRAM) + " --door " + path + " 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr) {
            out += buffer;
        }
        EXPECT_EQ(out, "tarnwell: --door " + path + error);
        EXPECT_EQ(WEXITSTATUS(pclose(p)), 2);
    }
    close(listening);
}

}  // namespace
