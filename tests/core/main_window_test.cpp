// The main window's procedure and the window changes: injected messages on a
// running engine (hidden window, offscreen driver, message boxes answered by
// the test), and the GPU branches on a render device that fails on demand.
#include "core/main_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "TEV.h"
#include "support/engine_host.h"
#include "core/engine_messages.h"
#include "core/engine_state.h"
#include "media/render/render_device.h"
#include "support/capture.h"
#include "support/fake_input.h"
#include "sys/clock.h"
#include "sys/message_box.h"
#include "sys/text_codec.h"
#include "sys/thread_queue.h"
#include "sys/window.h"
#include "support/stub_gpu_device.h"
#include "sys/input_source.h"

namespace {

using engine_host::EngineHostTest;
using engine_host::g_first;

// Runs the engine; step is called on the game thread once a frame (from the
// pacing sleep, on the fake clock) until it returns true, after which the game
// ends. The real-time limit keeps a broken case from hanging.
class WindowTest : public EngineHostTest {
 protected:
  void SetUp() override {
    EngineHostTest::SetUp();
    params_.windowTitle = "Window Test";
    params_.clientWidth = 800;
    params_.clientHeight = 450;
  }
  void RunUntil(std::function<bool()> step) {
    sys::clockInstallFake(1000);
    g_first = [] { return 1; };
    ASSERT_EQ(TevInit(&params_), 1);
    // The window is hidden, so it never gets the focus: the game reads it as
    // active so that the frame's input reaches the masks.
    tev::g_system->active = 1;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::atomic<bool> done{false};
    sys::clockSetSleepObserver([&](uint32_t) {
      if (done) return;
      tev::g_system->active = 1;
      if (step() || std::chrono::steady_clock::now() > limit) {
        timedOut_ = std::chrono::steady_clock::now() > limit;
        done = true;
        TevEnd();
      }
    });
    EXPECT_EQ(TevRun(), 0);
    sys::clockSetSleepObserver(nullptr);
    EXPECT_FALSE(timedOut_) << "the case did not finish in time";
  }
  static void Post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
    sys::postMessage(tev::g_system->mainWindow, message, wParam, lParam);
  }
  bool timedOut_ = false;
};

struct Injected {
  const char* name;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};
const Injected ToggleRequests[] = {
    {"Alt+Enter", sys::MsgSysKeyDown, sys::VkReturn, sys::KeyAltDown},
    {"maximise button", sys::MsgSize, sys::SizeMaximized, 1920 | 1080 << 16},
    {"maximise command", sys::MsgSysCommand, sys::ScMaximize, 0},
    {"title-bar double click", sys::MsgNcLButtonDblClk, 0, 0},
};

TEST_F(WindowTest, ToggleRequestsSetEventEightAndChangeNothing) {
  for (const Injected& request : ToggleRequests) {
    SCOPED_TRACE(request.name);
    int frame = 0;
    bool seen = false;
    RunUntil([&] {
      if (++frame == 2) Post(request.message, request.wParam, request.lParam);
      seen |= (TevInputGetKeyEx() & 8) != 0;
      // The request crosses the UI thread, which takes its time on a busy
      // machine: the case waits for the event, bounded by the run's clock.
      return seen;
    });
    EXPECT_TRUE(seen);
    TevSystemParameters params{};
    TevGetSystemParameters(&params);
    EXPECT_EQ(params.fullScreen, 0);
    EXPECT_EQ(params.clientWidth, 800);
    EXPECT_EQ(params.clientHeight, 450);
    EXPECT_EQ(TevUninit(), 1);
  }
}

TEST_F(WindowTest, WithModeChangesDisabledAltEnterDoesNothingAndCloseAsksNothing) {
  testing_support::MessageBoxAnswerer answerer(sys::IdNo);
  int frame = 0;
  bool seen = false;
  std::chrono::steady_clock::time_point keyPosted;
  bool closePosted = false;
  TevDisableChangeWindowMode(1);
  // Only the close ends the run: a close that asked (and was answered No)
  // would leave it running until the run's time limit.
  RunUntil([&] {
    ++frame;
    if (frame == 2) {
      Post(sys::MsgSysKeyDown, sys::VkReturn, sys::KeyAltDown);
      keyPosted = std::chrono::steady_clock::now();
    }
    // The close comes well after the key had time to arrive.
    if (frame > 2 && !closePosted && std::chrono::steady_clock::now() - keyPosted > std::chrono::milliseconds(300)) {
      Post(sys::MsgClose);
      closePosted = true;
    }
    seen |= (TevInputGetKeyEx() & 8) != 0;
    return false;
  });
  TevDisableChangeWindowMode(0);
  EXPECT_FALSE(seen);
  EXPECT_TRUE(answerer.boxes().empty());
  EXPECT_TRUE(closePosted);
}

TEST_F(WindowTest, TheCloseQuestionGoesOnWithNoAndEndsWithYes) {
  std::atomic<int> answer{sys::IdNo};
  std::atomic<int> asked{0};
  std::string caption;
  std::string text;
  sys::setMessageBoxResponder([&](std::string_view c, std::string_view t, uint32_t style) {
    caption = c;
    text = t;
    EXPECT_EQ(style & sys::MbTypeMask, sys::MbYesNo);
    EXPECT_EQ(style & sys::MbIconMask, sys::MbIconQuestion);
    ++asked;
    return answer.load();
  });
  int frame = 0;
  int askedAtNo = 0;
  RunUntil([&] {
    ++frame;
    if (frame == 2) Post(sys::MsgClose);
    if (asked == 1 && askedAtNo == 0) {
      askedAtNo = frame;
      answer = sys::IdYes;
      Post(sys::MsgClose);
    }
    // The second close, answered Yes, ends the run.
    return false;
  });
  sys::setMessageBoxResponder(nullptr);
  EXPECT_EQ(asked.load(), 2);
  EXPECT_EQ(caption, "Window Test");
  EXPECT_EQ(text, "本当に終了しますか？");
  EXPECT_GT(askedAtNo, 0) << "No went on";
  // The step never ends the run itself: only the Yes answer can end it
  // before the time limit.
  EXPECT_FALSE(timedOut_) << "Yes ended the game";
}

TEST_F(WindowTest, ASizeRequestKeepsTheGamesAspect) {
  int frame = 0;
  bool posted = false;
  RunUntil([&] {
    ++frame;
    // 0 until TevRun's loop runs.
    if (!posted) posted = TevChangeWindowSize(640, 480) == 1;
    return tev::g_system->params.clientWidth == 640;
  });
  EXPECT_EQ(tev::g_system->params.clientWidth, 640);
  EXPECT_EQ(tev::g_system->params.clientHeight, 360);
  int32_t width = 0;
  int32_t height = 0;
  EXPECT_EQ(TevGetWindowSize(&width, &height), 1);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 360);
  EXPECT_EQ(TevGetWindowSize(nullptr, nullptr), 0);
}

TEST_F(WindowTest, SizeRequestsWithAnEmptySideAreRefused) {
  RunUntil([&] {
    EXPECT_EQ(TevChangeWindowSize(0, 480), 0);
    EXPECT_EQ(TevChangeWindowSize(640, -1), 0);
    return true;
  });
  EXPECT_EQ(tev::g_system->params.clientWidth, 800);
}

TEST_F(WindowTest, FullScreenUsesTheOutputRectangleAndIgnoresSizeRequests) {
  int frame = 0;
  bool posted = false;
  int32_t sizeResult = -1;
  RunUntil([&] {
    ++frame;
    if (!posted) posted = TevWindowChangeMode(1) == 1;
    if (tev::g_system->params.fullScreen && sizeResult == -1) sizeResult = TevChangeWindowSize(320, 240);
    return sizeResult != -1;
  });
  EXPECT_EQ(sizeResult, 1);
  EXPECT_EQ(TevCheckWindowMode(), 1);
  EXPECT_EQ(tev::g_system->params.clientWidth, 800) << "full screen takes no size";
  // The letterbox the renderer computes for its monitor.
  tev::RenderDevice* renderer = tev::g_system->dibRenderer;
  tev::RendererGeometry geometry = renderer->geometry;
  TevRect expected{};
  ASSERT_TRUE(tev::ComputeAspectRect(geometry, &expected));
  const TevRect& output = tev::g_system->geometry.outputRect;
  EXPECT_EQ(output.left, expected.left);
  EXPECT_EQ(output.top, expected.top);
  EXPECT_EQ(output.right, expected.right);
  EXPECT_EQ(output.bottom, expected.bottom);
  EXPECT_EQ(geometry.windowed, 0);
  int32_t width = 0;
  TevGetWindowSize(&width, nullptr);
  EXPECT_EQ(width, expected.right - expected.left);
}

TEST_F(WindowTest, ModeChangesThatChangeNothing) {
  for (bool fixedMode : {false, true}) {
    params_.windowFlags = fixedMode ? (1 | 4) : 1;
    int frame = 0;
    bool posted = false;
    RunUntil([&] {
      ++frame;
      // Window mode asked in window mode; full screen asked with the fixed-mode flag.
      if (!posted) posted = TevWindowChangeMode(fixedMode ? 1 : 0) == 1;
      return posted && frame > 50;
    });
    EXPECT_EQ(TevCheckWindowMode(), 0);
    EXPECT_EQ(TevUninit(), 1);
  }
}

TEST_F(WindowTest, ASystemKeyWithoutAltTakesNothingElseFromTheQueue) {
  static std::atomic<bool> ran;
  ran = false;
  int frame = 0;
  RunUntil([&] {
    if (++frame == 2) {
      Post(sys::MsgSysKeyDown, sys::VkF1, 0);
      Post(tev::EngineMsgCall, reinterpret_cast<uintptr_t>(+[](intptr_t) { ran = true; }), 0);
    }
    return ran.load();
  });
  EXPECT_TRUE(ran.load());
}

// A box the game thread shows takes the activation from the game window and
// gives it back as it closes; the player clicks on the game at once, before
// the game's next frame. The click is heard: the clear of the deactivation
// does not take it.
TEST_F(WindowTest, AClickRightAfterABoxIsHeard) {
  testing_support::FakeInput fake;
  int boxes = 0;
  sys::setMessageBoxResponder([&](std::string_view, std::string_view, uint32_t) {
    ++boxes;
    sys::Window* window = tev::g_system->mainWindow;
    sys::sendMessage(window, sys::MsgActivate, sys::WaInactive, 0);
    sys::sendMessage(window, sys::MsgActivate, sys::WaActive, 0);
    sys::sendMessage(window, sys::MsgLButtonDown, 0, 100 | 100 << 16);
    return sys::IdOk;
  });
  int frame = 0;
  uint32_t pushed = 0;
  RunUntil([&] {
    if (++frame == 2) {
      sys::inputFakeSetMouse(tev::g_system->mainWindow, 100, 100);
      EXPECT_EQ(sys::messageBox(tev::g_system->mainWindow, "box", "Window Test", sys::MbOk), sys::IdOk);
      return false;
    }
    // The frame after the box's: the click was passed on before it began.
    pushed = TevInputGetKeyPush();
    return frame > 2;
  });
  sys::setMessageBoxResponder(nullptr);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(pushed & TEV_KEY_MOUSE_PRIMARY, TEV_KEY_MOUSE_PRIMARY);
}

// SDL's events as a player makes them, pushed into SDL's queue from the game
// thread: the UI thread turns them into the window's input, and the game
// reads them from the frame's masks.
class SdlEventWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    previous_ = sys::inputSourceName();
    ASSERT_TRUE(sys::inputSourceSelect("sdl"));
  }
  void TearDown() override {
    sys::inputSourceSelect(previous_);
    WindowTest::TearDown();
  }
  static uint32_t WindowId() {
    return SDL_GetWindowID(static_cast<SDL_Window*>(sys::windowNativeHandle(tev::g_system->mainWindow)));
  }
  static void Push(SDL_Event event) { EXPECT_EQ(SDL_PushEvent(&event), 1); }
  static void Key(SDL_Keycode key, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = WindowId();
    event.key.keysym.sym = key;
    Push(event);
  }
  std::string previous_;
};

TEST_F(SdlEventWindowTest, KeypadEnterAndArrowsAreReturnAndTheArrows) {
  const std::pair<SDL_Keycode, uint32_t> keys[] = {{SDLK_KP_ENTER, TEV_KEY_RETURN},
                                                   {SDLK_KP_8, TEV_KEY_UP},
                                                   {SDLK_KP_2, TEV_KEY_DOWN},
                                                   {SDLK_KP_4, TEV_KEY_LEFT},
                                                   {SDLK_KP_6, TEV_KEY_RIGHT}};
  std::vector<uint32_t> pushed;
  size_t at = 0;
  int phase = 0;  // 0 press, 1 wait for the push, 2 wait for the release
  RunUntil([&] {
    if (at == std::size(keys)) return true;
    const auto [key, bit] = keys[at];
    if (phase == 0) {
      Key(key, true);
      phase = 1;
    } else if (phase == 1 && (TevInputGetKeyPush() & bit)) {
      pushed.push_back(TevInputGetKeyPush());
      Key(key, false);
      phase = 2;
    } else if (phase == 2 && !((TevInputGetKeyPush() | TevInputGetKeyOn()) & bit)) {
      phase = 0;
      ++at;
    }
    return false;
  });
  EXPECT_EQ(pushed, (std::vector<uint32_t>{TEV_KEY_RETURN, TEV_KEY_UP, TEV_KEY_DOWN, TEV_KEY_LEFT, TEV_KEY_RIGHT}));
}

// A sideways scroll never reads as a wheel step. A middle double click pushed
// after it marks when it would have arrived: the window passes both on in
// order, so the scroll's step could come no later than the click's event.
TEST_F(SdlEventWindowTest, ASidewaysScrollIsNoWheelStep) {
  int phase = 0;
  std::vector<int16_t> wheel;
  RunUntil([&] {
    const int16_t now = TevInputGetWheel();
    if (now != 0) wheel.push_back(now);
    SDL_Event event{};
    switch (phase) {
      case 0:
        // The mouse in the view, where the wheel counts.
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = WindowId();
        event.motion.x = 10;
        event.motion.y = 10;
        Push(event);
        ++phase;
        break;
      case 1:
        if (TevInputGetMouseX() == -1) break;
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = WindowId();
        event.wheel.x = 1;
        Push(event);
        event = {};
        event.type = SDL_MOUSEBUTTONDOWN;
        event.button.windowID = WindowId();
        event.button.button = SDL_BUTTON_MIDDLE;
        event.button.clicks = 2;
        Push(event);
        event.type = SDL_MOUSEBUTTONUP;
        Push(event);
        ++phase;
        break;
      case 2:
        if (!(TevInputGetKeyEx() & 4)) break;
        EXPECT_TRUE(wheel.empty()) << "the sideways scroll read as " << wheel.front();
        // A turn toward the player reads 1.
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = WindowId();
        event.wheel.x = 1;
        event.wheel.y = -1;
        Push(event);
        ++phase;
        break;
      default: return !wheel.empty();
    }
    return false;
  });
  ASSERT_FALSE(wheel.empty());
  for (int16_t step : wheel) EXPECT_EQ(step, 1);
}

TEST_F(WindowTest, TouchModeOneThenZeroRegistersTheWindowAgain) {
  ASSERT_EQ(TevInit(&params_), 1);
  TevTouchMode(1);
  EXPECT_EQ(TevIsTouch(), 0);
  EXPECT_EQ(TevIsTouchMode(), 1);
  TevTouchMode(0);
  EXPECT_EQ(TevIsTouch(), 1);
  EXPECT_EQ(TevIsTouchMode(), 0);
}

TEST_F(WindowTest, TouchMessagesSetTheContactFlags) {
  ASSERT_EQ(TevInit(&params_), 1);
  TevTouchEnable(1);
  testing_support::DebugOutputCapture output;
  // A right press made from a touch, and one from the plain mouse.
  sys::sendMessage(tev::g_system->mainWindow, sys::MsgRButtonDown, sys::MouseExtraTouch, 0);
  EXPECT_EQ(tev::g_system->geometry.touch.flags.load() & tev::TouchFlagRightButton, tev::TouchFlagRightButton);
  EXPECT_NE(output.text().find("TOUCH:RB_DOWN\n"), std::string::npos);
  tev::g_system->geometry.touch.flags = 0;
  sys::sendMessage(tev::g_system->mainWindow, sys::MsgRButtonDown, 0, 0);
  EXPECT_EQ(tev::g_system->geometry.touch.flags.load(), 0);
}

TEST_F(WindowTest, SetPowDoesNothingOnTheSoftwareRenderer) {
  ASSERT_EQ(TevInit(&params_), 1);
  ASSERT_EQ(tev::g_system->direct3dRenderer, nullptr);
  const tev::RendererGeometry before = tev::g_system->dibRenderer->geometry;
  TevSetPow(1);
  EXPECT_EQ(tev::g_system->dibRenderer->geometry.outputRect.right, before.outputRect.right);
}

// The keep-aspect drag on the engine state alone.
class SizingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(tev::SystemCreate(), nullptr);
    tev::g_system->params.virtualWidth = 1280;
    tev::g_system->params.virtualHeight = 720;
  }
  void TearDown() override { tev::SystemDestroy(); }
};

TEST_F(SizingTest, TheDraggedEdgeDecidesWhatFollows) {
  struct Case {
    uintptr_t edge;
    TevRect dragged;
    TevRect kept;
  };
  const Case cases[] = {
      {sys::SizingRight, {100, 100, 1060, 300}, {100, 100, 1060, 640}},
      {sys::SizingLeft, {100, 100, 740, 900}, {100, 100, 740, 460}},
      {sys::SizingBottom, {100, 100, 500, 460}, {100, 100, 740, 460}},
      {sys::SizingTop, {100, 100, 500, 460}, {100, 100, 740, 460}},
      // Corners: wider than the game, the height follows the width; narrower,
      // the width follows the height.
      {sys::SizingBottomRight, {0, 0, 1000, 360}, {0, 0, 1000, 562}},
      {sys::SizingTopRight, {0, 100, 1000, 460}, {0, -102, 1000, 460}},
      {sys::SizingTopLeft, {0, 0, 640, 720}, {-640, 0, 640, 720}},
      {sys::SizingBottomRight, {0, 0, 640, 720}, {0, 0, 1280, 720}},
      // The same aspect at the bottom-right corner: nothing changes.
      {sys::SizingBottomRight, {0, 0, 640, 360}, {0, 0, 640, 360}},
  };
  for (const Case& c : cases) {
    TevRect rect = c.dragged;
    tev::g_system->geometry.sizing = 0;
    tev::KeepAspectOnSizing(c.edge, &rect);
    EXPECT_EQ(rect.left, c.kept.left) << "edge " << c.edge;
    EXPECT_EQ(rect.top, c.kept.top) << "edge " << c.edge;
    EXPECT_EQ(rect.right, c.kept.right) << "edge " << c.edge;
    EXPECT_EQ(rect.bottom, c.kept.bottom) << "edge " << c.edge;
    EXPECT_EQ(tev::g_system->geometry.sizing.load(), 1);
    EXPECT_EQ(tev::g_system->geometry.windowRect.bottom, rect.bottom);
  }
}

// A render device that fails on demand, standing in for the GPU renderer.
class FakeGpu final : public testing_support::StubGpuDevice {
 public:

  int32_t SelectDevice() override { return selectResult; }
  int32_t ResetDevice() override {
    ++resets;
    return resets > failingResets ? 4 : failedReset;
  }
  int32_t CheckDevice() override {
    if (checks.empty()) return 0;
    const int32_t state = checks.front();
    checks.erase(checks.begin());
    return state;
  }
  int32_t WaitResettable() override { return waitResult; }
  void SetPowerOfTwo(bool on) override { powerOfTwo = on; }

  int32_t selectResult = 0;
  int32_t failingResets = 0;
  int32_t resets = 0;
  int32_t failedReset = 2;
  std::vector<int32_t> checks;
  int32_t waitResult = 0;
  bool powerOfTwo = false;
};

// The engine initialised (window and state, no engine threads) with the
// fake device as its GPU renderer; the procedure is called directly.
class GpuWindowTest : public EngineHostTest {
 protected:
  void SetUp() override {
    EngineHostTest::SetUp();
    sys::clockInstallFake(1000);
    ASSERT_EQ(TevInit(&params_), 1);
    tev::g_system->direct3dRenderer = &gpu_;
    tev::g_system->running = 1;
    gpu_.geometry = tev::g_system->dibRenderer->geometry;
  }
  void TearDown() override {
    tev::g_system->direct3dRenderer = nullptr;
    tev::g_system->running = 0;
    EngineHostTest::TearDown();
  }
  static intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
    return sys::sendMessage(tev::g_system->mainWindow, message, wParam, lParam);
  }
  FakeGpu gpu_;
};

TEST_F(GpuWindowTest, AFailedDeviceSelectionKeepsTheMode) {
  testing_support::DebugOutputCapture output;
  gpu_.selectResult = 1;
  EXPECT_EQ(tev::ChangeWindowMode(1), 0);
  EXPECT_EQ(TevCheckWindowMode(), 0);
  EXPECT_EQ(gpu_.geometry.windowed, 1);
  EXPECT_NE(output.text().find("error SelectD3DDevice"), std::string::npos);
}

TEST_F(GpuWindowTest, ResetsAreTriedTenTimes) {
  struct Case {
    int32_t failing;
    int32_t result;
    int32_t resets;
    const char* line;
  };
  const Case cases[] = {{2, 1, 3, "change fullscreen mode\n"}, {10, 0, 10, "ChangeWindowMode Error\n"}};
  for (const Case& c : cases) {
    testing_support::DebugOutputCapture output;
    gpu_.failingResets = c.failing;
    gpu_.resets = 0;
    tev::g_system->params.fullScreen = 0;
    gpu_.geometry.windowed = 1;
    EXPECT_EQ(tev::ChangeWindowMode(1), c.result) << c.failing;
    EXPECT_EQ(gpu_.resets, c.resets);
    EXPECT_EQ(TevCheckWindowMode(), c.result);
    EXPECT_NE(output.text().find(c.line), std::string::npos) << output.text();
  }
}

TEST_F(GpuWindowTest, DeviceRestoreFollowsTheDeviceState) {
  struct Case {
    std::vector<int32_t> checks;
    int32_t failingResets;
    intptr_t result;
    std::string line;
  };
  const Case cases[] = {
      {{0}, 0, 0, ""},                                 // usable: nothing
      {{1, 1}, 0, 1, "Reset : D3DERR_DEVICELOST\n"},   // still lost: asked again later
      {{4, 4, 0}, 0, 0, "Reset -> not lost\n"},        // reset, then usable
      {{4, 4}, 1, 1, sys::cp932("デバイスのロストの修復を出来ませんでした\n")},  // the reset cannot repair it
  };
  for (const Case& c : cases) {
    testing_support::DebugOutputCapture output;
    gpu_.checks = c.checks;
    gpu_.failingResets = c.failingResets;
    gpu_.resets = 0;
    gpu_.failedReset = 5;
    EXPECT_EQ(Send(tev::EngineMsgDeviceRestore), c.result);
    if (!c.line.empty()) {
      EXPECT_NE(output.text().find(c.line), std::string::npos) << output.text();
    }
  }
}

TEST_F(GpuWindowTest, AFailedAspectChangeShutsDownAfterTheChange) {
  testing_support::MessageBoxAnswerer answerer(sys::IdOk);
  tev::g_system->params.fullScreen = 1;
  gpu_.waitResult = 0x88760868;
  EXPECT_EQ(Send(tev::EngineMsgAspectChange, 2), 0);
  ASSERT_EQ(answerer.boxes().size(), 1u);
  EXPECT_NE(answerer.boxes()[0].text.find("88760868"), std::string::npos);
  EXPECT_FALSE(tev::g_system->shutdownStarted) << "not inside the change";
  // The shut-down waits in the window's queue.
  bool posted = false;
  sys::Message message;
  while (sys::peekMessage(&message)) posted |= message.message == tev::EngineMsgShutdown;
  EXPECT_TRUE(posted);
  tev::g_system->params.fullScreen = 0;
}

TEST_F(GpuWindowTest, SetPowReachesTheGpuRenderer) {
  TevSetPow(1);
  EXPECT_TRUE(gpu_.powerOfTwo);
}

}  // namespace
