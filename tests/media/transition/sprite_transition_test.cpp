// Sprite cross-fades through the exported interface on the software
// renderer with a fake frame clock: the weighted alphas, the blended
// composite (read at the appearing sprite's source rectangle), a duration of
// 0, kinds that do not draw, cancelling, and sprites released while they
// still take part; and the GPU renderer's placement of the two sprites.
#include "media/render/render_device.h"
#include "media/transition/transition_fixture.h"

namespace {

using namespace transition_testing;

class SpriteTransitionTest : public TransitionTest {
 protected:
  void TearDown() override {
    if (handle_) TevSpriteReleaseTransitionHandle(handle_);
    TransitionTest::TearDown();
  }
  // Starts a cross-fade of kind from away to in now; its result.
  int32_t Fade(SpriteRecord* in, SpriteRecord* away, uint32_t duration, int32_t kind = 1) {
    if (!handle_) handle_ = TevSpriteCreateTransitionHandle();
    // The engine releases the disappearing sprite when the cross-fade is cancelled.
    sprites_.erase(std::remove(sprites_.begin(), sprites_.end(), away), sprites_.end());
    return TevSpriteSetTransition(render_, in, away, kind, TevtimeGetTime(), duration, handle_);
  }
  TransitionHandle* handle_ = nullptr;
};

// The software cross-fade's composite pixel of f (appearing) over g
// (disappearing), both opaque, at weight c and colour alphas kA and kB.
uint32_t Composite(uint32_t f, uint32_t g, uint32_t c, uint32_t kA, uint32_t kB) {
  uint32_t result = 0;
  for (int shift = 0; shift < 24; shift += 8)
    result |= ((((f >> shift) & 0xFF) * c + ((g >> shift) & 0xFF) * (255 - c)) >> 8) << shift;
  return result | (kA * 255 / 256 + kB * 255 / 256) << 24;
}

TEST_F(SpriteTransitionTest, AlphasAreWeightedByTheElapsedTime) {
  SpriteRecord* in = ShownFilled(4, 4, Green, 0, 0);
  SpriteRecord* away = ShownFilled(4, 4, Blue, 0, 0);
  TevSpriteSetColor(in, 0xC8102030u);  // alpha 200
  TevSpriteSetColor(away, 0x40FFFFFFu);
  ASSERT_EQ(Fade(in, away, 1000), 1);
  struct Case {
    uint32_t at;
    uint32_t alphaIn;  // trunc(200 x t); the disappearing one gets 200 less it
  };
  for (const Case& c : {Case{0, 0}, Case{300, 60}, Case{999, 199}, Case{1000, 200}, Case{5000, 200}}) {
    TransitionHandle probe = *handle_;
    const float t = tev::TransitionProgress(&probe, handle_->startTime + c.at);
    tev::TransitionDrawParams params;
    ASSERT_TRUE(tev::TransitionParamsDib(probe, t, &params));
    EXPECT_EQ(params.appearing.color, c.alphaIn << 24 | 0x102030u) << c.at;
    EXPECT_EQ(params.disappearing.color, (200 - c.alphaIn) << 24 | 0xFFFFFFu) << c.at;
    EXPECT_EQ(probe.state, c.at >= 1000 ? 2 : 1) << c.at;
  }
}

TEST_F(SpriteTransitionTest, CompositeReadsTheAppearingCellOfAStrip) {
  // A strip of two cells, red then green, shown at its second cell.
  Pixels strip(8 * 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x) strip[size_t(y) * 8 + x] = x < 4 ? Red : Green;
  SpriteRecord* in = Shown(8, 4, strip, 2, 3);
  const TevRect cell{4, 0, 8, 4};
  TevSpriteSetRect(in, &cell);
  SpriteRecord* away = ShownFilled(4, 4, Blue, 2, 3);
  ASSERT_EQ(Fade(in, away, 1000), 1);
  const Pixels frame = FrameAfter(500);
  // C = trunc(0.5 x 255) = 127; alphas 127 and 128.
  const uint32_t expected = OnBlack(Composite(Green, Blue, 127, 127, 128));
  for (int32_t y = 3; y < 7; ++y)
    for (int32_t x = 2; x < 6; ++x) EXPECT_EQ(frame[size_t(y) * Width + x], expected) << x << ", " << y;
  EXPECT_EQ(frame[size_t(3) * Width + 6], 0xFF000000u);
  EXPECT_EQ(TevSpriteGetTransitionState(handle_), 1);
}

TEST_F(SpriteTransitionTest, OneSpriteFadesAlone) {
  struct Case {
    bool appearing;
    uint32_t alpha;  // at t = 0.25: trunc(255 x 0.25) in, trunc(255 x 0.75) out
  };
  for (const Case& c : {Case{true, 63}, Case{false, 191}}) {
    SpriteRecord* sprite = ShownFilled(3, 3, Red, 1, 1);
    ASSERT_EQ(c.appearing ? Fade(sprite, nullptr, 1000) : Fade(nullptr, sprite, 1000), 1);
    EXPECT_EQ(FrameAfter(250)[size_t(Width) + 1], OnBlack(Red, c.alpha << 24 | 0xFFFFFFu)) << c.appearing;
    ASSERT_EQ(TevSpriteCancelTransition(handle_), 1);
    if (c.appearing) Release(sprite);
  }
}

TEST_F(SpriteTransitionTest, DurationZeroIsFinishedInItsFirstDraw) {
  SpriteRecord* in = ShownFilled(4, 4, Green, 0, 0);
  SpriteRecord* away = ShownFilled(4, 4, Blue, 0, 0);
  ASSERT_EQ(Fade(in, away, 0), 1);
  EXPECT_EQ(TevSpriteGetTransitionState(handle_), 1);
  EXPECT_EQ(Frame()[0], OnBlack(Green));  // only the new picture
  EXPECT_EQ(TevSpriteGetTransitionState(handle_), 2);
}

TEST_F(SpriteTransitionTest, KindOtherThanCrossFadeHidesBothSprites) {
  SpriteRecord* in = ShownFilled(4, 4, Green, 0, 0);
  SpriteRecord* away = ShownFilled(4, 4, Blue, 0, 0);
  ASSERT_EQ(Fade(in, away, 100, 2), 1);
  EXPECT_EQ(FrameAfter(50)[0], 0xFF000000u);
  // Its time still runs out, so its owner can end it.
  EXPECT_EQ(FrameAfter(50)[0], 0xFF000000u);
  EXPECT_EQ(TevSpriteGetTransitionState(handle_), 2);
}

TEST_F(SpriteTransitionTest, CancelLeavesTheAppearingSpriteDrawingItself) {
  SpriteRecord* in = ShownFilled(4, 4, Green, 0, 0);
  const int32_t oneSprite = TevGetAllocCount();
  SpriteRecord* away = ShownFilled(4, 4, Blue, 0, 0);
  const int32_t twoSprites = TevGetAllocCount();
  ASSERT_EQ(Fade(in, away, 1000), 1);
  EXPECT_EQ(TevGetAllocCount(), twoSprites + 2);  // the handle and its node
  FrameAfter(300);
  ASSERT_EQ(TevSpriteCancelTransition(handle_), 1);
  EXPECT_EQ(TevGetAllocCount(), oneSprite + 1);  // the other sprite and the node are gone
  EXPECT_EQ(TevSpriteGetTransitionState(handle_), 0);
  EXPECT_EQ(FrameAfter(16)[0], OnBlack(Green));
  EXPECT_EQ(TevSpriteCancelTransition(handle_), 0);  // idle
  EXPECT_EQ(TevSpriteCancelTransition(nullptr), 0);
  EXPECT_EQ(TevSpriteGetTransitionState(nullptr), 3);
}

TEST_F(SpriteTransitionTest, StartingAgainCancelsTheRunningCrossFadeFirst) {
  SpriteRecord* first = ShownFilled(4, 4, Red, 0, 0);
  SpriteRecord* second = ShownFilled(4, 4, Green, 0, 0);
  SpriteRecord* third = ShownFilled(4, 4, Blue, 0, 0);
  ASSERT_EQ(Fade(second, first, 1000), 1);
  const int32_t running = TevGetAllocCount();
  ASSERT_EQ(Fade(third, second, 1000), 1);
  EXPECT_EQ(TevGetAllocCount(), running - 4);  // the first sprite (record, image, pixels, node) went
  EXPECT_EQ(FrameAfter(1000)[0], OnBlack(Composite(Blue, Green, 255, 255, 0)));
}

TEST_F(SpriteTransitionTest, SpriteReleasedDuringACrossFadeIsForgotten) {
  SpriteRecord* in = ShownFilled(4, 4, Green, 0, 0);
  SpriteRecord* away = ShownFilled(4, 4, Blue, 0, 0);
  ASSERT_EQ(Fade(in, away, 1000), 1);
  Release(in);
  EXPECT_EQ(handle_->appearing, nullptr);
  // Only the disappearing sprite is left to fade out.
  EXPECT_EQ(FrameAfter(500)[0], OnBlack(Blue, 127u << 24 | 0xFFFFFFu));
}

TEST_F(SpriteTransitionTest, RefusesWithoutAHandleOrSprites) {
  SpriteRecord* sprite = ShownFilled(4, 4, Green, 0, 0);
  EXPECT_EQ(TevSpriteSetTransition(render_, sprite, nullptr, 1, 0, 100, nullptr), 0);
  handle_ = TevSpriteCreateTransitionHandle();
  EXPECT_EQ(TevSpriteSetTransition(render_, nullptr, nullptr, 1, 0, 100, handle_), 0);
  EXPECT_EQ(TevSpriteGetTransitionState(handle_), 0);
}

TEST(SpriteTransitionPlacementTest, GpuCentresTheDisappearingSpriteOnTheAppearingOne) {
  SpriteRecord in{};
  SpriteRecord away{};
  in.visible = away.visible = 1;
  in.x = 10.5f;
  in.y = 20.0f;
  in.offsetX = 2;
  in.z = 3.0f;
  in.rotateZ = 64.0f;
  in.centerX = -5;
  in.scaleX = in.scaleY = 2.0f;
  in.srcRect = {0, 0, 40, 30};
  away.x = 100.0f;
  away.scaleX = away.scaleY = 0.5f;
  away.srcRect = {0, 0, 21, 10};
  TransitionHandle handle{1, 1, nullptr, &in, &away, -1, 1000, 0};
  tev::TransitionDrawParams gpu;
  ASSERT_TRUE(tev::TransitionParamsD3D(handle, 0.5f, &gpu));
  EXPECT_EQ(gpu.disappearing.x, 12.5f + float((40 - 21) >> 1));
  EXPECT_EQ(gpu.disappearing.y, 20.0f + float((30 - 10) >> 1));
  EXPECT_EQ(gpu.disappearing.z, 3.0f);
  EXPECT_EQ(gpu.disappearing.rotateZ, 64.0f);
  EXPECT_EQ(gpu.disappearing.centerX, -5);
  EXPECT_EQ(gpu.disappearing.scaleX, 0.5f);
  // The software renderer keeps the disappearing sprite's own place and
  // takes the appearing sprite's scale.
  tev::TransitionDrawParams dib;
  ASSERT_TRUE(tev::TransitionParamsDib(handle, 0.5f, &dib));
  EXPECT_EQ(dib.appearing.x, 12.0f);
  EXPECT_EQ(dib.disappearing.x, 100.0f);
  EXPECT_EQ(dib.disappearing.scaleX, 2.0f);
  // A hidden sprite that is needed: nothing is drawn.
  away.visible = 0;
  EXPECT_FALSE(tev::TransitionParamsDib(handle, 0.5f, &dib));
}

}  // namespace
