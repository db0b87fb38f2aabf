#include "host/window/host.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "console/cp437.h"
#include "console/display.h"
#include "console/host.h"
#include "console/machine.h"
#include "host/speaker/audio.h"
#include "host/window/font.h"
#include "host/window/keyboard.h"
#include "host/window/layout.h"
#include "host/window/render.h"
#include "host/window/video.h"

namespace window {

namespace {

// Keys taken from the window but not yet in the emulated keyboard buffer;
// beyond this a flood is dropped.
constexpr std::size_t queue_limit = 4096;
constexpr std::size_t console_lines_kept = 8;
constexpr int wheel_rows = 3;

struct WindowHost {
    Font font;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;   // the adapter's picture, as its pixels
    SDL_Texture* enlarged = nullptr;  // the picture enlarged by whole factors
    console::TextDisplay texture_display{0, 0, 0, 0};
    int enlarged_width = 0, enlarged_height = 0;
    bool targets = false;  // the renderer can draw into a texture

    console::TextScreen shown;
    bool shown_valid = false;
    uint64_t presented_writes = 0;
    BlinkPhase phase;
    console::Phosphor phosphor = console::Phosphor::white;
    int64_t next_blink_us = host::forever;
    std::vector<uint32_t> pixels;

    std::deque<PcKey> keys;
    Keyboard keyboard;
    bool expect_text = false;  // the last key pressed types: its text is coming

    MotionScaler motion;
    bool motion_primed = false;  // a motion since the pointer came in: deltas count
    bool left = false, right = false;

    Uint32 signal_event = 0;
    std::vector<std::string> console_lines;
    bool audio = false;
};

WindowHost win;

int64_t monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

[[noreturn]] void finish(int code);

// ---- Drawing -------------------------------------------------------------------

void make_textures(const console::TextDisplay& display) {
    if (win.texture != nullptr && win.texture_display.width == display.width &&
        win.texture_display.height == display.height) {
        return;
    }
    if (win.texture != nullptr) {
        SDL_DestroyTexture(win.texture);
    }
    win.texture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, display.width, display.height);
    SDL_SetTextureScaleMode(win.texture, SDL_ScaleModeNearest);
    win.texture_display = display;
    win.enlarged_width = 0;
}

// The picture's pixels into the window: enlarged by whole factors (every
// pixel the same size), then smoothed to the 4:3 size, so that no scan line
// is doubled and its neighbour not.
void draw_window() {
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(win.renderer, &width, &height);
    const int source_width = win.texture_display.width;
    const int source_height = win.texture_display.height;
    const Viewport view = fit_picture(width, height, source_width);
    SDL_SetRenderTarget(win.renderer, nullptr);
    SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
    SDL_RenderClear(win.renderer);
    const SDL_Rect target{view.x, view.y, view.width, view.height};
    SDL_Texture* source = win.texture;
    if (win.targets) {
        const int across = std::max(1, (view.width + source_width - 1) / source_width);
        const int down = std::max(1, (view.height + source_height - 1) / source_height);
        const int w = across * source_width, h = down * source_height;
        if (w != win.enlarged_width || h != win.enlarged_height) {
            if (win.enlarged != nullptr) {
                SDL_DestroyTexture(win.enlarged);
            }
            win.enlarged = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_TARGET, w, h);
            SDL_SetTextureScaleMode(win.enlarged, SDL_ScaleModeLinear);
            win.enlarged_width = w;
            win.enlarged_height = h;
        }
        if (win.enlarged != nullptr && SDL_SetRenderTarget(win.renderer, win.enlarged) == 0) {
            SDL_RenderCopy(win.renderer, win.texture, nullptr, nullptr);
            SDL_SetRenderTarget(win.renderer, nullptr);
            source = win.enlarged;
        }
    }
    if (source == win.texture) {
        SDL_SetTextureScaleMode(win.texture, SDL_ScaleModeLinear);
    }
    SDL_RenderCopy(win.renderer, source, nullptr, &target);
    SDL_RenderPresent(win.renderer);
    if (source == win.texture) {
        SDL_SetTextureScaleMode(win.texture, SDL_ScaleModeNearest);
    }
}

void schedule_blink(int64_t now) {
    const bool cursor = cursor_shown(win.shown);
    win.next_blink_us =
        cursor || has_blinking_cells(win.shown) ? next_blink_change_us(now, cursor) : host::forever;
}

void render_and_draw() {
    render_screen(win.font, win.shown, win.phase, win.phosphor, win.pixels);
    make_textures(console::display_of(win.shown));
    SDL_UpdateTexture(win.texture, nullptr, win.pixels.data(),
                      win.texture_display.width * static_cast<int>(sizeof(uint32_t)));
    draw_window();
}

void present_frame() {
    win.shown = console::capture_screen();
    win.shown_valid = true;
    win.presented_writes = console::video_write_count();
    const int64_t now = monotonic_us();
    win.phase = blink_phase_at(now);
    schedule_blink(now);
    render_and_draw();
}

// A blink phase has turned: the cells stay, the picture changes.
void blink_turned(int64_t now) {
    const BlinkPhase phase = blink_phase_at(now);
    schedule_blink(now);
    if (phase.cursor_on != win.phase.cursor_on || phase.characters_on != win.phase.characters_on) {
        win.phase = phase;
        render_and_draw();
    }
}

// ---- Input ------------------------------------------------------------------------

bool deliver_keys() {
    bool any = false;
    while (!win.keys.empty()) {
        const PcKey& k = win.keys.front();
        if (!console::keyboard_put_key(k.character, k.scan_code)) {
            break;
        }
        win.keys.pop_front();
        any = true;
    }
    return any;
}

void queue_key(PcKey key) {
    if (win.keys.size() < queue_limit) {
        win.keys.push_back(key);
    }
}

void toggle_full_screen() {
    const bool full = (SDL_GetWindowFlags(win.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(win.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

Viewport current_view() {
    int width = 0, height = 0;
    SDL_GetWindowSize(win.window, &width, &height);
    return fit_picture(width, height, win.texture_display.width);
}

// One event. True when the machine saw new input; `button` is set when a
// mouse button changed, after which the host takes no more events until the
// program has looked (so a quick click is seen held once, and counted once).
bool take_event(const SDL_Event& e, bool& button) {
    switch (e.type) {
        case SDL_QUIT:
            finish(129);
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    finish(129);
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
            return false;
        case SDL_KEYDOWN: {
            const KeyResult r = key_down(win.keyboard, e.key.keysym.scancode, e.key.keysym.mod);
            win.expect_text = r.action == KeyAction::text;
            switch (r.action) {
                case KeyAction::key:
                    queue_key(r.key);
                    break;
                case KeyAction::break_key:
                    console::press_break();
                    return true;
                case KeyAction::full_screen:
                    if (e.key.repeat == 0) {
                        toggle_full_screen();
                    }
                    break;
                case KeyAction::text:
                case KeyAction::none:
                    break;
            }
            return false;
        }
        case SDL_KEYUP: {
            const KeyResult r = key_up(win.keyboard, e.key.keysym.scancode);
            if (r.action == KeyAction::key) {
                queue_key(r.key);
            }
            return false;
        }
        case SDL_TEXTINPUT:
            // Text for a key the PC gives as a key of its own (Alt or Ctrl
            // with a letter) has been given already.
            if (win.expect_text) {
                for (const uint8_t c : text_characters(e.text.text)) {
                    queue_key({c, 0});
                }
            }
            return false;
        case SDL_MOUSEMOTION: {
            if (!win.motion_primed) {
                // Coming into the window is no motion of the mouse.
                win.motion_primed = true;
                return false;
            }
            int dx = 0, dy = 0;
            scale_motion(win.motion, e.motion.xrel, e.motion.yrel, current_view(),
                         console::screen_rows_of_mode(), dx, dy);
            if (dx == 0 && dy == 0) {
                return false;
            }
            const uint64_t before = console::mouse_change_count();
            console::mouse_move(dx, dy);
            return console::mouse_change_count() != before;
        }
        case SDL_MOUSEWHEEL: {
            const int notches =
                e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            if (notches == 0) {
                return false;
            }
            console::mouse_move(0, -notches * wheel_rows * 8);
            return true;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            if (e.button.button == SDL_BUTTON_LEFT) {
                win.left = down;
            } else if (e.button.button == SDL_BUTTON_RIGHT) {
                win.right = down;
            } else {
                return false;
            }
            console::mouse_set_buttons(win.left, win.right);
            button = true;
            return true;
        }
        default:
            if (e.type == win.signal_event) {
                switch (e.user.code) {
                    case SIGINT:
                        console::press_break();
                        return true;
                    case SIGHUP:
                        finish(129);
                    default:
                        finish(143);
                }
            }
            return false;
    }
}

// Takes the events that have arrived, unless a button change has stopped
// the taking for this wait. True when the machine saw new input.
bool take_events(bool& button) {
    bool any = deliver_keys();
    SDL_Event e;
    while (!button && SDL_PollEvent(&e) != 0) {
        any |= take_event(e, button);
    }
    return deliver_keys() || any;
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

void host_wait(int64_t deadline_us, bool wake_on_input) {
    bool button = false;
    bool arrived = take_events(button);
    for (;;) {
        if (wake_on_input && arrived) {
            return;
        }
        int64_t now = monotonic_us();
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
            arrived |= take_events(button);
        }
    }
}

void host_speaker(int64_t at_us, uint16_t divisor) {
    if (win.audio) {
        speaker::speaker_event(at_us, divisor);
    }
}

void host_console_line(std::string_view text) {
    if (win.console_lines.size() == console_lines_kept) {
        win.console_lines.erase(win.console_lines.begin());
    }
    win.console_lines.emplace_back(text);
}

[[noreturn]] void finish(int code) {
    if (win.audio) {
        speaker::close_output();
    }
    if (win.window != nullptr) {
        SDL_DestroyWindow(win.window);
    }
    SDL_Quit();
    // The console's lines (the break key's "^C", a fatal error) were written
    // on the emulated screen, which is gone now: the user sees them here.
    for (const std::string& line : win.console_lines) {
        std::fputs((console::cp437_to_utf8(line) + "\n").c_str(), stdout);
    }
    std::fflush(nullptr);
    _exit(code);
}

[[noreturn]] void host_exit(int code) {
    finish(code);
}

// The window's first size: the largest whole factor of the adapter's 4:3
// picture (720 x 540, 640 x 480) that the screen holds with room for the
// window's frame.
void initial_size(int& width, int& height) {
    const int across = console::display_of(console::capture_screen()).width;
    const int down = monitor_height_of(across);
    SDL_Rect usable{0, 0, across, down};
    SDL_GetDisplayUsableBounds(0, &usable);
    const int factor = std::max(1, std::min(usable.w / across, (usable.h - 48) / down));
    width = across * factor;
    height = down * factor;
}

}  // namespace

int start_host(const std::string& speaker_program, console::Phosphor phosphor) {
    win.phosphor = phosphor;
    std::string error;
    if (!find_console_font(console::display_of(console::capture_screen()).cell_height, win.font,
                           error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Blocked here before SDL starts a thread, so every thread but the
    // watcher leaves them alone.
    const sigset_t set = handled_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (!start_video(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    win.signal_event = SDL_RegisterEvents(1);
    std::thread(watch_signals).detach();

    int width = 0, height = 0;
    initial_size(width, height);
    win.window = SDL_CreateWindow("Tarnwell BBS", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  width, height, SDL_WINDOW_RESIZABLE);
    if (win.window != nullptr) {
        SDL_SetWindowMinimumSize(win.window, 320, 240);
        win.renderer = create_renderer(win.window);
    }
    if (win.renderer == nullptr) {
        std::fprintf(stderr, "tarnwell: cannot open a window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    win.targets = SDL_RenderTargetSupported(win.renderer) == SDL_TRUE;
    SDL_StartTextInput();
    host::install_host({monotonic_us, host_present, host_wait, host::real_loop_count_ns,
                        host_speaker, host::local_date, host_console_line, host_exit});
    win.audio = speaker::open_output(speaker_program);
    present_frame();
    return 0;
}

}  // namespace window
