// The demo game as a player runs it: lumaro in a process of its own, its
// window on an X server (Xvfb), and the window's pixels read back from the
// server and compared with the demo's first picture. This covers the whole
// way a frame takes to the screen: the frame render, the hand-over to the
// UI thread and the window's presenter.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/picture_compare.h"

// Xlib last: its macros (None, Bool, Status ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace pictures;

// Starts a program with extra environment entries; its process id, or -1.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
            const std::vector<std::string>& dropEnvironment, const std::string& output) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    bool dropped = false;
    for (const std::string& name : dropEnvironment)
      if (text.rfind(name + "=", 0) == 0) dropped = true;
    if (!dropped) environment.push_back(text);
  }
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> argv, envp;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for a process to end; its exit code, or -1 when it did not end in time.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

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
    folder_ = fs::temp_directory_path() / ("window_screenshot_" + std::to_string(getpid()));
    fs::remove_all(folder_);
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
      WaitExit(server_, std::chrono::seconds(5));
    }
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  fs::path folder_;
  pid_t server_ = -1;
};

TEST_F(WindowScreenshotTest, DemoWindowShowsTheFirstPicture) {
  const std::string lumaro = (folder_ / "lumaro").string();
  const std::string log = (folder_ / "run.log").string();
  // A first run without a display answers the first-start question, so the
  // run on the X server starts straight into the game in a window.
  // The single-instance lock lives in the runtime folder: a folder of this
  // test's own, so that a lumaro run by another test at the same time does
  // not count as a running instance.
  const std::string runtime = "XDG_RUNTIME_DIR=" + folder_.string();
  pid_t first = Spawn({lumaro, "/DIB"}, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", runtime},
                      {"SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"}, log);
  ASSERT_GT(first, 0);
  ASSERT_EQ(WaitExit(first, std::chrono::seconds(60)), 0);
  ASSERT_TRUE(fs::exists(folder_ / "save" / "system.dat"));

  const int number = 100 + getpid() % 800;
  const std::string name = ":" + std::to_string(number);
  server_ = Spawn({"/usr/bin/Xvfb", name, "-screen", "0", "1600x900x24", "-nolisten", "tcp"}, {}, {},
                  (folder_ / "xvfb.log").string());
  ASSERT_GT(server_, 0);
  Display* display = nullptr;
  for (int i = 0; i < 250 && !display; ++i) {
    display = XOpenDisplay(name.c_str());
    if (!display) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(display, nullptr) << "Xvfb did not start";

  pid_t game = Spawn({lumaro, "/DIB"}, {"DISPLAY=" + name, "SDL_AUDIODRIVER=dummy", runtime},
                     {"SDL_VIDEODRIVER", "DISPLAY", "XDG_RUNTIME_DIR"}, log);
  ASSERT_GT(game, 0);
  const Pixels expected = DemoFirstPicture();
  std::string difference = "the window never appeared";
  int exitCode = -1;
  // The demo holds its picture for a while and then ends by itself.
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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
    EXPECT_EQ(WaitExit(game, std::chrono::seconds(60)), 0) << "the demo did not end by itself";
  }
}

}  // namespace
