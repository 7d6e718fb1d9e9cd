// The connection to the X server under SDL's video (see display_connection.h).
//
// Xlib ends the process on the two kinds of news a connection brings that a
// program does not handle: the connection breaking (its I/O error handler
// calls exit() on the thread that noticed) and any protocol error (its
// default error handler prints the error and calls exit()). Either way the
// game's files are never written. Both handlers are replaced here, for the
// whole process, before SDL opens its connection; SDL's own error handler,
// which it installs as its video starts, calls the one it found, ours.
// - The connection breaking (a log-out that ends the display first, a closed
//   remote session, a restarted X server) ends the game at once
//   (sys::endAtOnce): "system.dat" and "access.dat" from the last completed
//   frame, exit code 0. The handler never returns, so Xlib's exit never
//   comes, and libX11 keeps the connection locked for the thread that
//   noticed: every other thread's next call on it waits for the end.
// - A protocol error is logged once for each kind (error, request, resource)
//   and the game goes on, unless it says that one of the game's own windows
//   is gone (BadWindow, BadDrawable, or GLX's drawable errors naming it):
//   another program destroyed it, and the game ends at once, as it does on
//   the window's DestroyNotify, which an SDL event filter watches for.
// - SDL's show of a window waits, without a limit, for the window manager to
//   map it (XIfEvent for its MapNotify), and reads no other event meanwhile:
//   neither the DestroyNotify that the event filter watches for nor an error
//   on the window would reach the game. SDL_ShowWindow makes that wait for a
//   window it takes for hidden, and SDL_RestoreWindow for a minimised or
//   maximised one (it shows it again), whenever the window is not mapped. A
//   watchdog thread watches the window over a connection of its own for the
//   whole call, until SDL's wait has ended: the window destroyed (its
//   DestroyNotify, or BadWindow on the watchdog's own requests) ends the game
//   at once, as on the filter's DestroyNotify; a wait not ended within a few
//   seconds, or a termination request meanwhile, gets a MapNotify of the
//   watchdog's own, on which the wait ends and the window is taken as shown.
//   A request that comes after the bound's MapNotify sends another. Once the
//   window manager has let the bound pass, it is taken as silent: the next
//   waits get their MapNotify at once, until a map of its own (a MapNotify
//   the server sent, not one sent by a client) shows it answers again.
// - The other calls into SDL's window handling on X11 wait for the window
//   manager no longer than SDL's own bound (a tenth of a second for a move, a
//   size or a full-screen change), or not at all (raising, maximising,
//   minimising, hiding: the server itself sends the UnmapNotify a hide waits
//   for), but for SDL_SetWindowBordered (see setWatchedWindowBordered).
// In a child that SDL forks for its message box, and for a connection lost
// while SDL's video is down, the handlers that were there before act.
// On a Wayland display the compositor's end comes as SDL's quit event, which
// the event filter hands to display_wayland.cpp.
//
// libX11 is reached through dlopen, so that a system layer whose SDL loads it
// itself, or runs without X, needs nothing more.
//
// Threads: the handlers run on whichever thread read the news; the watched
// windows and the show watchdogs' connections are guarded by g_mutex and the
// kinds of error logged by g_errorMutex, neither held across a call into
// Xlib. A show's watchdog alone uses its connection.
#include "display_connection.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "display_wayland.h"
#include "sys/process.h"
#include "window_class_internal.h"

// Xlib last: its macros (None, Bool, Status ...) would break the headers above.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace sys::detail {
namespace {

using IoErrorHandler = int (*)(Display*);
using ErrorHandler = int (*)(Display*, XErrorEvent*);

// GLX's errors that name a drawable, as offsets from its first error.
constexpr int GlxBadDrawable = 2;
constexpr int GlxBadCurrentWindow = 5;
constexpr int GlxBadCurrentDrawable = 11;
constexpr int GlxBadWindow = 12;
// The kinds of protocol error logged, at most: a flood of errors (a failing
// extension) gives one line each for the first ones and then no more.
constexpr size_t ErrorKindsLogged = 64;
// How long a show waits for the window manager before the window is taken as
// shown, and how often its watchdog looks for a termination request and at
// the news of its connection.
constexpr std::chrono::seconds ShowBound{3};
constexpr std::chrono::milliseconds RequestPoll{5};

// The parts of libX11 used here; set once (g_libraryOnce), then only read.
struct Xlib {
  IoErrorHandler (*setIoErrorHandler)(IoErrorHandler) = nullptr;
  ErrorHandler (*setErrorHandler)(ErrorHandler) = nullptr;
  int (*getErrorText)(Display*, int, char*, int) = nullptr;
  int (*getErrorDatabaseText)(Display*, const char*, const char*, const char*, char*, int) = nullptr;
  Bool (*queryExtension)(Display*, const char*, int*, int*, int*) = nullptr;
  char* (*displayString)(Display*) = nullptr;
  Display* (*openDisplay)(const char*) = nullptr;
  Status (*sendEvent)(Display*, ::Window, Bool, long, XEvent*) = nullptr;
  int (*sync)(Display*, Bool) = nullptr;
  int (*closeDisplay)(Display*) = nullptr;
  Status (*getWindowAttributes)(Display*, ::Window, XWindowAttributes*) = nullptr;
  int (*selectInput)(Display*, ::Window, long) = nullptr;
  int (*pending)(Display*) = nullptr;
  int (*nextEvent)(Display*, XEvent*) = nullptr;
  Atom (*internAtom)(Display*, const char*, Bool) = nullptr;
  int (*getWindowProperty)(Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                           unsigned long*, unsigned char**) = nullptr;
  int (*free)(void*) = nullptr;
  int (*changeProperty)(Display*, ::Window, Atom, Atom, int, int, const unsigned char*, int) = nullptr;
  Bool (*translateCoordinates)(Display*, ::Window, ::Window, int, int, int*, int*, ::Window*) = nullptr;
  ::Window (*defaultRootWindow)(Display*) = nullptr;
  int (*flush)(Display*) = nullptr;
  ::Window (*createWindow)(Display*, ::Window, int, int, unsigned, unsigned, unsigned, int, unsigned, Visual*,
                           unsigned long, XSetWindowAttributes*) = nullptr;
  int (*configureWindow)(Display*, ::Window, unsigned, XWindowChanges*) = nullptr;
  int (*destroyWindow)(Display*, ::Window) = nullptr;
  Bool (*checkIfEvent)(Display*, XEvent*, Bool (*)(Display*, XEvent*, XPointer), XPointer) = nullptr;
};
Xlib g_xlib;
std::once_flag g_libraryOnce;
IoErrorHandler g_previousIoHandler = nullptr;  // set with the handlers, then only read
ErrorHandler g_previousErrorHandler = nullptr;  // likewise
pid_t g_watchingProcess = 0;                    // likewise

// True while SDL's video is up (videoUp to videoDown): the connections of
// this process are then the game's.
std::atomic<bool> g_videoUp{false};
// True once the window manager let a show's bound pass, until it maps a
// watched window again: a show meanwhile does not wait for it.
std::atomic<bool> g_managerSilent{false};

struct WatchedWindow {
  SDL_Window* sdl;
  Display* display;
  ::Window x;
  unsigned long configures = 0;  // ConfigureNotify events read for it
  bool maximised = false;        // in the window manager's maximised state, as last read
  unsigned long maximises = 0;   // times it went into that state
  unsigned long maximisesTaken = 0;
};
struct Connection {
  Display* display;
  int glxFirstError;  // -1 without GLX
};
// A show's watchdog: its own connection and the window it watches there.
struct ShowWatch {
  Display* display;
  ::Window x;
};
std::mutex g_mutex;
std::vector<WatchedWindow> g_windows;   // guarded by g_mutex
std::vector<Connection> g_connections;  // guarded by g_mutex
std::vector<ShowWatch> g_showWatches;   // guarded by g_mutex
// A window of the game's inside a watched one (watchChildWindow).
struct ChildWindowOf {
  Display* display;
  ::Window x;
};
std::vector<ChildWindowOf> g_children;  // guarded by g_mutex

// The placement marks (see sendPlacementMark): a window of the game's that is
// never shown, moved to a new place for each mark. Guarded by g_mutex; made,
// moved and destroyed on the UI thread.
struct PendingMark {
  unsigned long number;
  int x;  // where the mark moves the marker
};
Display* g_markerDisplay = nullptr;
::Window g_marker = 0;
unsigned long g_marksSent = 0;
unsigned long g_marksAnswered = 0;  // the latest mark carried out (every one before it was)
std::vector<PendingMark> g_pendingMarks;
// Marks are told apart by the marker's place: this many places in turn,
// more than can be outstanding at once.
constexpr int MarkPlaces = 4096;
constexpr size_t PendingMarksKept = 256;

struct ErrorKind {
  int code;
  int request;
  unsigned long resource;
  bool operator==(const ErrorKind&) const = default;
};
std::mutex g_errorMutex;
std::vector<ErrorKind> g_errorsLogged;  // guarded by g_errorMutex

bool isDrawableGone(int code, int glxFirstError) {
  if (code == BadWindow || code == BadDrawable) return true;
  if (glxFirstError < 0) return false;
  const int glx = code - glxFirstError;
  return glx == GlxBadDrawable || glx == GlxBadCurrentWindow || glx == GlxBadCurrentDrawable || glx == GlxBadWindow;
}

// True when the error says a watched window of this connection is gone.
bool namesWatchedWindowGone(Display* display, const XErrorEvent& error) {
  std::lock_guard lock(g_mutex);
  int glxFirstError = -1;
  for (const Connection& connection : g_connections)
    if (connection.display == display) glxFirstError = connection.glxFirstError;
  if (!isDrawableGone(error.error_code, glxFirstError)) return false;
  return std::any_of(g_windows.begin(), g_windows.end(),
                     [&](const WatchedWindow& window) {
                       return window.display == display && window.x == error.resourceid;
                     }) ||
         std::any_of(g_children.begin(), g_children.end(), [&](const ChildWindowOf& child) {
           return child.display == display && child.x == error.resourceid;
         });
}

// True when the error is a show watchdog's request failing on the window it
// watches: the window is gone.
bool namesShownWindowGone(Display* display, const XErrorEvent& error) {
  if (error.error_code != BadWindow) return false;
  std::lock_guard lock(g_mutex);
  return std::any_of(g_showWatches.begin(), g_showWatches.end(), [&](const ShowWatch& watch) {
    return watch.display == display && watch.x == error.resourceid;
  });
}

bool isWatched(Display* display, ::Window x) {
  std::lock_guard lock(g_mutex);
  return std::any_of(g_windows.begin(), g_windows.end(),
                     [&](const WatchedWindow& window) { return window.display == display && window.x == x; });
}

// "BadWindow (invalid Window parameter) on request 12 (X_ConfigureWindow),
// resource 0x400007", as Xlib's own report names them; no request is made.
std::string describe(Display* display, const XErrorEvent& error) {
  char text[160] = {};
  g_xlib.getErrorText(display, error.error_code, text, sizeof(text));
  char request[160] = {};
  if (error.request_code < 128) {
    const std::string number = std::to_string(error.request_code);
    char name[120] = {};
    g_xlib.getErrorDatabaseText(display, "XRequest", number.c_str(), "", name, sizeof(name));
    std::snprintf(request, sizeof(request), "%d%s%s%s", error.request_code, name[0] ? " (" : "", name,
                  name[0] ? ")" : "");
  } else {
    std::snprintf(request, sizeof(request), "%d.%d", error.request_code, error.minor_code);
  }
  char line[400];
  std::snprintf(line, sizeof(line), "%s on request %s, resource 0x%lx", text, request, error.resourceid);
  return line;
}

// Ends the game for its window x destroyed by another program, as its
// DestroyNotify says, or as an X error on a request that names it does
// (error: that error, described).
[[noreturn]] void endForDestroyedWindow(::Window x, const std::string& error = {}) {
  char why[480];
  std::snprintf(why, sizeof(why), "the game's window 0x%lx was destroyed by another program%s%s%s", x,
                error.empty() ? "" : " (X error ", error.c_str(), error.empty() ? "" : ")");
  endAtOnce(why);
}

// The process-wide I/O error handler: runs on the thread that noticed.
int onIoError(Display* display) {
  if (getpid() != g_watchingProcess || !g_videoUp.load()) return g_previousIoHandler ? g_previousIoHandler(display) : 0;
  const char* name = g_xlib.displayString(display);
  char why[256];
  std::snprintf(why, sizeof(why), "the connection to the display %s was lost", name ? name : "");
  endAtOnce(why);
}

// The process-wide error handler: runs on the thread that read the error.
int onError(Display* display, XErrorEvent* error) {
  if (getpid() != g_watchingProcess) return g_previousErrorHandler ? g_previousErrorHandler(display, error) : 0;
  if (namesShownWindowGone(display, *error)) endForDestroyedWindow(error->resourceid, describe(display, *error));
  if (namesWatchedWindowGone(display, *error)) {
    const std::string why = "the game's window is gone, destroyed by another program (X error " +
                            describe(display, *error) + ")";
    endAtOnce(why.c_str());
  }
  {
    std::lock_guard lock(g_errorMutex);
    const ErrorKind kind{error->error_code, error->request_code, error->resourceid};
    if (g_errorsLogged.size() >= ErrorKindsLogged ||
        std::find(g_errorsLogged.begin(), g_errorsLogged.end(), kind) != g_errorsLogged.end())
      return 0;
    g_errorsLogged.push_back(kind);
  }
  std::fprintf(stderr, "X error %s; the game goes on\n", describe(display, *error).c_str());
  std::fflush(stderr);
  return 0;
}

// A map the server made of a watched window (not a client's MapNotify, such
// as a show watchdog's): the window manager answers.
void noteMap(Display* display, const XMapEvent& map) {
  if (!map.send_event && isWatched(display, map.window)) g_managerSilent.store(false);
}

// The marker was moved to x: the mark that moved it there has been carried
// out, and with it every mark before it. g_mutex held.
void noteMarkAnswered(int x) {
  const auto at = std::find_if(g_pendingMarks.begin(), g_pendingMarks.end(),
                               [x](const PendingMark& mark) { return mark.x == x; });
  if (at == g_pendingMarks.end()) return;
  g_marksAnswered = at->number;
  g_pendingMarks.erase(g_pendingMarks.begin(), at + 1);
}

std::vector<long> propertyWords(Display* display, ::Window window, const char* name, Atom type);

// A change of a watched window's _NET_WM_STATE: a move into the maximised
// state (both directions, as SDL counts it) is noted. The property is read
// as the X server has it now. Pumping thread, g_mutex not held.
void noteWindowState(const XPropertyEvent& news) {
  if (!isWatched(news.display, news.window)) return;
  if (news.atom != g_xlib.internAtom(news.display, "_NET_WM_STATE", False)) return;
  const std::vector<long> states = propertyWords(news.display, news.window, "_NET_WM_STATE", XA_ATOM);
  const auto has = [&](const char* name) {
    return std::find(states.begin(), states.end(), long(g_xlib.internAtom(news.display, name, False))) != states.end();
  };
  const bool maximised = has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
  std::lock_guard lock(g_mutex);
  for (WatchedWindow& window : g_windows) {
    if (window.display != news.display || window.x != news.window) continue;
    if (maximised && !window.maximised) ++window.maximises;
    window.maximised = maximised;
  }
}

// SDL's events as they are queued (on the thread that pumps them): the raw
// X events come as SDL_SYSWMEVENT, and a DestroyNotify of a watched window
// means another program destroyed it; a MapNotify may show that the window
// manager answers again. The raw events go no further.
int onSdlEvent(void*, SDL_Event* event) {
  if (event->type == SDL_QUIT) endIfWaylandConnectionLost();
  if (event->type != SDL_SYSWMEVENT) return 1;
  const SDL_SysWMmsg* message = event->syswm.msg;
  if (!message || message->subsystem != SDL_SYSWM_X11) return 0;
  const XEvent& news = message->msg.x11.event;
  if (news.type == DestroyNotify && isWatched(news.xdestroywindow.display, news.xdestroywindow.window))
    endForDestroyedWindow(news.xdestroywindow.window);
  if (news.type == MapNotify) noteMap(news.xmap.display, news.xmap);
  if (news.type == ConfigureNotify) {
    std::lock_guard lock(g_mutex);
    for (WatchedWindow& window : g_windows)
      if (window.display == news.xconfigure.display && window.x == news.xconfigure.window) ++window.configures;
    if (g_marker && news.xconfigure.display == g_markerDisplay && news.xconfigure.window == g_marker &&
        !news.xconfigure.send_event)
      noteMarkAnswered(news.xconfigure.x);
  }
  if (news.type == PropertyNotify) noteWindowState(news.xproperty);
  return 0;
}

// Finds libX11 and installs the process-wide handlers, once; false without
// libX11.
bool installHandlers() {
  std::call_once(g_libraryOnce, [] {
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    const auto find = [library](auto* slot, const char* name) {
      *slot = reinterpret_cast<std::remove_reference_t<decltype(*slot)>>(dlsym(library, name));
      return *slot != nullptr;
    };
    Xlib found;
    if (!find(&found.setIoErrorHandler, "XSetIOErrorHandler") || !find(&found.setErrorHandler, "XSetErrorHandler") ||
        !find(&found.getErrorText, "XGetErrorText") ||
        !find(&found.getErrorDatabaseText, "XGetErrorDatabaseText") ||
        !find(&found.queryExtension, "XQueryExtension") || !find(&found.displayString, "XDisplayString") ||
        !find(&found.openDisplay, "XOpenDisplay") || !find(&found.sendEvent, "XSendEvent") ||
        !find(&found.sync, "XSync") || !find(&found.closeDisplay, "XCloseDisplay") ||
        !find(&found.getWindowAttributes, "XGetWindowAttributes") || !find(&found.selectInput, "XSelectInput") ||
        !find(&found.pending, "XPending") || !find(&found.nextEvent, "XNextEvent") ||
        !find(&found.internAtom, "XInternAtom") || !find(&found.getWindowProperty, "XGetWindowProperty") ||
        !find(&found.free, "XFree") || !find(&found.changeProperty, "XChangeProperty") ||
        !find(&found.translateCoordinates, "XTranslateCoordinates") ||
        !find(&found.defaultRootWindow, "XDefaultRootWindow") || !find(&found.flush, "XFlush") ||
        !find(&found.createWindow, "XCreateWindow") || !find(&found.configureWindow, "XConfigureWindow") ||
        !find(&found.destroyWindow, "XDestroyWindow") || !find(&found.checkIfEvent, "XCheckIfEvent"))
      return;
    g_xlib = found;
    g_watchingProcess = getpid();
    g_previousIoHandler = g_xlib.setIoErrorHandler(onIoError);
    g_previousErrorHandler = g_xlib.setErrorHandler(onError);
  });
  return g_xlib.setIoErrorHandler != nullptr;
}

// The X connection and window of an SDL window; false for another driver's.
bool nativeOf(SDL_Window* window, Display** display, ::Window* x) {
  if (!g_xlib.setIoErrorHandler) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *x = info.info.x11.window;
  return *display != nullptr;
}

// Watches a new window and, the first time, learns its connection's GLX
// errors (a request: UI thread, outside g_mutex).
void watch(SDL_Window* window) {
  Display* display = nullptr;
  ::Window x = 0;
  if (!nativeOf(window, &display, &x)) return;
  bool known = false;
  {
    std::lock_guard lock(g_mutex);
    g_windows.push_back({window, display, x});
    known = std::any_of(g_connections.begin(), g_connections.end(),
                        [display](const Connection& connection) { return connection.display == display; });
  }
  if (known) return;
  int opcode = 0, firstEvent = 0, firstError = -1;
  if (!g_xlib.queryExtension(display, "GLX", &opcode, &firstEvent, &firstError)) firstError = -1;
  std::lock_guard lock(g_mutex);
  g_connections.push_back({display, firstError});
}

void forget(SDL_Window* window) {
  std::lock_guard lock(g_mutex);
  std::erase_if(g_windows, [window](const WatchedWindow& watched) { return watched.sdl == window; });
}

// A connection of a show's watchdog to the display named, on which the
// window x is watched (onError); null when none can be opened.
Display* openShowWatch(const std::string& displayName, ::Window x) {
  Display* own = g_xlib.openDisplay(displayName.c_str());
  if (!own) return nullptr;
  std::lock_guard lock(g_mutex);
  g_showWatches.push_back({own, x});
  return own;
}

void closeShowWatch(Display* own) {
  {
    std::lock_guard lock(g_mutex);
    std::erase_if(g_showWatches, [own](const ShowWatch& watch) { return watch.display == own; });
  }
  g_xlib.closeDisplay(own);
}

// A MapNotify of window, sent over a show watchdog's connection: SDL's wait
// for the window's map takes it for the server's. A window gone meanwhile
// gives BadWindow there, which ends the game (onError).
void sendMapNotify(Display* own, ::Window window) {
  XEvent event{};
  event.xmap.type = MapNotify;
  event.xmap.display = own;
  event.xmap.event = window;
  event.xmap.window = window;
  g_xlib.sendEvent(own, window, False, StructureNotifyMask, &event);
  g_xlib.sync(own, False);
}

// What a show and its watchdog share.
struct Show {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;        // guarded by mutex: SDL's wait for the map has ended
  bool boundPassed = false;  // guarded by mutex: the window was taken as shown for it
};

// The watchdog of a show of window x on the display named, from the show's
// start until its wait has ended; the window is taken as shown at the
// deadline. Its connection is opened here, beside the show's own requests,
// rather than before them: the show itself waits for nothing of it (without
// a window manager it ends at once). A window destroyed before the watch is
// in place fails the selection with BadWindow; one destroyed later sends its
// DestroyNotify; either ends the game at once.
void watchShow(Show* show, const std::string& displayName, ::Window x,
               std::chrono::steady_clock::time_point deadline) {
  {
    std::lock_guard lock(show->mutex);
    if (show->ended) return;  // mapped at once: no window manager, or one that was quick
  }
  Display* own = openShowWatch(displayName, x);
  if (own) {
    g_xlib.selectInput(own, x, StructureNotifyMask);
    g_xlib.sync(own, False);
  }
  bool sentOnBound = false;
  bool sentOnRequest = false;
  for (;;) {
    while (own && g_xlib.pending(own) > 0) {
      XEvent event{};
      g_xlib.nextEvent(own, &event);
      if (event.type == DestroyNotify && event.xdestroywindow.window == x) endForDestroyedWindow(x);
      if (event.type == MapNotify && !event.xmap.send_event && event.xmap.window == x) g_managerSilent.store(false);
    }
    const bool asked = terminationRequested();
    const bool late = std::chrono::steady_clock::now() >= deadline;
    {
      std::unique_lock lock(show->mutex);
      if (show->ended) break;
      if (asked && !sentOnRequest) {
        sentOnRequest = true;
      } else if (late && !sentOnBound && !sentOnRequest) {
        sentOnBound = true;
        show->boundPassed = true;
        g_managerSilent.store(true);
      } else {
        show->changed.wait_for(lock, RequestPoll, [show] { return show->ended; });
        continue;
      }
    }
    if (own) {
      sendMapNotify(own, x);
    } else if (Display* once = openShowWatch(displayName, x)) {
      sendMapNotify(once, x);
      closeShowWatch(once);
    }
  }
  if (own) closeShowWatch(own);
}

}  // namespace

bool videoUp() {
  installHandlers();
  setWaylandHints();
  g_videoUp.store(true);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    g_videoUp.store(false);
    return false;
  }
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_SetEventFilter(onSdlEvent, nullptr);
  return true;
}

void videoDown() {
  SDL_SetEventFilter(nullptr, nullptr);
  Display* markerDisplay = nullptr;
  ::Window marker = 0;
  {
    std::lock_guard lock(g_mutex);
    g_windows.clear();
    std::swap(markerDisplay, g_markerDisplay);
    std::swap(marker, g_marker);
    g_pendingMarks.clear();
  }
  if (marker) g_xlib.destroyWindow(markerDisplay, marker);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  g_videoUp.store(false);
  std::lock_guard lock(g_mutex);
  g_connections.clear();
}

SDL_Window* createWatchedWindow(const char* title, int x, int y, int width, int height, Uint32 flags) {
  // Made hidden and watched before it is shown, so that the show is bounded.
  const bool show = (flags & SDL_WINDOW_HIDDEN) == 0;
  SDL_Window* window =
      createWindowForSurface(title, x, y, width, height, (flags & ~SDL_WINDOW_SHOWN) | SDL_WINDOW_HIDDEN);
  if (!window) return nullptr;
  // The window manager reads the class as the window is shown.
  applyWindowClass(window);
  watch(window);
  noteWaylandWindow(window);
  if (show) showWatchedWindow(window);
  return window;
}

namespace {

// True when window, an X window, is not mapped: SDL's show of it waits for
// the window manager then. (A window destroyed meanwhile fails the request
// with BadWindow, which ends the game.)
bool isUnmapped(Display* display, ::Window x) {
  XWindowAttributes attributes{};
  return g_xlib.getWindowAttributes(display, x, &attributes) && attributes.map_state == IsUnmapped;
}

// Runs call, an SDL call on window that waits for the window manager to map
// it when it is not mapped (SDL_ShowWindow, SDL_RestoreWindow), under the
// show's bound: the watchdog watches it for the whole call.
void underShowBound(SDL_Window* window, void (*call)(SDL_Window*)) {
  Display* display = nullptr;
  ::Window x = 0;
  if (!nativeOf(window, &display, &x) || !isUnmapped(display, x)) {
    call(window);
    return;
  }
  const char* name = g_xlib.displayString(display);
  const std::string displayName = name ? name : "";
  // A window manager that has not answered since it let a bound pass is not
  // waited for again.
  const bool silent = g_managerSilent.load();
  const auto deadline = std::chrono::steady_clock::now() + (silent ? std::chrono::seconds(0) : ShowBound);
  Show show;
  std::thread watchdog;
  try {
    watchdog = std::thread(watchShow, &show, std::cref(displayName), x, deadline);
  } catch (const std::system_error&) {
    // No watchdog to be had: the call as SDL makes it.
  }
  call(window);
  {
    std::lock_guard lock(show.mutex);
    show.ended = true;
  }
  show.changed.notify_all();
  if (!watchdog.joinable()) return;
  watchdog.join();
  // Said once, as the window manager falls silent.
  if (!show.boundPassed || silent) return;
  std::fprintf(stderr, "the window manager did not show window 0x%lx within %lld s; it is taken as shown\n", x,
               static_cast<long long>(ShowBound.count()));
  std::fflush(stderr);
}

}  // namespace

void showWatchedWindow(SDL_Window* window) {
  // SDL shows only a window it takes for hidden.
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) return;
  underShowBound(window, SDL_ShowWindow);
}

void restoreWatchedWindow(SDL_Window* window) {
  // SDL restores only a minimised or maximised window.
  if (!(SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED))) return;
  underShowBound(window, SDL_RestoreWindow);
}

void setWatchedWindowBordered(SDL_Window* window, bool bordered) {
  const Uint32 flags = SDL_GetWindowFlags(window);
  Display* display = nullptr;
  ::Window x = 0;
  XWindowAttributes attributes{};
  const bool waits = (flags & SDL_WINDOW_HIDDEN) == 0 && nativeOf(window, &display, &x) &&
                     g_xlib.getWindowAttributes(display, x, &attributes) && attributes.map_state != IsViewable;
  if (!waits) {
    SDL_SetWindowBordered(window, bordered ? SDL_TRUE : SDL_FALSE);
    return;
  }
  // Hiding waits for nothing of the window manager's: an unmap is never
  // redirected.
  SDL_HideWindow(window);
  SDL_SetWindowBordered(window, bordered ? SDL_TRUE : SDL_FALSE);
  showWatchedWindow(window);
  if (flags & SDL_WINDOW_MINIMIZED) SDL_MinimizeWindow(window);
}

void watchChildWindow(void* display, unsigned long x) {
  std::lock_guard lock(g_mutex);
  g_children.push_back({static_cast<Display*>(display), x});
}

void forgetChildWindow(void* display, unsigned long x) {
  std::lock_guard lock(g_mutex);
  std::erase_if(g_children, [&](const ChildWindowOf& child) { return child.display == display && child.x == x; });
}

void destroyWatchedWindow(SDL_Window* window) {
  if (!window) return;
  forget(window);
  const KeepCurrentGlContext keep(window);  // SDL destroys the renderer of the window's surface with it
  SDL_DestroyWindow(window);
}

namespace {

// The 32-bit words of a property of window (format 32: Xlib gives longs);
// empty when it has none.
std::vector<long> propertyWords(Display* display, ::Window window, const char* name, Atom type) {
  std::vector<long> words;
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (g_xlib.getWindowProperty(display, window, g_xlib.internAtom(display, name, False), 0, 64, False, type,
                               &actualType, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const long* values = reinterpret_cast<const long*>(data);
    words.assign(values, values + count);
  }
  if (data) g_xlib.free(data);
  return words;
}

// libXrandr's monitor list, reached through dlopen as libX11 is; set once
// (g_randrOnce), then only read.
struct Randr {
  XRRMonitorInfo* (*getMonitors)(Display*, ::Window, Bool, int*) = nullptr;
  void (*freeMonitors)(XRRMonitorInfo*) = nullptr;
};
Randr g_randr;
std::once_flag g_randrOnce;

// The X connection SDL's video uses, from its first watched window; null
// before there is one.
Display* sdlConnection() {
  std::lock_guard lock(g_mutex);
  return g_connections.empty() ? nullptr : g_connections.front().display;
}

}  // namespace

FrameExtents frameExtents(SDL_Window* window) {
  FrameExtents extents;
  Display* display = nullptr;
  ::Window x = 0;
  if (!nativeOf(window, &display, &x)) {
    if (SDL_GetWindowBordersSize(window, &extents.top, &extents.left, &extents.bottom, &extents.right) != 0)
      extents = {};
    return extents;
  }
  const std::vector<long> words = propertyWords(display, x, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (words.size() == 4) extents = {int(words[0]), int(words[2]), int(words[1]), int(words[3])};
  return extents;
}

unsigned long sendPlacementMark(SDL_Window* window) {
  Display* display = nullptr;
  ::Window x = 0;
  if (!nativeOf(window, &display, &x)) return 0;
  ::Window marker = 0;
  {
    std::lock_guard lock(g_mutex);
    if (g_markerDisplay == display) marker = g_marker;
  }
  if (!marker) {
    // Never mapped, so never managed or seen; not override-redirect, so that
    // a window manager takes its moves as it takes the game window's.
    XSetWindowAttributes attributes{};
    attributes.event_mask = StructureNotifyMask;
    marker = g_xlib.createWindow(display, g_xlib.defaultRootWindow(display), 0, 0, 1, 1, 0, 0, InputOnly, nullptr,
                                 CWEventMask, &attributes);
    if (!marker) return 0;
    std::lock_guard lock(g_mutex);
    g_markerDisplay = display;
    g_marker = marker;
  }
  PendingMark mark{};
  {
    std::lock_guard lock(g_mutex);
    mark = {++g_marksSent, int(g_marksSent % MarkPlaces) + 1};
    g_pendingMarks.push_back(mark);
    if (g_pendingMarks.size() > PendingMarksKept) g_pendingMarks.erase(g_pendingMarks.begin());
  }
  XWindowChanges changes{};
  changes.x = mark.x;
  g_xlib.configureWindow(display, marker, CWX, &changes);
  g_xlib.flush(display);
  return mark.number;
}

namespace {

// XCheckIfEvent's test for windowNewsQueued: notes news of the window and
// takes no event.
struct NewsLook {
  ::Window x;
  bool found;
};
Bool notesNews(Display*, XEvent* event, XPointer argument) {
  auto* look = reinterpret_cast<NewsLook*>(argument);
  const XAnyEvent& any = event->xany;
  if (any.window == look->x && (event->type == ConfigureNotify || event->type == PropertyNotify ||
                                event->type == MapNotify || event->type == UnmapNotify))
    look->found = true;
  return False;
}

}  // namespace

bool windowNewsQueued(SDL_Window* window) {
  Display* display = nullptr;
  ::Window x = 0;
  if (!nativeOf(window, &display, &x)) return false;
  NewsLook look{x, false};
  XEvent event;
  g_xlib.checkIfEvent(display, &event, notesNews, reinterpret_cast<XPointer>(&look));
  return look.found;
}

bool placementMarkAnswered(unsigned long mark) {
  std::lock_guard lock(g_mutex);
  return g_marksAnswered >= mark;
}

bool windowManagerMaximised(SDL_Window* window) {
  std::lock_guard lock(g_mutex);
  for (const WatchedWindow& watched : g_windows)
    if (watched.sdl == window) return watched.maximised;
  return false;
}

bool takeNewMaximise(SDL_Window* window) {
  std::lock_guard lock(g_mutex);
  for (WatchedWindow& watched : g_windows) {
    if (watched.sdl != window) continue;
    const bool news = watched.maximises != watched.maximisesTaken;
    watched.maximisesTaken = watched.maximises;
    return news;
  }
  return true;
}

unsigned long configureNotices(SDL_Window* window) {
  std::lock_guard lock(g_mutex);
  for (const WatchedWindow& watched : g_windows)
    if (watched.sdl == window) return watched.configures;
  return 0;
}

bool serverClientRect(SDL_Window* window, SDL_Rect* rect) {
  Display* display = nullptr;
  ::Window x = 0;
  if (!nativeOf(window, &display, &x)) return false;
  XWindowAttributes attributes{};
  int left = 0, top = 0;
  ::Window child = 0;
  if (!g_xlib.getWindowAttributes(display, x, &attributes) ||
      !g_xlib.translateCoordinates(display, x, g_xlib.defaultRootWindow(display), 0, 0, &left, &top, &child))
    return false;
  *rect = {left, top, attributes.width, attributes.height};
  return true;
}

void requestFullScreenState(SDL_Window* window, bool fullScreen) {
  Display* display = nullptr;
  ::Window x = 0;
  if (!nativeOf(window, &display, &x)) return;
  const Atom state = g_xlib.internAtom(display, "_NET_WM_STATE", False);
  const Atom full = g_xlib.internAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN) {
    // Not shown: the window manager reads the state as it maps the window.
    std::vector<long> states = propertyWords(display, x, "_NET_WM_STATE", XA_ATOM);
    std::erase(states, static_cast<long>(full));
    if (fullScreen) states.push_back(static_cast<long>(full));
    g_xlib.changeProperty(display, x, state, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
  } else {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = x;
    event.xclient.message_type = state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = fullScreen ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
    event.xclient.data.l[1] = static_cast<long>(full);
    event.xclient.data.l[3] = 1;  // asked by an application
    g_xlib.sendEvent(display, g_xlib.defaultRootWindow(display), False,
                     SubstructureNotifyMask | SubstructureRedirectMask, &event);
  }
  g_xlib.flush(display);
}

bool serverMonitors(std::vector<SDL_Rect>* monitors) {
  std::call_once(g_randrOnce, [] {
    void* library = dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    Randr found;
    found.getMonitors = reinterpret_cast<decltype(found.getMonitors)>(dlsym(library, "XRRGetMonitors"));
    found.freeMonitors = reinterpret_cast<decltype(found.freeMonitors)>(dlsym(library, "XRRFreeMonitors"));
    if (found.getMonitors && found.freeMonitors) g_randr = found;
  });
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!g_randr.getMonitors || !g_xlib.defaultRootWindow || !driver || std::strcmp(driver, "x11") != 0) return false;
  Display* display = sdlConnection();
  if (!display) return false;
  int count = 0;
  XRRMonitorInfo* found = g_randr.getMonitors(display, g_xlib.defaultRootWindow(display), True, &count);
  if (!found) return false;
  monitors->clear();
  for (int i = 0; i < count; ++i) monitors->push_back({found[i].x, found[i].y, found[i].width, found[i].height});
  g_randr.freeMonitors(found);
  return !monitors->empty();
}

}  // namespace sys::detail
