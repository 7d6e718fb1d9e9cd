// The player-name box of a game run as a player runs it: lumaro on an X
// server of the test's own (Xvfb, a 1600 x 1000 screen) under openbox, its
// game 1280 x 720, so that full screen shows the picture 1600 x 900 with a
// band of 50 rows above and below, drawn by either renderer. Read from the X
// server: the box is a window of the game window's own, stacked over its
// picture, at the game rectangle as the picture shows it (scaled, and
// letterboxed in full screen), and shown on the screen there (the screen's
// pixels are the box's), in a window, after the switch to full screen while
// it is open, and back in a window; and gone once the script closes it.
//
// The desktop's input method is a stand-in ibus on a bus of the test's own
// (tests/support/input_method_stand_in.h; a real ibus with mozc runs only
// as a user other than root, and the tests run as root), found by SDL and by
// the game as ibus's own address file names it: while the box is open
// Japanese input is on for SDL's own input context (the global engine mozc,
// its hiragana mode), and the engine the desktop had comes back when the box
// closes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "script_assembler.h"
#include "support/files.h"
#include "support/game_folder.h"
#include "support/input_method_stand_in.h"
#include "support/process.h"

// Xlib last: its macros (None, Bool, Status ...) would break the headers above.
#include "e2e/xvfb_server.h"

namespace fs = std::filesystem;

namespace {

using testing_support::WaitProgram;
using xvfb::FindNamed;

constexpr int ScreenWidth = 1600;
constexpr int ScreenHeight = 1000;
// The build stamp of both scripts: the start after the first asks nothing
// about a changed script.
constexpr uint32_t Stamp = 0x4E424F58;

// The box's place in the game window's client area.
struct Place {
  int x, y, width, height;
};
// The script's box (x 50, y 100, 200 x 30) in a window at the game's size.
constexpr Place InAWindow{50, 100, 200, 30};
// In full screen, scaled by 1600 / 1280 = 900 / 720 = 1.25, and 50 rows
// down: the picture's band above it.
constexpr Place InFullScreen{62, 175, 250, 37};

const char* const Script = R"(
    .textcount 30
    player_name_set_begin(24, 30, 200, 100, 50, 8, "ミラ")
in_window:
    player_name_update()
    wait_frame()
    get_private_profile_int(file("FULL.INI"), 0, "K", "S") -> r1
    jz in_window, r1
    set_window_mode(1)
in_full_screen:
    player_name_update()
    wait_frame()
    get_private_profile_int(file("BACK.INI"), 0, "K", "S") -> r1
    jz in_full_screen, r1
    set_window_mode(0)
back:
    player_name_update()
    wait_frame()
    get_private_profile_int(file("CLOSE.INI"), 0, "K", "S") -> r1
    jz back, r1
    player_name_set_end()
closed:
    wait_frame()
    get_private_profile_int(file("STOP.INI"), 0, "K", "S") -> r1
    jz closed, r1
    end
)";

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// What the X server says of the game window's children: the viewable ones,
// bottom to top, with their places.
struct Child {
  Window window;
  Place place;
};
std::vector<Child> ShownChildren(Display* display, Window game) {
  std::vector<Child> shown;
  Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, game, &root, &up, &children, &count)) return shown;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
      shown.push_back({children[i], {attributes.x, attributes.y, attributes.width, attributes.height}});
  }
  if (children) XFree(children);
  return shown;
}

std::string Describe(const Place& place) {
  return std::to_string(place.width) + " x " + std::to_string(place.height) + " at (" + std::to_string(place.x) +
         ", " + std::to_string(place.y) + ")";
}

// Empty when the screen shows the box at place in the game window: its grey
// frame all round, white inside, and a caret (a black column) in it.
std::string ScreenDifference(Display* display, Window game, const Place& place) {
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display, game, DefaultRootWindow(display), place.x, place.y, &x, &y, &child))
    return "the game window is gone";
  const std::vector<uint32_t> shot =
      xvfb::GrabPixels(display, DefaultRootWindow(display), ScreenWidth, ScreenHeight);
  if (shot.empty()) return "the screen could not be read";
  const auto at = [&](int dx, int dy) {
    const int sx = x + dx, sy = y + dy;
    return sx < 0 || sy < 0 || sx >= ScreenWidth || sy >= ScreenHeight ? 0u
                                                                        : shot[size_t(sy) * ScreenWidth + sx] & 0xFFFFFF;
  };
  for (int dx = 0; dx < place.width; ++dx)
    if (at(dx, 0) != 0x808080 || at(dx, place.height - 1) != 0x808080) return "no frame at the box's top and bottom";
  for (int dy = 0; dy < place.height; ++dy)
    if (at(0, dy) != 0x808080 || at(place.width - 1, dy) != 0x808080) return "no frame at the box's sides";
  int white = 0, caret = 0;
  for (int dx = 1; dx < place.width - 1; ++dx) {
    bool black = true;
    for (int dy = place.height / 3; dy < place.height * 2 / 3; ++dy) {
      white += at(dx, dy) == 0xFFFFFF;
      black = black && at(dx, dy) == 0;
    }
    caret += black;
  }
  if (white < (place.width - 2) * (place.height / 3) / 2) return "the box is not white inside";
  if (caret == 0) return "no caret in the box";
  return "";
}

class NameBoxTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/openbox", X_OK) != 0)
      GTEST_SKIP() << "Xvfb or openbox is not installed";
    product_ = testing_support::InstallLumaro(game_, "Lumaro NameBox");
    ASSERT_NE(product_, "");
  }
  void TearDown() override {
    if (gameProcess_ > 0) testing_support::EndProgram(gameProcess_);
    xvfb::EndWindowManager(manager_);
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
    run.arguments = {GetParam()};
    run.environment = session_.Environment();
    run.environment.push_back("SDL_AUDIODRIVER=dummy");
    run.environment.insert(run.environment.end(), environment.begin(), environment.end());
    run.dropEnvironment = {"WAYLAND_DISPLAY", "SDL_IM_MODULE", "XMODIFIERS", "IBUS_ADDRESS"};
    return run;
  }

  // A player who chose window mode: a first run without a display leaves
  // "system.dat", whose full-screen word is then cleared.
  void ChooseWindowMode() {
    ASSERT_NO_FATAL_FAILURE(WriteScript("    .textcount 30\n    end\n"));
    const testing_support::RunResult first = testing_support::RunProgram(Lumaro({"SDL_VIDEODRIVER=offscreen"}));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ASSERT_TRUE(testing_support::SetFullScreenWord(game_ / "save" / "system.dat", false));
  }

  // ibus's address file for the display, as ibus-daemon writes it, naming
  // the stand-in's bus.
  void WriteIbusAddress(const stand_in::InputMethodBus& bus) {
    std::ifstream machineId("/etc/machine-id");
    std::string machine;
    ASSERT_TRUE(std::getline(machineId, machine)) << "no machine id";
    const fs::path file = config_ / "ibus" / "bus" / (machine + "-unix-" + server_.name.substr(1));
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(testing_support::WriteFile(file, "IBUS_ADDRESS=" + bus.address() + "\nIBUS_DAEMON_PID=1\n"));
  }

  void Step(const char* file) { ASSERT_TRUE(testing_support::WriteFile(game_ / "save" / file, "[S]\r\nK=1\r\n")); }

  // Waits until the game window's one shown child is at place and the screen
  // shows it there; "" then, else what was seen last.
  std::string WaitForBox(Window game, const Place& place, Window* box) {
    std::string seen = "the game window has no shown child";
    for (auto until = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(60));
         std::chrono::steady_clock::now() < until;) {
      const std::vector<Child> children = ShownChildren(server_.display, game);
      if (children.size() == 1) {
        const Child& child = children.back();
        *box = child.window;
        if (child.place.x != place.x || child.place.y != place.y || child.place.width != place.width ||
            child.place.height != place.height)
          seen = "the box is " + Describe(child.place) + ", not " + Describe(place);
        else if ((seen = ScreenDifference(server_.display, game, place)).empty())
          return "";
      } else if (!children.empty()) {
        seen = std::to_string(children.size()) + " shown children";
      }
      if (waitpid(gameProcess_, nullptr, WNOHANG) == gameProcess_) {
        gameProcess_ = -1;
        return "the game ended";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return seen;
  }

  testing_support::TempFolder root_{"name_box"};
  testing_support::LumaroSession session_{root_.path()};
  fs::path game_ = root_ / "game";
  fs::path config_ = root_ / "config";
  std::string product_;
  xvfb::Server server_;
  pid_t manager_ = -1;
  pid_t gameProcess_ = -1;
};

TEST_P(NameBoxTest, TheBoxStandsOverThePictureInEveryModeWithJapaneseInputOn) {
  ASSERT_NO_FATAL_FAILURE(ChooseWindowMode());
  ASSERT_NO_FATAL_FAILURE(WriteScript(Script));
  stand_in::InputMethodSetup desktop;
  desktop.ibus = true;
  desktop.engines = {{"xkb:us::eng", "en", 99}, {"mozc-jp", "ja", 80}};
  desktop.globalEngine = "xkb:us::eng";
  stand_in::InputMethodBus bus(root_.path(), desktop);
  ASSERT_TRUE(bus.ready()) << "the stand-in's bus did not start";

  server_ = xvfb::Start(root_.path(), std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24", {},
                        400);
  ASSERT_NE(server_.display, nullptr) << "Xvfb did not start";
  XSetErrorHandler(IgnoreXErrors);
  manager_ = xvfb::StartWindowManager(server_, root_.path());
  ASSERT_GT(manager_, 0) << "openbox did not manage windows";
  ASSERT_NO_FATAL_FAILURE(WriteIbusAddress(bus));
  const fs::path log = root_ / "game.log";
  gameProcess_ = testing_support::StartProgram(
      Lumaro({"DISPLAY=" + server_.name, "SDL_VIDEODRIVER=x11", "XDG_CONFIG_HOME=" + config_.string(),
              "DBUS_SESSION_BUS_ADDRESS=" + bus.address()}),
      log);
  ASSERT_GT(gameProcess_, 0);

  Window game = 0;
  for (auto until = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(60));
       !game && std::chrono::steady_clock::now() < until;) {
    game = FindNamed(server_.display, DefaultRootWindow(server_.display), product_);
    if (!game) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(game, 0u) << "the game's window never appeared\n" << testing_support::ReadText(log);

  Window box = 0;
  ASSERT_EQ(WaitForBox(game, InAWindow, &box), "") << "in a window\n" << testing_support::ReadText(log);
  // Japanese input on for SDL's own input context, once the game window has
  // the keyboard.
  const std::vector<std::string> contexts = bus.Contexts();
  ASSERT_EQ(contexts.size(), 1u) << "SDL made no input context on the stand-in ibus";
  const std::vector<std::string> on = {"SetGlobalEngine mozc-jp",
                                       "PropertyActivate " + contexts[0] + " InputMode.Hiragana 1"};
  EXPECT_EQ(bus.WaitForCalls(2, testing_support::HangLimit(std::chrono::seconds(60))), on)
      << testing_support::ReadText(log);

  Step("FULL.INI");
  EXPECT_EQ(WaitForBox(game, InFullScreen, &box), "") << "in full screen\n" << testing_support::ReadText(log);
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(server_.display, game, &attributes));
  EXPECT_EQ(attributes.width, ScreenWidth) << "the game window covers the screen";
  EXPECT_EQ(attributes.height, ScreenHeight);

  Step("BACK.INI");
  EXPECT_EQ(WaitForBox(game, InAWindow, &box), "") << "back in a window\n" << testing_support::ReadText(log);

  Step("CLOSE.INI");
  std::vector<std::string> all = on;
  all.push_back("SetGlobalEngine xkb:us::eng");
  EXPECT_EQ(bus.WaitForCalls(3, testing_support::HangLimit(std::chrono::seconds(60))), all)
      << "the desktop's engine back";
  bool gone = false;
  for (auto until = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(60));
       !gone && std::chrono::steady_clock::now() < until;) {
    gone = ShownChildren(server_.display, game).empty();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone) << "the box stayed after it was closed";

  Step("STOP.INI");
  const int exitCode = WaitProgram(gameProcess_, testing_support::HangLimit(std::chrono::seconds(60)));
  if (exitCode != -1) gameProcess_ = -1;
  EXPECT_EQ(exitCode, 0) << testing_support::ReadText(log);
}

// The picture drawn by the software renderer and by the GPU one (Mesa's
// software GL on Xvfb): the box stands over either.
INSTANTIATE_TEST_SUITE_P(Renderers, NameBoxTest, ::testing::Values("/DIB", "/DX"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param + 1); });

}  // namespace
