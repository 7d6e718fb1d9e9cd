// The demo game as a player runs it: lumaro in a process of its own, its
// window on an X server (Xvfb), and the window's pixels read back from the
// server and compared with the demo's first picture. This covers the whole
// way a frame takes to the screen: the frame render, the hand-over to the
// UI thread and the window's presenter.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/picture_compare.h"
#include "support/files.h"
#include "support/process.h"

// Xlib last: its macros (None, Bool, Status ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;

namespace {

using namespace pictures;
using testing_support::ProgramRun;
using testing_support::WaitProgram;

// The pixels of the first viewable top-level window of the given size, or an
// empty picture.
Pixels GrabWindow(Display* display, int width, int height) {
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned count = 0;
  Pixels pixels;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return pixels;
  for (unsigned i = 0; i < count && pixels.empty(); ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    if (attributes.map_state != IsViewable || attributes.width != width || attributes.height != height) continue;
    XImage* image = XGetImage(display, children[i], 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) continue;
    pixels.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        pixels[size_t(y) * width + x] = 0xFF000000u | (XGetPixel(image, x, y) & 0xFFFFFFu);
    XDestroyImage(image);
  }
  if (children) XFree(children);
  return pixels;
}

class WindowScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    // The game folder as the build makes it, without its save folder.
    const fs::path game = fs::path(TEV_BUILD_DIR) / "game";
    fs::create_directories(folder_);
    for (const auto& entry : fs::directory_iterator(game)) {
      if (entry.path().filename() == "save") continue;
      fs::copy(entry.path(), folder_ / entry.path().filename(), fs::copy_options::recursive);
    }
  }
  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      WaitProgram(server_, std::chrono::seconds(5));
    }
  }

  // lumaro from the copied game folder in this test's own session.
  ProgramRun Lumaro(const std::vector<std::string>& environment, const std::vector<std::string>& drop) const {
    ProgramRun run;
    run.program = folder_ / "lumaro";
    run.arguments = {"/DIB"};
    run.environment = session_.Environment();
    run.environment.insert(run.environment.end(), environment.begin(), environment.end());
    run.dropEnvironment = drop;
    return run;
  }

  testing_support::TempFolder root_{"window_screenshot"};
  testing_support::LumaroSession session_{root_.path()};
  fs::path folder_ = root_ / "game";
  pid_t server_ = -1;
};

TEST_F(WindowScreenshotTest, DemoWindowShowsTheFirstPicture) {
  const fs::path log = root_ / "run.log";
  // A first run without a display answers the first-start question, so the
  // run on the X server starts straight into the game in a window.
  pid_t first = testing_support::StartProgram(Lumaro({"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"}, {}), log);
  ASSERT_GT(first, 0);
  ASSERT_EQ(WaitProgram(first, std::chrono::seconds(300)), 0);
  ASSERT_TRUE(fs::exists(folder_ / "save" / "system.dat"));
  // The offscreen desktop is no larger than the game, so that run ended in
  // full screen and saved it; the run on the X server is to be a window the
  // size of the picture, as a player who chose window mode has it.
  const fs::path systemData = folder_ / "save" / "system.dat";
  std::vector<uint8_t> system = testing_support::ReadFile(systemData);
  ASSERT_GE(system.size(), 14u);
  std::fill(system.begin() + 10, system.begin() + 14, uint8_t{0});  // the full-screen word of the settings
  ASSERT_TRUE(testing_support::WriteFile(systemData, system));

  const int number = 100 + getpid() % 800;
  const std::string name = ":" + std::to_string(number);
  ProgramRun server;
  server.program = "/usr/bin/Xvfb";
  server.arguments = {name, "-screen", "0", "1600x900x24", "-nolisten", "tcp"};
  server_ = testing_support::StartProgram(server, root_ / "xvfb.log");
  ASSERT_GT(server_, 0);
  Display* display = nullptr;
  for (int i = 0; i < 250 && !display; ++i) {
    display = XOpenDisplay(name.c_str());
    if (!display) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(display, nullptr) << "Xvfb did not start";

  pid_t game = testing_support::StartProgram(Lumaro({"DISPLAY=" + name, "SDL_AUDIODRIVER=dummy"}, {"SDL_VIDEODRIVER"}), log);
  ASSERT_GT(game, 0);
  const Pixels expected = DemoFirstPicture();
  std::string difference = "the window never appeared";
  int exitCode = -1;
  // The demo holds its picture for a while and then ends by itself.
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
       std::chrono::steady_clock::now() < deadline;) {
    Pixels shot = GrabWindow(display, demo::BackgroundWidth, demo::BackgroundHeight);
    if (!shot.empty()) {
      difference = Difference(shot, expected, demo::BackgroundWidth);
      if (difference.empty()) break;
    }
    pid_t done = waitpid(game, &exitCode, WNOHANG);
    if (done == game) {
      game = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XCloseDisplay(display);
  EXPECT_EQ(difference, "");
  if (game > 0) {
    EXPECT_EQ(WaitProgram(game, std::chrono::seconds(300)), 0) << "the demo did not end by itself";
  }
}

}  // namespace
