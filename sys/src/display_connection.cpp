// The loss of the connection to the X server (see display_connection.h).
//
// Xlib's answer to a connection that breaks is to end the process: the
// thread that notices calls exit() while the engine's other threads still
// run, and the game's files are never written. Here the loss is a close
// request instead, as SIGHUP is (sys/process.h). libX11 calls two handlers on
// the thread that noticed: the process-wide I/O error handler (installed here
// before SDL opens its connection) and then the connection's own exit handler
// (installed as soon as a window shows which connection is SDL's), which ends
// the process unless replaced. Ours records the loss and lets the thread go
// on. libX11 marks the connection broken, so that each later call on it
// returns at once with nothing done, but for what this file mends:
// - libX11 keeps the connection's user lock for the exit it expected; the
//   other threads' next calls on the connection would wait for it for ever.
//   The exit handler gives it back, and takes back the connection's own lock,
//   which libX11 let go and the call that noticed lets go again.
// - A call that waits for an event waits for ever on a broken connection (it
//   reads nothing and finds nothing), and one that takes an event from an
//   empty queue crashes. SDL waits so when it shows or hides a window (for
//   the window's MapNotify or UnmapNotify): the exit handler queues both for
//   every watched window, so such a wait ends, on the thread that noticed or
//   on another. The system layer itself asks nothing more of the connection
//   (displayUsable), and never takes events from it again.
// - A call that fails leaves its answers unset, and Mesa's software GLX uses
//   a window's size so (see XGetGeometry at the end of this file).
// - libX11's XGetModifierMapping makes its answer of a reply that never came,
//   and SDL reads it unchecked when a window takes the keyboard focus (see
//   XGetModifierMapping at the end of this file).
// A connection without our exit handler (SDL's during its own start, before
// its first window; every connection on a libX11 older than 1.7, which has no
// exit handlers) cannot let its thread go on. On the thread that brought the
// video up the process ends at once with exit code 0 (before the first window
// nothing of the game needs writing; on an old libX11 this loses the files),
// on any other thread the thread is parked for good and the UI thread closes
// the game. A connection the system layer does not know (a test's own, or
// the one of the child process SDL forks for its message box) is left to the
// handler that was there before.
//
// libX11 is reached through dlopen, so that a system layer whose SDL loads it
// itself, or runs without X, needs nothing more.
//
// Threads: the handlers run on whichever thread noticed. The records of the
// watched connections and windows are guarded by g_mutex, which is never held
// across a call into Xlib.
#include "display_connection.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "sys/process.h"
#include "sys/thread.h"

// Xlib last: its macros (None, Bool, Status ...) would break the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xproto.h>

namespace sys {
namespace {

using IoErrorHandler = int (*)(Display*);
using IoErrorExitHandler = void (*)(Display*, void*);

// The parts of libX11 used here; set once (g_libraryOnce), then only read.
struct Xlib {
  IoErrorHandler (*setIoErrorHandler)(IoErrorHandler) = nullptr;
  // libX11 1.7 and later.
  void (*setIoErrorExitHandler)(Display*, IoErrorExitHandler, void*) = nullptr;
  void (*unlockDisplay)(Display*) = nullptr;
  void (*enqueue)(Display*, xEvent*) = nullptr;
};
Xlib g_xlib;
std::once_flag g_libraryOnce;
IoErrorHandler g_previousHandler = nullptr;  // set with the handler, then only read
pid_t g_watchingProcess = 0;                 // likewise

// Set by the handlers on the thread that noticed, read by every thread.
std::atomic<bool> g_lost{false};
// The thread that brought SDL's video up, while it is up; 0 otherwise.
std::atomic<ThreadId> g_videoThread{0};

struct WatchedWindow {
  SDL_Window* sdl;
  Display* display;
  ::Window x;
};
std::mutex g_mutex;
std::vector<Display*> g_connections;     // those with our exit handler; guarded by g_mutex
std::vector<WatchedWindow> g_windows;    // guarded by g_mutex

bool isWatched(Display* display) {
  std::lock_guard lock(g_mutex);
  return std::find(g_connections.begin(), g_connections.end(), display) != g_connections.end();
}

void reportLoss(Display* display) {
  if (g_lost.exchange(true)) return;
  const char* name = DisplayString(display);
  std::fprintf(stderr, "the connection to the display %s was lost; the game closes as its window's close does\n",
               name ? name : "");
  std::fflush(stderr);
}

// Appends a MapNotify or an UnmapNotify of window to the connection's
// queue, with the connection's last sequence number read, which the event
// then keeps. Display locked.
void queueNotify(Display* display, BYTE type, ::Window window) {
  xEvent event{};
  event.u.u.type = type;
  event.u.u.sequenceNumber = static_cast<CARD16>(X_DPY_GET_LAST_REQUEST_READ(display) & 0xFFFF);
  if (type == MapNotify) {
    event.u.mapNotify.event = event.u.mapNotify.window = static_cast<CARD32>(window);
  } else {
    event.u.unmapNotify.event = event.u.unmapNotify.window = static_cast<CARD32>(window);
  }
  g_xlib.enqueue(display, &event);
}

// Queues a MapNotify and an UnmapNotify for each watched window of the lost
// connection, after whatever the queue holds, so that a wait for one of them
// ends.
void queueEndsOfWaits(Display* display) {
  std::vector<::Window> windows;
  {
    std::lock_guard lock(g_mutex);
    for (const WatchedWindow& window : g_windows)
      if (window.display == display) windows.push_back(window.x);
  }
  if (windows.empty() || !g_xlib.enqueue) return;
  LockDisplay(display);
  for (::Window window : windows) {
    queueNotify(display, MapNotify, window);
    queueNotify(display, UnmapNotify, window);
  }
  UnlockDisplay(display);
}

// The connection's exit handler: the thread that noticed goes on. libX11
// (1.7 to 1.8.12 at least) takes the connection's user lock and releases its
// own lock before it calls the handlers, and returns to a call that releases
// that lock again on its way out: the user lock is given back here, and the
// connection's lock taken again, so that the call's release balances.
void onLostGoOn(Display* display, void*) {
  queueEndsOfWaits(display);
  g_xlib.unlockDisplay(display);
  LockDisplay(display);
}

[[noreturn]] void parkForGood() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// The process-wide I/O error handler: runs first, on the thread that noticed.
int onIoError(Display* display) {
  // A child SDL forked for its message box ends as Xlib ends it.
  if (getpid() != g_watchingProcess) return g_previousHandler ? g_previousHandler(display) : 0;
  const bool watched = isWatched(display);
  const ThreadId videoThread = g_videoThread.load();
  if (!watched && videoThread == 0) return g_previousHandler ? g_previousHandler(display) : 0;
  reportLoss(display);
  if (watched && g_xlib.setIoErrorExitHandler) return 0;  // onLostGoOn follows
  // Xlib ends the process when this returns.
  if (currentThreadId() == videoThread) {
    std::fprintf(stderr, "the display went while the video started or ended; the program ends here\n");
    processEnd(0);
  }
  parkForGood();
}

// Finds libX11 and installs the process-wide handler, once; false without
// libX11.
bool watchConnections() {
  std::call_once(g_libraryOnce, [] {
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    g_xlib.setIoErrorHandler = reinterpret_cast<decltype(g_xlib.setIoErrorHandler)>(dlsym(library, "XSetIOErrorHandler"));
    g_xlib.setIoErrorExitHandler =
        reinterpret_cast<decltype(g_xlib.setIoErrorExitHandler)>(dlsym(library, "XSetIOErrorExitHandler"));
    g_xlib.unlockDisplay = reinterpret_cast<decltype(g_xlib.unlockDisplay)>(dlsym(library, "XUnlockDisplay"));
    g_xlib.enqueue = reinterpret_cast<decltype(g_xlib.enqueue)>(dlsym(library, "_XEnq"));
    if (!g_xlib.setIoErrorHandler || !g_xlib.unlockDisplay) {
      g_xlib = {};
      return;
    }
    g_watchingProcess = getpid();
    g_previousHandler = g_xlib.setIoErrorHandler(onIoError);
  });
  return g_xlib.setIoErrorHandler != nullptr;
}

// The X connection and window of an SDL window; false for another driver's.
bool nativeOf(SDL_Window* window, Display** display, ::Window* x) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *x = info.info.x11.window;
  return *display != nullptr;
}

// Watches a new window and, the first time, its connection.
void watch(SDL_Window* window) {
  if (!g_xlib.setIoErrorHandler) return;
  Display* display = nullptr;
  ::Window x = 0;
  if (!nativeOf(window, &display, &x)) return;
  bool newConnection = false;
  {
    std::lock_guard lock(g_mutex);
    g_windows.push_back({window, display, x});
    if (g_xlib.setIoErrorExitHandler &&
        std::find(g_connections.begin(), g_connections.end(), display) == g_connections.end()) {
      g_connections.push_back(display);
      newConnection = true;
    }
  }
  if (newConnection) g_xlib.setIoErrorExitHandler(display, onLostGoOn, nullptr);
}

void forget(SDL_Window* window) {
  std::lock_guard lock(g_mutex);
  std::erase_if(g_windows, [window](const WatchedWindow& watched) { return watched.sdl == window; });
}

}  // namespace

bool displayLost() { return g_lost.load(std::memory_order_acquire); }

namespace detail {

bool displayUsable() { return !displayLost(); }

bool videoUp() {
  if (displayLost()) return false;
  watchConnections();
  g_videoThread.store(currentThreadId());
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  g_videoThread.store(0);
  return false;
}

void videoDown() {
  // A connection SDL closes now is freed: its records go after the close, so
  // that a loss noticed while it closes still finds them.
  if (displayUsable()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  g_videoThread.store(0);
  std::lock_guard lock(g_mutex);
  g_connections.clear();
  g_windows.clear();
}

SDL_Window* createWatchedWindow(const char* title, int x, int y, int width, int height, Uint32 flags) {
  if (!displayUsable()) return nullptr;
  // Made hidden and watched before it is shown: the show is one of the waits
  // the exit handler ends.
  const bool show = (flags & SDL_WINDOW_HIDDEN) == 0;
  SDL_Window* window = SDL_CreateWindow(title, x, y, width, height, (flags & ~SDL_WINDOW_SHOWN) | SDL_WINDOW_HIDDEN);
  if (!window) return nullptr;
  watch(window);
  if (show && displayUsable()) SDL_ShowWindow(window);
  return window;
}

void destroyWatchedWindow(SDL_Window* window) {
  if (!window) return;
  // Forgotten only once destroyed: SDL hides it first, another wait.
  if (displayUsable()) SDL_DestroyWindow(window);
  forget(window);
}

}  // namespace detail
}  // namespace sys

// ---- A window's size asked of a lost display ----
//
// Xlib leaves the answers of an XGetGeometry that fails unset, and Mesa's
// software GLX (drisw) takes a window's size from them as they are: on a
// lost display its next frame gets whatever its stack held, and llvmpipe
// makes and clears a framebuffer of that size (gigabytes; the frame never
// ends). This definition stands in for libX11's in the process (the system
// layer comes before libX11 in the order symbols are looked up in) and gives
// a failed call the answers the drawable's last call had (zeros for one never
// answered), so that such a frame keeps the size it had. The result stays
// libX11's: a caller that checks it still sees the failure.
namespace {

struct Geometry {
  Display* display;
  Drawable drawable;
  Window root;
  int x, y;
  unsigned width, height, border, depth;
};
constexpr size_t GeometriesKept = 64;
std::mutex g_geometryMutex;
std::vector<Geometry> g_geometries;  // newest last; guarded by g_geometryMutex

using GetGeometry = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);

GetGeometry libX11GetGeometry() {
  static const GetGeometry real = [] {
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<GetGeometry>(dlsym(library, "XGetGeometry")) : nullptr;
  }();
  return real;
}

}  // namespace

extern "C" Status XGetGeometry(Display* display, Drawable drawable, Window* root, int* x, int* y, unsigned* width,
                               unsigned* height, unsigned* border, unsigned* depth) {
  const GetGeometry real = libX11GetGeometry();
  const Status status = real ? real(display, drawable, root, x, y, width, height, border, depth) : 0;
  std::lock_guard lock(g_geometryMutex);
  const auto known = std::find_if(g_geometries.begin(), g_geometries.end(), [&](const Geometry& geometry) {
    return geometry.display == display && geometry.drawable == drawable;
  });
  if (status) {
    if (known != g_geometries.end()) g_geometries.erase(known);
    if (g_geometries.size() >= GeometriesKept) g_geometries.erase(g_geometries.begin());
    g_geometries.push_back({display, drawable, *root, *x, *y, *width, *height, *border, *depth});
    return status;
  }
  const Geometry last = known != g_geometries.end() ? *known : Geometry{display, drawable, 0, 0, 0, 0, 0, 0, 0};
  *root = last.root;
  *x = last.x;
  *y = last.y;
  *width = last.width;
  *height = last.height;
  *border = last.border;
  *depth = last.depth;
  return status;
}

// ---- The modifier map asked of a lost display ----
//
// libX11's XGetModifierMapping builds its answer from the server's reply
// without asking whether one came: when the connection breaks under the call
// (or broke before it) it returns null, or a map made of whatever its stack
// held. SDL asks for the map twice in a row when one of its windows takes the
// keyboard focus (to learn which modifiers are Num Lock and Scroll Lock) and
// reads both answers unchecked. This definition stands in for libX11's, as
// XGetGeometry's above does: once the display is known lost nothing is asked
// of it, and a call that the loss met or that got nothing returns an empty map
// (no keys for any modifier, as XNewModifiermap(0) makes it), which
// XFreeModifiermap frees as any other.
namespace {

struct ModifierMapCalls {
  XModifierKeymap* (*get)(Display*) = nullptr;
  XModifierKeymap* (*make)(int) = nullptr;
  int (*release)(XModifierKeymap*) = nullptr;
};

const ModifierMapCalls& libX11ModifierMapCalls() {
  static const ModifierMapCalls calls = [] {
    ModifierMapCalls found;
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library) return found;
    found.get = reinterpret_cast<decltype(found.get)>(dlsym(library, "XGetModifierMapping"));
    found.make = reinterpret_cast<decltype(found.make)>(dlsym(library, "XNewModifiermap"));
    found.release = reinterpret_cast<decltype(found.release)>(dlsym(library, "XFreeModifiermap"));
    return found;
  }();
  return calls;
}

}  // namespace

extern "C" XModifierKeymap* XGetModifierMapping(Display* display) {
  const ModifierMapCalls& calls = libX11ModifierMapCalls();
  const auto emptyMap = [&]() -> XModifierKeymap* { return calls.make ? calls.make(0) : nullptr; };
  if (sys::displayLost() || !calls.get) return emptyMap();
  XModifierKeymap* map = calls.get(display);
  if (map && !sys::displayLost()) return map;
  // Lost during the call: what libX11 gave was made from no reply.
  if (map && calls.release) calls.release(map);
  return emptyMap();
}
