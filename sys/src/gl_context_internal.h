// Links between the window and dialog parts of the system layer and its GL
// contexts: a window's last picture swapped in goes up again where the
// window system dropped what another window covered.
#pragma once

struct SDL_Window;

namespace sys::detail {

// UI thread: part of the SDL window was uncovered. The contexts on it show
// their last picture again at their thread's next glContextRepaintExposed
// (a frame swapped before that shows anyway).
void glContextWindowExposed(SDL_Window* window);
// On a thread that waits without drawing frames (for a dialog): when the
// context current here has had its window uncovered since its last swap,
// swaps its last picture into the window again.
void glContextRepaintExposed();

}  // namespace sys::detail
