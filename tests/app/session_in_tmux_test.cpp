// The real program in a real terminal: build/tarnwell in tmux at 80 x 25
// through a whole session, each captured screen compared with what the
// emulated PC holds at the same point of the same session.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/program.h"
#include "console/scripted_host.h"
#include "windows/popup.h"

namespace {

std::string run_command(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) {
            out.append(buffer, n);
        }
        pclose(p);
    }
    return out;
}

bool have_tmux() {
    return system("command -v tmux >/dev/null 2>&1") == 0;
}

// One tmux server of the test's own, so that nothing of the user's is touched.
struct Tmux {
    std::string socket = "tarnwell-test-" + std::to_string(getpid());
    std::string exit_file = "/tmp/" + socket + ".exit";

    std::string tmux(const std::string& args) const {
        return run_command("tmux -L " + socket + " -f /dev/null " + args + " 2>/dev/null");
    }
    void start(const std::string& program) const {
        std::remove(exit_file.c_str());
        tmux("new-session -d -x 80 -y 25 \"" + program + "; echo \\$? > " + exit_file +
             "; sleep 30\"");
    }
    std::string screen() const {
        return tmux("capture-pane -p");
    }
    void keys(const std::string& keys) const {
        tmux("send-keys " + keys);
    }
    ~Tmux() {
        tmux("kill-server");
        std::remove(exit_file.c_str());
    }
};

// tmux leaves out the blanks at the end of each row.
std::string without_trailing_blanks(const std::string& screen) {
    std::istringstream in(screen);
    std::string out, line;
    while (std::getline(in, line)) {
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

// Waits (up to a generous limit, for slow machines) until the pane shows it.
bool wait_for_screen(const Tmux& t, const std::string& expected, std::string& shown) {
    for (int i = 0; i < 300; ++i) {
        shown = without_trailing_blanks(t.screen());
        if (shown == without_trailing_blanks(expected)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The emulated screen after the same keys, on today's date.
std::string emulated_screen(const std::string& keys) {
    scripted::reset();
    windows::reset_window_stack();
    const std::time_t now = std::time(nullptr);
    const std::tm* t = std::localtime(&now);
    scripted::set_date({static_cast<uint16_t>(t->tm_year + 1900),
                        static_cast<uint16_t>(t->tm_mon + 1), static_cast<uint16_t>(t->tm_mday),
                        static_cast<uint16_t>(t->tm_wday)});
    int64_t at = 2'000'000;
    for (const char c : keys) {
        scripted::key_at(at, static_cast<uint8_t>(c));
        at += 2'000'000;
    }
    scripted::run([] { app::run_program(); });
    return scripted::screen_text();
}

TEST(SessionInTmux, EveryPageByItsHotLetterThenQuit) {
    if (!have_tmux()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    Tmux t;
    t.start(TARNWELL_BINARY);
    std::string shown;
    std::string typed;
    ASSERT_TRUE(wait_for_screen(t, emulated_screen(typed), shown)) << shown;

    // "a" from the help topic finds "Available access"; from "Information", "About".
    for (const char* letter : {"h", "r", "a", "i", "c", "a"}) {
        typed += letter;
        t.keys(letter);
        ASSERT_TRUE(wait_for_screen(t, emulated_screen(typed), shown))
            << "page of " << letter << ":\n" << shown;
        typed += "x";
        t.keys("x");
        ASSERT_TRUE(wait_for_screen(t, emulated_screen(typed), shown))
            << "menu after " << letter << ":\n" << shown;
    }
    t.keys("q");
    std::string code;
    for (int i = 0; i < 300 && code.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(t.exit_file);
        std::getline(in, code);
    }
    EXPECT_EQ(code, "0");
    // The user's own terminal is back: the alternate screen is gone and with
    // it the program's picture.
    EXPECT_EQ(t.screen().find("Tarnwell"), std::string::npos) << t.screen();
}

}  // namespace
