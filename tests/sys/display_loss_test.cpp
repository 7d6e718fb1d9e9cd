// The X connection's news that ends a game from outside, and the news that
// does not: on an X server of the test's own, the server killed (its
// connection lost, noticed on the UI thread, on another thread, or before any
// window was made), one of the game's windows destroyed by another client
// (its DestroyNotify pumped, an X error on a request for it, or while its
// show waits for a window manager that has not mapped it), and a stray
// protocol error. The loss and the destroyed window end the process at once
// with exit code 0, after the end's writer ran exactly once; a stray error is
// logged once and the program goes on. And a termination signal while SDL's
// own box (shown where the system layer's box window cannot be made) waits
// for an answer: the wait ends. Each case runs in a child process of
// its own (a death test), which writes its log and the writer's runs into
// the parent's folder; the parent starts the server (a server the child
// started would keep the death test's pipe open), and names both in the
// environment.
#include <SDL.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "support/files.h"
#include "dialog_window.h"
#include "support/process.h"
#include "sys/edit_box.h"
#include "sys/message_box.h"
#include "sys/process.h"
#include "sys/thread_queue.h"
#include "sys/window.h"

// Xlib last: its macros (None, Bool, Status ...) would break the headers above.
#include "e2e/xvfb_server.h"
#include <SDL_syswm.h>

namespace fs = std::filesystem;

namespace {

// The parent's folder and server, named to the death test's child in the
// environment.
constexpr const char* SharedFolderVariable = "SYS_DISPLAY_LOSS_TEST_FOLDER";
constexpr const char* ServerNameVariable = "SYS_DISPLAY_LOSS_TEST_SERVER";
constexpr const char* ServerPidVariable = "SYS_DISPLAY_LOSS_TEST_SERVER_PID";

fs::path g_shared;      // in the child: the parent's folder
pid_t g_childProcess;  // in the child: its own process id

// In the child: a step that fails ends it with exit code 3, saying which.
void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "failed: %s\n", what);
  std::fflush(stderr);
  std::_Exit(3);
}

// The end's writer: one line for each run, naming the thread it ran on.
void RecordWriterRun() {
  std::ofstream((g_shared / "writer.txt").string(), std::ios::app) << "ran\n";
}

// In a process the child forks (SDL's box): it is killed when the thread
// that forked it ends, or the child itself, however the child ends. It holds
// the death test's pipe, and the parent waits for that pipe to close.
void DieWithTheForkingThread() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != g_childProcess) _exit(1);  // the child ended before that
}

// Kills the processes that the threads of this process forked: each
// thread's children are listed under its own task.
void KillChildren() {
  std::error_code error;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task", error)) {
    std::ifstream children(task.path() / "children");
    for (long child = 0; children >> child;) kill(static_cast<pid_t>(child), SIGKILL);
  }
}

// In the child: the log into the parent's folder, a watchdog that ends a hang
// with exit code 2 after hangLimit, the writer, a connection of its own to
// the parent's server and SDL's video on it. No process the child forks
// outlives it, so that none keeps the death test's pipe open: every wait of
// the parent's ends with the child.
xvfb::Server StartChild(std::chrono::seconds hangLimit = std::chrono::seconds(60)) {
  std::freopen((g_shared / "child.log").c_str(), "w", stderr);
  g_childProcess = getpid();
  pthread_atfork(nullptr, nullptr, DieWithTheForkingThread);
  std::thread([hangLimit] {
    std::this_thread::sleep_for(testing_support::HangLimit(hangLimit));
    std::fprintf(stderr, "a step hung\n");
    std::fflush(stderr);
    KillChildren();
    std::_Exit(2);
  }).detach();
  sys::setEndAtOnceWriter(RecordWriterRun);
  xvfb::Server server;
  server.name = std::getenv(ServerNameVariable) ? std::getenv(ServerNameVariable) : "";
  server.pid = std::getenv(ServerPidVariable) ? std::atoi(std::getenv(ServerPidVariable)) : -1;
  server.display = XOpenDisplay(server.name.c_str());
  Require(server.display != nullptr && server.pid > 0, "the parent's Xvfb runs");
  setenv("DISPLAY", server.name.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  Require(sys::videoInit(), "SDL's video started on the server");
  return server;
}

intptr_t Ignore(sys::Window*, uint32_t, uintptr_t, intptr_t) { return 0; }

sys::Window* MakeWindow() {
  sys::WindowDesc desc;
  desc.title = "display loss";
  desc.x = 20;
  desc.y = 20;
  desc.clientWidth = 200;
  desc.clientHeight = 150;
  desc.visible = true;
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

// The UI thread's pump, for the events and errors that are waiting.
void Pump() {
  sys::Message message;
  while (sys::peekMessage(&message)) sys::dispatchMessage(message);
}

enum class Noticed { OnTheUiThread, OnAnotherThread, BeforeAnyWindow };

// The server killed under a window (or before any); the loss is noticed where
// the case says. The process must not go on.
void LoseTheDisplay(Noticed where) {
  const xvfb::Server server = StartChild();
  Native native;
  if (where != Noticed::BeforeAnyWindow) {
    sys::Window* window = MakeWindow();
    Require(window != nullptr, "the window was made");
    native = NativeOf(window);
    Require(native.display != nullptr, "the window is on SDL's connection");
    Pump();
  }
  XCloseDisplay(server.display);
  kill(server.pid, SIGKILL);
  // The server is the parent's child (until the parent reaps it, it answers
  // kill): its end shows as a connection refused.
  while (Display* probe = XOpenDisplay(server.name.c_str())) {
    XCloseDisplay(probe);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  switch (where) {
    case Noticed::OnTheUiThread:
      for (;;) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    case Noticed::OnAnotherThread:
      std::thread([display = native.display] { XSync(display, False); }).join();
      break;
    case Noticed::BeforeAnyWindow: {
      SDL_Rect area{};
      SDL_GetDisplayUsableBounds(0, &area);  // asks the server
      break;
    }
  }
  std::fprintf(stderr, "the process went on\n");
  std::fflush(stderr);
  std::_Exit(4);
}

enum class Destruction { NoticedByItsDestroyNotify, NoticedByAnErrorOnIt, NoticedByAnErrorOnTheBoxInIt, WhileItsShowWaits };

// Another client destroys the game's window a second into its show, under a
// window manager (a connection of the child's, taking the root window's map
// requests) that has not mapped it yet: the show waits for the map. The
// process must not go on, neither past the show nor for long in it.
void DestroyTheGameWindowWhileItsShowWaits(const xvfb::Server& server) {
  Display* manager = XOpenDisplay(server.name.c_str());
  Require(manager != nullptr, "the window manager's connection opened");
  XSelectInput(manager, DefaultRootWindow(manager), SubstructureRedirectMask);
  XSync(manager, False);
  std::thread([manager] {
    XEvent event{};
    do XNextEvent(manager, &event);
    while (event.type != MapRequest);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    XDestroyWindow(manager, event.xmaprequest.window);
    XSync(manager, False);
    std::this_thread::sleep_for(testing_support::HangLimit(std::chrono::seconds(20)));
    std::fprintf(stderr, "the show went on after the window's destruction\n");
    std::fflush(stderr);
    std::_Exit(4);
  }).detach();
  MakeWindow();
  std::fprintf(stderr, "the process went on past the show\n");
  std::fflush(stderr);
  std::_Exit(4);
}

// Another client destroys the game's window; the game notices as the case
// says. The process must not go on.
void DestroyTheGameWindow(Destruction how) {
  const xvfb::Server server = StartChild();
  if (how == Destruction::WhileItsShowWaits) DestroyTheGameWindowWhileItsShowWaits(server);
  sys::Window* window = MakeWindow();
  Require(window != nullptr, "the window was made");
  const Native native = NativeOf(window);
  Require(native.display != nullptr, "the window is on SDL's connection");
  // The player-name box is a window inside the game's, which the server
  // destroys with it: the box's next move fails before the game window's
  // DestroyNotify is pumped.
  sys::EditBox* box = nullptr;
  if (how == Destruction::NoticedByAnErrorOnTheBoxInIt) {
    sys::EditBoxDesc desc;
    desc.parent = window;
    desc.rect = {10, 10, 150, 40};
    box = sys::editBoxCreate(desc);
    Require(box != nullptr, "the box was made");
  }
  Pump();
  XDestroyWindow(server.display, native.window);
  XSync(server.display, False);
  if (box) {
    sys::editBoxPlace(box, {20, 20, 160, 50}, 16);
    XSync(native.display, False);
  }
  if (how == Destruction::NoticedByItsDestroyNotify) {
    for (;;) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // A request for the window, as a frame's present makes one, from the game
  // thread.
  std::thread([display = native.display, x = native.window] {
    XMapWindow(display, x);
    XSync(display, False);
  }).join();
  std::fprintf(stderr, "the process went on\n");
  std::fflush(stderr);
  std::_Exit(4);
}

// Requests that name a window nobody has, twice, on SDL's connection; the
// program goes on and ends by itself with exit code 5.
void MakeAStrayError() {
  StartChild();
  sys::Window* window = MakeWindow();
  Require(window != nullptr, "the window was made");
  const Native native = NativeOf(window);
  Require(native.display != nullptr, "the window is on SDL's connection");
  constexpr Window Nobodys = 0x1fffff0;
  for (int i = 0; i < 2; ++i) {
    XMapWindow(native.display, Nobodys);
    XSync(native.display, False);
    Pump();
  }
  Require(sys::windowIsAlive(window), "the game's window lives on");
  std::fflush(stderr);
  std::_Exit(5);
}

// True once the server shows a top-level window.
bool AnyWindowShown(Display* display) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &up, &children, &count)) return false;
  bool shown = false;
  for (unsigned i = 0; i < count && !shown; ++i) {
    XWindowAttributes attributes;
    shown = XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable;
  }
  if (children) XFree(children);
  return shown;
}

// SDL's own box (the system layer's box window refused), answered by nobody;
// SIGTERM once its window is up. The box ends with its default answer (No),
// which gives exit code 6. It takes a second or two: a hang ends the child
// well before a minute.
void SignalUnderSdlsBox() {
  const xvfb::Server server = StartChild(std::chrono::seconds(20));
  sys::catchTerminationSignals();
  sys::detail::refuseOwnBoxWindows(true);
  std::thread([display = server.display] {
    while (!AnyWindowShown(display)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(getpid(), SIGTERM);
  }).detach();
  const int answer = sys::messageBox(nullptr, "nobody answers", "SDL box", sys::MbYesNo | sys::MbDefButton2);
  std::fflush(stderr);
  std::_Exit(answer == sys::IdNo ? 6 : 7);
}

class EndFromOutsideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test's child runs the test anew, with a folder of its own;
    // it works in the parent's.
    const char* inherited = std::getenv(SharedFolderVariable);
    g_shared = inherited ? fs::path(inherited) : folder_.path();
    environment_ = std::make_unique<testing_support::ScopedEnvironment>(SharedFolderVariable, g_shared.string());
  }
  void TearDown() override { EndServer(); }

  bool InChild() const { return g_shared != folder_.path(); }

  // Before each case (in the parent): no log, no writer's runs, a new server
  // named in the environment. False when none started.
  bool Prepare() {
    if (InChild()) return true;
    fs::remove(g_shared / "child.log");
    fs::remove(g_shared / "writer.txt");
    EndServer();
    server_ = xvfb::Start(g_shared, "640x480x24", {}, 500);
    if (!server_.display) return false;
    XCloseDisplay(server_.display);
    server_.display = nullptr;
    setenv(ServerNameVariable, server_.name.c_str(), 1);
    setenv(ServerPidVariable, std::to_string(server_.pid).c_str(), 1);
    return true;
  }
  // The parent's server, when the child left it running.
  void EndServer() {
    if (server_.pid <= 0) return;
    kill(server_.pid, SIGKILL);
    testing_support::WaitProgram(server_.pid, std::chrono::seconds(10));
    server_.pid = -1;
  }
  std::string Log() const { return testing_support::ReadText(g_shared / "child.log"); }
  std::string WriterRuns() const { return testing_support::ReadText(g_shared / "writer.txt"); }

  testing_support::TempFolder folder_{"display_loss"};
  std::unique_ptr<testing_support::ScopedEnvironment> environment_;
  xvfb::Server server_;
};

TEST_F(EndFromOutsideTest, TheDisplaysLossEndsTheProcessAtOnceAfterTheWriterRanOnce) {
  const struct {
    const char* name;
    Noticed where;
  } cases[] = {
      {"noticed on the UI thread", Noticed::OnTheUiThread},
      {"noticed on another thread", Noticed::OnAnotherThread},
      {"before any window", Noticed::BeforeAnyWindow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Prepare()) << "Xvfb did not start";
    EXPECT_EXIT(LoseTheDisplay(c.where), ::testing::ExitedWithCode(0), "");
    const std::string log = Log();
    EXPECT_TRUE(std::regex_search(log, std::regex("the connection to the display :[0-9]+ was lost; the game ends at once")))
        << log;
    EXPECT_EQ(WriterRuns(), "ran\n") << log;
  }
}

TEST_F(EndFromOutsideTest, AGameWindowDestroyedByAnotherClientEndsTheProcessAtOnceAfterTheWriterRanOnce) {
  const struct {
    const char* name;
    Destruction how;
  } cases[] = {
      {"its DestroyNotify", Destruction::NoticedByItsDestroyNotify},
      {"an X error on a request for it", Destruction::NoticedByAnErrorOnIt},
      {"an X error on the player-name box inside it", Destruction::NoticedByAnErrorOnTheBoxInIt},
      {"while its show waits for the window manager", Destruction::WhileItsShowWaits},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Prepare()) << "Xvfb did not start";
    EXPECT_EXIT(DestroyTheGameWindow(c.how), ::testing::ExitedWithCode(0), "");
    const std::string log = Log();
    EXPECT_NE(log.find("destroyed by another program"), std::string::npos) << log;
    if (c.how == Destruction::WhileItsShowWaits) {
      EXPECT_TRUE(std::regex_search(log, std::regex("the game's window 0x[0-9a-f]+ was destroyed by another program; "
                                                    "the game ends at once\n")))
          << log;
    }
    EXPECT_NE(log.find("the game ends at once"), std::string::npos) << log;
    EXPECT_EQ(log.find("the game goes on"), std::string::npos) << "taken for a stray error\n" << log;
    EXPECT_EQ(WriterRuns(), "ran\n") << log;
  }
}

TEST_F(EndFromOutsideTest, AStrayProtocolErrorIsLoggedOnceAndTheProgramGoesOn) {
  ASSERT_TRUE(Prepare()) << "Xvfb did not start";
  EXPECT_EXIT(MakeAStrayError(), ::testing::ExitedWithCode(5), "");
  const std::string log = Log();
  const std::regex line("X error BadWindow \\(invalid Window parameter\\) on request 8 \\(X_MapWindow\\), resource "
                        "0x1fffff0; the game goes on\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator()), 1) << log;
  EXPECT_EQ(log.find("the game ends at once"), std::string::npos) << log;
  EXPECT_EQ(WriterRuns(), "") << log;
}

TEST_F(EndFromOutsideTest, ATerminationSignalEndsTheWaitForSdlsOwnBox) {
  // The thread sanitizer's runtime keeps a signal that reaches a thread inside
  // a call it wraps until that call returns: SDL's wait for its box's process
  // never does, so the handler never runs there.
  if (testing_support::UnderThreadSanitizer())
    GTEST_SKIP() << "the thread sanitizer holds the signal back while SDL waits for its box";
  ASSERT_TRUE(Prepare()) << "Xvfb did not start";
  EXPECT_EXIT(SignalUnderSdlsBox(), ::testing::ExitedWithCode(6), "");
  const std::string log = Log();
  EXPECT_NE(log.find("SDL's box shows it"), std::string::npos) << log;
  EXPECT_NE(log.find("[SDL box] nobody answers"), std::string::npos) << log;
}

}  // namespace
