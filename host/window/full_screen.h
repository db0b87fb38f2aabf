// Full screen and back, as Alt-Enter asks. Where a window manager runs, it
// makes the window fill the screen when SDL asks; on an X display with none,
// nothing would (SDL would take the window for the screen's size while it
// kept its own, and draw past its edges), so the host moves and sizes the
// window over the whole screen itself, and back.
#pragma once

#include <SDL.h>

namespace window_host {

struct FullScreen {
    bool by_host = false;  // the host itself made the window fill the screen
    SDL_Rect windowed{};   // where the window was before that
};

void toggle_full_screen(SDL_Window* window, FullScreen& state);

}  // namespace window_host
