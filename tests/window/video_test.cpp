// The display the window opens on, from the environment, and what is said
// when there is none to open; the program itself on a display that is named
// but not there.
#include "host/window/video.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

// The driver of the display the environment names.
TEST(WindowVideo, DriverOfTheNamedDisplay) {
    struct Case {
        const char* display;
        const char* wayland;
        const char* runtime;
        const char* driver;  // nullptr: none
        const char* error;
    };
    const Case cases[] = {
        {":0", nullptr, nullptr, "x11", ""},
        {":0", "wayland-0", nullptr, "x11", ""},  // Wayland without its folder: X11
        {":0", "wayland-0", "/run/user/1000", "wayland", ""},
        {nullptr, "wayland-0", "/run/user/1000", "wayland", ""},
        {"", "", "/run/user/1000", nullptr,
         "tarnwell: cannot open a window: no display (DISPLAY or WAYLAND_DISPLAY)"},
        {nullptr, nullptr, nullptr, nullptr,
         "tarnwell: cannot open a window: no display (DISPLAY or WAYLAND_DISPLAY)"},
        {nullptr, "wayland-0", nullptr, nullptr,
         "tarnwell: cannot open a window: no XDG_RUNTIME_DIR for the Wayland display wayland-0"},
    };
    for (const Case& c : cases) {
        const window_host::VideoChoice choice =
            window_host::choose_video(c.display, c.wayland, c.runtime);
        SCOPED_TRACE(testing::Message()
                     << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
                     << (c.runtime ? c.runtime : "-"));
        EXPECT_EQ(std::string(choice.driver != nullptr ? choice.driver : ""),
                  std::string(c.driver != nullptr ? c.driver : ""));
        EXPECT_EQ(choice.error, c.error);
    }
}

// The whole program: one line, in its own words, and exit code 1.
TEST(WindowVideo, MissingDisplaySaidOnce) {
    const struct {
        const char* environment;
        const char* line;
    } cases[] = {
        {"env -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR DISPLAY=:97",
         "tarnwell: cannot open a window: the display :97 could not be opened\n"},
        {"env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR",
         "tarnwell: cannot open a window: no display (DISPLAY or WAYLAND_DISPLAY)\n"},
    };
    for (const auto& c : cases) {
        // libdbus, which SDL opens before it tries the display, keeps a buffer
        // that SDL 2.26 gives no way to free: not the program's to report.
        const std::string command = std::string(c.environment) +
                                    " ASAN_OPTIONS=detect_leaks=0 " TARNWELL_PROGRAM
                                    " --window --no-sound 2>&1";
        FILE* out = popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        std::string said;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
            said += buffer;
        }
        const int status = pclose(out);
        EXPECT_EQ(said, c.line) << c.environment;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.environment;
    }
}

}  // namespace
