// The real program served to a browser: build/tarnwell --web on one end of
// a socket pair, and on the other a small WebSocket client
// (tests/support/web_client.h: masked frames out, the server's read whole), whose session
// bytes are shown by libvterm and compared cell for cell with the emulated
// PC's screen at the same point.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "console/display.h"
#include "tests/support/processes.h"
#include "tests/support/toolkit.h"
#include "tests/support/vterm_terminal.h"
#include "tests/support/web_client.h"

namespace {

// The emulated PC's screen after these keys, on today's date.
console::TextScreen emulated_screen(const std::string& keys = "") {
    support::run_with_keys_today(keys, app::run_program);
    return console::capture_screen();
}

constexpr const char* sample_key = "dGhlIHNhbXBsZSBub25jZQ==";  // RFC 6455's own example
constexpr const char* sample_accept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

std::string upgrade_request(const std::string& extra = "") {
    return support::websocket_upgrade("localhost:8080", sample_key, extra);
}

using Frame = support::WebFrame;

// The browser's side (tests/support/web_client.h), its session shown by
// libvterm, and the program it talks to.
struct Browser : support::WebClient {
    pid_t pid = -1;
    support::VtermTerminal terminal{25, 80};

    Browser() {
        terminal.set_utf8(true);
        terminal.use_adapter_palette();
        on_session = [this](std::string_view bytes) { terminal.feed(bytes); };
    }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    void start(const std::vector<std::string>& arguments = {}) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            dup2(pair[1], 0);
            dup2(pair[1], 1);
            std::vector<std::string> words{"--web"};
            words.insert(words.end(), arguments.begin(), arguments.end());
            support::exec_program(TARNWELL_PROGRAM, words);
        }
        close(pair[1]);
        fd = pair[0];
    }

    template <typename Done>
    bool pump_until(Done done, int timeout_ms = 20000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done() && !closed && std::chrono::steady_clock::now() < until) {
            pump(20);
        }
        return done();
    }

    // The exit code once the program has ended, read on meanwhile.
    std::optional<int> exit_code(int timeout_ms = 60000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            pump(20);
        }
        return std::nullopt;
    }

    ~Browser() {
        EXPECT_EQ(fault, "");
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fd >= 0) {
            close(fd);
        }
    }
};

std::string status_line(const std::string& head) {
    return head.substr(0, head.find("\r\n"));
}

// A browser's whole call: the page, the upgrade, the size (in fragments,
// with a ping between them), the banner's tones as messages as each sounds,
// the menu, a page by its letter, and Quit's close handshake.
TEST(WebCaller, WholeCall) {
    const console::TextScreen menu = emulated_screen(), page = emulated_screen("r");
    Browser browser;
    browser.start();
    // The page first, on the connection kept alive.
    browser.send("GET / HTTP/1.1\r\nHost: localhost:8080\r\n\r\n");
    ASSERT_TRUE(browser.pump_until([&] { return !browser.bodies.empty(); })) << browser.head;
    EXPECT_EQ(status_line(browser.head), "HTTP/1.1 200 OK");
    EXPECT_NE(browser.bodies[0].find("<html"), std::string::npos);

    browser.send(upgrade_request("Origin: http://localhost:8080\r\n"));
    ASSERT_TRUE(browser.pump_until([&] { return browser.upgraded; })) << browser.head;
    EXPECT_NE(browser.head.find(std::string("Sec-WebSocket-Accept: ") + sample_accept),
              std::string::npos)
        << browser.head;
    browser.send(support::websocket_frame(1, "{\"cols\":80,", false) +
                 support::websocket_frame(9, "are you there") +
                 support::websocket_frame(0, "\"rows\":25}"));

    std::string why;
    ASSERT_TRUE(browser.pump_until([&] {
        why = support::screen_difference(menu, browser.terminal.picture());
        return why.empty();
    })) << why;
    bool ponged = false;
    for (const Frame& f : browser.frames) {
        ponged |= f.opcode == 10 && f.payload == "are you there";
    }
    EXPECT_TRUE(ponged);
    // The banner's 34 characters, each a tone of 500 Hz, then silence.
    const std::vector<std::string> banner_tone = {"{\"tone\":[500,10000]}", "{\"tone\":[0,0]}"};
    std::vector<std::string> expected;
    for (int i = 0; i < 34; ++i) {
        expected.insert(expected.end(), banner_tone.begin(), banner_tone.end());
    }
    EXPECT_EQ(browser.texts, expected);

    browser.send_keys("r");
    ASSERT_TRUE(browser.pump_until([&] {
        why = support::screen_difference(page, browser.terminal.picture());
        return why.empty();
    })) << why;

    // Quit: the wipe, then our close, answered as a browser does.
    browser.send_keys("xq");
    ASSERT_TRUE(browser.pump_until([&] { return browser.close_code.has_value(); }));
    EXPECT_EQ(browser.close_code, 1000);
    browser.send(support::websocket_frame(8, std::string("\x03\xe8", 2)));
    EXPECT_EQ(browser.exit_code(), 0);
    browser.pump_until([&] { return browser.closed; }, 5000);
    EXPECT_TRUE(browser.closed);
    EXPECT_EQ(browser.frames.back().opcode, 8) << "nothing after the close";
}

// The session's bytes the browser has been sent, all together.
std::string session_bytes(const Browser& browser) {
    std::string all;
    for (const Frame& f : browser.frames) {
        if (f.opcode == 2) {
            all += f.payload;
        }
    }
    return all;
}

// With --pixels, a page whose terminal answers as xterm.js with its image
// add-on (sixel in its attributes, its cells of 8 x 16) gets the PC's own
// pixels in sixel, each picture on its own cells: nothing scrolled back, as
// xterm.js scrolls nothing for a picture on the last row. Without the
// add-on's answer, the menu in text.
TEST(WebCaller, PixelsWhereTheAddOnLoaded) {
    const std::string sixel_start = "\x1bP0;1;0q";
    for (const bool add_on : {true, false}) {
        SCOPED_TRACE(add_on ? "the image add-on" : "xterm.js alone");
        Browser browser;
        browser.start({"--pixels"});
        browser.send(upgrade_request() + support::websocket_frame(1, "{\"cols\":80,\"rows\":25}"));
        ASSERT_TRUE(browser.pump_until(
            [&] { return session_bytes(browser).find("\x1b[c") != std::string::npos; }));
        browser.send_keys(add_on ? "\x1b[6;16;8t\x1b[?62;4;22c" : "\x1b[?1;2c");
        if (add_on) {
            // The whole screen, then the banner's cells as they are typed.
            ASSERT_TRUE(browser.pump_until([&] {
                const std::string all = session_bytes(browser);
                return all.find(sixel_start) != std::string::npos && browser.texts.size() >= 68;
            }));
            const std::string all = session_bytes(browser);
            EXPECT_EQ(all.find("\x1b[T"), std::string::npos) << "a picture scrolled back";
        } else {
            const console::TextScreen menu = emulated_screen();
            std::string why;
            EXPECT_TRUE(browser.pump_until([&] {
                why = support::screen_difference(menu, browser.terminal.picture());
                return why.empty();
            })) << why;
            EXPECT_EQ(session_bytes(browser).find(sixel_start), std::string::npos);
        }
        browser.send_keys("q");
        ASSERT_TRUE(browser.pump_until([&] { return browser.close_code.has_value(); }));
        browser.send(support::websocket_frame(8, std::string("\x03\xe8", 2)));
        EXPECT_EQ(browser.exit_code(), 0);
    }
}

// What a client may send wrong, end to end: the answer (a status line, or
// a close code once the WebSocket is open), and that the process ends.
TEST(WebCaller, BadInputEndsTheCall) {
    const std::string cut_header = "GET / HTTP/1.1\r\nHost: localhost";
    const std::string big_header =
        "GET / HTTP/1.1\r\nHost: localhost\r\nX-Filler: " + std::string(9000, 'a') + "\r\n\r\n";
    const std::string bad_key =
        "GET /session HTTP/1.1\r\nHost: localhost:8080\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: c2hvcnQ=\r\n\r\n";
    std::string big_frame = support::websocket_frame(2, std::string(70000, 'x'));
    struct Case {
        const char* name;
        std::string sent;
        bool shut;           // the client's side shut once sent
        std::string status;  // the HTTP answer's status line ("" none)
        std::optional<int> close_code;
    };
    const std::vector<Case> cases = {
        {"a head cut short", cut_header, true, "", std::nullopt},
        {"a head too large", big_header, false, "HTTP/1.1 431 Request Header Fields Too Large",
         std::nullopt},
        {"an upgrade key not of 16 bytes", bad_key, false, "HTTP/1.1 400 Bad Request",
         std::nullopt},
        {"another site's page", upgrade_request("Origin: https://elsewhere.example\r\n"), false,
         "HTTP/1.1 403 Forbidden", std::nullopt},
        {"a message too long", upgrade_request() + big_frame, false,
         "HTTP/1.1 101 Switching Protocols", 1009},
        {"a client gone mid-frame",
         upgrade_request() + support::websocket_frame(2, "0123456789").substr(0, 5), true,
         "HTTP/1.1 101 Switching Protocols", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Browser browser;
        browser.start();
        browser.send(c.sent);
        if (c.shut) {
            shutdown(browser.fd, SHUT_WR);
        }
        const std::optional<int> code = browser.exit_code();
        ASSERT_TRUE(code.has_value()) << "the program did not end";
        browser.pump_until([&] { return browser.closed; }, 5000);
        EXPECT_TRUE(browser.closed);
        EXPECT_EQ(status_line(browser.head), c.status);
        EXPECT_EQ(browser.close_code, c.close_code);
        EXPECT_TRUE(*code == 0 || *code == 129) << *code;
    }
}

// A client that connects and says nothing is let go, with nothing sent.
TEST(WebCaller, SilentClientLetGo) {
    Browser browser;
    browser.start();
    EXPECT_EQ(browser.exit_code(), 0);
    browser.pump_until([&] { return browser.closed; }, 5000);
    EXPECT_TRUE(browser.closed);
    EXPECT_TRUE(browser.head.empty());
}

}  // namespace
