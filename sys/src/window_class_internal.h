// How a new SDL window gets the registered window class (sys/window_class.h).
#pragma once

#include <SDL.h>

namespace sys::detail {

// Gives a window just made, before it is shown, the registered class's name
// and icon; a window of no registered class keeps SDL's. The thread that
// made the window.
void applyWindowClass(SDL_Window* window);

}  // namespace sys::detail
