#include "host/window/window_host.h"

#include <SDL.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console/cp437.h"
#include "console/display.h"
#include "console/machine.h"
#include "console/seam.h"
#include "host/kit/kit.h"
#include "host/picture/font.h"
#include "host/picture/render.h"
#include "host/window/full_screen.h"
#include "host/window/keyboard.h"
#include "host/window/layout.h"
#include "host/window/lost_display.h"
#include "host/window/video.h"

namespace window_host {

namespace {

constexpr int wheel_rows = 3;

struct WindowHost {
    picture::Font font;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    // The adapter's picture as its pixels, enlarged by whole factors across
    // and down where the window smooths it: the one copy of the picture the
    // window keeps, drawn afresh where it changes or its factors do.
    SDL_Texture* texture = nullptr;
    console::TextDisplay texture_display{0, 0, 0, 0};  // the picture's own size
    int across = 0, down = 0;                          // the texture's factors
    bool texture_filled = false;                       // it shows `shown` in `phase`
    bool sdl_started = false;
    // The X display or the window is gone: nothing of SDL's can be closed
    // (each call would need the display); the process's end lets go of it.
    bool display_lost = false;
    FullScreen full_screen;

    console::TextScreen shown;
    bool shown_valid = false;
    uint64_t presented_writes = 0;
    picture::BlinkPhase phase;
    WindowSettings settings;
    int64_t next_blink_us = host::forever;

    kit::Keys keys;  // the keys taken from the window: those dropped
    Keyboard keyboard;
    bool expect_text = false;  // the last key pressed types: its text is coming

    MotionScaler motion;
    bool motion_primed = false;  // a motion since the pointer came in: deltas count
    bool left = false, right = false;

    Uint32 signal_event = 0;
    kit::ConsoleLines console_lines;
    kit::SpeakerLink speaker;
};

WindowHost win;

// ---- Drawing -------------------------------------------------------------------

Shape picture_shape() {
    return shape_of(win.texture_display.width, win.texture_display.height,
                    win.settings.exact_pixels);
}

// The texture of the picture at whole factors across and down, made anew
// where its size changes, and drawn where it does not show the screen: the
// picture's pixels drawn, then each repeated across and each row down, as
// the nearest pixels would enlarge them. The pixels go once they are in:
// kept, they would be a second picture (1.1 MB at 720 x 400).
void fill_texture(int across, int down) {
    const int width = win.texture_display.width, height = win.texture_display.height;
    if (win.texture == nullptr || across != win.across || down != win.down) {
        if (win.texture != nullptr) {
            SDL_DestroyTexture(win.texture);
        }
        // The pixels are 0xRRGGBB: as the window's own XRGB where it has
        // that (X at 24 bits), which the renderer smooths into the window
        // directly, with no surface converted for each frame.
        const Uint32 format = SDL_GetWindowPixelFormat(win.window) == SDL_PIXELFORMAT_RGB888
                                  ? SDL_PIXELFORMAT_RGB888
                                  : SDL_PIXELFORMAT_ARGB8888;
        win.texture = SDL_CreateTexture(win.renderer, format, SDL_TEXTUREACCESS_STREAMING,
                                        width * across, height * down);
        win.across = across;
        win.down = down;
        win.texture_filled = false;
    }
    void* locked = nullptr;
    int pitch = 0;
    if (win.texture_filled || win.texture == nullptr ||
        SDL_LockTexture(win.texture, nullptr, &locked, &pitch) != 0) {
        return;
    }
    std::vector<uint32_t> pixels;
    picture::render_screen(win.font, win.shown, win.phase, win.settings.phosphor, pixels);
    auto* rows = static_cast<unsigned char*>(locked);
    const auto row_bytes = static_cast<std::size_t>(width * across) * sizeof(uint32_t);
    for (int y = 0; y < height; ++y) {
        unsigned char* first = rows + static_cast<std::ptrdiff_t>(y * down) * pitch;
        auto* out = reinterpret_cast<uint32_t*>(first);
        const uint32_t* in = pixels.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            for (int i = 0; i < across; ++i) {
                *out++ = in[x];
            }
        }
        for (int i = 1; i < down; ++i) {
            std::memcpy(first + static_cast<std::ptrdiff_t>(i) * pitch, first, row_bytes);
        }
    }
    SDL_UnlockTexture(win.texture);
    win.texture_filled = true;
}

// The picture's pixels into the window: enlarged by whole factors (every
// pixel the same size), then smoothed to the 4:3 size, so that no scan line
// is doubled and its neighbour not; at a whole factor of its own size (exact
// pixels), copied at once. The size is the renderer's output as it is now.
void draw_window() {
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(win.renderer, &width, &height);
    const int source_width = win.texture_display.width;
    const int source_height = win.texture_display.height;
    const Viewport view = fit_picture(width, height, picture_shape());
    const bool whole = view.width % source_width == 0 && view.height % source_height == 0 &&
                       view.width / source_width == view.height / source_height;
    fill_texture(whole ? 1 : std::max(1, (view.width + source_width - 1) / source_width),
                 whole ? 1 : std::max(1, (view.height + source_height - 1) / source_height));
    SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
    SDL_RenderClear(win.renderer);
    const SDL_Rect target{view.x, view.y, view.width, view.height};
    SDL_SetTextureScaleMode(win.texture, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    SDL_RenderCopy(win.renderer, win.texture, nullptr, &target);
    SDL_RenderPresent(win.renderer);
}

void schedule_blink(int64_t now) {
    const bool cursor = picture::cursor_shown(win.shown);
    win.next_blink_us = cursor || picture::has_blinking_cells(win.shown)
                            ? picture::next_blink_change_us(now, cursor)
                            : host::forever;
}

void render_and_draw() {
    const console::TextDisplay display = console::display_of(win.shown);
    if (display.width != win.texture_display.width ||
        display.height != win.texture_display.height) {
        win.across = win.down = 0;  // a texture of the new size
    }
    win.texture_display = display;
    win.texture_filled = false;
    draw_window();
}

void present_frame() {
    win.shown = console::capture_screen();
    win.shown_valid = true;
    win.presented_writes = console::video_write_count();
    const int64_t now = host::monotonic_us();
    win.phase = picture::blink_phase_at(now);
    schedule_blink(now);
    render_and_draw();
}

// A blink phase has turned: the cells stay, the picture changes.
void blink_turned(int64_t now) {
    const picture::BlinkPhase phase = picture::blink_phase_at(now);
    schedule_blink(now);
    if (phase.cursor_on != win.phase.cursor_on || phase.characters_on != win.phase.characters_on) {
        win.phase = phase;
        render_and_draw();
    }
}

// ---- Input ------------------------------------------------------------------------

// True when the key went into the keyboard buffer.
bool put_key(PcKey key) {
    return kit::put_key(win.keys, {key.character, key.scan_code});
}

Viewport current_view() {
    int width = 0, height = 0;
    SDL_GetWindowSize(win.window, &width, &height);
    return fit_picture(width, height, picture_shape());
}

// ---- One function a kind of event: each says whether the machine saw new
// input, or that the program is to end; `button` is set when a mouse button
// changed, after which the host takes no more events until the program has
// looked (so a quick click is seen held once, and counted once). -----------

// Closing the window ends the program as a terminal gone does.
constexpr int closed_code = 128 + SIGHUP;

kit::Happened on_window_event(const SDL_WindowEvent& e) {
    switch (e.event) {
        case SDL_WINDOWEVENT_CLOSE:
            return kit::gone(closed_code);
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (win.shown_valid) {
                draw_window();
            }
            break;
        case SDL_WINDOWEVENT_ENTER:
            win.motion_primed = false;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            win.keyboard = Keyboard{};
            break;
        default:
            break;
    }
    return {};
}

kit::Happened on_key_down(const SDL_KeyboardEvent& e) {
    const KeyResult r = key_down(win.keyboard, e.keysym.scancode, e.keysym.mod);
    win.expect_text = r.action == KeyAction::text;
    switch (r.action) {
        case KeyAction::key:
            return {put_key(r.key), {}};
        case KeyAction::break_key:
            console::press_break();
            return {true, {}};
        case KeyAction::full_screen:
            if (e.repeat == 0) {
                toggle_full_screen(win.window, win.full_screen);
            }
            break;
        case KeyAction::text:
        case KeyAction::none:
            break;
    }
    return {};
}

kit::Happened on_key_up(const SDL_KeyboardEvent& e) {
    const KeyResult r = key_up(win.keyboard, e.keysym.scancode);
    if (r.action == KeyAction::key) {
        return {put_key(r.key), {}};
    }
    return {};
}

kit::Happened on_text(const SDL_TextInputEvent& e) {
    // Text for a key the PC gives as a key of its own (Alt or Ctrl with a
    // letter) has been given already.
    kit::Happened happened;
    if (win.expect_text) {
        for (const uint8_t c : text_characters(e.text)) {
            happened.arrived |= put_key({c, 0});
        }
    }
    return happened;
}

kit::Happened on_motion(const SDL_MouseMotionEvent& e) {
    if (!win.motion_primed) {
        // Coming into the window is no motion of the mouse.
        win.motion_primed = true;
        return {};
    }
    int dx = 0, dy = 0;
    scale_motion(win.motion, e.xrel, e.yrel, current_view(), console::screen_rows_of_mode(), dx,
                 dy);
    if (dx == 0 && dy == 0) {
        return {};
    }
    const uint64_t before = console::mouse_change_count();
    console::mouse_move(dx, dy);
    return {console::mouse_change_count() != before, {}};
}

kit::Happened on_wheel(const SDL_MouseWheelEvent& e) {
    const int notches = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.y : e.y;
    if (notches == 0) {
        return {};
    }
    console::mouse_move(0, -notches * wheel_rows * 8);
    return {true, {}};
}

kit::Happened on_button(const SDL_MouseButtonEvent& e, bool& button) {
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    if (e.button == SDL_BUTTON_LEFT) {
        win.left = down;
    } else if (e.button == SDL_BUTTON_RIGHT) {
        win.right = down;
    } else {
        return {};
    }
    console::mouse_set_buttons(win.left, win.right);
    button = true;
    return {true, {}};
}

// A signal, passed on by the watcher: SIGINT is the break key, SIGHUP and
// SIGTERM end the program.
kit::Happened on_signal(const SDL_UserEvent& e) {
    switch (e.code) {
        case SIGINT:
            console::press_break();
            return {true, {}};
        case SIGHUP:
            return kit::gone(128 + SIGHUP);
        default:
            return kit::gone(128 + SIGTERM);
    }
}

kit::Happened take_event(const SDL_Event& e, bool& button) {
    switch (e.type) {
        case SDL_QUIT:
            return kit::gone(closed_code);
        case SDL_WINDOWEVENT:
            return on_window_event(e.window);
        case SDL_KEYDOWN:
            return on_key_down(e.key);
        case SDL_KEYUP:
            return on_key_up(e.key);
        case SDL_TEXTINPUT:
            return on_text(e.text);
        case SDL_MOUSEMOTION:
            return on_motion(e.motion);
        case SDL_MOUSEWHEEL:
            return on_wheel(e.wheel);
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return on_button(e.button, button);
        default:
            return e.type == win.signal_event ? on_signal(e.user) : kit::Happened{};
    }
}

// Takes the events that have arrived, unless a button change has stopped
// the taking for this wait, or an event ends the program.
kit::Happened take_events(bool& button) {
    kit::Happened happened;
    SDL_Event e;
    while (!button && !happened.gone && SDL_PollEvent(&e) != 0) {
        happened |= take_event(e, button);
    }
    return happened;
}

// Signals arrive as events, so the wait for events wakes for them: a thread
// of its own takes them (the others have them blocked).
sigset_t handled_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void watch_signals() {
    const sigset_t set = handled_signals();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) {
            continue;
        }
        SDL_Event e{};
        e.type = win.signal_event;
        e.user.code = sig;
        SDL_PushEvent(&e);
    }
}

// ---- The seam -------------------------------------------------------------------

void host_present() {
    if (!win.shown_valid || win.presented_writes != console::video_write_count() ||
        !console::screen_state_unchanged(win.shown)) {
        present_frame();
    }
}

// The window closed and SDL ended: the one way both the start's refusal and
// the end of the program take.
void close_window() {
    if (win.display_lost) {
        return;
    }
    stop_watching_window();
    if (win.renderer != nullptr) {
        SDL_DestroyRenderer(win.renderer);
        win.renderer = nullptr;
    }
    if (win.window != nullptr) {
        SDL_DestroyWindow(win.window);
        win.window = nullptr;
    }
    if (win.sdl_started) {
        SDL_Quit();
        win.sdl_started = false;
    }
}

[[noreturn]] void host_exit(int code) {
    kit::close_speaker(win.speaker);
    close_window();
    // The console's lines (the break key's "^C", a fatal error) were written
    // on the emulated screen, which is gone now: the user sees them here.
    for (const std::string& line : win.console_lines.lines) {
        std::fputs((console::cp437_to_utf8(line) + "\n").c_str(), stdout);
    }
    std::fflush(nullptr);
    _exit(code);
}

// The display lost under the window is its hang-up, as closing it is: one
// line, and 129.
[[noreturn]] void display_lost(Lost what) {
    win.display_lost = true;
    std::fputs(what == Lost::display ? "tarnwell: the window's display has gone\n"
                                     : "tarnwell: the window was destroyed by another program\n",
               stderr);
    host_exit(closed_code);
}

// What the events found, acted on: the one place the window host ends the
// program.
bool took(const kit::Happened& happened) {
    if (happened.gone) {
        host_exit(*happened.gone);
    }
    return happened.arrived;
}

void host_wait(int64_t deadline_us, bool wake_on_input) {
    bool button = false;
    bool arrived = took(take_events(button));
    for (;;) {
        if (wake_on_input && arrived) {
            return;
        }
        int64_t now = host::monotonic_us();
        if (now >= win.next_blink_us) {
            blink_turned(now);
        }
        if (now >= deadline_us) {
            return;
        }
        const int64_t until = std::min(deadline_us, win.next_blink_us);
        int timeout_ms = -1;
        if (until != host::forever) {
            timeout_ms = static_cast<int>(std::min<int64_t>((until - now + 999) / 1000, 1'000'000));
        }
        if (button) {
            // Events wait in SDL's queue until the program has seen the button.
            if (timeout_ms < 0) {
                return;
            }
            SDL_Delay(static_cast<Uint32>(timeout_ms));
        } else {
            SDL_WaitEventTimeout(nullptr, timeout_ms);
            arrived |= took(take_events(button));
        }
    }
}

void host_speaker(int64_t at_us, uint16_t divisor) {
    kit::forward_speaker(win.speaker, at_us, divisor);
}

void host_console_line(std::string_view text) {
    kit::keep_console_line(win.console_lines, text);
}

// The window's first size: the largest whole factor of the picture's shape
// (the adapter's 4:3, 720 x 540 or 640 x 480, or its own pixels) that the
// screen holds with room for the window's frame.
void initial_size(int& width, int& height) {
    const console::TextDisplay display = console::display_of(console::capture_screen());
    const Shape shape = shape_of(display.width, display.height, win.settings.exact_pixels);
    const int across = shape.width;
    const int down = shape.height;
    SDL_Rect usable{0, 0, across, down};
    SDL_GetDisplayUsableBounds(0, &usable);
    const int factor = std::max(1, std::min(usable.w / across, (usable.h - 48) / down));
    width = across * factor;
    height = down * factor;
}

// ---- The start: a chain of steps, each refusing with the line to show or
// going on; a refusal closes what was opened. --------------------------------

constexpr char cannot_open[] = "tarnwell: cannot open a window: ";

// The console font (a missing one's line names its package).
std::string load_font() {
    std::string error;
    return picture::find_console_font(console::display_of(console::capture_screen()).cell_height,
                                      win.font, error)
               ? std::string()
               : error;
}

// SDL's video: signals blocked before SDL starts a thread, so every thread
// but the watcher leaves them alone.
std::string open_video() {
    const sigset_t set = handled_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // SDL_Quit undoes what SDL_Init started, even where it failed.
    win.sdl_started = true;
    if (std::string error; !start_video(error)) {
        return error;
    }
    return {};
}

// The window and its renderer.
std::string open_window() {
    int width = 0, height = 0;
    initial_size(width, height);
    win.window = SDL_CreateWindow("Tarnwell BBS", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  width, height, SDL_WINDOW_RESIZABLE);
    if (win.window == nullptr) {
        return cannot_open + std::string(SDL_GetError());
    }
    SDL_SetWindowMinimumSize(win.window, 320, 240);
    win.renderer = create_renderer(win.window);
    if (win.renderer == nullptr) {
        return cannot_open + std::string(SDL_GetError());
    }
    return {};
}

// Signals as events, keys as text, the seam installed, the speaker, and the
// first frame.
void go_live(const std::string& speaker_program) {
    watch_for_lost_display(win.window, display_lost);
    win.signal_event = SDL_RegisterEvents(1);
    std::thread(watch_signals).detach();
    SDL_StartTextInput();
    host::install_host({host::monotonic_us, host_present, host_wait, host::real_loop_count_ns,
                        host_speaker, host::local_date, host_console_line, host_exit});
    kit::open_speaker(win.speaker, speaker_program);
    present_frame();
}

}  // namespace

int start_host(const std::string& speaker_program, const WindowSettings& settings) {
    // A picture's pixels (a megabyte) mapped for each frame and given back
    // after it: left to itself, the C library raises its threshold for that
    // once the first such block is freed, and keeps the next in its heap.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    win.settings = settings;
    for (std::string (*step)() : {load_font, open_video, open_window}) {
        if (const std::string refusal = step(); !refusal.empty()) {
            close_window();
            std::fprintf(stderr, "%s\n", refusal.c_str());
            return 1;
        }
    }
    go_live(speaker_program);
    return 0;
}

}  // namespace window_host
