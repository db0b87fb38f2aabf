// Xlib's macros (None, Bool, Status) stay in this file.
#include "host/window/lost_display.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace window_host {

namespace {

void (*on_lost)(Lost what) = nullptr;
::Window watched = 0;
XErrorHandler handler_before = nullptr;

// Xlib calls it once the connection is gone; it must not return.
int display_gone(Display* /*display*/) {
    on_lost(Lost::display);
    return 0;  // not reached
}

// A request on the window that another client has destroyed: the window is
// gone. Every other error is the previous handler's.
int x_error(Display* display, XErrorEvent* error) {
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) && watched != 0 &&
        error->resourceid == watched) {
        on_lost(Lost::window);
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
    watched = 0;
}

}  // namespace window_host
