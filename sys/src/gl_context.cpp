// OpenGL contexts through SDL (the "sdl" back end, the only one so far). SDL
// keeps the current context per thread; t_current mirrors it for the
// contexts made here.
#include "sys/gl_context.h"

#include <SDL.h>

#include <new>
#include <string>

#include "sys/address_sanitizer.h"

#if defined(TEV_ADDRESS_SANITIZER)
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <vector>
#endif

#include "backend_name.h"
#include "display_connection.h"
#include "sys/debug_output.h"
#include "sys/thread.h"
#include "sys/window.h"

namespace sys {

class GlContext {
 public:
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
};

namespace {

thread_local GlContext* t_current = nullptr;

void Refuse(const std::string& reason) { debugOutput("GL context: " + reason + "\n"); }

#if defined(TEV_ADDRESS_SANITIZER)
// Address-sanitizer builds only: the modules the GL stack has loaded by the
// first context (the vendor library and its DRI driver) are kept loaded to
// the end of the process. They keep allocations of their own until they are
// unloaded at video shut-down; unloaded, those would be reported as leaks
// from an unknown module that no suppression can name (tools/lsan.supp names
// the GL libraries). The names are gathered first and opened after the walk:
// a dlopen inside the walk's callback would take the loader's locks in the
// opposite order to another thread's dlopen (the movie libraries' loader).
void KeepDriverLoaded() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && info->dlpi_name[0] &&
            (std::strstr(info->dlpi_name, "_dri.so") || std::strstr(info->dlpi_name, "libEGL") ||
             std::strstr(info->dlpi_name, "libGL") || std::strstr(info->dlpi_name, "libgbm") ||
             std::strstr(info->dlpi_name, "libglapi")))
          static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
        return 0;
      },
      &names);
  for (const std::string& name : names) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
#endif

}  // namespace

GlContext* glContextCreate(Window* window, const GlContextDesc& desc) {
  const std::string name = detail::backendName(desc.backend, "TEV_GL_BACKEND");
  if (name != "sdl") {
    Refuse("no back end \"" + name + "\" (there is sdl)");
    return nullptr;
  }
  if (uiThreadId() != currentThreadId()) {
    Refuse("contexts are made on the UI thread");
    return nullptr;
  }
  if (!detail::displayUsable()) {
    Refuse("the display is lost");
    return nullptr;
  }
  auto* sdl = static_cast<SDL_Window*>(windowNativeHandle(window));
  if (!sdl) {
    Refuse("the window is gone");
    return nullptr;
  }
  if (!(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL)) {
    Refuse("the window was not made for OpenGL");
    return nullptr;
  }
  // The attributes are SDL's global settings for the next context.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, desc.majorVersion);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, desc.minorVersion);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                      desc.coreProfile ? SDL_GL_CONTEXT_PROFILE_CORE : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  auto* record = new (std::nothrow) GlContext;
  if (!record) return nullptr;
  record->window = sdl;
  record->context = SDL_GL_CreateContext(sdl);
  if (!record->context) {
    Refuse(std::string("SDL made no context: ") + SDL_GetError());
    delete record;
    return nullptr;
  }
#if defined(TEV_ADDRESS_SANITIZER)
  KeepDriverLoaded();
#endif
  t_current = record;
  return record;
}

// Once the display is lost a context is neither made current nor released
// (GLX asks the display for both): it is left to the process's end.
void glContextDestroy(GlContext* context) {
  if (!context) return;
  const bool usable = detail::displayUsable();
  if (t_current == context) {
    if (usable) SDL_GL_MakeCurrent(nullptr, nullptr);
    t_current = nullptr;
  }
  if (usable) SDL_GL_DeleteContext(context->context);
  delete context;
}

bool glContextMakeCurrent(GlContext* context) {
  if (!detail::displayUsable()) {
    // The thread lets go of its context without a word to the display.
    if (!context) t_current = nullptr;
    return !context;
  }
  if (!context) {
    if (SDL_GL_MakeCurrent(nullptr, nullptr) != 0) return false;
    t_current = nullptr;
    return true;
  }
  if (SDL_GL_MakeCurrent(context->window, context->context) != 0) {
    Refuse(std::string("not made current: ") + SDL_GetError());
    return false;
  }
  t_current = context;
  return true;
}

GlContext* glContextCurrent() { return t_current; }

bool glContextSetSwapInterval(int32_t interval) {
  return t_current && detail::displayUsable() && SDL_GL_SetSwapInterval(interval) == 0;
}

void glContextSwap(GlContext* context) {
  if (context && detail::displayUsable()) SDL_GL_SwapWindow(context->window);
}

void* glGetProcAddress(const char* name) { return name ? SDL_GL_GetProcAddress(name) : nullptr; }

}  // namespace sys
