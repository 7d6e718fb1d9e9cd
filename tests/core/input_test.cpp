// The input getters read the frame's masks from the engine's input block.
#include <string>
#include <thread>

#include "TEV.h"
#include "core/engine_fixture.h"
#include "core/engine_messages.h"
#include "core/frame_loop.h"
#include "core/input.h"
#include "support/fake_input.h"
#include "support/frame_input.h"
#include "sys/event.h"
#include "sys/input_source.h"

namespace {

TEST(InputGetters, ReadZeroWithoutTheEngine) {
  ASSERT_EQ(tev::g_system, nullptr);
  EXPECT_EQ(TevInputGetKeyPush(), 0u);
  EXPECT_EQ(TevInputGetKeyOn(), 0u);
  EXPECT_EQ(TevInputGetKeyPull(), 0u);
  EXPECT_EQ(TevInputGetKeyOnEx(), 0u);
  EXPECT_EQ(TevInputGetKeyEx(), 0u);
  EXPECT_EQ(TevInputGetWheel(), 0);
}

using InputGetterTest = EngineStateTest;

TEST_F(InputGetterTest, ReadTheMasksOfTheFrame) {
  testing_support::SetFrameInput({.keyPush = TEV_KEY_SPACE,
                                   .keyOn = TEV_KEY_CONTROL | TEV_KEY_MOUSE_PRIMARY,
                                   .keyPull = TEV_KEY_C,
                                   .keyRepeat = TEV_KEY_DOWN,
                                   .eventMask = 8});
  EXPECT_EQ(TevInputGetKeyPush(), 0x2u);
  EXPECT_EQ(TevInputGetKeyOn(), 0x800008u);
  EXPECT_EQ(TevInputGetKeyPull(), 0x40000000u);
  EXPECT_EQ(TevInputGetKeyOnEx(), 0x100u);
  EXPECT_EQ(TevInputGetKeyEx(), 8u);
}

TEST_F(InputGetterTest, WheelIsTheLowSixteenBits) {
  for (auto [stored, read] : {std::pair<int32_t, int16_t>{1, 1}, {-1, -1}, {0, 0}, {0x10001, 1}, {0xFFFF, -1}}) {
    testing_support::SetFrameInput({.wheel = stored});
    EXPECT_EQ(TevInputGetWheel(), read) << stored;
  }
}

}  // namespace

// The per-frame update read from the fake input source, frame by frame on a
// frame clock the test sets. The main window is a stand-in pointer: the
// update only compares it with the window under the mouse.
namespace {

sys::Window* const g_window = reinterpret_cast<sys::Window*>(uintptr_t{0x1000});

class InputUpdateTest : public EngineStateTest {
 protected:
  void SetUp() override {
    EngineStateTest::SetUp();
    tev::TevSystem& system = *tev::g_system;
    system.mainWindow = g_window;
    system.active = 1;
    system.params.clientWidth = 640;
    system.params.clientHeight = 360;
    system.params.virtualWidth = 1280;
    system.params.virtualHeight = 720;
    system.input.mouseX = system.input.mouseY = -1;
    sys::inputFakeSetMouse(g_window, 10, 10);  // in the view
  }
  // One frame's update at frame-clock time ms.
  static void Frame(uint32_t ms) {
    tev::g_system->frameClock = ms;
    tev::InputUpdate();
  }
  // Window input as the game thread receives it between frames.
  static void WindowInput(uintptr_t kind, intptr_t value = 0) {
    tev::GameThreadMessage({nullptr, tev::EngineMsgInput, kind, value});
  }
  static void Key(uint32_t key, bool down) { sys::inputFakeSetKey(key, down); }

  testing_support::FakeInput fake_;
};

TEST_F(InputUpdateTest, AKeyRepeatsOnlyWhenHeldLongerThanHalfASecond) {
  struct Step {
    uint32_t ms;
    uint32_t push;
    uint32_t on;
    uint32_t repeat;
  };
  const Step steps[] = {{0, TEV_KEY_SPACE, 0, 0},
                        {16, 0, TEV_KEY_SPACE, 0},
                        {500, 0, TEV_KEY_SPACE, 0},  // exactly 500 ms: not yet
                        {501, 0, TEV_KEY_SPACE, TEV_KEY_SPACE},
                        {517, 0, TEV_KEY_SPACE, TEV_KEY_SPACE}};
  Key(sys::VkSpace, true);
  for (const Step& step : steps) {
    Frame(step.ms);
    EXPECT_EQ(TevInputGetKeyPush(), step.push) << step.ms;
    EXPECT_EQ(TevInputGetKeyOn(), step.on) << step.ms;
    EXPECT_EQ(TevInputGetKeyOnEx(), step.repeat) << step.ms;
  }
  Key(sys::VkSpace, false);
  Frame(533);
  EXPECT_EQ(TevInputGetKeyPull(), TEV_KEY_SPACE);
  EXPECT_EQ(TevInputGetKeyOnEx(), 0u);
}

TEST_F(InputUpdateTest, ASecondKeyBecomesTheOnlyRepeatCandidate) {
  Key(sys::VkSpace, true);
  Frame(0);
  Key(sys::VkReturn, true);
  Frame(300);
  EXPECT_EQ(TevInputGetKeyPush(), TEV_KEY_RETURN);
  Frame(700);  // SPACE held 700 ms, but RETURN is the candidate (400 ms)
  EXPECT_EQ(TevInputGetKeyOnEx(), 0u);
  Frame(801);
  EXPECT_EQ(TevInputGetKeyOnEx(), TEV_KEY_RETURN);
  TevInputKeyRepeatClear();
  EXPECT_EQ(TevInputGetKeyOnEx(), 0u);
  Frame(817);
  EXPECT_EQ(TevInputGetKeyOnEx(), 0u) << "the candidate went with the clear";
}

TEST_F(InputUpdateTest, AClickBetweenPollsIsPushedThenHeldThenReleased) {
  Frame(0);
  WindowInput(0x800000);
  Frame(16);
  EXPECT_EQ(TevInputGetKeyPush(), TEV_KEY_MOUSE_PRIMARY);
  Frame(32);
  EXPECT_EQ(TevInputGetKeyPush(), 0u);
  EXPECT_EQ(TevInputGetKeyOn(), TEV_KEY_MOUSE_PRIMARY);
  Frame(48);
  EXPECT_EQ(TevInputGetKeyOn(), 0u);
  EXPECT_EQ(TevInputGetKeyPull(), TEV_KEY_MOUSE_PRIMARY);
}

TEST_F(InputUpdateTest, OutsideTheViewClicksAndTheWheelVanishButKeysStay) {
  for (bool inView : {true, false}) {
    sys::inputFakeSetMouse(inView ? g_window : nullptr, 10, 10);
    Frame(0);
    WindowInput(0x800000);
    WindowInput(16, 1);
    Key(sys::VkSpace, true);
    Frame(16);
    EXPECT_EQ(TevInputGetKeyPush(), inView ? TEV_KEY_SPACE | TEV_KEY_MOUSE_PRIMARY : TEV_KEY_SPACE) << inView;
    EXPECT_EQ(TevInputGetWheel(), inView ? 1 : 0) << inView;
    EXPECT_EQ(TevInputGetMouseX(), inView ? 20 : -1);
    Key(sys::VkSpace, false);
    Frame(32);
    Frame(48);
    tev::g_system->input.wheel = 0;
  }
}

TEST_F(InputUpdateTest, KeyCancelHoldsUntilCancelledWithZeros) {
  sys::inputFakeSetButton(sys::MouseButton::Left, true);
  TevInputKeyCancel(0x800000, 0);
  for (uint32_t ms : {0u, 16u, 532u}) {
    Frame(ms);
    EXPECT_EQ(TevInputGetKeyPush() | TevInputGetKeyOn() | TevInputGetKeyOnEx(), 0u) << ms;
  }
  sys::inputFakeSetButton(sys::MouseButton::Left, false);
  Frame(548);
  EXPECT_EQ(TevInputGetKeyPull(), 0u);
  TevInputKeyCancel(0, 0);
  sys::inputFakeSetButton(sys::MouseButton::Left, true);
  Frame(564);
  EXPECT_EQ(TevInputGetKeyPush(), TEV_KEY_MOUSE_PRIMARY);
}

TEST_F(InputUpdateTest, EventCancelWithTheWheelBitSilencesTheWheel) {
  Frame(0);
  WindowInput(16, -1);
  WindowInput(1);
  TevInputKeyCancel(0, 0x11);
  EXPECT_EQ(TevInputGetWheel(), 0);
  EXPECT_EQ(TevInputGetKeyEx(), 0u);
}

TEST_F(InputUpdateTest, SwappedButtonsReadThePhysicalRightAsPrimary) {
  struct Case {
    bool swapped;
    sys::MouseButton button;
    uint32_t bit;
  };
  const Case cases[] = {{false, sys::MouseButton::Left, TEV_KEY_MOUSE_PRIMARY},
                        {false, sys::MouseButton::Right, TEV_KEY_MOUSE_SECONDARY},
                        {true, sys::MouseButton::Right, TEV_KEY_MOUSE_PRIMARY},
                        {true, sys::MouseButton::Left, TEV_KEY_MOUSE_SECONDARY},
                        {true, sys::MouseButton::Middle, TEV_KEY_MOUSE_MIDDLE}};
  uint32_t ms = 0;
  for (const Case& c : cases) {
    sys::inputFakeSetButtonsSwapped(c.swapped);
    sys::inputFakeSetButton(c.button, true);
    Frame(ms += 16);
    EXPECT_EQ(TevInputGetKeyPush(), c.bit) << c.swapped << " " << static_cast<int>(c.button);
    sys::inputFakeSetButton(c.button, false);
    Frame(ms += 16);
  }
}

TEST_F(InputUpdateTest, JoystickDirectionsNeedAnAxisBeyondEightHundred) {
  EXPECT_EQ(TevInputGetJoyOn(), 0u);
  sys::inputFakeSetJoystick(true);
  tev::JoystickSetup();
  struct Case {
    int32_t x;
    int32_t y;
    uint32_t buttons;
    uint32_t mask;
  };
  const Case cases[] = {{800, 0, 0, 0},   {801, 0, 0, 8},     {-800, 0, 0, 0},  {-801, 0, 0, 4},
                        {0, -801, 0, 1},  {0, 1000, 0, 2},    {0, 0, 0x1, 0x10}, {0, 0, 0x200, 0x2000},
                        {0, 0, 0x400, 0}};
  uint32_t ms = 0;
  for (const Case& c : cases) {
    sys::inputFakeSetJoystick(true, {c.x, c.y, c.buttons});
    Frame(ms += 16);
    EXPECT_EQ(TevInputGetJoyPush(), c.mask) << c.x << "," << c.y << " " << c.buttons;
    sys::inputFakeSetJoystick(true, {});
    Frame(ms += 16);
    EXPECT_EQ(TevInputGetJoyPull(), c.mask);
  }
  // Unplugged: the masks keep their values.
  sys::inputFakeSetJoystick(true, {900, 0, 0});
  Frame(ms += 16);
  Frame(ms += 16);
  sys::inputFakeSetJoystick(false);
  Frame(ms += 16);
  EXPECT_EQ(TevInputGetJoyOn(), 8u);
  tev::JoystickRelease();
  EXPECT_EQ(TevInputGetJoyOn(), 0u);
}

TEST_F(InputUpdateTest, TheMouseMapsFromTheClientToTheGameView) {
  struct Case {
    int32_t clientX;
    int32_t clientY;
    int32_t x;
    int32_t y;
  };
  const Case cases[] = {{320, 180, 640, 360}, {0, 0, 0, 0}, {639, 359, 1278, 718}, {640, 180, -1, 360},
                        {320, 360, 640, -1}};
  uint32_t ms = 0;
  for (const Case& c : cases) {
    sys::inputFakeSetMouse(g_window, 100, 50);
    Frame(ms += 16);
    sys::inputFakeSetMouse(g_window, c.clientX, c.clientY);
    Frame(ms += 16);
    EXPECT_EQ(TevInputGetMouseX(), c.x) << c.clientX;
    EXPECT_EQ(TevInputGetMouseY(), c.y) << c.clientY;
    EXPECT_EQ(TevInputGetMouseMoveX(), c.x == -1 ? 0 : c.x - 200) << c.clientX;
    EXPECT_EQ(TevInputGetMouseMoveY(), c.y == -1 ? 0 : c.y - 100) << c.clientY;
  }
}

// Outside the client the mouse is still measured from it, through its place
// on the screen: negative left of and above the client, and each coordinate
// on its own -1 only at or beyond the virtual size or below its negative.
TEST_F(InputUpdateTest, TheMouseOutsideTheClientIsMeasuredFromTheClient) {
  tev::TevSystem& system = *tev::g_system;
  system.params.clientWidth = 320;  // a quarter of the 1280 x 720 game
  system.params.clientHeight = 180;
  system.geometry.clientX = 100;
  system.geometry.clientY = 100;
  struct Case {
    int32_t screenX;
    int32_t screenY;
    int32_t x;
    int32_t y;
  };
  const Case cases[] = {
      {40, 150, -240, 200},    // left of the window
      {250, 60, 600, -160},    // above it
      {419, 279, 1276, 716},   // its last pixel
      {420, 150, -1, 200},     // at the virtual width: only x goes
      {250, 280, 600, -1},     // at the virtual height: only y goes
      {-220, 150, -1280, 200}, // minus the virtual width itself stays
      {-221, -81, -1, -1},     // below minus the virtual size
  };
  uint32_t ms = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.screenX) + "," + std::to_string(c.screenY));
    sys::inputFakeSetScreenMouse(260, 190);  // the middle of the client: (640, 360)
    Frame(ms += 16);
    ASSERT_EQ(TevInputGetMouseX(), 640);
    sys::inputFakeSetScreenMouse(c.screenX, c.screenY);
    WindowInput(0x800000);
    Frame(ms += 16);
    EXPECT_EQ(TevInputGetMouseX(), c.x);
    EXPECT_EQ(TevInputGetMouseY(), c.y);
    EXPECT_EQ(TevInputGetMouseMoveX(), c.x == -1 ? 0 : c.x - 640);
    EXPECT_EQ(TevInputGetMouseMoveY(), c.y == -1 ? 0 : c.y - 360);
    // Clicks count in the client only.
    const bool inClient = c.screenX >= 100 && c.screenX <= 420 && c.screenY >= 100 && c.screenY <= 280;
    EXPECT_EQ(TevInputGetKeyPush(), inClient ? uint32_t{TEV_KEY_MOUSE_PRIMARY} : 0u);
    Frame(ms += 16);
  }
}

TEST_F(InputUpdateTest, FullScreenMapsThroughTheOutputRectangle) {
  tev::g_system->params.fullScreen = 1;
  tev::g_system->geometry.outputRect = {160, 0, 1760, 900};  // 1600 x 900 letterbox of 1280 x 720
  sys::inputFakeSetMouse(g_window, 960, 450);
  Frame(0);
  EXPECT_EQ(TevInputGetMouseX(), 640);
  EXPECT_EQ(TevInputGetMouseY(), 360);
  // The bars are outside the view: no clicks there.
  sys::inputFakeSetMouse(g_window, 100, 450);
  WindowInput(0x800000);
  Frame(16);
  EXPECT_EQ(TevInputGetKeyPush(), 0u);
}

TEST_F(InputUpdateTest, AnInactiveWindowReadsNothing) {
  Key(sys::VkSpace, true);
  Frame(0);
  EXPECT_EQ(TevInputGetKeyPush(), TEV_KEY_SPACE);
  tev::g_system->active = 0;
  Frame(16);
  EXPECT_EQ(TevInputGetKeyPush() | TevInputGetKeyOn(), 0u);
  EXPECT_EQ(TevInputGetMouseX(), -1);
}

TEST_F(InputUpdateTest, SettersAddBitsForTheRestOfTheFrame) {
  Frame(0);
  TevInputSetKeyPush(TEV_KEY_Z);
  TevInputSetKeyOn(TEV_KEY_X);
  TevInputSetKeyPull(TEV_KEY_C);
  EXPECT_EQ(TevInputGetKeyPush(), TEV_KEY_Z);
  EXPECT_EQ(TevInputGetKeyOn(), TEV_KEY_X);
  EXPECT_EQ(TevInputGetKeyPull(), TEV_KEY_C);
  TevInputClear();
  EXPECT_EQ(TevInputGetKeyPush() | TevInputGetKeyOn() | TevInputGetKeyPull(), 0u);
}

// A game thread that runs (and waits) while it lives, so that a clear from
// another thread is left to the update, as in a running engine.
struct GameThreadRunning {
  GameThreadRunning() {
    auto& game = tev::g_system->gameThread;
    game = std::make_unique<tev::EngineThread>();
    started = game->thread.start([this] { release.wait(sys::WaitInfinite); });
  }
  ~GameThreadRunning() {
    auto& game = tev::g_system->gameThread;
    release.set();
    if (started) game->thread.wait(sys::WaitInfinite);
    game.reset();
  }
  GameThreadRunning(const GameThreadRunning&) = delete;
  GameThreadRunning& operator=(const GameThreadRunning&) = delete;

  sys::Event release{true};
  bool started = false;
};

// TevInputClear from the window's thread (the UI thread's clear when the
// window loses activation).
void ClearFromTheWindow() {
  std::thread window([] { tev::InputClear(); });
  window.join();
}

// A clear from another thread while the game thread runs is left to the game
// thread's next update, so the two never write the masks at once.
TEST_F(InputUpdateTest, AClearFromTheWindowWaitsForTheGameThreadsUpdate) {
  const GameThreadRunning game;
  ASSERT_TRUE(game.started);
  Key(sys::VkSpace, true);
  Frame(0);
  ClearFromTheWindow();
  EXPECT_EQ(TevInputGetKeyPush(), TEV_KEY_SPACE) << "not cleared on the window's thread";
  TevInputSetKeyPull(TEV_KEY_Z);
  Frame(16);
  EXPECT_EQ(TevInputGetKeyOn(), TEV_KEY_SPACE) << "the update cleared first, then polled";
  EXPECT_EQ(TevInputGetKeyPull(), 0u);
}

// The window lost and regained activation while the game thread waited (on a
// box), then passed on a click: the clear the deactivation asked for goes
// before the click, which the next update pushes.
TEST_F(InputUpdateTest, AClickAfterAClearFromTheWindowIsPushed) {
  const GameThreadRunning game;
  ASSERT_TRUE(game.started);
  Key(sys::VkSpace, true);
  Frame(0);
  ClearFromTheWindow();
  WindowInput(0x800000);
  Frame(16);
  EXPECT_EQ(TevInputGetKeyPush(), TEV_KEY_MOUSE_PRIMARY);
  EXPECT_EQ(TevInputGetKeyOn(), TEV_KEY_SPACE) << "cleared before the click, then polled";
}

}  // namespace
