// The game on a Wayland display (see display_wayland.h).
//
// Window surfaces: SDL's Wayland driver has no surface in system memory of
// its own; the surface SDL_GetWindowSurface gives there is the memory of a
// texture that SDL's renderer on the window shows (made with the surface,
// drawn and swapped by SDL_UpdateWindowSurface). Pictures are written into it
// as into any other surface, and the renderer copies them at their own size
// with no filtering, so what the window shows is the picture as written. On
// X11 the surface stays in system memory (SDL would otherwise probe GL for
// it with a hidden window and context of its own).
//
// The compositor's end: Xlib tells a program that its connection broke (its
// I/O error handler, display_connection.cpp); libwayland only marks the
// connection as failed, and SDL, reading its events, posts its quit event
// once and goes on. The game would play on with nothing ever shown again,
// holding its single-instance lock, so it ends at once with its files, as
// on the X server's end. The connection's error state is read through
// libwayland-client's public call, found in the library that SDL's driver
// loaded.
//
// Threads: the connection is learned on the UI thread and read on the thread
// that pumps SDL's events (the same); both through atomics.
#include "display_wayland.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sys/process.h"

namespace sys::detail {
namespace {

using GetError = int (*)(void*);

std::atomic<void*> g_connection{nullptr};   // SDL's wl_display, once a window showed it
std::atomic<GetError> g_getError{nullptr};  // wl_display_get_error, found with the connection

bool isDriver(const char* name) {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, name) == 0;
}

// True where the video driver gives windows a surface in system memory.
bool hasPlainWindowSurfaces() { return isDriver("x11") || isDriver("offscreen") || isDriver("dummy"); }

}  // namespace

void setWaylandHints() {
  SDL_version linked;
  SDL_GetVersion(&linked);
  if (SDL_VERSIONNUM(linked.major, linked.minor, linked.patch) < SDL_VERSIONNUM(2, 28, 0))
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0", SDL_HINT_DEFAULT);
}

SDL_Window* createWindowForSurface(const char* title, int x, int y, int width, int height, Uint32 flags) {
  if (!hasPlainWindowSurfaces() && !(flags & SDL_WINDOW_OPENGL)) {
    if (SDL_Window* window = SDL_CreateWindow(title, x, y, width, height, flags | SDL_WINDOW_OPENGL)) return window;
  }
  return SDL_CreateWindow(title, x, y, width, height, flags);
}

void prepareWindowSurface() {
  if (hasPlainWindowSurfaces()) {
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  } else {
    // Each GL context of the game's sets the attributes it needs first.
    SDL_GL_ResetAttributes();
  }
}

KeepCurrentGlContext::KeepCurrentGlContext(SDL_Window* dying)
    : window_(SDL_GL_GetCurrentWindow()), context_(SDL_GL_GetCurrentContext()), dying_(dying) {}

KeepCurrentGlContext::~KeepCurrentGlContext() {
  if (SDL_GL_GetCurrentContext() == context_ || (dying_ && window_ == dying_)) return;
  SDL_GL_MakeCurrent(context_ ? window_ : nullptr, context_);
}

void noteWaylandWindow(SDL_Window* window) {
  if (g_connection.load() || !isDriver("wayland")) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND || !info.info.wl.display) return;
  // SDL's driver has loaded the library; this only finds it.
  void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!library) return;
  g_getError.store(reinterpret_cast<GetError>(dlsym(library, "wl_display_get_error")));
  g_connection.store(info.info.wl.display);
  // A quit event that came before any window showed the connection was not
  // understood then.
  endIfWaylandConnectionLost();
}

void endIfWaylandConnectionLost() {
  void* connection = g_connection.load();
  const GetError getError = g_getError.load();
  if (!connection || !getError || getError(connection) == 0) return;
  const char* name = std::getenv("WAYLAND_DISPLAY");
  const std::string why = std::string("the connection to the Wayland display ") +
                          (name && *name ? name : "wayland-0") + " was lost";
  endAtOnce(why.c_str());
}

}  // namespace sys::detail
