// The program over a real telnet path on this machine, as a sysop serves it:
// systemd-socket-activate listening and starting `tarnwell --telnet` for
// each connection (inetd's way of handing it over), and Debian's own telnet
// client in an 80 x 25 tmux pane. The screens compared with what the emulated
// PC shows after the same keys; Quit closes the connection.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/program.h"
#include "host/virtual/virtual_host.h"
#include "tests/support/loopback.h"
#include "tests/support/tmux.h"
#include "tests/support/toolkit.h"

namespace {

std::string emulated_screen(const std::string& keys) {
    support::run_with_keys_today(keys, app::run_program);
    return virtual_host::screen_text();
}

// systemd-socket-activate listening, for the test's length.
class Listener {
public:
    explicit Listener(int port) {
        log_ = "/tmp/tarnwell-listener-" + std::to_string(getpid()) + ".log";
        pid_ = fork();
        if (pid_ == 0) {
            std::freopen(log_.c_str(), "w", stderr);
            const std::string listen = "127.0.0.1:" + std::to_string(port);
            execlp("systemd-socket-activate", "systemd-socket-activate", "-l", listen.c_str(),
                   "--inetd", "-a", TARNWELL_PROGRAM, "--telnet", nullptr);
            _exit(127);
        }
    }
    ~Listener() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        std::remove(log_.c_str());
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    bool listening() const {
        return support::poll_until([&] {
            std::ifstream in(log_);
            std::stringstream text;
            text << in.rdbuf();
            return text.str().find("Listening on") != std::string::npos;
        });
    }
    std::string log() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    pid_t pid_ = -1;
    std::string log_;
};

// The title, the menu and the pages by their letters; then Quit closes the connection.
TEST(TelnetInTmux, PagesThenQuitCloses) {
    ASSERT_EQ(std::system("command -v telnet >/dev/null && command -v systemd-socket-activate "
                          ">/dev/null"),
              0)
        << "needs the Debian packages telnet and systemd (scripts/deps.sh installs them)";
    const int port = support::free_port();
    const Listener listener(port);
    ASSERT_TRUE(listener.listening()) << listener.log();
    const support::Tmux t("telnet 127.0.0.1 " + std::to_string(port));
    std::string shown, typed;
    ASSERT_TRUE(t.wait_for_screen(emulated_screen(typed), shown)) << shown;
    ASSERT_EQ(t.pages_and_back({"h", "a", "c"}, typed, emulated_screen), "");
    t.keys("q");
    ASSERT_TRUE(t.wait_for("Connection closed by foreign host.")) << t.screen();
    EXPECT_TRUE(t.wait_for("EXIT=")) << t.screen();
    EXPECT_TRUE(support::poll_until([&] {
        return listener.log().find("died with code 0") != std::string::npos;
    })) << listener.log();
}

}  // namespace
