// OpenGL contexts on our windows, for the GPU renderer: made on a window
// created with WindowDesc::openGl, current on one thread at a time, swapped
// into the window, and the GL functions looked up by name.
//
// Back ends, chosen by name when a context is made (as the audio device's
// are): "sdl" is SDL's GL context on the window (EGL or GLX, as the video
// driver has it; the offscreen driver gives Mesa's software rasteriser). An
// empty name takes the environment variable TEV_GL_BACKEND, else "sdl".
//
// Threads: contexts are made and destroyed on the UI thread (SDL video
// belongs to it); making one makes it current there. A context is current
// on at most one thread: the thread that holds it gives it back
// (glContextMakeCurrent(nullptr)) before another makes it current, as the
// renderer does when it lends its context to the UI thread for a window
// change. Swaps and GL calls run on the thread where it is current.
#pragma once

#include <cstdint>
#include <string_view>

namespace sys {

class Window;
class GlContext;

struct GlContextDesc {
  int32_t majorVersion = 3;
  int32_t minorVersion = 3;
  bool coreProfile = true;
  std::string_view backend;  // see above
};

// UI thread: a context on the window, current on the calling thread; null
// (the reason in the debugger output) when the back end is unknown, the
// window is gone or not made for OpenGL, or the version cannot be had.
GlContext* glContextCreate(Window* window, const GlContextDesc& desc);
// UI thread: destroys the context (current nowhere afterwards). The window
// must still be alive.
void glContextDestroy(GlContext* context);
// Makes the context current on the calling thread, or with null gives back
// whatever context is current there; false when that fails.
bool glContextMakeCurrent(GlContext* context);
// The context current on the calling thread (made by this layer), or null.
GlContext* glContextCurrent();
// Waits for the display's retrace at each swap (interval 1) or not (0), for
// the context current on the calling thread; false when refused.
bool glContextSetSwapInterval(int32_t interval);
// Shows the back buffer in the context's window; the context is current on
// the calling thread.
void glContextSwap(GlContext* context);
// The GL function of that name for the contexts of this back end; null when
// no context was ever made. A name GL does not have may still give a stub
// (EGL hands out dispatch stubs), so callers ask for functions of the
// version or extension the context reports.
void* glGetProcAddress(const char* name);

}  // namespace sys
