#include "host/window/video.h"

#include <cstdlib>
#include <string_view>

namespace window_host {

namespace {

const char* set_or_null(const char* value) {
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

VideoChoice choose_video(const char* display, const char* wayland_display,
                         const char* xdg_runtime_dir) {
    display = set_or_null(display);
    if (set_or_null(wayland_display) != nullptr && set_or_null(xdg_runtime_dir) != nullptr) {
        return {"wayland", {}};
    }
    if (display != nullptr) {
        return {"x11", {}};
    }
    if (set_or_null(wayland_display) != nullptr) {
        return {nullptr,
                "tarnwell: cannot open a window: no XDG_RUNTIME_DIR for the Wayland display " +
                    std::string(wayland_display)};
    }
    return {nullptr, "tarnwell: cannot open a window: no display (DISPLAY or WAYLAND_DISPLAY)"};
}

bool start_video(std::string& error) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
    const VideoChoice choice =
        choose_video(display, wayland_display, std::getenv("XDG_RUNTIME_DIR"));
    if (choice.driver == nullptr) {
        error = choice.error;
        return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, choice.driver);
    const std::string named =
        std::string_view(choice.driver) == "x11" ? std::string(display) : wayland_display;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = "tarnwell: cannot open a window: the display " + named + " could not be opened";
        return false;
    }
    return true;
}

SDL_Renderer* create_renderer(SDL_Window* window) {
    // The software renderer draws into the window's surface, which SDL
    // would otherwise back with an OpenGL renderer of its own.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    return renderer != nullptr ? renderer : SDL_CreateRenderer(window, -1, 0);
}

}  // namespace window_host
