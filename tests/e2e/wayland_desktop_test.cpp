// The game on a Wayland desktop, natively (SDL's "wayland" video driver):
// weston, nested on an X server of the test's own (its x11 back end, drawing
// with pixman, no decorations), shows what the game's windows present; the
// test reads weston's output back from its window on that server and types
// into it through XTest, as a player's keyboard reaches weston. The message
// boxes are drawn and answered with a key, the software renderer's picture
// reaches the screen exactly, and the compositor's end ends the game at once
// with its files. A window system that gives the game
// no window surface at all is said once in the log, and the game goes on.
// Where weston cannot start, the tests are skipped.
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
#include "gl/gpu_factory.h"
#include "support/files.h"
#include "support/game_folder.h"
#include "support/process.h"
#include "sys/instance_lock.h"

// Xlib last: its macros (None, Bool, Status ...) would break the headers above.
#include "e2e/xvfb_server.h"
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

using namespace pictures;
using testing_support::ProgramRun;

// weston's output, as large as the X server's screen: room for the demo's
// 1280 x 720 window below weston's panel.
constexpr int OutputWidth = 1440;
constexpr int OutputHeight = 900;

std::chrono::seconds Patience() { return testing_support::HangLimit(std::chrono::seconds(120)); }

// Polls until found() holds or the patience runs out.
template <typename Found>
bool WaitFor(Found found) {
  for (auto deadline = std::chrono::steady_clock::now() + Patience(); std::chrono::steady_clock::now() < deadline;) {
    if (found()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return found();
}

// True once the program has ended (its status left for WaitProgramEnd).
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// The viewable top-level window of weston's output on the X server, or 0.
Window OutputWindow(Display* display) {
  Window root = 0, parent = 0, *children = nullptr, found = 0;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        attributes.width == OutputWidth && attributes.height == OutputHeight)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// The number of pixels of the colour in rows of at least run pixels.
size_t PixelsInRuns(const Pixels& shot, uint32_t colour, int run) {
  size_t total = 0;
  for (int y = 0; y < OutputHeight; ++y) {
    int length = 0;
    for (int x = 0; x <= OutputWidth; ++x) {
      if (x < OutputWidth && shot[size_t(y) * OutputWidth + x] == colour) {
        ++length;
        continue;
      }
      if (length >= run) total += size_t(length);
      length = 0;
    }
  }
  return total;
}

// The face of the message box the output shows, as the number of its
// background's pixels (boxes of other texts have other faces); 0 without
// one. A box of the system layer's own drawing is a face of its background
// colour with black text and a button's face on it; weston's desktop and
// panel have none of these colours in such runs.
size_t BoxFace(const Pixels& shot) {
  if (shot.size() != size_t(OutputWidth) * OutputHeight) return 0;  // weston's window went
  constexpr uint32_t BoxBackground = 0xFFF0F0F0u, ButtonFace = 0xFFE0E0E0u, Ink = 0xFF000000u;
  const size_t face = PixelsInRuns(shot, BoxBackground, 200);
  const bool box = face >= 200 * 60 && PixelsInRuns(shot, ButtonFace, 40) >= 40 * 10 &&
                   std::count(shot.begin(), shot.end(), Ink) >= 100;
  return box ? face : 0;
}

// True when the picture stands somewhere in the output, every pixel as it is.
bool ShowsExactly(const Pixels& shot, const Pixels& picture, int width, int height) {
  if (shot.size() != size_t(OutputWidth) * OutputHeight) return false;
  for (int top = 0; top + height <= OutputHeight; ++top)
    for (int left = 0; left + width <= OutputWidth; ++left) {
      bool same = true;
      for (int y = 0; y < height && same; ++y)
        same = std::equal(picture.begin() + ptrdiff_t(y) * width, picture.begin() + ptrdiff_t(y + 1) * width,
                          shot.begin() + ptrdiff_t(top + y) * OutputWidth + left);
      if (same) return true;
    }
  return false;
}

class WaylandDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    if (access("/usr/bin/weston", X_OK) != 0) GTEST_SKIP() << "weston is not installed";
    const fs::path game = fs::path(TEV_BUILD_DIR) / "game";
    fs::create_directories(folder_);
    for (const auto& entry : fs::directory_iterator(game))
      if (entry.path().filename() != "save")
        fs::copy(entry.path(), folder_ / entry.path().filename(), fs::copy_options::recursive);
    fs::create_directories(tmp_);
    server_ = xvfb::Start(root_.path(),
                          std::to_string(OutputWidth) + "x" + std::to_string(OutputHeight) + "x24", {}, 100);
    if (!server_.display) GTEST_SKIP() << "Xvfb did not start";
    XSetErrorHandler(IgnoreXErrors);
    ASSERT_NO_FATAL_FAILURE(StartCompositor());
  }

  void TearDown() override {
    if (compositor_ > 0) EndCompositor();
    xvfb::Stop(server_);
  }

  // weston on the X server, its socket in the session's runtime folder,
  // once its output's window is shown; skips the test where it does not come.
  void StartCompositor() {
    ProgramRun run;
    run.program = "/usr/bin/weston";
    run.arguments = {"--backend=x11-backend.so", "--use-pixman", "--no-config", "--idle-time=0",
                     "--socket=" + socket_, "--width=" + std::to_string(OutputWidth),
                     "--height=" + std::to_string(OutputHeight)};
    run.environment = {"DISPLAY=" + server_.name, "XDG_RUNTIME_DIR=" + session_.runtime.string()};
    run.dropEnvironment = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
    const fs::path log = root_ / "weston.log";
    compositor_ = testing_support::StartProgram(run, log);
    const bool up = compositor_ > 0 && WaitFor([&] {
      if (HasEnded(compositor_)) return true;
      return fs::exists(session_.runtime / socket_) && (output_ = OutputWindow(server_.display)) != 0;
    });
    if (up && output_ != 0) return;
    if (compositor_ > 0) EndCompositor();
    GTEST_SKIP() << "weston did not start here:\n" << testing_support::ReadText(log);
  }

  // The compositor ends as a crash or the session's end takes it: killed.
  void EndCompositor() {
    kill(compositor_, SIGKILL);
    testing_support::WaitProgram(compositor_, std::chrono::seconds(30));
    compositor_ = -1;
  }

  Pixels Output() const { return xvfb::GrabPixels(server_.display, output_, OutputWidth, OutputHeight); }

  // A key typed on the X server's keyboard, the pointer over weston's
  // output so that the key reaches weston and the window it gives the focus;
  // the pointer then goes to weston's panel, where its picture covers no
  // window.
  void Type(KeySym key) const {
    const int screen = DefaultScreen(server_.display);
    XTestFakeMotionEvent(server_.display, screen, OutputWidth / 2, OutputHeight / 2, 0);
    xvfb::RealKey(server_.display, key);
    XTestFakeMotionEvent(server_.display, screen, 1, 1, 0);
    XSync(server_.display, False);
  }

  // A message box of another face than *face is drawn, and Return answers
  // it (typed again while it stays: a key typed before weston gave the box
  // the focus is lost); *face is then the box's. "" or what went wrong.
  std::string AnswerWithReturn(pid_t game, size_t* face) const {
    const size_t before = *face;
    if (!WaitFor([&] { return ((*face = BoxFace(Output())) != 0 && *face != before) || HasEnded(game); }) ||
        HasEnded(game))
      return "never drawn";
    auto typed = std::chrono::steady_clock::time_point{};
    const bool answered = WaitFor([&] {
      if (BoxFace(Output()) != *face || HasEnded(game)) return true;
      if (std::chrono::steady_clock::now() - typed > std::chrono::seconds(5)) {
        Type(XK_Return);
        typed = std::chrono::steady_clock::now();
      }
      return false;
    });
    return answered && !HasEnded(game) ? "" : "it stayed after Return";
  }

  // lumaro on the Wayland display alone with the renderer's switch ("/DIB",
  // or "" for the renderer "config.dat" names), its output to the run's log.
  // glibc overwrites the memory the run frees, so that a read of a freed
  // window (SDL 2.26 with libdecor reads one when the compositor configures
  // a destroyed box's frame) ends the run at once instead of now and then.
  ProgramRun OnWayland(const std::vector<std::string>& environment, const std::string& rendererSwitch = "/DIB") const {
    ProgramRun run;
    run.program = folder_ / "lumaro";
    if (!rendererSwitch.empty()) run.arguments = {rendererSwitch};
    run.environment = session_.Environment();
    run.environment.insert(run.environment.end(),
                           {"SDL_VIDEODRIVER=wayland", "WAYLAND_DISPLAY=" + socket_, "SDL_AUDIODRIVER=dummy",
                            "TMPDIR=" + tmp_.string(), "MALLOC_PERTURB_=165"});
    run.environment.insert(run.environment.end(), environment.begin(), environment.end());
    run.dropEnvironment = {"DISPLAY", "SDL_FRAMEBUFFER_ACCELERATION", "SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR"};
    return run;
  }

  // Kills the compositor under the game, which then ends by itself at once
  // with exit code 0, saying why once, its system files written from its
  // last frame, no temporary folder left, and the single-instance lock free
  // for the next start.
  void ExpectTheCompositorsEndEndsTheGame(pid_t game) {
    fs::remove(SaveFile("system.dat"));
    fs::remove(SaveFile("access.dat"));
    EndCompositor();
    const testing_support::ProgramEnd end = testing_support::WaitProgramEnd(game, Patience());
    if (!end.ended) testing_support::EndProgram(game);
    const std::string output = testing_support::ReadText(log_);
    ASSERT_TRUE(end.ended) << "the game went on without its compositor\n" << output;
    EXPECT_EQ(end.signal, 0) << output;
    EXPECT_EQ(end.exitCode, 0) << output;
    const std::string said = "the connection to the Wayland display " + socket_ + " was lost; the game ends at once\n";
    EXPECT_NE(output.find(said), std::string::npos) << output;
    EXPECT_EQ(output.find(said), output.rfind(said)) << output;
    EXPECT_TRUE(fs::exists(SaveFile("system.dat"))) << output;
    EXPECT_TRUE(fs::exists(SaveFile("access.dat"))) << output;
    for (const fs::directory_entry& entry : fs::directory_iterator(tmp_))
      ADD_FAILURE() << entry.path() << " was left\n" << output;
    testing_support::ScopedEnvironment runtime("XDG_RUNTIME_DIR", session_.runtime.string());
    int lock = -1;
    EXPECT_EQ(sys::instanceLockAcquire("Lumaro Demo", &lock), sys::InstanceLockResult::Acquired);
    if (lock >= 0) sys::instanceLockRelease(lock);
  }

  fs::path SaveFile(const char* name) const { return folder_ / "save" / name; }

  testing_support::TempFolder root_{"wayland_desktop"};
  testing_support::LumaroSession session_{root_.path()};
  fs::path folder_ = root_ / "game";
  fs::path tmp_ = root_ / "tmp";
  fs::path log_ = root_ / "run.log";
  std::string socket_ = "wayland-test";
  xvfb::Server server_;
  pid_t compositor_ = -1;
  Window output_ = 0;
};

// The demo's first start: its question is drawn, and Return answers it with
// its default (a window); where GL draws with the processor, so is the
// renderer's warning that the software renderer takes over. The software
// renderer's first picture then stands on the screen exactly as drawn, and
// weston's end ends the game.
TEST_F(WaylandDesktopTest, TheBoxesAndThePictureAreDrawnAndTheCompositorsEndEndsTheGame) {
  const bool fallBack = gl_testing::GlIsSoftwareRasteriser();
  const pid_t game = testing_support::StartProgram(OnWayland({}, fallBack ? "" : "/DIB"), log_);
  ASSERT_GT(game, 0);
  std::vector<const char*> boxes = {"the first-start question"};
  if (fallBack) boxes.push_back("the renderer's warning");
  size_t face = 0;
  for (const char* box : boxes) {
    const std::string failure = AnswerWithReturn(game, &face);
    if (!failure.empty()) testing_support::EndProgram(game);
    ASSERT_EQ(failure, "") << box << "\n" << testing_support::ReadText(log_);
  }
  // Space skips the opening movie before the first picture; the picture's
  // hold counts frames, and takes no keys.
  const Pixels expected = DemoFirstPicture();
  auto typed = std::chrono::steady_clock::time_point{};
  const bool drawn = WaitFor([&] {
    if (ShowsExactly(Output(), expected, demo::BackgroundWidth, demo::BackgroundHeight) || HasEnded(game)) return true;
    if (std::chrono::steady_clock::now() - typed > std::chrono::seconds(2)) {
      Type(XK_space);
      typed = std::chrono::steady_clock::now();
    }
    return false;
  }) && !HasEnded(game);
  if (!drawn) testing_support::EndProgram(game);
  ASSERT_TRUE(drawn) << "the demo's first picture never stood on the screen\n" << testing_support::ReadText(log_);
  EXPECT_EQ(testing_support::ReadText(log_).find("present:"), std::string::npos) << testing_support::ReadText(log_);
  ExpectTheCompositorsEndEndsTheGame(game);
}

// A game that says "MARK.INI" once 120 frames have run, then waits frame
// after frame.
constexpr const char* FramesScript = R"(
    .textcount 4
    mov r3, 120
frames:
    wait_frame()
    sub r3, 1
    jz counted, r3
    jmp frames
counted:
    write_private_profile_int(file("MARK.INI"), r3, "K", "S")
waiting:
    wait_frame()
    jmp waiting
)";

// Where the window system gives the game's window no surface (SDL's
// Wayland driver when SDL is told to keep window surfaces in system memory),
// nothing can be shown: that is logged once, not at every frame, and the
// game goes on.
TEST_F(WaylandDesktopTest, AWindowWithoutASurfaceIsLoggedOnceAndTheGameGoesOn) {
  for (const auto& entry : fs::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    if (name != "lumaro" && name != "lumaro.ver" && name != "dll") fs::remove_all(entry.path());
  }
  ASSERT_TRUE(testing_support::AssembleGame(FramesScript, folder_ / "data"));
  ASSERT_TRUE(testing_support::WriteFile(folder_ / "data" / "archive.dat", std::string()));
  // The first start, headless, answers its question itself; a signal closes it.
  const pid_t first = testing_support::StartProgram(OnWayland({"SDL_VIDEODRIVER=offscreen"}), root_ / "first.log");
  ASSERT_GT(first, 0);
  const bool marked = testing_support::WaitForFile(SaveFile("MARK.INI"), first, Patience());
  kill(first, SIGTERM);
  ASSERT_EQ(testing_support::WaitProgram(first, Patience()), 0) << testing_support::ReadText(root_ / "first.log");
  ASSERT_TRUE(marked) << testing_support::ReadText(root_ / "first.log");
  fs::remove(SaveFile("MARK.INI"));

  const pid_t game = testing_support::StartProgram(OnWayland({"SDL_FRAMEBUFFER_ACCELERATION=0"}), log_);
  ASSERT_GT(game, 0);
  if (!testing_support::WaitForFile(SaveFile("MARK.INI"), game, Patience())) {
    testing_support::EndProgram(game);
    FAIL() << "the game did not run its frames\n" << testing_support::ReadText(log_);
  }
  const std::string output = testing_support::ReadText(log_);
  const std::string said = "present: the window has no surface";
  EXPECT_NE(output.find(said), std::string::npos) << output;
  EXPECT_EQ(output.find(said), output.rfind(said)) << output;
  ExpectTheCompositorsEndEndsTheGame(game);
}

}  // namespace
