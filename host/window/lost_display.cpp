// Xlib's macros (None, Bool, Status) stay in this file.
#include "host/window/lost_display.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace window_host {

namespace {

void (*on_lost)(Lost what) = nullptr;
::Window watched = 0;
::Window closing = 0;  // the window the program is closing itself
XErrorHandler handler_before = nullptr;

// Xlib calls it once the connection is gone; it must not return.
int display_gone(Display* /*display*/) {
    on_lost(Lost::display);
    return 0;  // not reached
}

// A request on the window that another client has destroyed: the window is
// gone. One on the window the program is closing itself is a request that was
// on its way as it closed (SDL's wake-up, sent on a connection of its own,
// may reach the server after the window's destruction): nothing is lost.
// Every other error is the previous handler's.
int x_error(Display* display, XErrorEvent* error) {
    const bool no_window = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (no_window && watched != 0 && error->resourceid == watched) {
        on_lost(Lost::window);
    }
    if (no_window && closing != 0 && error->resourceid == closing) {
        return 0;
    }
    return handler_before != nullptr ? handler_before(display, error) : 0;
}

}  // namespace

void watch_for_lost_display(SDL_Window* window, void (*lost)(Lost what)) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    on_lost = lost;
    watched = info.info.x11.window;
    XSetIOErrorHandler(display_gone);
    handler_before = XSetErrorHandler(x_error);
}

void stop_watching_window() {
    closing = watched;
    watched = 0;
}

}  // namespace window_host
