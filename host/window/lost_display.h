// The window's X display lost under it: the X server gone (killed, its
// connection broken) or the window destroyed by another client. Xlib would
// print its own message and end the process with 1; the window host takes
// either as the window's hang-up instead.
#pragma once

#include <SDL.h>

namespace window_host {

// What the display's loss is: the server's connection, or the window.
enum class Lost : unsigned char { display, window };

// Watches window's X display, where SDL shows it through X11 (elsewhere it
// does nothing): on a broken connection, or an error that names the window
// as no longer there, calls lost, which must not return. Other X errors go
// on to the handler that was there before.
void watch_for_lost_display(SDL_Window* window, void (*lost)(Lost what));
// The window about to be closed by the program itself: errors naming it are
// no longer its loss, and end nothing (requests still on their way to it as
// it goes).
void stop_watching_window();

}  // namespace window_host
