// A fixture for cross-fades and screen transitions on the software renderer:
// the sprite fixture (hidden window, render object, load buffer, a search
// folder) with a fake frame clock, the screen transition's capture image of
// the virtual size, and the task scheduler for the transitions' waits.
#pragma once

#include <gtest/gtest.h>

#include "TEV.h"
#include "core/engine_state.h"
#include "core/task.h"
#include "media/sprite/sprite_fixture.h"
#include "media/transition/screen_transition.h"
#include "media/transition/sprite_transition.h"
#include "support/frame_input.h"
#include "sys/clock.h"

namespace transition_testing {

using renderer_testing::Pixels;
using sprite_testing::OnBlack;
using sprite_testing::Over;

constexpr uint32_t Red = 0xFFFF0000u;
constexpr uint32_t Green = 0xFF00FF00u;
constexpr uint32_t Blue = 0xFF0000FFu;
constexpr uint32_t White = 0xFFFFFFFFu;

class TransitionTest : public sprite_testing::SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    sys::clockInstallFake(10000);
    TevUpdateTime();
    TevSystemParameters& params = tev::g_system->params;
    params.clientWidth = params.virtualWidth = Width;
    params.clientHeight = params.virtualHeight = Height;
    tev::g_system->screenEffect = tev::ScreenEffectState{};
    tev::ScreenEffectReset();
    ASSERT_TRUE(tev::ScreenEffectCaptureCreate());
    ASSERT_TRUE(tev::TaskSystemCreate());
    testing_support::ClearFrameInput();
  }
  void TearDown() override {
    tev::TaskSystemRelease();
    tev::ScreenEffectCaptureRelease();
    sys::clockRemoveFake();
    SpriteTest::TearDown();
  }

  // Moves the fake clock on and makes it the frame clock, as a frame begins.
  static void Advance(uint32_t ms) {
    sys::clockAdvance(ms);
    TevUpdateTime();
  }
  // A frame ms after the last one.
  Pixels FrameAfter(uint32_t ms) {
    Advance(ms);
    return Frame();
  }

  static tev::ScreenEffectState& Effect() { return tev::g_system->screenEffect; }
  Pixels CapturePixels() const {
    tev::SpriteImage* capture = Effect().captureDib;
    int32_t pitch = 0;
    const uint32_t* pixels = renderer_->LockPixels(capture, &pitch);
    return Pixels(pixels, pixels + size_t(pitch) * capture->height);
  }
};

}  // namespace transition_testing
