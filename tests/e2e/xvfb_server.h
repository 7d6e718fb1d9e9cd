// An X server of a test's own (Xvfb) on a display number nobody uses, for
// the end-to-end tests that run windows on a real X server and read their
// pixels back, the reading of a window's pixels and name, a window manager
// (openbox, or icewm) on it, and a player's input (clicks and keys through XTest, the
// window manager's close request). Include it last: Xlib's macros (None,
// Bool, Status ...) would break headers that come after it.
#pragma once

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace xvfb {

struct Server {
  pid_t pid = -1;             // the server's process; -1: none
  std::string name;           // the display, ":N"
  Display* display = nullptr; // the test's connection; null: none
};

// The lock file of display number: an X server's process id, as "%10d\n".
inline std::string LockPath(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }

// Whether display number can be taken, by the X servers' own rule: it has
// no lock, or one whose process no longer runs (a test that killed its
// server left it; a server started there replaces it). The socket of a stale
// lock's server is removed here; a socket without a lock is someone else's,
// and the number is left to them.
inline bool FreeDisplayNumber(int number) {
  namespace fs = std::filesystem;
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
  std::error_code error;
  if (!fs::exists(LockPath(number), error)) return !fs::exists(fs::symlink_status(socket, error));
  std::ifstream lock(LockPath(number));
  long owner = 0;
  if (!(lock >> owner) || owner <= 0 || owner > INT32_MAX) return false;  // being written, or not a server's
  if (kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) return false;
  fs::remove(socket, error);
  return true;
}

// True when the lock of display number names process server: the server
// that answers there is that one. (Two tests may find a number free at
// once; the server started second then ends, and its test would connect to
// the other's, which goes when that test ends.)
inline bool HoldsNumber(int number, pid_t server) {
  std::ifstream lock(LockPath(number));
  long owner = 0;
  return lock >> owner && owner == server;
}

// Starts Xvfb with a screen of the given geometry ("WxHxDepth") and options,
// on the first free display number (FreeDisplayNumber) from firstNumber on
// (skipping a few apart per attempt), its output in logFolder. The server
// and the open connection to it, or a Server with no display when none came
// up.
inline Server Start(const std::filesystem::path& logFolder, const std::string& screen,
                    const std::vector<std::string>& options, int firstNumber) {
  Server server;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int number = firstNumber + (getpid() + attempt * 37) % 700;
    if (!FreeDisplayNumber(number)) continue;
    server.name = ":" + std::to_string(number);
    testing_support::ProgramRun run;
    run.program = "/usr/bin/Xvfb";
    run.arguments = {server.name, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    run.arguments.insert(run.arguments.end(), options.begin(), options.end());
    server.pid = testing_support::StartProgram(run, logFolder / ("xvfb" + std::to_string(number) + ".log"));
    if (server.pid <= 0) continue;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !server.display && std::chrono::steady_clock::now() < until;) {
      server.display = XOpenDisplay(server.name.c_str());
      if (!server.display) {
        if (waitpid(server.pid, nullptr, WNOHANG) == server.pid) break;  // the number was taken after all
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    if (server.display && HoldsNumber(number, server.pid)) return server;
    if (server.display) XCloseDisplay(server.display);
    server.display = nullptr;
    kill(server.pid, SIGTERM);
    testing_support::WaitProgram(server.pid, std::chrono::seconds(10));
    server.pid = -1;
  }
  return server;
}

// The pixels of a window of the given size (0xFFRRGGBB, rows top-down);
// empty when the server gives none.
inline std::vector<uint32_t> GrabPixels(Display* display, Window window, int width, int height) {
  std::vector<uint32_t> pixels;
  XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return pixels;
  pixels.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = 0xFF000000u | (XGetPixel(image, x, y) & 0xFFFFFFu);
  XDestroyImage(image);
  return pixels;
}

// A window's name as the window manager shows it (_NET_WM_NAME, UTF-8);
// empty when it has none.
inline std::string WindowName(Display* display, Window window) {
  const Atom property = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data)
    name.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return name;
}

// The window named name anywhere below parent (a window manager puts a
// program's window into a frame of its own), or 0.
inline Window FindNamed(Display* display, Window parent, const std::string& name) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i)
    found = WindowName(display, children[i]) == name ? children[i] : FindNamed(display, children[i], name);
  if (children) XFree(children);
  return found;
}

// Starts a window manager on the server (openbox unless named: "icewm"
// draws its frames otherwise), its output in logFolder, and waits until it
// manages windows: a probe window of the test's is framed by it. The probe
// is mapped again now and then, since a map asked for while the window
// manager is still starting can wait unseen until its next event. Its
// process id, or -1 when it did not start or manage the probe in time.
inline pid_t StartWindowManager(const Server& server, const std::filesystem::path& logFolder,
                                const std::string& name = "openbox") {
  const std::string program = "/usr/bin/" + name;
  if (!server.display || access(program.c_str(), X_OK) != 0) return -1;
  testing_support::ProgramRun run;
  run.program = program;
  if (name == "openbox") run.arguments = {"--sm-disable"};
  run.environment = {"DISPLAY=" + server.name, "HOME=" + logFolder.string()};
  const pid_t manager = testing_support::StartProgram(run, logFolder / (name + ".log"));
  if (manager <= 0) return -1;
  Display* display = server.display;
  const Window root = DefaultRootWindow(display);
  const Window probe = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
  const auto framed = [&] {
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, probe, &rootReturn, &parent, &children, &count)) return false;
    if (children) XFree(children);
    XWindowAttributes attributes;
    return parent != root && XGetWindowAttributes(display, probe, &attributes) && attributes.map_state == IsViewable;
  };
  bool managed = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !managed && std::chrono::steady_clock::now() < until;) {
    XUnmapWindow(display, probe);
    XMapWindow(display, probe);
    XSync(display, False);
    for (int i = 0; i < 20 && !(managed = framed()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XDestroyWindow(display, probe);
  XSync(display, False);
  if (managed) return manager;
  kill(manager, SIGTERM);
  testing_support::WaitProgram(manager, std::chrono::seconds(10));
  return -1;
}

// Stops the window manager (SIGSTOP, as one that hangs) once it has
// carried out everything asked of it so far: it moved a window of the
// test's, never shown, as asked (a window manager carries out requests in
// the order they come). One stopped in the middle of its work may hold the
// whole X server (a server grab, as while it takes a new window) and every
// client with it. False when it did not answer within patience, or the
// signal failed.
inline bool StopWindowManagerIdle(Display* display, pid_t manager, std::chrono::seconds patience) {
  XSetWindowAttributes attributes{};
  attributes.event_mask = StructureNotifyMask;
  const Window marker = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, InputOnly, nullptr,
                                      CWEventMask, &attributes);
  XWindowChanges changes{};
  changes.x = 1;
  XConfigureWindow(display, marker, CWX, &changes);
  XSync(display, False);
  bool answered = false;
  for (auto until = std::chrono::steady_clock::now() + patience; !answered && std::chrono::steady_clock::now() < until;) {
    XEvent event{};
    while (!answered && XCheckTypedWindowEvent(display, marker, ConfigureNotify, &event)) answered = event.xconfigure.x == 1;
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XDestroyWindow(display, marker);
  XSync(display, False);
  return answered && kill(manager, SIGSTOP) == 0;
}

// A real mouse button (through XTest) going down or up where the pointer
// stands.
// Ends a window manager of StartWindowManager's (stopped or not), if any.
inline void EndWindowManager(pid_t manager) {
  if (manager <= 0) return;
  kill(manager, SIGCONT);
  kill(manager, SIGTERM);
  testing_support::WaitProgram(manager, std::chrono::seconds(10));
}

// Closes the test's connection to a server of Start's and ends the server.
inline void Stop(Server& server) {
  if (server.display) XCloseDisplay(server.display);
  server.display = nullptr;
  if (server.pid > 0) {
    kill(server.pid, SIGTERM);
    testing_support::WaitProgram(server.pid, std::chrono::seconds(10));
  }
  server.pid = -1;
}

inline void RealButtonPress(Display* display, unsigned button, bool down) {
  XTestFakeButtonEvent(display, button, down ? True : False, 0);
  XSync(display, False);
}

// A real click (through XTest) where the pointer stands: the button goes
// down and up, the pointer does not move, as when a player clicks again on
// the spot.
inline void RealClickInPlace(Display* display, unsigned button = Button1) {
  RealButtonPress(display, button, true);
  RealButtonPress(display, button, false);
}

// A real click (through XTest) at (x, y) of the window: the pointer moves
// there (from a pixel beside it, so that it moves even when it stood there
// already), and the button goes down and up, as a player's hand does it.
inline void RealClick(Display* display, Window window, int x, int y, unsigned button = Button1) {
  int rootX = 0, rootY = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child)) return;
  XTestFakeMotionEvent(display, DefaultScreen(display), rootX + 1, rootY + 1, 0);
  XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, 0);
  RealClickInPlace(display, button);
}

// A real key (through XTest) going down or up, to the window that has the
// keyboard's focus.
inline void RealKeyPress(Display* display, KeySym key, bool down) {
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), down ? True : False, 0);
  XSync(display, False);
}

// A real key (through XTest), down and up at once, to the window that has
// the keyboard's focus. A program that reads which keys are down once a
// frame (the game) may miss so short a press: hold the key with
// RealKeyPress instead.
inline void RealKey(Display* display, KeySym key) {
  RealKeyPress(display, key, true);
  RealKeyPress(display, key, false);
}

// The window manager's close request, as its close button sends it.
inline void AskToClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
}

}  // namespace xvfb
