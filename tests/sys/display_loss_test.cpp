// The X server going away under the system layer (an Xvfb of the test's own,
// ended by SIGKILL): the loss of the connection is a close request, and no
// thread is ended, held or crashed by what Xlib does with a broken
// connection: the thread that noticed goes on, the others' calls on the
// connection return, a wait for a window's MapNotify or UnmapNotify (as
// SDL's show and hide wait) ends, a window's size asked of the lost display
// (as Mesa's software GLX asks it every frame) is the size it last had, not
// what the caller's variables held, and its modifier map (as SDL asks it on
// a focus change) is an empty one, not null. Each case runs in a child
// process of its own (a death test): a lost connection stays lost to the
// process's end.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/process.h"
#include "sys/message_box.h"
#include "sys/process.h"
#include "sys/thread_queue.h"
#include "sys/window.h"

// Xlib last: its macros (None, Bool, Status ...) would break the headers above.
#include "e2e/xvfb_server.h"
#include <SDL_syswm.h>

namespace {

// In the child: a step that fails ends it with exit code 3, saying which.
void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "failed: %s\n", what);
  std::_Exit(3);
}

// In the child: a step that hangs ends it with exit code 2.
void StartWatchdog() {
  std::thread([] {
    std::this_thread::sleep_for(testing_support::HangLimit(std::chrono::seconds(60)));
    std::fprintf(stderr, "a step hung\n");
    std::_Exit(2);
  }).detach();
}

// In the child: an X server of its own and SDL's video on it (the child's
// own connection closed first, so that only the system layer's are left).
xvfb::Server StartVideoOnOwnServer(const std::filesystem::path& folder) {
  const xvfb::Server server = xvfb::Start(folder, "640x480x24", {}, 500);
  Require(server.display != nullptr, "Xvfb started");
  XCloseDisplay(server.display);
  setenv("DISPLAY", server.name.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  Require(sys::videoInit(), "SDL's video started on the server");
  return server;
}

void EndServer(const xvfb::Server& server) {
  kill(server.pid, SIGKILL);
  waitpid(server.pid, nullptr, 0);
}

intptr_t Ignore(sys::Window*, uint32_t, uintptr_t, intptr_t) { return 0; }

sys::Window* MakeWindow(bool visible) {
  sys::WindowDesc desc;
  desc.title = "display loss";
  desc.x = 20;
  desc.y = 20;
  desc.clientWidth = 200;
  desc.clientHeight = 150;
  desc.visible = visible;
  desc.procedure = Ignore;
  return sys::windowCreate(desc);
}

struct Native {
  Display* display = nullptr;
  Window window = 0;
};

Native NativeOf(sys::Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  Native native;
  if (SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sys::windowNativeHandle(window)), &info) &&
      info.subsystem == SDL_SYSWM_X11) {
    native.display = info.info.x11.display;
    native.window = info.info.x11.window;
  }
  return native;
}

// The predicates SDL's show and hide wait with.
Bool IsMapNotifyOf(Display*, XEvent* event, XPointer window) {
  return event->type == MapNotify && event->xmap.window == *reinterpret_cast<Window*>(window);
}
Bool IsUnmapNotifyOf(Display*, XEvent* event, XPointer window) {
  return event->type == UnmapNotify && event->xunmap.window == *reinterpret_cast<Window*>(window);
}

// Windows shown and hidden, the server killed, the loss noticed on a thread
// other than the UI thread; then every kind of call made afterwards returns.
void LoseTheDisplayUnderWindows(const std::filesystem::path& folder) {
  StartWatchdog();
  const xvfb::Server server = StartVideoOnOwnServer(folder);
  sys::Window* shown = MakeWindow(true);
  sys::Window* hidden = MakeWindow(false);
  Require(shown && hidden, "the windows were made");
  Native shownX = NativeOf(shown), hiddenX = NativeOf(hidden);
  Require(shownX.display && shownX.display == hiddenX.display, "the windows are on SDL's connection");
  sys::Message message;
  while (sys::peekMessage(&message)) sys::dispatchMessage(message);
  Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  Require(XGetGeometry(shownX.display, shownX.window, &root, &x, &y, &width, &height, &border, &depth) != 0,
          "the server gave the window's size");
  EndServer(server);

  // Another thread notices, in a call that waits for the server's answer.
  std::thread([display = shownX.display] { XSync(display, False); }).join();
  Require(sys::displayLost(), "the loss was noticed");
  Require(sys::terminationRequested(), "the loss asks the program to end");
  Require(sys::terminationCause() == "the display's connection was lost", "the log names the loss");
  // This thread's next call on the connection returns: the thread that
  // noticed did not keep the connection's lock.
  Require(XPending(shownX.display) >= 0, "a call from another thread returned");
  // The waits of a show and a hide end.
  XEvent event{};
  XIfEvent(shownX.display, &event, IsMapNotifyOf, reinterpret_cast<XPointer>(&hiddenX.window));
  Require(event.type == MapNotify, "the wait for the hidden window's map ended");
  XIfEvent(shownX.display, &event, IsUnmapNotifyOf, reinterpret_cast<XPointer>(&shownX.window));
  Require(event.type == UnmapNotify, "the wait for the shown window's unmap ended");
  // The size of a window asked of the lost display.
  unsigned lostWidth = 0xDEAD, lostHeight = 0xDEAD, lostBorder = 0xDEAD, lostDepth = 0xDEAD;
  Require(XGetGeometry(shownX.display, shownX.window, &root, &x, &y, &lostWidth, &lostHeight, &lostBorder,
                       &lostDepth) == 0,
          "the lost display answers no size");
  Require(lostWidth == width && lostHeight == height && lostDepth == depth, "the window keeps the size it had");
  // The modifier map asked of the lost display (as SDL asks it when a window
  // takes the focus, reading the answer unchecked).
  XModifierKeymap* modifiers = XGetModifierMapping(shownX.display);
  Require(modifiers && modifiers->max_keypermod == 0, "the lost display gives an empty modifier map");
  XFreeModifiermap(modifiers);

  // The system layer asks nothing more and answers at once.
  while (sys::peekMessage(&message)) sys::dispatchMessage(message);
  Require(sys::messageBox(sys::windowMain(), "a box", "nobody sees", sys::MbYesNo) == sys::IdYes,
          "a box gives its default button");
  Require(MakeWindow(true) == nullptr, "no window is made on a lost display");
  sys::windowShow(hidden, true);
  sys::windowDestroy(shown);
  sys::windowDestroy(hidden);
  sys::videoQuit();
  std::filesystem::remove_all(folder);
  std::exit(0);
}

// The server killed after SDL's video started and before any window showed
// which connection is SDL's: the thread that brought the video up cannot go
// on (Xlib would end the process), so the process ends at once, with exit
// code 0: nothing of a game needs writing yet.
void LoseTheDisplayBeforeTheFirstWindow(const std::filesystem::path& folder) {
  StartWatchdog();
  const xvfb::Server server = StartVideoOnOwnServer(folder);
  std::filesystem::remove_all(folder);
  EndServer(server);
  SDL_Rect area{};
  SDL_GetDisplayUsableBounds(0, &area);  // asks the server
  std::fprintf(stderr, "the process went on\n");
  std::_Exit(4);
}

TEST(DisplayLossTest, AfterTheServerWentEveryThreadsCallsReturnAndTheLossAsksForTheEnd) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testing_support::TempFolder folder("display_loss");
  EXPECT_EXIT(LoseTheDisplayUnderWindows(folder.path()), ::testing::ExitedWithCode(0),
              "connection to the display :[0-9]+ was lost");
}

TEST(DisplayLossTest, AServerThatGoesBeforeTheFirstWindowEndsTheStartWithExitCodeZero) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testing_support::TempFolder folder("display_loss");
  EXPECT_EXIT(LoseTheDisplayBeforeTheFirstWindow(folder.path()), ::testing::ExitedWithCode(0),
              "the display went while the video started or ended");
}

}  // namespace
