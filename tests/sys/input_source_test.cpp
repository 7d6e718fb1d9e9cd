// The input source: the fake table a test fills, the SDL table that the UI
// thread fills from SDL's events (events pushed into SDL's queue here), and
// the choice between them by name.
#include "sys/input_source.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/capture.h"
#include "support/fake_input.h"
#include "sys/thread_queue.h"
#include "sys/window.h"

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
  EXPECT_EQ(sys::inputTakeWheel(), -1);
  EXPECT_EQ(sys::inputTakeWheel(), 0);  // taken

  sys::inputFakeSetKey('Z', false);
  EXPECT_FALSE(sys::inputKeyDown('Z'));
  sys::inputFakeReset();
  EXPECT_FALSE(sys::inputKeyDown(sys::VkMenu));
  EXPECT_FALSE(sys::inputButtonDown(sys::MouseButton::Right));
  EXPECT_FALSE(sys::inputButtonsSwapped());
  EXPECT_EQ(sys::inputMousePosition().window, nullptr);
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
  // pump it.
  void Pump(SDL_Event event) {
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    sys::Message message;
    while (sys::peekMessage(&message)) {
    }
  }
  void Key(SDL_Keycode key, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = windowId_;
    event.key.keysym.sym = key;
    Pump(event);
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

}  // namespace
