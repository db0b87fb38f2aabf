// The program in its window on a virtual X server (run under xvfb-run): the
// title and the menu show, keys and the mouse wheel sent to the window move the
// highlight and open a page, Alt-Enter fills the screen with no window
// manager to do it and gives the window back, and closing the window ends it
// with 129, as does losing it: the window destroyed by another client, or the
// X server (one of the test's own) killed. A probe on the window host shows
// the adapter's blink turning the picture over time.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's None and Bool are macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/x11_window.h"

extern char** environ;

namespace {

// Conditions are polled until they hold; the limit is there only so that a
// broken build fails instead of hanging.
bool eventually(const std::function<bool()>& condition,
                std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

class ProgramWindow : public ::testing::Test {
protected:
    // The program run, and its command line's options after its name.
    virtual const char* program() const { return TARNWELL_PROGRAM; }
    virtual std::vector<const char*> options() const { return {"--window"}; }
    // The height the 720 x 400 picture is shown at: the monitor's 4:3.
    virtual int shown_height() const { return 540; }

    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "needs an X display: run through ctest (xvfb-run)";
        XSetErrorHandler(ignore_x_errors);
        // Silence: the banner's tones have nowhere to go on a test machine.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::vector<const char*> argv = options();
        argv.insert(argv.begin(), program());
        argv.push_back(nullptr);
        int error_pipe[2];
        ASSERT_EQ(pipe2(error_pipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, error_pipe[1], 2);
        const int spawned = posix_spawn(&pid, program(), &actions, nullptr,
                                        const_cast<char**>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(error_pipe[1]);
        errors_from = error_pipe[0];
        ASSERT_EQ(spawned, 0);
        // SDL may make the window again as it sets up its renderer: the one
        // the program draws into is the one to look at.
        ASSERT_TRUE(eventually([&] {
            return find_window() && any_pixel([](uint32_t p) { return p != 0; });
        })) << "no window drawn into";
        XWindowAttributes a{};
        XGetWindowAttributes(display, program_window, &a);
        EXPECT_EQ(a.width, 720);
        EXPECT_EQ(a.height, shown_height());
        XSetInputFocus(display, program_window, RevertToParent, CurrentTime);
        XSync(display, False);
    }

    void TearDown() override {
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        if (errors_from >= 0) {
            close(errors_from);
        }
    }

    // What the program wrote on its standard error, once it has ended.
    std::string error_output() const {
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = read(errors_from, buf, sizeof buf)) > 0;) {
            text.append(buf, static_cast<size_t>(n));
        }
        return text;
    }

    // The program's window: the mapped top-level window with its process id.
    bool find_window() {
        program_window = support::window_of(display, pid);
        return program_window != 0;
    }

    // The colour of one pixel of a window (the root window: of the screen).
    uint32_t colour_at_pixel(Window window, int x, int y) {
        XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return 0xFFFFFFFF;
        }
        const auto pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
        XDestroyImage(image);
        return pixel;
    }

    // The colour in the middle of cell (column, row), 1-based, of the 720 x 400
    // picture shown at 720 x shown_height() from (left, top) of a window: by default the
    // program's, from its corner.
    uint32_t colour_at(int column, int row, Window window = 0, int left = 0, int top = 0) {
        const int x = (column - 1) * 9 + 4;
        const int y = ((row - 1) * 16 + 8) * shown_height() / 400;
        return colour_at_pixel(window != 0 ? window : program_window, left + x, top + y);
    }

    bool shows(int column, int row, uint32_t colour, Window window = 0, int left = 0, int top = 0) {
        return colour_at(column, row, window, left, top) == colour;
    }

    // Whether any pixel of the window is one the test looks for.
    bool any_pixel(const std::function<bool(uint32_t)>& wanted) {
        XImage* image =
            XGetImage(display, program_window, 0, 0, 720, shown_height(), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return false;
        }
        bool found = false;
        for (int y = 0; y < shown_height() && !found; ++y) {
            for (int x = 0; x < 720 && !found; ++x) {
                found = wanted(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
            }
        }
        XDestroyImage(image);
        return found;
    }
    bool anywhere(uint32_t colour) {
        return any_pixel([colour](uint32_t p) { return p == colour; });
    }

    void press(KeySym key) {
        const KeyCode code = XKeysymToKeycode(display, key);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
    }

    // A key pressed while another (a modifier) is held.
    void press_with(KeySym held, KeySym key) {
        const KeyCode modifier = XKeysymToKeycode(display, held);
        XTestFakeKeyEvent(display, modifier, True, CurrentTime);
        press(key);
        XTestFakeKeyEvent(display, modifier, False, CurrentTime);
        XFlush(display);
    }

    // The highlight bar on the menu's row 11 (Help) or 12 (Registering), and
    // not on the other; in the picture at (left, top) of a window, by default
    // the program's.
    bool menu_bar_on(int row, Window window = 0, int left = 0, int top = 0) {
        const int other = row == 11 ? 12 : 11;
        return shows(27, row, 0x0000AA, window, left, top) &&
               shows(22, row, 0x00AA00, window, left, top) &&
               shows(27, other, 0x00AA00, window, left, top) &&
               shows(22, other, 0x00AA00, window, left, top);
    }

    int exit_code() {
        int status = 0;
        if (!eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
            return -1;
        }
        exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }

    Display* display = nullptr;
    Window program_window = 0;
    pid_t pid = 0;
    bool exited = false;
    int errors_from = -1;  // the program's standard error
};

// The title, the menu, a page by its keys, and closing the window.
TEST_F(ProgramWindow, MenuKeysPageAndClosing) {
    // The title's band, then the menu over the shade field with Help lit.
    ASSERT_TRUE(eventually([&] { return menu_bar_on(11); })) << std::hex << colour_at(27, 11);
    EXPECT_TRUE(shows(3, 2, 0x0000AA));
    EXPECT_TRUE(shows(27, 12, 0x00AA00));

    press(XK_Down);
    EXPECT_TRUE(eventually([&] { return menu_bar_on(12); })) << "cursor down moves the bar";
    EXPECT_TRUE(shows(27, 11, 0x00AA00));

    press(XK_Return);  // Registering
    EXPECT_TRUE(eventually([&] { return shows(20, 7, 0xAAAAAA); })) << "the page opens";

    press(XK_space);  // a typing key: through SDL's text
    EXPECT_TRUE(eventually([&] { return menu_bar_on(12); })) << "the page closes";

    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = program_window;
    close.xclient.message_type = protocols;
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, program_window, False, NoEventMask, &close);
    XFlush(display);
    EXPECT_EQ(exit_code(), 129) << "closing the window is a hang-up: " << error_output();
}

// The mouse moves the bar and a click opens the topic.
TEST_F(ProgramWindow, MouseMovesAndClickOpens) {
    ASSERT_TRUE(eventually([&] { return menu_bar_on(11); }));
    // The pointer into the middle of the window, where the clicks go.
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(display, program_window, DefaultRootWindow(display), 360, 270, &x, &y,
                          &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XFlush(display);
    // A notch of the wheel towards the user moves the pointer three rows
    // down. The program puts the pointer back in the middle when it starts to
    // wait for a key, so a notch that comes before that is lost, as on the
    // PC: one more is given while the bar has not moved.
    bool moved = false;
    for (int notch = 0; notch < 20 && !moved; ++notch) {
        XTestFakeButtonEvent(display, 5, True, CurrentTime);
        XTestFakeButtonEvent(display, 5, False, CurrentTime);
        XFlush(display);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!moved && std::chrono::steady_clock::now() < until) {
            moved = menu_bar_on(12);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_TRUE(moved) << "the wheel moves the bar";
    EXPECT_FALSE(menu_bar_on(11));

    // A quick click, press and release at once, opens the highlighted topic.
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    EXPECT_TRUE(eventually([&] { return shows(20, 7, 0xAAAAAA); })) << "the page opens";

    kill(pid, SIGTERM);
    EXPECT_EQ(exit_code(), 143);
}

// Another client destroys the window (as a window manager's kill would):
// the program ends as on its closing, with one line and no message of Xlib's.
TEST_F(ProgramWindow, DestroyedIsAHangUp) {
    ASSERT_TRUE(eventually([&] { return menu_bar_on(11); }));
    XDestroyWindow(display, program_window);
    XSync(display, False);
    EXPECT_EQ(exit_code(), 129);
    EXPECT_EQ(error_output(), "tarnwell: the window was destroyed by another program\n");
}

// The program's window on an X server of the test's own, which the test can
// kill without taking the other tests' display with it.
class WindowOnItsOwnServer : public ProgramWindow {
protected:
    void SetUp() override {
        int ready[2];
        ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", nullptr};
        const int spawned =
            posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        ASSERT_EQ(spawned, 0);
        // The server writes its display number once it takes connections.
        std::string number;
        char c = 0;
        while (read(ready[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(ready[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        const char* shared = std::getenv("DISPLAY");
        shared_display = shared != nullptr ? shared : "";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        ProgramWindow::SetUp();
    }
    void TearDown() override {
        ProgramWindow::TearDown();
        stop_server();
        setenv("DISPLAY", shared_display.c_str(), 1);
    }
    void stop_server() {
        if (server > 0) {
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
            server = 0;
        }
    }
    pid_t server = 0;
    std::string shared_display;
};

// The X server killed is a hang-up.
TEST_F(WindowOnItsOwnServer, ServerKilled) {
    ASSERT_TRUE(eventually([&] { return menu_bar_on(11); }));
    XCloseDisplay(display);  // the test's own connection would end the test with it
    display = nullptr;
    stop_server();
    EXPECT_EQ(exit_code(), 129);
    EXPECT_EQ(error_output(), "tarnwell: the window's display has gone\n");
}

// Alt-Enter with no window manager to act on it: the window fills the screen
// with the picture whole and centred in it (720 x 540 in the middle of the
// 1280 x 1024 screen), and Alt-Enter again gives the window back as it was.
TEST_F(ProgramWindow, AltEnterFullScreenAndBack) {
    ASSERT_TRUE(eventually([&] { return menu_bar_on(11); }));
    const Window root = DefaultRootWindow(display);
    XWindowAttributes screen{};
    XGetWindowAttributes(display, root, &screen);
    const int left = (screen.width - 720) / 2, top = (screen.height - 540) / 2;
    // The menu's cells where the centred picture has them, its blue border
    // at all four corners, and the screen black round it.
    const auto centred = [&] {
        return menu_bar_on(11, root, left, top) && colour_at_pixel(root, left, top) == 0x0000AA &&
               colour_at_pixel(root, left + 719, top) == 0x0000AA &&
               colour_at_pixel(root, left, top + 539) == 0x0000AA &&
               colour_at_pixel(root, left + 719, top + 539) == 0x0000AA &&
               colour_at_pixel(root, left - 1, top + 270) == 0 &&
               colour_at_pixel(root, left + 720, top + 270) == 0 &&
               colour_at_pixel(root, left + 360, top - 1) == 0 &&
               colour_at_pixel(root, left + 360, top + 540) == 0;
    };

    press_with(XK_Alt_L, XK_Return);
    EXPECT_TRUE(eventually([&] {
        XWindowAttributes a{};
        return find_window() && XGetWindowAttributes(display, program_window, &a) != 0 &&
               a.width == screen.width && a.height == screen.height;
    })) << "the window fills the screen";
    EXPECT_TRUE(eventually(centred)) << "the picture whole in the middle of the screen";
    press(XK_Down);
    EXPECT_TRUE(eventually([&] { return menu_bar_on(12, root, left, top); }))
        << "keys still reach the program";

    press_with(XK_Alt_L, XK_Return);
    EXPECT_TRUE(eventually([&] {
        XWindowAttributes a{};
        return find_window() && XGetWindowAttributes(display, program_window, &a) != 0 &&
               a.width == 720 && a.height == 540;
    })) << "the window as it was";
    EXPECT_TRUE(eventually([&] { return menu_bar_on(12); })) << "the picture fills it again";

    kill(pid, SIGTERM);
    EXPECT_EQ(exit_code(), 143);
}

// --exact-pixels: the window is the VGA's own 720 x 400, every pixel of the
// picture one of the window's, so a cell's scan lines lie 16 to a row.
class ExactPixelsWindow : public ProgramWindow {
protected:
    std::vector<const char*> options() const override { return {"--window", "--exact-pixels"}; }
    int shown_height() const override { return 400; }
};

TEST_F(ExactPixelsWindow, TheAdaptersOwnPixels) {
    ASSERT_TRUE(eventually([&] { return menu_bar_on(11); })) << std::hex << colour_at(27, 11);
    // The bar's top and bottom scan lines are its own, the next ones not.
    EXPECT_EQ(colour_at_pixel(program_window, 27 * 9, 10 * 16), 0x0000AAu);
    EXPECT_EQ(colour_at_pixel(program_window, 27 * 9, 11 * 16 - 1), 0x0000AAu);
    EXPECT_NE(colour_at_pixel(program_window, 27 * 9, 11 * 16), 0x0000AAu);
    kill(pid, SIGTERM);
    EXPECT_EQ(exit_code(), 143);
}

// The monochrome adapter in the window, in the phosphor the options choose:
// the menu's text in bright amber, and none of the VGA's blue anywhere.
class MonochromeWindow : public ProgramWindow {
protected:
    std::vector<const char*> options() const override {
        return {"--window", "--adapter", "mono", "--phosphor", "amber"};
    }
};

TEST_F(MonochromeWindow, InThePhosphorsTint) {
    ASSERT_TRUE(eventually([&] { return anywhere(0xFFFF55); })) << "bright amber";
    EXPECT_FALSE(anywhere(0x0000AA));
    EXPECT_FALSE(anywhere(0x55FF55)) << "the green phosphor's bright";
    kill(pid, SIGTERM);
    EXPECT_EQ(exit_code(), 143);
}

// The window over time, with nothing drawn by the program: the adapter's
// blink turns the picture on its own (blinking characters once every 32
// frames, the cursor once every 16, at 70 Hz), each turn drawn in the window.
class BlinkingWindow : public ProgramWindow {
protected:
    const char* program() const override { return TARNWELL_WINDOW_PROBE; }
    std::vector<const char*> options() const override { return {}; }
    // The cell's middle turns from one colour to the other and back, twice.
    bool turns(int column, int row, uint32_t on, uint32_t off) {
        for (const uint32_t colour : {on, off, on, off}) {
            if (!eventually([&] { return shows(column, row, colour); }, std::chrono::seconds(10))) {
                ADD_FAILURE() << "never " << std::hex << colour << ", still "
                              << colour_at(column, row);
                return false;
            }
        }
        return true;
    }
};

TEST_F(BlinkingWindow, CharactersTurnOnAndOff) {
    EXPECT_TRUE(turns(2, 1, 0xFFFFFF, 0x0000AA)) << "a blinking block";
    EXPECT_TRUE(shows(1, 1, 0x0000AA)) << "a blank that does not blink";
    kill(pid, SIGTERM);
    EXPECT_EQ(exit_code(), 143);
}

class CursorWindow : public BlinkingWindow {
protected:
    std::vector<const char*> options() const override { return {"cursor"}; }
};

TEST_F(CursorWindow, TheCursorTurnsOnAndOff) {
    EXPECT_TRUE(turns(41, 13, 0xFFFFFF, 0x0000AA)) << "the block cursor";
    kill(pid, SIGTERM);
    EXPECT_EQ(exit_code(), 143);
}

}  // namespace
