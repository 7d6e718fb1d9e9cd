// The game window's place and size as a player meets them, on an X server
// of the test's own (Xvfb) under openbox, under icewm (which draws its
// frames otherwise) and under no window manager: the window opens where the
// player left it at the size they gave it, comes back there from full
// screen, from a maximise and from a title-bar double click, keeps the size
// of an edge or corner drag whether the player held still before letting go
// or not, and "config.dat" keeps that window. Full screen covers the
// monitor, also after the monitor changes size; a window larger than the
// screen keeps its title bar on it; a window manager stopped while the game
// switches and sizes leaves the window, once it answers again, as the game
// put it last. Every place is read from the X server: the frame (the window
// manager's window holding the game's) and the client area.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "script_assembler.h"
#include "support/files.h"
#include "support/game_folder.h"
#include "support/process.h"

// Xlib last: its macros (None, Bool, Status ...) would break the headers above.
#include "e2e/xvfb_server.h"
#include <X11/extensions/Xrandr.h>

namespace fs = std::filesystem;

namespace {

using testing_support::WaitProgram;

constexpr int ScreenWidth = 1600;
constexpr int ScreenHeight = 1000;

// The player's window: the frame's corner and the client size.
struct Place {
  int x, y, width, height;
};
constexpr Place PlayersWindow{200, 150, 960, 540};

// The game: message 0 (Alt+Enter, a maximise, a title-bar double click)
// switches the window mode and counts the switches in "MODE.INI" (once its
// handler is set, "READY.INI" says so); the file
// "SIZE.TXT" beside the program asks once for a client of 1280 x 720, and
// "SIZED.INI" says it was asked.
constexpr const char* Game = R"(
    .start main
    nop
handler:
    add r6, 1
    write_private_profile_int(file("MODE.INI"), r6, "K", "S")
    get_window_mode() -> r7
    jz full, r7
    set_window_mode(0)
    ret
full:
    set_window_mode(1)
    ret
main:
    mov r6, 0
    create_message(handler)
    wait_frame()
    mov r5, 1
    write_private_profile_int(file("READY.INI"), r5, "K", "S")
waiting:
    wait_frame()
    file_exist("SIZE.TXT") -> r7
    jz waiting, r7
    change_window_size(720, 1280)
    mov r5, 1
    write_private_profile_int(file("SIZED.INI"), r5, "K", "S")
sized:
    wait_frame()
    jmp sized
)";

// What the X server has of the game's window: its frame (the top-level
// window holding it; the window itself without a window manager) and its
// client area, in screen coordinates.
struct Geometry {
  bool viewable = false;
  int frameX = 0, frameY = 0, frameWidth = 0, frameHeight = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << "frame " << g.frameX << "," << g.frameY << " " << g.frameWidth << "x" << g.frameHeight << ", client "
             << g.x << "," << g.y << " " << g.width << "x" << g.height << (g.viewable ? "" : " (not viewable)");
}

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

Geometry Read(Display* display, Window client) {
  Geometry g;
  const Window root = DefaultRootWindow(display);
  Window top = client;
  for (;;) {
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, top, &rootReturn, &parent, &children, &count)) return g;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    top = parent;
  }
  XWindowAttributes frame{}, inside{};
  Window child = 0;
  if (!XGetWindowAttributes(display, top, &frame) || !XGetWindowAttributes(display, client, &inside) ||
      !XTranslateCoordinates(display, client, root, 0, 0, &g.x, &g.y, &child))
    return g;
  g.viewable = inside.map_state == IsViewable;
  g.frameX = frame.x;
  g.frameY = frame.y;
  g.frameWidth = frame.width + 2 * frame.border_width;
  g.frameHeight = frame.height + 2 * frame.border_width;
  g.width = inside.width;
  g.height = inside.height;
  return g;
}

bool IsWindowAt(const Geometry& g, const Place& place) {
  return g.viewable && g.frameX == place.x && g.frameY == place.y && g.width == place.width &&
         g.height == place.height;
}

bool CoversScreen(const Geometry& g, int width, int height) {
  return g.viewable && g.x == 0 && g.y == 0 && g.width == width && g.height == height;
}

// The client message a window manager's maximise button, or a pager, asks
// for.
void AskToMaximise(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  event.xclient.data.l[2] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  event.xclient.data.l[3] = 2;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
  XSync(display, False);
}

// True when the window's size hints fix its size at width x height.
bool HasFixedSize(Display* display, Window window, int width, int height) {
  XSizeHints hints{};
  long supplied = 0;
  return XGetWMNormalHints(display, window, &hints, &supplied) && (hints.flags & PMinSize) &&
         (hints.flags & PMaxSize) && hints.min_width == width && hints.min_height == height &&
         hints.max_width == width && hints.max_height == height;
}

// The monitor (the only one, its output "screen") set to width x height, as
// xrandr does it; the mode made for it lives as long as the test's
// connection.
bool SetScreenSize(Display* display, int width, int height) {
  const Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResources(display, root);
  if (!resources || resources->noutput < 1 || resources->ncrtc < 1) return false;
  RROutput output = resources->outputs[0];
  RRMode mode = 0;
  for (int i = 0; i < resources->nmode; ++i)
    if (int(resources->modes[i].width) == width && int(resources->modes[i].height) == height)
      mode = resources->modes[i].id;
  if (!mode) {
    std::string name = std::to_string(width) + "x" + std::to_string(height);
    XRRModeInfo info{};
    info.width = width;
    info.height = height;
    info.hTotal = width;
    info.vTotal = height;
    info.dotClock = static_cast<unsigned long>(width) * height * 60;
    info.name = name.data();
    info.nameLength = static_cast<unsigned>(name.size());
    mode = XRRCreateMode(display, root, &info);
    XRRAddOutputMode(display, output, mode);
  }
  XGrabServer(display);
  XRRSetCrtcConfig(display, resources, resources->crtcs[0], CurrentTime, 0, 0, 0, RR_Rotate_0, nullptr, 0);
  XRRSetScreenSize(display, root, width, height, width * 254 / 960, height * 254 / 960);
  const Status set =
      XRRSetCrtcConfig(display, resources, resources->crtcs[0], CurrentTime, 0, 0, mode, RR_Rotate_0, &output, 1);
  XUngrabServer(display);
  XSync(display, False);
  XRRFreeScreenResources(resources);
  return set == RRSetConfigSuccess;
}

int IniCount(const fs::path& path) {
  std::istringstream text(testing_support::ReadText(path));
  for (std::string line; std::getline(text, line);)
    if (line.rfind("K=", 0) == 0) return std::atoi(line.c_str() + 2);
  return 0;
}

class WindowPlaceTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    product_ = testing_support::InstallLumaro(game_, "Lumaro Place");
    ASSERT_NE(product_, "");
    // A first run without a display leaves "system.dat" and "config.dat";
    // window mode is then chosen, and the player's window kept.
    ASSERT_TRUE(testing_support::AssembleGame("    end\n", game_ / "data"));
    const testing_support::RunResult first = testing_support::RunProgram(Lumaro({"SDL_VIDEODRIVER=offscreen"}));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    std::vector<uint8_t> system = testing_support::ReadFile(Save("system.dat"));
    ASSERT_GE(system.size(), 14u);
    std::fill(system.begin() + 10, system.begin() + 14, uint8_t{0});
    ASSERT_TRUE(testing_support::WriteFile(Save("system.dat"), system));
    ASSERT_NO_FATAL_FAILURE(KeepWindow(PlayersWindow));
    ASSERT_TRUE(testing_support::AssembleGame(Game, game_ / "data"));
  }
  void TearDown() override {
    if (game_process_ > 0) testing_support::EndProgram(game_process_);
    xvfb::EndWindowManager(manager_);
    xvfb::Stop(server_);
  }

  fs::path Save(const char* name) const { return game_ / "save" / name; }

  testing_support::ProgramRun Lumaro(const std::vector<std::string>& environment) const {
    testing_support::ProgramRun run;
    run.program = game_ / "lumaro";
    run.arguments = {"/DIB"};
    run.environment = {"SDL_AUDIODRIVER=dummy"};
    for (const std::string& entry : session_.Environment()) run.environment.push_back(entry);
    run.environment.insert(run.environment.end(), environment.begin(), environment.end());
    run.dropEnvironment = {"WAYLAND_DISPLAY"};
    return run;
  }

  // "config.dat" keeping place as the player's window.
  void KeepWindow(const Place& place) {
    std::vector<uint8_t> config = testing_support::ReadFile(Save("config.dat"));
    ASSERT_EQ(config.size(), 36u);
    const int32_t words[4] = {place.x, place.y, place.width, place.height};
    std::memcpy(config.data(), words, sizeof(words));
    ASSERT_TRUE(testing_support::WriteFile(Save("config.dat"), config));
  }

  // The window "config.dat" keeps.
  Place KeptWindow() const {
    const std::vector<uint8_t> config = testing_support::ReadFile(Save("config.dat"));
    int32_t words[4] = {-1, -1, -1, -1};
    EXPECT_EQ(config.size(), 36u);
    if (config.size() == 36u) std::memcpy(words, config.data(), sizeof(words));
    return {words[0], words[1], words[2], words[3]};
  }

  void ExpectKept(const Place& place) const {
    const Place kept = KeptWindow();
    EXPECT_TRUE(kept.x == place.x && kept.y == place.y && kept.width == place.width && kept.height == place.height)
        << "config.dat keeps " << kept.x << "," << kept.y << " " << kept.width << "x" << kept.height;
  }

  // Xvfb of width x height, and the window manager named ("" for none).
  void StartServer(const std::string& manager, int width = ScreenWidth, int height = ScreenHeight) {
    server_ = xvfb::Start(root_.path(), std::to_string(width) + "x" + std::to_string(height) + "x24", {}, 500);
    ASSERT_NE(server_.display, nullptr) << "Xvfb did not start";
    XSetErrorHandler(IgnoreXErrors);
    if (manager.empty()) return;
    manager_ = xvfb::StartWindowManager(server_, root_.path(), manager);
    ASSERT_GT(manager_, 0) << manager << " did not manage windows";
  }

  // lumaro on the server; its window once it is shown.
  void StartGame() {
    log_ = root_ / ("game" + std::to_string(++runs_) + ".log");
    fs::remove(Save("READY.INI"));
    game_process_ = testing_support::StartProgram(Lumaro({"DISPLAY=" + server_.name, "SDL_VIDEODRIVER=x11"}), log_);
    ASSERT_GT(game_process_, 0);
    window_ = 0;
    for (auto until = std::chrono::steady_clock::now() + Patience(); !window_ && std::chrono::steady_clock::now() < until;) {
      window_ = xvfb::FindNamed(server_.display, DefaultRootWindow(server_.display), product_);
      if (!window_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(window_, 0u) << "the game's window never appeared\n" << testing_support::ReadText(log_);
    ASSERT_TRUE(testing_support::WaitForFile(Save("READY.INI"), game_process_, Patience()))
        << testing_support::ReadText(log_);
  }

  // SIGTERM: the game ends by itself with its files.
  void EndGame() {
    ASSERT_EQ(kill(game_process_, SIGTERM), 0);
    const testing_support::ProgramEnd end = testing_support::WaitProgramEnd(game_process_, Patience());
    if (!end.ended) testing_support::EndProgram(game_process_);
    game_process_ = -1;
    ASSERT_TRUE(end.ended && end.exitCode == 0) << testing_support::ReadText(log_);
  }

  // Waits until the window is as wanted says and has stayed so for still
  // (for the patience of a busy machine); the failure says what it was last.
  // The game may pass through the wanted place on its way (a window manager
  // that puts a placed window aside is asked again): what the player sees,
  // and where the next click lands, is where it stays.
  void WaitForWindow(const std::string& what, const std::function<bool(const Geometry&)>& wanted,
                     std::chrono::milliseconds still = std::chrono::milliseconds(500)) {
    Geometry last;
    std::optional<std::chrono::steady_clock::time_point> since;
    for (auto until = std::chrono::steady_clock::now() + Patience(); std::chrono::steady_clock::now() < until;) {
      last = Read(server_.display, window_);
      const auto now = std::chrono::steady_clock::now();
      if (!wanted(last)) since.reset();
      else if (!since) since = now;
      if (since && now - *since >= still) return;
      if (waitpid(game_process_, nullptr, WNOHANG) == game_process_) {
        game_process_ = -1;
        FAIL() << what << ": the game ended\n" << testing_support::ReadText(log_);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << what << ": the window stayed " << last << "\n" << testing_support::ReadText(log_);
  }
  void WaitForWindowAt(const std::string& what, const Place& place) {
    WaitForWindow(what + " (at " + std::to_string(place.x) + "," + std::to_string(place.y) + " " +
                      std::to_string(place.width) + "x" + std::to_string(place.height) + ")",
                  [&](const Geometry& g) { return IsWindowAt(g, place); });
  }
  void WaitForFullScreen(const std::string& what, int width = ScreenWidth, int height = ScreenHeight) {
    WaitForWindow(what + " (full screen " + std::to_string(width) + "x" + std::to_string(height) + ")",
                  [&](const Geometry& g) { return CoversScreen(g, width, height); });
  }

  // Alt+Enter as the player presses it, once the game has counted the
  // switches before.
  void AltEnter() {
    const int before = IniCount(Save("MODE.INI"));
    Display* display = server_.display;
    // The keys go to the game, as after a click on it.
    XSetInputFocus(display, window_, RevertToParent, CurrentTime);
    xvfb::RealKeyPress(display, XK_Alt_L, true);
    xvfb::RealKeyPress(display, XK_Return, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    xvfb::RealKeyPress(display, XK_Return, false);
    xvfb::RealKeyPress(display, XK_Alt_L, false);
    for (auto until = std::chrono::steady_clock::now() + Patience();
         IniCount(Save("MODE.INI")) == before && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(IniCount(Save("MODE.INI")), before) << "Alt+Enter did not reach the game\n"
                                                      << testing_support::ReadText(log_);
  }

  // The parts of the frame a drag takes hold of.
  enum class Handle { LeftEdge, BottomRightCorner };

  // A player's drag of the frame's handle with the left button by (dx, dy)
  // in steps, each taken by the window manager (the frame as far as that
  // step) before the next; held still for hold before letting go.
  void Drag(Handle handle, int dx, int dy, std::chrono::milliseconds hold) {
    Display* display = server_.display;
    const int screen = DefaultScreen(display);
    const Geometry start = Read(display, window_);
    const int leftBorder = start.x - start.frameX;
    const int rightBorder = start.frameX + start.frameWidth - (start.x + start.width);
    const int bottomBorder = start.frameY + start.frameHeight - (start.y + start.height);
    const bool left = handle == Handle::LeftEdge;
    const int x = left ? start.frameX + leftBorder / 2 : start.x + start.width + rightBorder / 2;
    const int y = left ? start.y + start.height / 2 : start.y + start.height + bottomBorder / 2;
    // The frame after a move of the pointer by (mx, my) from the press.
    const auto at = [&](int mx, int my) {
      Geometry frame = start;
      if (left) {
        frame.frameX += mx;
        frame.frameWidth -= mx;
      } else {
        frame.frameWidth += mx;
        frame.frameHeight += my;
      }
      return frame;
    };
    XTestFakeMotionEvent(display, screen, x, y, 0);
    xvfb::RealButtonPress(display, Button1, true);
    // Each step sizes the frame by the pointer's way from the press, once
    // the window manager's drag has begun; the first move of the pointer
    // may only begin it (it takes the pointer and the keyboard then), so
    // the first step is made again, from a pixel beyond it, until the frame
    // follows.
    constexpr int Steps = 8;
    for (int i = 1; i <= Steps; ++i) {
      const int mx = dx * i / Steps, my = dy * i / Steps;
      const Geometry wanted = at(mx, my);
      const auto taken = [&](const Geometry& g) {
        return g.frameX == wanted.frameX && g.frameY == wanted.frameY && g.frameWidth == wanted.frameWidth &&
               g.frameHeight == wanted.frameHeight;
      };
      XTestFakeMotionEvent(display, screen, x + mx, y + my, 0);
      XSync(display, False);
      for (auto until = std::chrono::steady_clock::now() + Patience();
           i == 1 && !taken(Read(display, window_)) && std::chrono::steady_clock::now() < until;) {
        const auto again = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!taken(Read(display, window_)) && std::chrono::steady_clock::now() < again)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (taken(Read(display, window_))) break;
        XTestFakeMotionEvent(display, screen, x + mx + (dx < 0 ? -1 : 1), y + my, 0);
        XTestFakeMotionEvent(display, screen, x + mx, y + my, 0);
        XSync(display, False);
      }
      ASSERT_NO_FATAL_FAILURE(WaitForWindow("the drag's step " + std::to_string(i), taken, std::chrono::milliseconds(0)))
          << "(the button went down at " << x << "," << y << " on " << start << ")";
    }
    std::this_thread::sleep_for(hold);
    xvfb::RealButtonPress(display, Button1, false);
  }

  static std::chrono::seconds Patience() { return testing_support::HangLimit(std::chrono::seconds(30)); }

  testing_support::TempFolder root_{"window_place"};
  testing_support::LumaroSession session_{root_.path()};
  fs::path game_ = root_ / "game";
  fs::path log_;
  std::string product_;
  xvfb::Server server_;
  pid_t manager_ = -1;
  pid_t game_process_ = -1;
  Window window_ = 0;
  int runs_ = 0;
};

std::string ManagerName(const testing::TestParamInfo<const char*>& info) {
  return *info.param ? info.param : "none";
}

// Starts, full-screen round trips, a maximise and a title-bar double click
// each undone with Alt+Enter, an edge drag held still before the release and
// a corner drag released at once: the window is where the player left it,
// at the size of the last drag, and "config.dat" keeps that window for the
// next start, which opens it there.
TEST_P(WindowPlaceTest, TheWindowStaysWhereThePlayerLeftIt) {
  const std::string manager = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartServer(manager));
  ASSERT_NO_FATAL_FAILURE(StartGame());
  ASSERT_NO_FATAL_FAILURE(WaitForWindowAt("the start", PlayersWindow));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round trip " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(AltEnter());
    ASSERT_NO_FATAL_FAILURE(WaitForFullScreen("Alt+Enter"));
    ASSERT_NO_FATAL_FAILURE(AltEnter());
    ASSERT_NO_FATAL_FAILURE(WaitForWindowAt("Alt+Enter again", PlayersWindow));
  }
  Place last = PlayersWindow;
  if (!manager.empty()) {
    AskToMaximise(server_.display, window_);
    ASSERT_NO_FATAL_FAILURE(WaitForFullScreen("the window manager's maximise"));
    ASSERT_NO_FATAL_FAILURE(AltEnter());
    ASSERT_NO_FATAL_FAILURE(WaitForWindowAt("Alt+Enter after the maximise", PlayersWindow));

    // A maximise the window manager is slow to undo: it stops (as a busy
    // one pauses) the moment the window is maximised, and goes on once the
    // game has asked for full screen.
    const int before = IniCount(Save("MODE.INI"));
    AskToMaximise(server_.display, window_);
    for (auto until = std::chrono::steady_clock::now() + Patience();
         Read(server_.display, window_).width < ScreenWidth - 100 && std::chrono::steady_clock::now() < until;) {
    }
    ASSERT_TRUE(xvfb::StopWindowManagerIdle(server_.display, manager_, Patience()));
    for (auto until = std::chrono::steady_clock::now() + Patience();
         IniCount(Save("MODE.INI")) == before && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The game's size for full screen asked (a window of fixed size says it
    // in its size hints, which reach the X server without the window
    // manager).
    for (auto until = std::chrono::steady_clock::now() + Patience();
         !HasFixedSize(server_.display, window_, ScreenWidth, ScreenHeight) &&
         std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(kill(manager_, SIGCONT), 0);
    ASSERT_NO_FATAL_FAILURE(WaitForFullScreen("a maximise undone late"));
    ASSERT_NO_FATAL_FAILURE(AltEnter());
    ASSERT_NO_FATAL_FAILURE(WaitForWindowAt("Alt+Enter after the maximise undone late", PlayersWindow));

    Geometry g = Read(server_.display, window_);
    const int titleX = g.frameX + g.frameWidth / 3;
    const int titleY = (g.frameY + g.y) / 2;
    // The two clicks reach the X server together, as a quick hand's do.
    XTestFakeMotionEvent(server_.display, DefaultScreen(server_.display), titleX, titleY, 0);
    for (const Bool down : {True, False, True, False}) XTestFakeButtonEvent(server_.display, Button1, down, 0);
    XSync(server_.display, False);
    ASSERT_NO_FATAL_FAILURE(WaitForFullScreen("a double click on the title bar"));
    ASSERT_NO_FATAL_FAILURE(AltEnter());
    ASSERT_NO_FATAL_FAILURE(WaitForWindowAt("Alt+Enter after the double click", PlayersWindow));

    // The left edge, dragged 160 px wider and held still before the
    // release: the height follows the game's 16:9, and the frame's corner
    // moves with the edge.
    ASSERT_NO_FATAL_FAILURE(Drag(Handle::LeftEdge, -160, 0, std::chrono::milliseconds(700)));
    last = {PlayersWindow.x - 160, PlayersWindow.y, 1120, 630};
    ASSERT_NO_FATAL_FAILURE(WaitForWindowAt("an edge drag held before the release", last));
    // The bottom-right corner, back by 160 x 100 and released at once: the
    // height follows the width (seen once the game has ended the drag).
    ASSERT_NO_FATAL_FAILURE(Drag(Handle::BottomRightCorner, -160, -100, std::chrono::milliseconds(0)));
    last = {PlayersWindow.x - 160, PlayersWindow.y, 960, 540};
    ASSERT_NO_FATAL_FAILURE(WaitForWindowAt("a corner drag released at once", last));
    // The game keeps it: a round trip through full screen brings it back.
    ASSERT_NO_FATAL_FAILURE(AltEnter());
    ASSERT_NO_FATAL_FAILURE(WaitForFullScreen("Alt+Enter after the drags"));
    ASSERT_NO_FATAL_FAILURE(AltEnter());
    ASSERT_NO_FATAL_FAILURE(WaitForWindowAt("Alt+Enter again after the drags", last));
  }
  ASSERT_NO_FATAL_FAILURE(EndGame());
  ExpectKept(last);

  ASSERT_NO_FATAL_FAILURE(StartGame());
  ASSERT_NO_FATAL_FAILURE(WaitForWindowAt("the next start", last));
  ASSERT_NO_FATAL_FAILURE(EndGame());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowPlaceTest, testing::Values("openbox", "icewm", ""), ManagerName);

using WindowPlaceOnOneManagerTest = WindowPlaceTest;

// Full screen follows the monitor: made smaller while the game is in full
// screen, and entered again after that, and made larger again.
TEST_P(WindowPlaceOnOneManagerTest, FullScreenCoversTheMonitorAsItChangesSize) {
  ASSERT_NO_FATAL_FAILURE(StartServer(GetParam()));
  ASSERT_NO_FATAL_FAILURE(StartGame());
  ASSERT_NO_FATAL_FAILURE(WaitForWindowAt("the start", PlayersWindow));
  ASSERT_NO_FATAL_FAILURE(AltEnter());
  ASSERT_NO_FATAL_FAILURE(WaitForFullScreen("Alt+Enter"));
  ASSERT_TRUE(SetScreenSize(server_.display, 1024, 600));
  ASSERT_NO_FATAL_FAILURE(WaitForFullScreen("the monitor made smaller", 1024, 600));
  ASSERT_NO_FATAL_FAILURE(AltEnter());
  ASSERT_NO_FATAL_FAILURE(WaitForWindowAt("Alt+Enter on the smaller monitor", PlayersWindow));
  ASSERT_NO_FATAL_FAILURE(AltEnter());
  ASSERT_NO_FATAL_FAILURE(WaitForFullScreen("full screen entered on the smaller monitor", 1024, 600));
  ASSERT_TRUE(SetScreenSize(server_.display, ScreenWidth, ScreenHeight));
  ASSERT_NO_FATAL_FAILURE(WaitForFullScreen("the monitor made larger again"));
  ASSERT_NO_FATAL_FAILURE(EndGame());
}

// A window larger than the screen (1280 x 720 on 1024 x 600, kept centred
// on it): the game opens it (in full screen, where the desktop is no larger
// than the window, until the player's window mode comes back with Alt+Enter)
// with its frame's corner on the screen, the title bar and its close button
// reachable, as "config.dat" keeps it.
TEST_P(WindowPlaceOnOneManagerTest, AWindowLargerThanTheScreenKeepsItsTitleBarOnIt) {
  ASSERT_NO_FATAL_FAILURE(KeepWindow({(1024 - 1280) / 2, (600 - 720) / 2, 1280, 720}));
  ASSERT_NO_FATAL_FAILURE(StartServer(GetParam(), 1024, 600));
  ASSERT_NO_FATAL_FAILURE(StartGame());
  const auto windowed = [](const Geometry& g) { return g.viewable && g.width == 1280 && g.height == 720; };
  ASSERT_NO_FATAL_FAILURE(WaitForWindow("the start", [&](const Geometry& g) {
    return windowed(g) || CoversScreen(g, 1024, 600);
  }));
  for (int press = 0; press < 2 && !windowed(Read(server_.display, window_)); ++press) {
    ASSERT_NO_FATAL_FAILURE(AltEnter());
    // The game's settings may still say full screen: it takes a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ASSERT_NO_FATAL_FAILURE(WaitForWindow("window mode", [&](const Geometry& g) {
    return windowed(g) && g.frameX >= 0 && g.frameY >= 0 && g.frameX < 1024 && g.frameY < 600;
  }));
  ASSERT_NO_FATAL_FAILURE(EndGame());
  const Place kept = KeptWindow();
  EXPECT_GE(kept.x, 0);
  EXPECT_GE(kept.y, 0);
  EXPECT_EQ(kept.width, 1280);
}

// openbox stopped (as a window manager that hangs) while the game switches
// modes or sizes its window, then continued: the window ends as the game put
// it last, and "config.dat" keeps the player's window (or the script's size).
TEST_P(WindowPlaceOnOneManagerTest, AWindowManagerThatHungLeavesTheWindowAsTheGamePutItLast) {
  if (!*GetParam()) GTEST_SKIP() << "a window manager is stopped";
  enum class While { ARoundTrip, FullScreen, AScriptSize };
  const struct {
    const char* name;
    While action;
  } cases[] = {
      {"a round trip through full screen", While::ARoundTrip},
      {"a script's size", While::AScriptSize},
      // Last: the game ends in full screen, and starts so the next time.
      {"a switch to full screen", While::FullScreen},
  };
  ASSERT_NO_FATAL_FAILURE(StartServer(GetParam()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(KeepWindow(PlayersWindow));
    fs::remove(game_ / "SIZE.TXT");
    for (const char* name : {"MODE.INI", "SIZED.INI"}) fs::remove(Save(name));
    ASSERT_NO_FATAL_FAILURE(StartGame());
    ASSERT_NO_FATAL_FAILURE(WaitForWindowAt("the start", PlayersWindow));
    ASSERT_TRUE(xvfb::StopWindowManagerIdle(server_.display, manager_, Patience()));
    Place wanted = PlayersWindow;
    if (c.action == While::AScriptSize) {
      ASSERT_TRUE(testing_support::WriteFile(game_ / "SIZE.TXT", std::string("go")));
      ASSERT_TRUE(testing_support::WaitForFile(Save("SIZED.INI"), game_process_, Patience()));
      wanted = {PlayersWindow.x, PlayersWindow.y, 1280, 720};
    } else {
      ASSERT_NO_FATAL_FAILURE(AltEnter());
      if (c.action == While::ARoundTrip) {
        ASSERT_NO_FATAL_FAILURE(AltEnter());
      }
    }
    // The game's own changes are made (their waits for the window manager
    // have passed) before it answers again.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(kill(manager_, SIGCONT), 0);
    if (c.action == While::FullScreen) {
      ASSERT_NO_FATAL_FAILURE(WaitForFullScreen("openbox continued"));
    } else {
      ASSERT_NO_FATAL_FAILURE(WaitForWindowAt("openbox continued", wanted));
    }
    // And it stays so.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const Geometry settled = Read(server_.display, window_);
    EXPECT_TRUE(c.action == While::FullScreen ? CoversScreen(settled, ScreenWidth, ScreenHeight)
                                              : IsWindowAt(settled, wanted))
        << settled;
    ASSERT_NO_FATAL_FAILURE(EndGame());
    ExpectKept(wanted);
  }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowPlaceOnOneManagerTest, testing::Values("openbox", ""), ManagerName);

}  // namespace
