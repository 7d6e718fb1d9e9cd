// Timed fx effects on the software renderer: the strength and phase an
// evaluation gives over time, fading back, the effect switch, the commands'
// refusals, and the whole-picture effect with its node.
#include "media/effect/fx_effect.h"

#include <cmath>

#include "core/render_list.h"
#include "media/transition/transition_fixture.h"
#include "sys/error.h"
#include "support/stub_gpu_device.h"

namespace {

using transition_testing::Pixels;
using transition_testing::TransitionTest;

constexpr int32_t Raster = 0;

class FxEffectTest : public TransitionTest {
 protected:
  void SetUp() override {
    TransitionTest::SetUp();
    tev::FxPhaseOriginReset();
    sprite_ = ShownFilled(8, 8, transition_testing::Red, 0, 0);
  }
  void TearDown() override {
    TevReleaseFxEffect(nullptr, TEV_FX_SCREEN);
    TransitionTest::TearDown();
  }

  // The values of the sprite's effect now; false when it gives none.
  bool Evaluate(tev::RasterValues* values) {
    tev::FxEvaluation out{};
    const tev::FxEvaluation* result = tev::FxEffectEvaluate(sprite_->fx, &out);
    if (!result) return false;
    EXPECT_EQ(result->effectId, tev::FxEffectIdRaster);
    *values = *static_cast<const tev::RasterValues*>(result->values);
    return true;
  }
  int32_t Start(uint32_t time, RasterParams params) {
    return TevSpriteSetFxEffect(sprite_, Raster, tev::FxCommandStart, time, &params);
  }
  static int32_t ScreenNodes() {
    int32_t count = 0;
    for (TevRenderNode* node = tev::ActiveRender()->head.next; node; node = node->next)
      if (node->callback == tev::ScreenFxDraw) ++count;
    return count;
  }

  SpriteRecord* sprite_ = nullptr;
};

TEST_F(FxEffectTest, StrengthRisesAndThePhaseLoopsOverItsPeriod) {
  ASSERT_EQ(Start(2000, {1000, 4.0f, 2.0f}), 1);
  EXPECT_EQ(TevSpriteGetFxEffectState(sprite_), tev::FxStateRunning);
  struct Case {
    uint32_t advance;
    float phase;
    float undulateX;
    float undulateY;
  };
  // The first evaluation sets the phase origin; at a full period the phase
  // is 1.0 and the origin moves, so the next frame starts near 0.
  const Case cases[] = {{0, 0.0f, 0.0f, 0.0f},     {250, 0.25f, 0.5f, 0.25f}, {250, 0.5f, 1.0f, 0.5f},
                        {500, 1.0f, 2.0f, 1.0f},   {10, 0.01f, 2.02f, 1.01f}, {740, 0.75f, 3.5f, 1.75f},
                        {500, 1.0f, 4.0f, 2.0f}};
  uint32_t elapsed = 0;
  for (const Case& c : cases) {
    Advance(c.advance);
    elapsed += c.advance;
    tev::RasterValues values{};
    ASSERT_TRUE(Evaluate(&values)) << elapsed;
    EXPECT_FLOAT_EQ(values.phase, c.phase) << elapsed;
    EXPECT_NEAR(values.undulateX, c.undulateX, 1e-5) << elapsed;
    EXPECT_NEAR(values.undulateY, c.undulateY, 1e-5) << elapsed;
  }
  EXPECT_EQ(TevSpriteGetFxEffectState(sprite_), tev::FxStateRunning);
}

TEST_F(FxEffectTest, FadingBackRunsToNothingAndSwitchesOff) {
  ASSERT_EQ(Start(0, {1000, 4.0f, 0.0f}), 1);
  ASSERT_EQ(TevSpriteSetFxEffect(sprite_, Raster, tev::FxCommandFadeBack, 400, nullptr), 1);
  EXPECT_EQ(TevSpriteGetFxEffectState(sprite_), tev::FxStateFadingBack);
  tev::RasterValues values{};
  Advance(100);
  ASSERT_TRUE(Evaluate(&values));
  EXPECT_FLOAT_EQ(values.undulateX, 3.0f);
  // The evaluation that reaches the end still gives its values, 0.
  Advance(300);
  ASSERT_TRUE(Evaluate(&values));
  EXPECT_FLOAT_EQ(values.undulateX, 0.0f);
  EXPECT_EQ(TevSpriteGetFxEffectState(sprite_), tev::FxStateOff);
  EXPECT_FALSE(Evaluate(&values));
  // Switched off, it may start again.
  EXPECT_EQ(Start(0, {1000, 1.0f, 0.0f}), 1);
}

TEST_F(FxEffectTest, FadeBackInTimeZeroEndsAtTheNextEvaluation) {
  ASSERT_EQ(Start(500, {1000, 4.0f, 0.0f}), 1);
  Advance(200);
  ASSERT_EQ(TevSpriteSetFxEffect(sprite_, Raster, tev::FxCommandFadeBack, 0, nullptr), 1);
  tev::RasterValues values{};
  ASSERT_TRUE(Evaluate(&values));
  EXPECT_FLOAT_EQ(values.undulateX, 0.0f);
  EXPECT_EQ(TevSpriteGetFxEffectState(sprite_), tev::FxStateOff);
}

TEST_F(FxEffectTest, FadeBackOfAnEffectNeverStartedGivesNothing) {
  // The record is made by the call, with no parameter block.
  ASSERT_EQ(TevSpriteSetFxEffect(sprite_, Raster, tev::FxCommandFadeBack, 100, nullptr), 1);
  EXPECT_EQ(TevSpriteGetFxEffectState(sprite_), tev::FxStateFadingBack);
  tev::RasterValues values{};
  EXPECT_FALSE(Evaluate(&values));
  EXPECT_EQ(TevSpriteGetFxEffectState(sprite_), tev::FxStateOff);
  Frame();  // the sprite's draw evaluates it too
}

TEST_F(FxEffectTest, SwitchedOffTheEffectKeepsItsTimeAndShowsItsStrengthWhenOnAgain) {
  ASSERT_EQ(Start(2000, {1000, 4.0f, 0.0f}), 1);
  tev::RasterValues values{};
  ASSERT_TRUE(Evaluate(&values));
  TevEffectEnable(0);
  Advance(500);
  EXPECT_FALSE(Evaluate(&values));
  Advance(500);
  TevEffectEnable(1);
  ASSERT_TRUE(Evaluate(&values));
  EXPECT_FLOAT_EQ(values.undulateX, 2.0f);
}

TEST_F(FxEffectTest, CommandsRefuseWhatTheyCannotDo) {
  // A second start while one runs leaves the first alone.
  ASSERT_EQ(Start(2000, {1000, 4.0f, 0.0f}), 1);
  Advance(1000);
  EXPECT_EQ(Start(0, {10, 9.0f, 9.0f}), 0);
  tev::RasterValues values{};
  ASSERT_TRUE(Evaluate(&values));
  EXPECT_FLOAT_EQ(values.undulateX, 2.0f);
  // Unknown commands do nothing; 0 switches off and frees the blocks.
  EXPECT_EQ(TevSpriteSetFxEffect(sprite_, Raster, 7, 0, nullptr), 1);
  EXPECT_EQ(TevSpriteGetFxEffectState(sprite_), tev::FxStateRunning);
  EXPECT_EQ(TevSpriteSetFxEffect(sprite_, Raster, tev::FxCommandClear, 0, nullptr), 1);
  EXPECT_EQ(TevSpriteGetFxEffectState(sprite_), tev::FxStateOff);
  EXPECT_EQ(sprite_->fx->params, nullptr);
  // Only index 0 exists; a start needs its parameters.
  const RasterParams params{1000, 1.0f, 1.0f};
  sys::setLastError(0);
  EXPECT_EQ(TevSpriteSetFxEffect(sprite_, 1, tev::FxCommandStart, 0, &params), 0);
  EXPECT_EQ(sys::lastError(), sys::ErrorInvalidHandle);
  EXPECT_EQ(TevSpriteSetFxEffect(sprite_, Raster, tev::FxCommandStart, 0, nullptr), 0);
  sys::setLastError(0);
  EXPECT_EQ(TevSpriteSetFxEffect(nullptr, Raster, tev::FxCommandStart, 0, &params), 0);
  EXPECT_EQ(sys::lastError(), sys::ErrorInvalidHandle);
  // The pointer form names the sprite through its handle.
  SpriteRecord* handle = sprite_;
  EXPECT_EQ(TevSetFxEffect(&handle, Raster, tev::FxCommandStart, 0, &params), 1);
  EXPECT_EQ(TevGetFxEffectState(&handle, 0), tev::FxStateRunning);
  EXPECT_EQ(TevReleaseFxEffect(&handle, 0), 1);
  EXPECT_EQ(sprite_->fx, nullptr);
  EXPECT_EQ(TevReleaseFxEffect(&handle, 0), 0);
  EXPECT_EQ(TevGetFxEffectState(&handle, 0), 0);
}

TEST_F(FxEffectTest, WholePictureEffectHasOneNodeUntilItsRelease) {
  int32_t priority = 100;
  const RasterParams params{1000, 0.5f, 0.0f};
  ASSERT_EQ(TevSetFxEffect(&priority, TEV_FX_SCREEN, tev::FxCommandStart, 0, &params), 1);
  EXPECT_EQ(TevGetFxEffectState(nullptr, TEV_FX_SCREEN), tev::FxStateRunning);
  EXPECT_EQ(ScreenNodes(), 1);
  EXPECT_EQ(TevSetFxEffect(&priority, TEV_FX_SCREEN, tev::FxCommandStart, 0, &params), 0);
  EXPECT_EQ(ScreenNodes(), 1);
  // The software renderer keeps the node after the effect has ended.
  ASSERT_EQ(TevSetFxEffect(nullptr, TEV_FX_SCREEN, tev::FxCommandFadeBack, 100, nullptr), 1);
  FrameAfter(200);
  EXPECT_EQ(TevGetFxEffectState(nullptr, TEV_FX_SCREEN), tev::FxStateOff);
  EXPECT_EQ(ScreenNodes(), 1);
  EXPECT_EQ(TevSetFxEffect(&priority, TEV_FX_SCREEN, tev::FxCommandStart, 0, &params), 0);
  EXPECT_EQ(TevReleaseFxEffect(nullptr, TEV_FX_SCREEN), 1);
  EXPECT_EQ(ScreenNodes(), 0);
  EXPECT_EQ(TevSetFxEffect(&priority, TEV_FX_SCREEN, tev::FxCommandStart, 0, &params), 1);
  EXPECT_EQ(ScreenNodes(), 1);
}

TEST_F(FxEffectTest, WholePictureWaveMovesThePictureWhileSwitchedOn) {
  // A picture of vertical stripes; the horizontal wave shifts rows sideways.
  for (int32_t x = 0; x < Width; x += 2) ShownFilled(1, Height, transition_testing::Green, float(x), 0, 10);
  const Pixels still = FrameAfter(16);
  int32_t priority = 0;
  const RasterParams params{1000, 5.0f, 0.0f};
  ASSERT_EQ(TevSetFxEffect(&priority, TEV_FX_SCREEN, tev::FxCommandStart, 0, &params), 1);
  FrameAfter(16);
  const Pixels waved = FrameAfter(240);
  EXPECT_NE(waved, still);
  // Switched off, the picture is drawn as it is.
  TevEffectEnable(0);
  EXPECT_EQ(FrameAfter(16), still);
  TevEffectEnable(1);
}

// A GPU renderer as far as the frame render sees it: it counts the
// whole-picture effect draws and draws nothing else.
class CountingGpu final : public testing_support::StubGpuDevice {
 public:
  int32_t DrawScreenFx(int32_t, const void*) override {
    ++screenDraws;
    return 1;
  }

  int32_t screenDraws = 0;
};

TEST_F(FxEffectTest, GpuNodeRemovesItselfOnceTheEffectHasEndedButTheRecordStays) {
  CountingGpu gpu;
  gpu.geometry.clientWidth = Width;
  gpu.geometry.clientHeight = Height;
  tev::g_system->direct3dRenderer = &gpu;
  int32_t priority = 0;
  const RasterParams params{1000, 0.5f, 0.0f};
  ASSERT_EQ(TevSetFxEffect(&priority, TEV_FX_SCREEN, tev::FxCommandStart, 0, &params), 1);
  ASSERT_EQ(TevSetFxEffect(nullptr, TEV_FX_SCREEN, tev::FxCommandFadeBack, 0, nullptr), 1);
  // The frame that ends the fade still draws it; switched off, the node stays.
  EXPECT_EQ(tev::RenderFrame(), 1);
  EXPECT_EQ(gpu.screenDraws, 1);
  TevEffectEnable(0);
  EXPECT_EQ(tev::RenderFrame(), 1);
  EXPECT_EQ(ScreenNodes(), 1);
  TevEffectEnable(1);
  EXPECT_EQ(tev::RenderFrame(), 1);
  EXPECT_EQ(ScreenNodes(), 0);
  EXPECT_EQ(gpu.screenDraws, 1);
  // Until the release a new start is refused; the release leaves the freed
  // node alone.
  EXPECT_EQ(TevSetFxEffect(&priority, TEV_FX_SCREEN, tev::FxCommandStart, 0, &params), 0);
  EXPECT_EQ(TevReleaseFxEffect(nullptr, TEV_FX_SCREEN), 1);
  EXPECT_EQ(TevSetFxEffect(&priority, TEV_FX_SCREEN, tev::FxCommandStart, 0, &params), 1);
  EXPECT_EQ(ScreenNodes(), 1);
  tev::g_system->direct3dRenderer = nullptr;
}

TEST_F(FxEffectTest, ReleasingTheRenderObjectEndsTheWholePictureEffect) {
  int32_t priority = 0;
  const RasterParams params{1000, 0.5f, 0.0f};
  TevRender* other = TevRenderInit();
  ASSERT_NE(other, nullptr);
  TevRender* active = tev::ActiveRender();
  TevRenderSetActive(other);
  ASSERT_EQ(TevSetFxEffect(&priority, TEV_FX_SCREEN, tev::FxCommandStart, 0, &params), 1);
  TevRenderSetActive(active);
  TevRenderUninit(other);
  EXPECT_EQ(TevGetFxEffectState(nullptr, TEV_FX_SCREEN), tev::FxStateOff);
  EXPECT_EQ(TevReleaseFxEffect(nullptr, TEV_FX_SCREEN), 1);
  EXPECT_EQ(TevSetFxEffect(&priority, TEV_FX_SCREEN, tev::FxCommandStart, 0, &params), 1);
}

}  // namespace
