// OpenGL contexts through SDL (the "sdl" back end, the only one so far). SDL
// keeps the current context per thread; t_current mirrors it for the
// contexts made here.
//
// Each swap first copies the back buffer into a framebuffer of the
// context's own (a copy on the GPU, no read-back): after the swap the back
// buffer's content is undefined, and where the window system keeps nothing
// of what another window covered (X without a compositor), the uncovered
// part would show that window's pixels until the next frame. A thread that
// waits for a dialog draws no frames: it swaps the kept picture in again
// when the UI thread saw the window uncovered (gl_context_internal.h).
#include "sys/gl_context.h"

#include <GL/glcorearb.h>
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "sys/address_sanitizer.h"

#if defined(TEV_ADDRESS_SANITIZER)
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <vector>
#endif

#include "backend_name.h"
#include "gl_context_internal.h"
#include "sys/debug_output.h"
#include "sys/thread.h"
#include "sys/window.h"

namespace sys {

// The GL functions the kept picture needs, looked up once a context is
// current.
struct KeepFunctions {
  PFNGLGETINTEGERVPROC GetIntegerv = nullptr;
  PFNGLISENABLEDPROC IsEnabled = nullptr;
  PFNGLENABLEPROC Enable = nullptr;
  PFNGLDISABLEPROC Disable = nullptr;
  PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
  PFNGLGENRENDERBUFFERSPROC GenRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC BindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
  PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer = nullptr;

  bool load() {
    const auto get = [](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(SDL_GL_GetProcAddress(name));
      return function != nullptr;
    };
    return get(GetIntegerv, "glGetIntegerv") && get(IsEnabled, "glIsEnabled") && get(Enable, "glEnable") &&
           get(Disable, "glDisable") && get(GenFramebuffers, "glGenFramebuffers") &&
           get(BindFramebuffer, "glBindFramebuffer") && get(GenRenderbuffers, "glGenRenderbuffers") &&
           get(BindRenderbuffer, "glBindRenderbuffer") && get(RenderbufferStorage, "glRenderbufferStorage") &&
           get(FramebufferRenderbuffer, "glFramebufferRenderbuffer") &&
           get(CheckFramebufferStatus, "glCheckFramebufferStatus") && get(BlitFramebuffer, "glBlitFramebuffer");
  }
};

class GlContext {
 public:
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  // Set by the UI thread when the window was uncovered; taken by the thread
  // where the context is current.
  std::atomic<bool> exposed{false};
  // The rest belongs to the thread where the context is current.
  KeepFunctions gl;
  bool loaded = false;     // gl is filled
  bool unusable = false;   // no picture can be kept (functions or framebuffer missing)
  GLuint framebuffer = 0;  // holds the last picture swapped in, in its renderbuffer
  GLuint renderbuffer = 0;
  int32_t keptWidth = 0;   // the renderbuffer's size; 0: none yet
  int32_t keptHeight = 0;
  bool kept = false;       // the renderbuffer holds a picture of that size
};

namespace {

thread_local GlContext* t_current = nullptr;

// The contexts made here, for the UI thread to find those on a window.
std::mutex g_contextsMutex;
std::vector<GlContext*> g_contexts;  // guarded by g_contextsMutex

// The framebuffer state a copy changes, put back afterwards: the engine's
// device keeps its own bindings.
class SavedBindings {
 public:
  explicit SavedBindings(const KeepFunctions& gl) : gl_(gl) {
    gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
    gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
    gl.GetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer_);
    scissor_ = gl.IsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    if (scissor_) gl.Disable(GL_SCISSOR_TEST);  // a blit is clipped by the scissor box
  }
  ~SavedBindings() {
    gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_));
    gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_));
    gl_.BindRenderbuffer(GL_RENDERBUFFER, GLuint(renderbuffer_));
    if (scissor_) gl_.Enable(GL_SCISSOR_TEST);
  }
  SavedBindings(const SavedBindings&) = delete;
  SavedBindings& operator=(const SavedBindings&) = delete;

 private:
  const KeepFunctions& gl_;
  GLint draw_ = 0, read_ = 0, renderbuffer_ = 0;
  bool scissor_ = false;
};

// Copies the window's back buffer into the context's kept picture (the
// context current on this thread), just before it is swapped.
void keepBackBuffer(GlContext& context) {
  if (context.unusable) return;
  if (!context.loaded) {
    context.loaded = true;
    if (!context.gl.load()) {
      context.unusable = true;
      debugOutput("GL context: no framebuffer functions; an uncovered window waits for the next frame\n");
      return;
    }
  }
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(context.window, &width, &height);
  context.kept = false;
  if (width <= 0 || height <= 0) return;
  const KeepFunctions& gl = context.gl;
  SavedBindings saved(gl);
  if (!context.framebuffer) {
    gl.GenFramebuffers(1, &context.framebuffer);
    gl.GenRenderbuffers(1, &context.renderbuffer);
  }
  if (width != context.keptWidth || height != context.keptHeight) {
    gl.BindRenderbuffer(GL_RENDERBUFFER, context.renderbuffer);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, context.framebuffer);
    gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, context.renderbuffer);
    if (gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      context.unusable = true;
      debugOutput("GL context: no framebuffer for the last picture; an uncovered window waits for the next frame\n");
      return;
    }
    context.keptWidth = width;
    context.keptHeight = height;
  }
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, context.framebuffer);
  gl.BlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  context.kept = true;
}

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
  {
    std::lock_guard lock(g_contextsMutex);
    g_contexts.push_back(record);
  }
  return record;
}

void glContextDestroy(GlContext* context) {
  if (!context) return;
  {
    std::lock_guard lock(g_contextsMutex);
    g_contexts.erase(std::remove(g_contexts.begin(), g_contexts.end(), context), g_contexts.end());
  }
  // The kept picture's framebuffer goes with the context.
  if (t_current == context) {
    SDL_GL_MakeCurrent(nullptr, nullptr);
    t_current = nullptr;
  }
  SDL_GL_DeleteContext(context->context);
  delete context;
}

bool glContextMakeCurrent(GlContext* context) {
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
  return t_current && SDL_GL_SetSwapInterval(interval) == 0;
}

void glContextSwap(GlContext* context) {
  if (!context) return;
  if (context == t_current) keepBackBuffer(*context);
  // The new picture covers whatever was uncovered before it.
  context->exposed.store(false, std::memory_order_relaxed);
  SDL_GL_SwapWindow(context->window);
}

void* glGetProcAddress(const char* name) { return name ? SDL_GL_GetProcAddress(name) : nullptr; }

namespace detail {

void glContextWindowExposed(SDL_Window* window) {
  std::lock_guard lock(g_contextsMutex);
  for (GlContext* context : g_contexts)
    if (context->window == window) context->exposed.store(true, std::memory_order_relaxed);
}

void glContextRepaintExposed() {
  GlContext* context = t_current;
  if (!context || !context->kept || !context->exposed.exchange(false, std::memory_order_relaxed)) return;
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(context->window, &width, &height);
  // A window of another size shows the next frame, drawn for that size.
  if (width != context->keptWidth || height != context->keptHeight) return;
  {
    const KeepFunctions& gl = context->gl;
    SavedBindings saved(gl);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, context->framebuffer);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.BlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  SDL_GL_SwapWindow(context->window);
}

}  // namespace detail

}  // namespace sys
