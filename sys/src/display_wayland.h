// What a Wayland display (SDL's "wayland" video driver) asks of the system
// layer beyond what an X display does: window surfaces that SDL backs with a
// renderer of its own, and the compositor's end (see display_wayland.cpp).
#pragma once

#include <SDL.h>

namespace sys::detail {

// Before SDL's video starts: the hints of its Wayland driver. SDL 2.26 (the
// one Debian 12 has) leaves the libdecor frame of a window it destroys in
// place, answering the compositor's next configure for it (the focus moving
// on, once a message box has gone) with the freed window, so below 2.28 its
// windows are xdg-shell's own: decorated by the compositor where it offers
// that, else undecorated. A setting in the environment is kept.
void setWaylandHints();

// SDL_CreateWindow for a window whose surface may be asked for: where the
// video driver has no window surface in system memory (Wayland), SDL backs
// it with a texture of a GL renderer of its own, and a window not made for
// GL would be made anew by SDL for that renderer at its first surface (SDL
// 2.26 with libdecor then reads a freed window at the next configure), so it
// is made for GL at once; without GL it is made as asked. UI thread.
SDL_Window* createWindowForSurface(const char* title, int x, int y, int width, int height, Uint32 flags);

// Call before each SDL_GetWindowSurface: sets how SDL backs the window
// surface. In system memory where the video driver has such surfaces (X11,
// offscreen, dummy; SDL reads the setting at its video's first surface, and
// one in the environment is kept); elsewhere as SDL itself chooses (a
// texture of a renderer SDL makes on the window, the only surface a Wayland
// window has), with SDL's own GL attributes for that renderer in place of
// those a GL context of the game's set, which would also have SDL make the
// window anew. UI thread.
void prepareWindowSurface();

// Around an SDL call that may draw through the renderer behind a window
// surface (making, showing or destroying the surface or its window): SDL
// makes that renderer's GL context current on the calling thread, and leaves
// none current when it destroys it. The thread's own current context (the
// GPU renderer's, on the UI thread while the engine starts) is made current
// again afterwards, so that its GL calls do not land in SDL's context or in
// none. Nothing is done where the call changed nothing, nor for a context of
// the window that the call destroys (dying): that context went with it.
class KeepCurrentGlContext {
 public:
  explicit KeepCurrentGlContext(SDL_Window* dying = nullptr);
  ~KeepCurrentGlContext();
  KeepCurrentGlContext(const KeepCurrentGlContext&) = delete;
  KeepCurrentGlContext& operator=(const KeepCurrentGlContext&) = delete;

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
  SDL_Window* dying_;
};

// Learns the Wayland connection from a window SDL has just made (SDL has one
// connection for all its windows); nothing for another driver's window. A
// connection already lost ends the game at once, as
// endIfWaylandConnectionLost does. UI thread.
void noteWaylandWindow(SDL_Window* window);
// Ends the game at once (sys::endAtOnce) when SDL's connection to the Wayland
// compositor is broken: the compositor ended (a log-out, a crash, a restarted
// session). SDL notices it as it reads the connection's events, and says so
// with its quit event alone, which comes for other reasons too (the last
// window's close): the connection's own error state decides. Called for
// SDL's quit event, on the thread that pumps SDL's events; makes no call
// into SDL.
void endIfWaylandConnectionLost();

}  // namespace sys::detail
