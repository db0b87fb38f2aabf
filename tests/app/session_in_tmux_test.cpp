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

// The emulated screen after the same keys, on today's date.
std::string emulated_screen(const std::string& keys) {
    support::run_with_keys_today(keys, app::run_program);
    return virtual_host::screen_text();
}

TEST(TmuxSession, EveryPageThenQuit) {
    ASSERT_TRUE(support::have_tmux()) << "tmux is not installed (make deps installs it)";
    const support::Tmux t(TARNWELL_BINARY);
    std::string shown;
    std::string typed;
    ASSERT_TRUE(t.wait_for_screen(emulated_screen(typed), shown)) << shown;

    // "a" from the help topic finds "Available access"; from "Information", "About".
    ASSERT_EQ(t.pages_and_back({"h", "r", "a", "i", "c", "a"}, typed, emulated_screen), "");
    t.keys("q");
    EXPECT_TRUE(t.wait_for("EXIT=0\n")) << t.screen();
    // The user's own terminal is back: the alternate screen is gone and with
    // it the program's picture.
    EXPECT_EQ(t.screen().find("Tarnwell"), std::string::npos) << t.screen();
}

}  // namespace
