// The input source: the fake table a test fills, the SDL table that the UI
// thread fills from SDL's events (events pushed into SDL's queue here, and
// the pointer moved on an X server of the test's own), and the choice
// between them by name.
#include "sys/input_source.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/capture.h"
#include "support/fake_input.h"
#include "support/files.h"
#include "support/process.h"
#include "sys/thread_queue.h"
#include "sys/window.h"

// Xlib last: its macros (None, Bool, Status ...) would break the headers above.
#include "e2e/xvfb_server.h"

namespace {

TEST(InputSourceTest, TheFakeTableHoldsWhatATestSets) {
  testing_support::FakeInput fake;
  EXPECT_EQ(sys::inputSourceName(), "fake");
  sys::inputFakeSetKey('Z', true);
  sys::inputFakeSetKey(sys::VkRMenu, true);
  sys::inputFakeSetButton(sys::MouseButton::Right, true);
  sys::inputFakeSetButtonsSwapped(true);
  auto* window = reinterpret_cast<sys::Window*>(0x10);  // only compared
  sys::inputFakeSetMouse(window, 12, -3);
  sys::inputFakeTurnWheel(2);
  sys::inputFakeTurnWheel(-3);

  EXPECT_TRUE(sys::inputKeyDown('Z'));
  EXPECT_FALSE(sys::inputKeyDown('X'));
  // A pair's code is down while either of its keys is.
  EXPECT_TRUE(sys::inputKeyDown(sys::VkMenu));
  EXPECT_TRUE(sys::inputKeyDown(sys::VkRMenu));
  EXPECT_FALSE(sys::inputKeyDown(sys::VkLMenu));
  EXPECT_FALSE(sys::inputKeyDown(sys::VkShift));
  EXPECT_FALSE(sys::inputKeyDown(256));
  EXPECT_FALSE(sys::inputKeyDown(0xFFFFFFFFu));
  EXPECT_TRUE(sys::inputButtonDown(sys::MouseButton::Right));
  EXPECT_FALSE(sys::inputButtonDown(sys::MouseButton::Left));
  EXPECT_TRUE(sys::inputButtonsSwapped());
  const sys::MousePosition mouse = sys::inputMousePosition();
  EXPECT_EQ(mouse.window, window);
  EXPECT_EQ(mouse.x, 12);
  EXPECT_EQ(mouse.y, -3);
  EXPECT_FALSE(mouse.screenKnown);  // a window the system does not know
  sys::inputFakeSetScreenMouse(-40, 150);
  EXPECT_EQ(sys::inputMousePosition().window, nullptr);
  EXPECT_TRUE(sys::inputMousePosition().screenKnown);
  EXPECT_EQ(sys::inputMousePosition().screenX, -40);
  EXPECT_EQ(sys::inputMousePosition().screenY, 150);
  EXPECT_EQ(sys::inputTakeWheel(), -1);
  EXPECT_EQ(sys::inputTakeWheel(), 0);  // taken

  sys::inputFakeSetKey('Z', false);
  EXPECT_FALSE(sys::inputKeyDown('Z'));
  sys::inputFakeReset();
  EXPECT_FALSE(sys::inputKeyDown(sys::VkMenu));
  EXPECT_FALSE(sys::inputButtonDown(sys::MouseButton::Right));
  EXPECT_FALSE(sys::inputButtonsSwapped());
  EXPECT_EQ(sys::inputMousePosition().window, nullptr);
  EXPECT_FALSE(sys::inputMousePosition().screenKnown);
}

TEST(InputSourceTest, TheBackEndIsChosenByNameOrByTheEnvironment) {
  testing_support::DebugOutputCapture capture;
  ASSERT_TRUE(sys::inputSourceSelect("sdl"));
  EXPECT_FALSE(sys::inputSourceSelect("dinput"));
  EXPECT_NE(capture.text().find("no back end \"dinput\""), std::string::npos) << capture.text();
  EXPECT_EQ(sys::inputSourceName(), "sdl");
  ASSERT_EQ(setenv("TEV_INPUT_BACKEND", "fake", 1), 0);
  EXPECT_TRUE(sys::inputSourceSelect());
  unsetenv("TEV_INPUT_BACKEND");
  EXPECT_EQ(sys::inputSourceName(), "fake");
  EXPECT_TRUE(sys::inputSourceSelect());
  EXPECT_EQ(sys::inputSourceName(), "sdl");
}

class SdlInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sys::videoInit());
    sys::WindowDesc desc;
    desc.clientWidth = 64;
    desc.clientHeight = 48;
    window_ = sys::windowCreate(desc);
    ASSERT_NE(window_, nullptr);
    windowId_ = SDL_GetWindowID(static_cast<SDL_Window*>(sys::windowNativeHandle(window_)));
    ASSERT_TRUE(sys::inputSourceSelect("sdl"));
    sys::inputTakeWheel();
  }
  void TearDown() override {
    sys::videoQuit();
    sys::inputSourceSelect("sdl");
  }

  // Pushes an event into SDL's queue and lets the UI thread (this thread)
  // pump it; the window messages it gave are kept in posted_.
  void Pump(SDL_Event event) {
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    sys::Message message;
    while (sys::peekMessage(&message)) posted_.push_back(message);
  }
  void Key(SDL_Keycode key, bool down, uint16_t mod = KMOD_NONE) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = windowId_;
    event.key.keysym.sym = key;
    event.key.keysym.mod = mod;
    Pump(event);
  }
  void Wheel(int32_t x, int32_t y) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = windowId_;
    event.wheel.x = x;
    event.wheel.y = y;
    Pump(event);
  }
  int WheelMessages() const {
    int count = 0;
    for (const sys::Message& message : posted_) count += message.message == sys::MsgMouseWheel;
    return count;
  }
  void Button(uint8_t button, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = windowId_;
    event.button.button = button;
    event.button.clicks = 1;
    Pump(event);
  }

  sys::Window* window_ = nullptr;
  uint32_t windowId_ = 0;
  std::vector<sys::Message> posted_;
};

TEST_F(SdlInputTest, TheUiThreadFillsTheSdlTableFromSdlEvents) {
  struct KeyCase {
    SDL_Keycode key;
    uint32_t virtualKey;
    uint32_t pair;  // 0 when the key is not one of a pair
  };
  const KeyCase keys[] = {
      {SDLK_y, 'Y', 0},          {SDLK_5, '5', 0},
      {SDLK_F11, 0x7A, 0},       {SDLK_ESCAPE, sys::VkEscape, 0},
      {SDLK_LEFT, sys::VkLeft, 0}, {SDLK_RSHIFT, sys::VkRShift, sys::VkShift},
      {SDLK_LCTRL, sys::VkLControl, sys::VkControl}, {SDLK_RALT, sys::VkRMenu, sys::VkMenu},
  };
  for (const KeyCase& c : keys) {
    SCOPED_TRACE(c.virtualKey);
    Key(c.key, true);
    EXPECT_TRUE(sys::inputKeyDown(c.virtualKey));
    if (c.pair) {
      EXPECT_TRUE(sys::inputKeyDown(c.pair));
    }
    Key(c.key, false);
    EXPECT_FALSE(sys::inputKeyDown(c.virtualKey));
    if (c.pair) {
      EXPECT_FALSE(sys::inputKeyDown(c.pair));
    }
  }
  // Both keys of a pair: the pair is down until the second goes up.
  Key(SDLK_LSHIFT, true);
  Key(SDLK_RSHIFT, true);
  Key(SDLK_LSHIFT, false);
  EXPECT_TRUE(sys::inputKeyDown(sys::VkShift));
  Key(SDLK_RSHIFT, false);
  EXPECT_FALSE(sys::inputKeyDown(sys::VkShift));

  const std::pair<uint8_t, sys::MouseButton> buttons[] = {{SDL_BUTTON_LEFT, sys::MouseButton::Left},
                                                          {SDL_BUTTON_RIGHT, sys::MouseButton::Right},
                                                          {SDL_BUTTON_MIDDLE, sys::MouseButton::Middle}};
  for (auto [sdlButton, button] : buttons) {
    Button(sdlButton, true);
    EXPECT_TRUE(sys::inputButtonDown(button));
    Button(sdlButton, false);
    EXPECT_FALSE(sys::inputButtonDown(button));
  }
  EXPECT_FALSE(sys::inputButtonsSwapped());

  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = windowId_;
  motion.motion.x = 40;
  motion.motion.y = 7;
  Pump(motion);
  sys::MousePosition mouse = sys::inputMousePosition();
  EXPECT_EQ(mouse.window, window_);
  EXPECT_EQ(mouse.x, 40);
  EXPECT_EQ(mouse.y, 7);

  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = windowId_;
  wheel.wheel.y = -2;
  Pump(wheel);
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  Pump(wheel);
  EXPECT_EQ(sys::inputTakeWheel(), 0);  // -2 then +2 (flipped)
  wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  wheel.wheel.y = 1;
  Pump(wheel);
  EXPECT_EQ(sys::inputTakeWheel(), 1);

  SDL_Event leave{};
  leave.type = SDL_WINDOWEVENT;
  leave.window.windowID = windowId_;
  leave.window.event = SDL_WINDOWEVENT_LEAVE;
  Pump(leave);
  EXPECT_EQ(sys::inputMousePosition().window, nullptr);

  // Video going down leaves nothing down.
  Key(SDLK_SPACE, true);
  sys::videoQuit();
  EXPECT_FALSE(sys::inputKeyDown(sys::VkSpace));
}

// A sideways scroll (a tilted wheel, a touchpad swipe) is no wheel step: it
// neither turns the wheel nor reaches the window; a diagonal one counts its
// vertical part.
TEST_F(SdlInputTest, OnlyVerticalWheelMovementIsAWheelStep) {
  const struct {
    int32_t x;
    int32_t y;
    int32_t notches;
    int messages;
  } cases[] = {{2, 0, 0, 0}, {-1, 0, 0, 0}, {1, -1, -1, 1}, {0, 2, 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    posted_.clear();
    Wheel(c.x, c.y);
    EXPECT_EQ(sys::inputTakeWheel(), c.notches);
    EXPECT_EQ(WheelMessages(), c.messages);
  }
}

// The keypad's Enter is Return, and with NumLock off its 8, 2, 4 and 6 are
// the arrows; a key lets go of what it pressed even when NumLock changed
// while it was held.
TEST_F(SdlInputTest, KeypadEnterAndArrowsAreTheMainKeys) {
  const struct {
    SDL_Keycode key;
    uint16_t mod;
    uint32_t virtualKey;  // 0: none of the keys below is down
  } cases[] = {
      {SDLK_KP_ENTER, KMOD_NONE, sys::VkReturn}, {SDLK_KP_ENTER, KMOD_NUM, sys::VkReturn},
      {SDLK_KP_8, KMOD_NONE, sys::VkUp},         {SDLK_KP_2, KMOD_NONE, sys::VkDown},
      {SDLK_KP_4, KMOD_NONE, sys::VkLeft},       {SDLK_KP_6, KMOD_NONE, sys::VkRight},
      {SDLK_KP_8, KMOD_NUM, 0},                  {SDLK_KP_4, KMOD_NUM | KMOD_SHIFT, 0},
  };
  const uint32_t keys[] = {sys::VkReturn, sys::VkUp, sys::VkDown, sys::VkLeft, sys::VkRight};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " mod " + std::to_string(c.mod));
    posted_.clear();
    Key(c.key, true, c.mod);
    for (uint32_t key : keys) EXPECT_EQ(sys::inputKeyDown(key), key == c.virtualKey) << key;
    if (c.virtualKey) {
      ASSERT_FALSE(posted_.empty());
      EXPECT_EQ(posted_.back().message, sys::MsgKeyDown);
      EXPECT_EQ(posted_.back().wParam, c.virtualKey);
    }
    Key(c.key, false, c.mod);
    for (uint32_t key : keys) EXPECT_FALSE(sys::inputKeyDown(key)) << key;
  }
  Key(SDLK_KP_6, true, KMOD_NONE);
  Key(SDLK_KP_6, false, KMOD_NUM);  // NumLock went on while it was held
  EXPECT_FALSE(sys::inputKeyDown(sys::VkRight));
  posted_.clear();
  Key(SDLK_KP_2, true, KMOD_NUM);
  Key(SDLK_KP_2, false, KMOD_NONE);  // and off: it pressed nothing to let go of
  EXPECT_TRUE(posted_.empty());
}

// Over one of our windows the mouse's place on the screen is the window's
// client position moved by the client coordinates; once it leaves, a
// system that does not follow it (the offscreen driver) no longer knows it.
TEST_F(SdlInputTest, TheMouseOverAWindowIsAlsoPlacedOnTheScreen) {
  sys::Rect client{};
  ASSERT_TRUE(sys::windowGetRect(window_, &client));
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = windowId_;
  motion.motion.x = -7;  // a drag held beyond the left edge
  motion.motion.y = 30;
  Pump(motion);
  sys::MousePosition mouse = sys::inputMousePosition();
  EXPECT_EQ(mouse.window, window_);
  EXPECT_TRUE(mouse.screenKnown);
  EXPECT_EQ(mouse.screenX, client.left - 7);
  EXPECT_EQ(mouse.screenY, client.top + 30);

  SDL_Event leave{};
  leave.type = SDL_WINDOWEVENT;
  leave.window.windowID = windowId_;
  leave.window.event = SDL_WINDOWEVENT_LEAVE;
  Pump(leave);
  mouse = sys::inputMousePosition();
  EXPECT_EQ(mouse.window, nullptr);
  EXPECT_FALSE(mouse.screenKnown);
}

TEST_F(SdlInputTest, SdlEventsNeverReachTheFakeTable) {
  testing_support::FakeInput fake;
  Key(SDLK_c, true);
  Button(SDL_BUTTON_LEFT, true);
  EXPECT_FALSE(sys::inputKeyDown('C'));
  EXPECT_FALSE(sys::inputButtonDown(sys::MouseButton::Left));
  ASSERT_TRUE(sys::inputSourceSelect("sdl"));
  EXPECT_TRUE(sys::inputKeyDown('C'));
  EXPECT_TRUE(sys::inputButtonDown(sys::MouseButton::Left));
  Key(SDLK_c, false);
  Button(SDL_BUTTON_LEFT, false);
}

// The mouse outside our windows on an X server of the test's own (Xvfb,
// when installed, on a free display): the UI thread's pump follows
// it there, so its place on the screen stays known.
class XServerInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    const xvfb::Server server = xvfb::Start(folder_.path(), "640x480x24", {}, 600);
    ASSERT_NE(server.display, nullptr) << "Xvfb did not start";
    XCloseDisplay(server.display);
    server_ = server.pid;
    serverName_ = server.name;
    Remember("DISPLAY");
    Remember("SDL_VIDEODRIVER");
    setenv("DISPLAY", server.name.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(sys::videoInit()) << SDL_GetError();
    ASSERT_TRUE(sys::inputSourceSelect("sdl"));
  }
  void TearDown() override {
    sys::videoQuit();
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    if (server_ > 0) {
      kill(server_, SIGTERM);
      testing_support::WaitProgram(server_, std::chrono::seconds(10));
    }
  }

  void Remember(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  // Moves the pointer to (x, y) on the screen and pumps the UI thread (this
  // one) until the mouse is as wanted (bounded). The move is made again now
  // and then: a window the server has not shown yet misses it.
  bool MoveUntil(int32_t x, int32_t y, const std::function<bool(const sys::MousePosition&)>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto nextMove = std::chrono::steady_clock::now();
    sys::Message message;
    while (!wanted(sys::inputMousePosition())) {
      const auto now = std::chrono::steady_clock::now();
      if (now > deadline) return false;
      if (now >= nextMove) {
        SDL_WarpMouseGlobal(x, y);
        nextMove = now + std::chrono::milliseconds(250);
      }
      while (sys::peekMessage(&message)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // A 64 x 48 window at (100, 100), shown, whose place has been reported.
  sys::Window* ShownWindow(sys::WindowProcedure procedure, const char* title = "", bool resizable = false) {
    sys::WindowDesc desc;
    desc.title = title;
    desc.x = 100;
    desc.y = 100;
    desc.clientWidth = 64;
    desc.clientHeight = 48;
    desc.visible = true;
    desc.resizable = resizable;
    desc.procedure = procedure;
    sys::Window* window = sys::windowCreate(desc);
    sys::Rect rect{};
    if (window && !PumpUntil([&] { return sys::windowGetRect(window, &rect) && rect.left == 100 && rect.top == 100; })) {
      sys::windowDestroy(window);
      return nullptr;
    }
    return window;
  }
  // Runs the UI thread's message loop (this thread's) until done holds
  // (bounded); done's last answer.
  static bool PumpUntil(const std::function<bool()>& done) {
    sys::Message message;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !done() && std::chrono::steady_clock::now() < until;) {
      sys::waitMessage(20);
      while (sys::peekMessage(&message)) sys::dispatchMessage(message);
    }
    return done();
  }

  testing_support::TempFolder folder_{"x_server_input"};
  pid_t server_ = -1;
  std::string serverName_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(XServerInputTest, TheMouseOutsideTheWindowIsFollowedOnTheScreen) {
  sys::WindowDesc desc;
  desc.x = 100;
  desc.y = 100;
  desc.clientWidth = 64;
  desc.clientHeight = 48;
  desc.visible = true;
  sys::Window* window = sys::windowCreate(desc);
  ASSERT_NE(window, nullptr);
  auto outsideAt = [](int32_t x, int32_t y) {
    return [x, y](const sys::MousePosition& m) { return !m.window && m.screenKnown && m.screenX == x && m.screenY == y; };
  };
  EXPECT_TRUE(MoveUntil(40, 150, outsideAt(40, 150))) << "left of the window";
  EXPECT_TRUE(MoveUntil(110, 120, [window](const sys::MousePosition& m) {
    return m.window == window && m.x == 10 && m.y == 20 && m.screenX == 110 && m.screenY == 120;
  })) << "over the window";
  EXPECT_TRUE(MoveUntil(300, 20, outsideAt(300, 20))) << "right of and above the window";
}

}  // namespace

namespace {

// What the window procedure of the next test hears (UI thread).
struct ModeSwitchLog {
  bool fullScreenAsked = false;
  bool switchedBack = false;
  std::vector<std::pair<int, int>> sizesAfterSwitch;  // MsgSize SizeRestored after the switch back
};
ModeSwitchLog g_modeSwitch;

// Hearing the full-screen window's place, the procedure puts the window back
// into window mode at once, as a game that switches modes again before it
// has handled the last switch's news does.
intptr_t SwitchingBackProcedure(sys::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == sys::MsgMove && g_modeSwitch.fullScreenAsked && !g_modeSwitch.switchedBack && lParam == 0) {
    g_modeSwitch.switchedBack = true;
    sys::windowPlaceFramed(window, {100, 100, 164, 148}, false);
  }
  if (message == sys::MsgSize && wParam == sys::SizeRestored && g_modeSwitch.switchedBack)
    g_modeSwitch.sizesAfterSwitch.emplace_back(int(lParam & 0xFFFF), int((lParam >> 16) & 0xFFFF));
  return 0;
}

// The full-screen size, reported after the full-screen place the procedure
// answered with a switch back, tells of a window the program has replaced:
// it never reaches the procedure, which hears the window mode's size only.
TEST_F(XServerInputTest, APlacementReplacedBeforeItsNewsIsHandledIsNotReported) {
  g_modeSwitch = {};
  sys::Window* window = ShownWindow(SwitchingBackProcedure);
  ASSERT_NE(window, nullptr);
  g_modeSwitch.fullScreenAsked = true;
  ASSERT_TRUE(sys::windowPlaceBorderless(window, {0, 0, 640, 480}));
  ASSERT_TRUE(PumpUntil([] { return !g_modeSwitch.sizesAfterSwitch.empty(); }))
      << "the window mode's size was never reported";
  // The full-screen size, if it came, came before the window mode's.
  for (const auto& [width, height] : g_modeSwitch.sizesAfterSwitch)
    EXPECT_TRUE(width == 64 && height == 48) << "reported after the switch back: " << width << "x" << height;
  sys::windowDestroy(window);
}

}  // namespace

namespace {

// What the window procedure of the next test hears (UI thread).
struct SizeLog {
  int sizingMessages = 0;  // MsgEnterSizeMove, MsgSizing, MsgExitSizeMove
  std::vector<std::pair<int, int>> sizes;  // MsgSize SizeRestored
};
SizeLog g_sizeLog;

intptr_t SizeLoggingProcedure(sys::Window*, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == sys::MsgEnterSizeMove || message == sys::MsgSizing || message == sys::MsgExitSizeMove)
    ++g_sizeLog.sizingMessages;
  if (message == sys::MsgSize && wParam == sys::SizeRestored)
    g_sizeLog.sizes.emplace_back(int(lParam & 0xFFFF), int((lParam >> 16) & 0xFFFF));
  return 0;
}

// A size another program gives the window, no button down, is no drag of
// the player's: the procedure hears it as the window's size (MsgSize), and
// never as a resize it may shape (MsgSizing).
TEST_F(XServerInputTest, ASizeFromAnotherProgramIsReportedAndOpensNoDrag) {
  g_sizeLog = {};
  sys::Window* window = ShownWindow(SizeLoggingProcedure, "sized from outside", true);
  ASSERT_NE(window, nullptr);
  Display* other = XOpenDisplay(serverName_.c_str());
  ASSERT_NE(other, nullptr);
  Window x = 0;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !x && std::chrono::steady_clock::now() < until;)
    x = xvfb::FindNamed(other, DefaultRootWindow(other), "sized from outside");
  ASSERT_NE(x, 0u);
  XResizeWindow(other, x, 200, 120);
  XSync(other, False);
  XCloseDisplay(other);
  EXPECT_TRUE(PumpUntil([] {
    return !g_sizeLog.sizes.empty() && g_sizeLog.sizes.back() == std::pair<int, int>(200, 120);
  })) << "the new size was never reported";
  EXPECT_EQ(g_sizeLog.sizingMessages, 0) << "the size was taken for a drag of the player's";
  sys::windowDestroy(window);
}

}  // namespace
