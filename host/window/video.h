// Opening SDL's video for the window: the driver chosen from the display
// the environment names, so that a missing or unreachable display is said
// once, in the program's words (SDL's Wayland driver, tried first, complains
// of XDG_RUNTIME_DIR on its own where there is no Wayland at all); and the
// renderer chosen for lightness.
#pragma once

#include <SDL.h>

#include <string>

namespace window_host {

// The video driver to ask SDL for: Wayland where WAYLAND_DISPLAY and
// XDG_RUNTIME_DIR are set, else X11 where DISPLAY is; neither: none, with
// the line to say. Pure: the three variables in (null when unset or empty).
struct VideoChoice {
    const char* driver = nullptr;  // nullptr: no display to open
    std::string error;
};
VideoChoice choose_video(const char* display, const char* wayland_display,
                         const char* xdg_runtime_dir);

// Starts SDL's video on the display the environment names. False with the
// one line to show: no display named, or the one named could not be opened.
// The caller's SDL_Quit undoes what it started, whether or not it succeeded.
bool start_video(std::string& error);

// A renderer for the window: SDL's software renderer first (the picture is
// small and changes seldom; OpenGL would bring Mesa's software rasteriser
// and its threads where no GPU is), any other where it cannot be had.
SDL_Renderer* create_renderer(SDL_Window* window);

}  // namespace window_host
