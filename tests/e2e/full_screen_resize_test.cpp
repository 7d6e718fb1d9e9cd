// A game in full screen whose window another X client gives other sizes,
// on an X server of the test's own (Xvfb), on the software renderer (/DIB)
// and the GPU one (/DX, Mesa's software GL on Xvfb): the window shows the
// whole picture fitted into each new size with the letterbox of full
// screen, and the monitor's letterbox again once it covers the monitor.
// Screenshots of the window are compared with the game's picture scaled
// into the letterbox rectangle.
// There is no window manager: a window manager keeps the full-screen window
// at its size (the window is not resizable, so its size hints fix it) and
// refuses a client's request for another.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "demo_pictures.h"
#include "e2e/picture_compare.h"
#include "script_assembler.h"
#include "support/files.h"
#include "support/game_folder.h"
#include "support/process.h"

// Xlib last: its macros (None, Bool, Status ...) would break the headers above.
#include "e2e/xvfb_server.h"

namespace fs = std::filesystem;

namespace {

using namespace pictures;
using testing_support::WaitProgram;
using xvfb::FindNamed;
using xvfb::GrabPixels;
using xvfb::WindowName;

// The Xvfb screen: the monitor the game's full screen covers.
constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;

// The game's picture: the demo's background (1280 x 720), alone.
constexpr int32_t PictureWidth = demo::BackgroundWidth;
constexpr int32_t PictureHeight = demo::BackgroundHeight;

// The build stamp of both scripts the game gets: the start after the first
// one asks nothing about a changed script.
constexpr uint32_t Stamp = 0x46533231;

// A size the window is given and where the picture then stands in it: the
// 16:9 picture fitted with bars (the aspect mode a game starts with).
struct Step {
  int width, height;
  int left, top, right, bottom;
};
// 1280 x 720 on the 1024 x 768 monitor: full width, 576 rows high.
constexpr Step OnTheMonitor{ScreenWidth, ScreenHeight, 0, 96, 1024, 672};
// Narrower than 16:9: full width, bars above and below.
constexpr Step Small{452, 372, 0, 58, 452, 313};
// Wider than 16:9: full height, bars left and right (889 wide in units of 16).
constexpr Step Wide{900, 500, 5, 0, 894, 500};

// A window that is not viewable yet when it is read is no failure of the
// test's: it is read again.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// The game's picture as a window of step's size shows it: scaled into the
// step's rectangle with SDL's linear stretcher (as the software renderer's
// present scales it), black around it.
Pixels Letterboxed(const Pixels& picture, const Step& step) {
  Pixels window(size_t(step.width) * step.height, 0xFF000000u);
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(picture.data()), PictureWidth,
                                                           PictureHeight, 32, PictureWidth * 4, SDL_PIXELFORMAT_ARGB8888);
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormatFrom(window.data(), step.width, step.height, 32, step.width * 4,
                                                           SDL_PIXELFORMAT_ARGB8888);
  SDL_Rect to{step.left, step.top, step.right - step.left, step.bottom - step.top};
  if (!source || !target || SDL_SoftStretchLinear(source, nullptr, target, &to) != 0) window.clear();
  if (source) SDL_FreeSurface(source);
  if (target) SDL_FreeSurface(target);
  return window;
}

struct Case {
  const char* renderer;  // lumaro's switch
  // How far a colour channel may stand from the reference: the software
  // renderer scales as the reference does; Mesa's linear sampling comes a
  // few steps apart at the picture's sharp edges.
  int tolerance;
};

std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return info.param.renderer + 1;
}

class FullScreenResizeTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    product_ = testing_support::InstallLumaro(game_, "Lumaro FullScreen", "image");
    ASSERT_NE(product_, "");
    fs::copy_file(fs::path(TEV_BUILD_DIR) / "game" / "image.pac", game_ / "image.pac");
  }
  void TearDown() override {
    if (gameProcess_ > 0) testing_support::EndProgram(gameProcess_);
    xvfb::Stop(server_);
  }

  void WriteScript(const std::string& source) {
    scriptasm::AssembleOptions options;
    options.buildStamp = Stamp;
    ASSERT_TRUE(testing_support::AssembleGame(source, game_ / "data", options));
  }

  testing_support::ProgramRun Lumaro(const std::vector<std::string>& environment) const {
    testing_support::ProgramRun run;
    run.program = game_ / "lumaro";
    run.arguments = {GetParam().renderer};
    run.environment = {"SDL_AUDIODRIVER=dummy"};
    for (const std::string& entry : session_.Environment()) run.environment.push_back(entry);
    run.environment.insert(run.environment.end(), environment.begin(), environment.end());
    run.dropEnvironment = {"WAYLAND_DISPLAY"};
    return run;
  }

  // A player who chose full screen: a first run without a display leaves
  // "system.dat", whose full-screen word is then set.
  void ChooseFullScreen() {
    ASSERT_NO_FATAL_FAILURE(WriteScript("    .textcount 30\n    end\n"));
    const testing_support::RunResult first = testing_support::RunProgram(Lumaro({"SDL_VIDEODRIVER=offscreen"}));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ASSERT_TRUE(testing_support::SetFullScreenWord(game_ / "save" / "system.dat", true));
  }

  // Waits until the window has the step's size and shows the picture as the
  // step places it; "" then, else what it showed last.
  std::string WaitForPicture(Window window, const Step& step) {
    const Pixels expected = Letterboxed(DemoBackground(), step);
    if (expected.empty()) return "the reference picture could not be scaled";
    std::string difference = "the window never had the size " + std::to_string(step.width) + " x " +
                             std::to_string(step.height);
    for (auto until = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(60));
         std::chrono::steady_clock::now() < until;) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(server_.display, window, &attributes) && attributes.map_state == IsViewable &&
          attributes.width == step.width && attributes.height == step.height) {
        difference = DifferenceBeyond(GrabPixels(server_.display, window, step.width, step.height), expected,
                                      step.width, GetParam().tolerance);
        if (difference.empty()) return "";
      }
      if (waitpid(gameProcess_, nullptr, WNOHANG) == gameProcess_) {
        gameProcess_ = -1;
        return "the game ended";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return difference;
  }

  static Pixels DemoBackground() {
    const Pixels background = Draw(PictureWidth, PictureHeight, demo::BackgroundPixel);
    return Compose(PictureWidth, PictureHeight, {{&background, PictureWidth, PictureHeight, 0, 0}});
  }

  testing_support::TempFolder root_{"full_screen_resize"};
  testing_support::LumaroSession session_{root_.path()};
  fs::path game_ = root_ / "game";
  std::string product_;
  xvfb::Server server_;
  pid_t gameProcess_ = -1;
};

TEST_P(FullScreenResizeTest, ASizeFromOutsideGetsTheWholePictureLetterboxed) {
  ASSERT_NO_FATAL_FAILURE(ChooseFullScreen());
  // The picture stands until the game is ended.
  ASSERT_NO_FATAL_FAILURE(WriteScript(R"(
    .textcount 30
    .file "BG"
    sp_set_ex(0, 0xFFFF, 0xFFFF, 0, file("BG"))
    run(0, 0, 0)
again:
    wait(0, 1000)
    jmp again
)"));
  server_ = xvfb::Start(root_.path(),
                        std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24", {}, 300);
  ASSERT_NE(server_.display, nullptr) << "Xvfb did not start";
  XSetErrorHandler(IgnoreXErrors);
  const fs::path log = root_ / "game.log";
  gameProcess_ = testing_support::StartProgram(Lumaro({"DISPLAY=" + server_.name, "SDL_VIDEODRIVER=x11"}), log);
  ASSERT_GT(gameProcess_, 0);

  Window window = 0;
  for (auto until = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(60));
       !window && std::chrono::steady_clock::now() < until;) {
    window = xvfb::FindNamed(server_.display, DefaultRootWindow(server_.display), product_);
    if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(window, 0u) << "the game's window never appeared\n" << testing_support::ReadText(log);
  ASSERT_EQ(WaitForPicture(window, OnTheMonitor), "") << "full screen before any change\n"
                                                      << testing_support::ReadText(log);

  for (const Step& step : {Small, Wide, OnTheMonitor}) {
    SCOPED_TRACE(std::to_string(step.width) + " x " + std::to_string(step.height));
    XResizeWindow(server_.display, window, step.width, step.height);
    XSync(server_.display, False);
    EXPECT_EQ(WaitForPicture(window, step), "") << testing_support::ReadText(log);
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, FullScreenResizeTest,
                         testing::Values(Case{"/DIB", 0}, Case{"/DX", 8}),
                         CaseName);

}  // namespace
