// The debug windows on a real X server: a debug-mode host (debug_window_host)
// runs on Xvfb with SDL's X11 driver, and a screenshot of the whole screen
// must show the game window at its place and, beside it, the status window
// (menu bar, grid-lined rows with text) and the output windows at the places
// "setting.ini" gives them. The host then ends in order and saves the
// placements again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "sys/profile.h"

// Xlib last: its macros (None, Bool, Status ...) would break the headers above.
#include "e2e/xvfb_server.h"
#include <X11/Xutil.h>

namespace fs = std::filesystem;

namespace {

using testing_support::ProgramRun;
using testing_support::WaitProgram;

constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;

// The drawn windows' colours (0xRRGGBB).
constexpr uint32_t Background = 0xFFFFFF;
constexpr uint32_t Bar = 0xF0F0F0;
constexpr uint32_t Grid = 0xC8C8C8;

struct Area {
  const char* what;
  int left, top, width, height;
};
// Where setting.ini puts the windows (client areas).
constexpr Area GameArea{"game window", 0, 0, 320, 240};
constexpr Area StatusArea{"status window", 340, 0, 374, 220};
constexpr Area SystemArea{"\"system\" window", 340, 260, 320, 200};
constexpr Area OutputArea{"\"output\" window", 0, 300, 320, 200};

using Screen = std::vector<uint32_t>;

Screen Grab(Display* display) {
  Screen pixels;
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, ScreenWidth, ScreenHeight, AllPlanes, ZPixmap);
  if (!image) return pixels;
  pixels.resize(size_t(ScreenWidth) * ScreenHeight);
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x) pixels[size_t(y) * ScreenWidth + x] = XGetPixel(image, x, y) & 0xFFFFFF;
  XDestroyImage(image);
  return pixels;
}

struct Counts {
  int background = 0, bar = 0, grid = 0, ink = 0;  // ink: dark text pixels
};
Counts Count(const Screen& screen, const Area& area) {
  Counts counts;
  for (int y = area.top; y < area.top + area.height; ++y) {
    for (int x = area.left; x < area.left + area.width; ++x) {
      const uint32_t pixel = screen[size_t(y) * ScreenWidth + x];
      counts.background += pixel == Background;
      counts.bar += pixel == Bar;
      counts.grid += pixel == Grid;
      counts.ink += ((pixel >> 16) & 0xFF) < 0x60 && ((pixel >> 8) & 0xFF) < 0x60 && (pixel & 0xFF) < 0x60;
    }
  }
  return counts;
}

// What is wrong with the screenshot; empty when every window shows as it should.
std::string Check(const Screen& screen) {
  const Counts game = Count(screen, GameArea);
  if (game.background != 0) return "the game window shows debug-window pixels";
  for (const Area& area : {StatusArea, SystemArea, OutputArea}) {
    const Counts counts = Count(screen, area);
    const int all = area.width * area.height;
    if (counts.background < all / 3) return std::string(area.what) + " is not there";
    if (counts.bar < area.width * 10) return std::string(area.what) + " has no menu bar or column titles";
    if (counts.grid < area.width * 3) return std::string(area.what) + " has no grid lines";
    if (counts.ink < 30) return std::string(area.what) + " shows no text";
  }
  return "";
}

class DebugWindowScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    for (pid_t pid : {host_, server_}) {
      if (pid <= 0) continue;
      kill(pid, SIGTERM);
      WaitProgram(pid, std::chrono::seconds(10));
    }
  }

  // Xvfb on a display number nobody uses; false when none came up.
  bool StartServer() {
    const xvfb::Server server =
        xvfb::Start(root_.path(), std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24", {"-br"}, 200);
    name_ = server.name;
    display_ = server.display;
    server_ = server.pid;
    return display_ != nullptr;
  }

  testing_support::TempFolder root_{"debug_window_screenshot"};
  std::string name_;
  Display* display_ = nullptr;
  pid_t server_ = -1;
  pid_t host_ = -1;
};

TEST_F(DebugWindowScreenshotTest, TheDebugWindowsShowBesideTheGameWindow) {
  // The host from a folder of its own: its folder is the program folder,
  // where "setting.ini" and "_TEV_DEBUG_REPORT_" live.
  const fs::path folder = root_ / "game";
  fs::create_directories(folder);
  fs::copy_file(DEBUG_WINDOW_HOST, folder / "host");
  std::string settings;
  auto place = [&](const char* section, const Area& area) {
    settings = sys::profileSetValue(settings, section, "x", std::to_string(area.left));
    settings = sys::profileSetValue(settings, section, "y", std::to_string(area.top));
    settings = sys::profileSetValue(settings, section, "w", std::to_string(area.width));
    settings = sys::profileSetValue(settings, section, "h", std::to_string(area.height));
  };
  settings = sys::profileSetValue(settings, "MainWindow", "x", "0");
  settings = sys::profileSetValue(settings, "MainWindow", "y", "0");
  place("DebugWindow", StatusArea);
  place("system", SystemArea);
  place("output", OutputArea);
  ASSERT_TRUE(testing_support::WriteFile(folder / "setting.ini", settings));

  ASSERT_TRUE(StartServer()) << "Xvfb did not start";
  ProgramRun host;
  host.program = folder / "host";
  host.environment = {"DISPLAY=" + name_, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
  host_ = testing_support::StartProgram(host, root_ / "host.log");
  ASSERT_GT(host_, 0);

  // The windows come up while the host starts; a busy machine may take long.
  std::string problem = "no screenshot";
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
       std::chrono::steady_clock::now() < until;) {
    const Screen screen = Grab(display_);
    if (!screen.empty()) problem = Check(screen);
    if (problem.empty()) break;
    ASSERT_NE(waitpid(host_, nullptr, WNOHANG), host_) << "the host ended early:\n"
                                                       << testing_support::ReadText(root_ / "host.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(problem, "") << testing_support::ReadText(root_ / "host.log");
  // Every window of the game, the debug windows as well as the game window,
  // is made with the class the engine registers from the host's record: the
  // default one here.
  std::vector<std::string> classes;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      XClassHint hint{};
      if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
      if (!XGetClassHint(display_, children[i], &hint)) {
        classes.push_back("none");
        continue;
      }
      classes.push_back(std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : ""));
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    XFree(children);
  }
  EXPECT_EQ(classes, std::vector<std::string>(4, "CLASS/CLASS")) << "the game window and three debug windows";

  // An orderly end: the host saves the placements it kept.
  ASSERT_TRUE(testing_support::WriteFile(folder / "end", ""));
  EXPECT_EQ(WaitProgram(host_, std::chrono::seconds(120)), 0) << testing_support::ReadText(root_ / "host.log");
  host_ = -1;
  const std::string saved = (folder / "setting.ini").string();
  EXPECT_EQ(sys::profileReadInt(saved, "DebugWindow", "x", -1), StatusArea.left);
  EXPECT_EQ(sys::profileReadInt(saved, "system", "y", -1), SystemArea.top);
  EXPECT_EQ(sys::profileReadInt(saved, "output", "view", -1), 1);
}

}  // namespace
