// The real program in a real terminal: build/tarnwell in tmux at 80 x 25
// through a whole session, each captured screen compared with what the
// emulated PC holds at the same point of the same session.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>

#include "app/program.h"
#include "host/virtual/virtual_host.h"
#include "tests/support/tmux.h"
#include "tests/support/toolkit.h"

namespace {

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
bool wait_for_screen(const support::Tmux& t, const std::string& expected, std::string& shown) {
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
    support::switch_on();
    const std::time_t now = std::time(nullptr);
    const std::tm* t = std::localtime(&now);
    virtual_host::set_date({static_cast<uint16_t>(t->tm_year + 1900),
                            static_cast<uint16_t>(t->tm_mon + 1), static_cast<uint16_t>(t->tm_mday),
                            static_cast<uint16_t>(t->tm_wday)});
    int64_t at = 2'000'000;
    for (const char c : keys) {
        virtual_host::key_at(at, static_cast<uint8_t>(c));
        at += 2'000'000;
    }
    virtual_host::run([] { app::run_program(); });
    return virtual_host::screen_text();
}

TEST(TmuxSession, EveryPageThenQuit) {
    ASSERT_TRUE(support::have_tmux()) << "tmux is not installed (make deps installs it)";
    const support::Tmux t(TARNWELL_BINARY);
    std::string shown;
    std::string typed;
    ASSERT_TRUE(wait_for_screen(t, emulated_screen(typed), shown)) << shown;

    // "a" from the help topic finds "Available access"; from "Information", "About".
    for (const char* letter : {"h", "r", "a", "i", "c", "a"}) {
        typed += letter;
        t.keys(letter);
        ASSERT_TRUE(wait_for_screen(t, emulated_screen(typed), shown))
            << "page of " << letter << ":\n"
            << shown;
        typed += "x";
        t.keys("x");
        ASSERT_TRUE(wait_for_screen(t, emulated_screen(typed), shown))
            << "menu after " << letter << ":\n"
            << shown;
    }
    t.keys("q");
    EXPECT_TRUE(t.wait_for("EXIT=0\n")) << t.screen();
    // The user's own terminal is back: the alternate screen is gone and with
    // it the program's picture.
    EXPECT_EQ(t.screen().find("Tarnwell"), std::string::npos) << t.screen();
}

}  // namespace
