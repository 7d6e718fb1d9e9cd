// The action types through the engine on the fake clock: what each writes to
// its layer object while it runs and what it leaves when its set ends.
#include "presentation/action_types.h"

#include <cstdlib>

#include "TEV.h"
#include "core/engine_state.h"
#include "presentation/action_fixture.h"
#include "presentation/easing.h"
#include "support/capture.h"
#include "sys/text_codec.h"
#include "text/sound_state.h"

namespace {

using action_testing::ActionTest;
using adv::ActionModeRun;
using testing_support::DebugOutputCapture;

// Every line these tests add goes into set 0, and the helper below starts that set in run mode, so
// a test only chooses how far into it to look.
class ActionTypeTest : public ActionTest {
 protected:
  // Runs set 0 once for `total` ms and steps it to `at` ms.
  void RunTo(uint32_t at, uint32_t total = 5000) {
    Start(0, ActionModeRun, static_cast<int32_t>(total));
    // A first step with no clock advance starts each section's first line at the current time, so
    // the next step sees exactly at ms elapsed; RunTo(0) leaves lines just started.
    Step(0);
    Step(at);
  }
};

// At 500 of 1000 ms, x is (-3 - 0.5) * 0.5 = -1.75, truncated to -1 in the integer position while
// the float position keeps -1.75; y is (7 + 0.5) * 0.5 = 3.75, truncated to 3.
TEST_F(ActionTypeTest, MovesRoundHalfAwayFromZeroWhileRunningAndLeaveTheirWholeAmount) {
  adv::LayerObject* object = Object(0);
  Add(0, 0, adv::ActionTypeStraight, 1000, {PoolIndexOf(object), -3, 7, 0});
  RunTo(500);
  EXPECT_EQ(object->frame.actionPosition.x, -1);  // trunc((-3 - 0.5) * 0.5)
  EXPECT_EQ(object->frame.actionPosition.y, 3);   // trunc((7 + 0.5) * 0.5)
  EXPECT_FLOAT_EQ(object->frame.actionFloatPosition.x, -1.75f);
  // Step(500) brings the line to its end; uninit then leaves the exact amounts -3 and 7 in the
  // base position, with no rounding term in the integer or the float field.
  Step(500);
  adv::action_uninit(&State(), 0);
  EXPECT_EQ(object->persistent.basePosition.x, -3);
  EXPECT_EQ(object->persistent.basePosition.y, 7);
  EXPECT_FLOAT_EQ(object->persistent.baseFloatPosition.x, -3.0f);
}

// Three sections of set 0 run side by side on one object; with no 0.5 term, 1.5 truncates to 1 and
// -1.5 to -1, toward zero for both signs.
TEST_F(ActionTypeTest, TruncatingTypesHaveNoRoundingTerm) {
  adv::LayerObject* object = Object(0);
  const int32_t index = PoolIndexOf(object);
  Add(0, 0, adv::ActionTypeRotate, 1000, {index, 3, 0, 0});
  Add(0, 1, adv::ActionTypeFade, 1000, {index, -3});
  Add(0, 2, adv::ActionTypeColor, 1000, {index, 3, 0, -3});
  RunTo(500);
  EXPECT_EQ(object->frame.actionRotation.x, 1);  // trunc(3 * 0.5)
  EXPECT_EQ(object->frame.actionColour.alpha, -1);
  EXPECT_EQ(object->frame.actionColour.red, 1);
  EXPECT_EQ(object->frame.actionColour.blue, -1);
}

TEST_F(ActionTypeTest, MoveposTargetsTheStandSlotOfTheTwentySlotGrid) {
  TevSystemParameters& params = tev::g_system->params;
  const int32_t oldWidth = params.virtualWidth;
  // 1280 across twenty slots makes each slot 64 wide; with a 200-wide sprite, slot 10 targets 64 *
  // 10 - 200 / 2 = 540, a move of 540 - 40 = 500 from the base x.
  params.virtualWidth = 1280;
  adv::LayerObject* object = Object(0, 200, 8);
  object->persistent.basePosition.x = 40;
  Add(0, 0, adv::ActionTypeMovepos, 1000, {PoolIndexOf(object), 10, 0});
  RunTo(500);
  EXPECT_EQ(object->frame.actionPosition.x, 250);  // trunc((500 + 0.5) * 0.5)
  Step(500);
  adv::action_uninit(&State(), 0);
  EXPECT_EQ(object->persistent.basePosition.x, 540);  // 64 * 10 - 100
  params.virtualWidth = oldWidth;
}

TEST_F(ActionTypeTest, MoveposNotStartedIsAppliedToTheTarget) {
  TevSystemParameters& params = tev::g_system->params;
  const int32_t oldWidth = params.virtualWidth;
  params.virtualWidth = 1280;
  adv::LayerObject* object = Object(0, 200, 8);
  object->persistent.basePosition.x = 40;
  object->persistent.baseFloatPosition.x = 40.0f;
  // The 1000 ms wait holds section 0, so at 10 ms the Movepos line behind it has not started;
  // uninit still puts its slot 0 target, 0 * 64 - 100 = -100, into both base fields.
  Add(0, 0, adv::ActionTypeWait, 1000, {});
  Add(0, 0, adv::ActionTypeMovepos, 1000, {PoolIndexOf(object), 0, 0});
  RunTo(10);
  adv::action_uninit(&State(), 0);
  EXPECT_EQ(object->persistent.basePosition.x, -100);  // slot 0: -w / 2
  EXPECT_FLOAT_EQ(object->persistent.baseFloatPosition.x, -100.0f);
  params.virtualWidth = oldWidth;
}

TEST_F(ActionTypeTest, EaseMoveOvershootsOnABackCurveAndEndsExactlyOnTheTarget) {
  adv::LayerObject* object = Object(0);
  // Operand 41 picks the back-out table curve, about 1.088 halfway in the easing tests, so x
  // passes 100 at 500 ms; at the end the delta and then the base hold exactly 100.
  Add(0, 0, adv::ActionTypeEaseMove, 1000, {PoolIndexOf(object), 100, 0, 0, 41, 1000});
  RunTo(500);
  EXPECT_GT(object->frame.actionPosition.x, 100);
  Step(500);
  EXPECT_EQ(object->actionDelta.position.x, 100);
  adv::action_uninit(&State(), 0);
  EXPECT_EQ(object->persistent.basePosition.x, 100);
}

TEST_F(ActionTypeTest, EaseFadeClampsItsCurveToTheChange) {
  struct Case {
    uint32_t easing;
    uint32_t at;
    int16_t expected;
  };
  // Back in dips below 0 early, back out rises above 1 in the middle: the
  // alpha stays between 0 and the change.
  const Case cases[] = {{40, 250, 0}, {41, 500, -100}, {16, 500, -50}};
  // Against a change of -100: curve 40, slightly negative at a quarter, would give a positive
  // alpha and is held at 0; curve 41 at 1.088 would pass -100 and is held there; curve 16 gives
  // -50 unclamped.
  for (const Case& c : cases) {
    adv::LayerObject* object = Object(0);
    Add(0, 0, adv::ActionTypeEaseFade, 1000, {PoolIndexOf(object), -100, static_cast<int32_t>(c.easing)});
    RunTo(c.at);
    EXPECT_EQ(object->frame.actionColour.alpha, c.expected) << c.easing;
    adv::action_uninit(&State(), 0);
    adv::AdvLayerObjectReleaseNow(object);
  }
}

// The z check: 499 - 400 = 99 ms into the quad-out phase, 1 - (1 - 99 / 400)^2 is about 0.434,
// times 20.5 about 8.9, plus the first phase's 10 gives 18.9, truncated to 18.
TEST_F(ActionTypeTest, DeceleAndAcceleCurvesAndTheTwoPhaseMove) {
  adv::LayerObject* object = Object(0);
  const int32_t index = PoolIndexOf(object);
  Add(0, 0, adv::ActionTypeDecele, 1000, {index, 100, 0, 0});
  Add(0, 1, adv::ActionTypeAccele, 1000, {index, 0, 100, 0});
  // 400 ms straight by 10, then 400 ms quadratic out by 20.
  Add(0, 2, adv::ActionTypeStraightDecele, 800, {index, 0, 0, 10, 400, 0, 0, 20, 400});
  RunTo(499);  // the log curves count from the next millisecond: e = 500
  EXPECT_EQ(object->frame.actionPosition.x, static_cast<int32_t>(100.5f * adv::AdvEaseLogOut(500, 1000)));
  EXPECT_EQ(object->frame.actionPosition.y, static_cast<int32_t>(100.5f * adv::AdvEaseLogIn(500, 1000)));
  // The second phase 99 ms in: trunc(20.5 * quad-out(99 / 400) + 10).
  EXPECT_EQ(object->frame.actionPosition.z, 18);
  // At 1000 ms every line has ended; uninit leaves 100 on x and y and the two phases' 10 + 20 = 30
  // on z.
  Step(501);
  adv::action_uninit(&State(), 0);
  EXPECT_EQ(object->persistent.basePosition.x, 100);
  EXPECT_EQ(object->persistent.basePosition.y, 100);
  EXPECT_EQ(object->persistent.basePosition.z, 30);
}

// 128 is a quarter of the 512-step sine table, so the point runs from (sin 0, cos 0) * 10 = (0,
// 10) to (10, 0); Circle with keep 1 keeps that end, Circle2 with keep 0 returns to 0.
TEST_F(ActionTypeTest, CircleKeepsItsEndPointOrReturns) {
  // Start angle 0 on x (sine) and y (cosine), radius 10, a quarter turn.
  struct Case {
    uint32_t type;
    int32_t x, y;
  };
  const Case cases[] = {{adv::ActionTypeCircle, 10, 0}, {adv::ActionTypeCircle2, 0, 0}};
  for (const Case& c : cases) {
    adv::LayerObject* object = Object(0);
    const int32_t keep = c.type == adv::ActionTypeCircle ? 1 : 0;
    Add(0, 0, c.type, 1000, {PoolIndexOf(object), 0, 0, 10, 10, 128, 128, 0, 0, 0, keep});
    RunTo(0);
    EXPECT_EQ(object->frame.animePosition.x, 0) << c.type;
    EXPECT_EQ(object->frame.animePosition.y, 10) << c.type;
    Step(1000);
    Step(16);
    adv::action_uninit(&State(), 0);
    EXPECT_EQ(object->persistent.basePosition.x, c.x) << c.type;
    EXPECT_EQ(object->persistent.basePosition.y, c.y) << c.type;
    adv::AdvLayerObjectReleaseNow(object);
  }
}

// The twenty updates run without moving the clock, so each sees the same elapsed time; with
// amplitude 10 or -10 no offset passes 5, and at least one is non-zero.
TEST_F(ActionTypeTest, ShakeShrinksToNothingAndANegativeAmplitudeShakesByItsSize) {
  for (int32_t amplitude : {10, -10}) {
    adv::LayerObject* object = Object(0);
    Add(0, 0, adv::ActionTypeShake, 1000, {PoolIndexOf(object), 2, amplitude});
    Start(0, ActionModeRun, 5000);
    Step(0);
    bool moved = false;
    for (int i = 0; i < 20; ++i) {
      adv::AdvLayerObjectClearFrameSets();
      adv::AdvActionUpdate(&State());
      EXPECT_LE(std::abs(object->frame.shakeX), 5) << amplitude;
      EXPECT_LE(std::abs(object->frame.shakeY), 5) << amplitude;
      moved = moved || object->frame.shakeX != 0 || object->frame.shakeY != 0;
    }
    EXPECT_TRUE(moved) << amplitude;
    // At 999 of 1000 ms the shrunken amplitude a is 0, so a range of a + 1 = 1 values can only
    // give 0 on both axes.
    Step(999);
    EXPECT_EQ(object->frame.shakeX, 0) << amplitude;  // a + 1 = 1 leaves only 0
    EXPECT_EQ(object->frame.shakeY, 0) << amplitude;
    adv::action_uninit(&State(), 0);
    adv::AdvLayerObjectReleaseNow(object);
  }
}

// Section 3 has amplitude 8 and a 400 ms cycle; at 100 ms it is a quarter cycle in, sin 90 degrees
// = 1, so shakeX is exactly 8 beside the zero-cycle and zero-time lines.
TEST_F(ActionTypeTest, ShakeTwoWithoutCycleOrTimeStaysFinite) {
  adv::LayerObject* object = Object(0);
  Add(0, 0, adv::ActionTypeShake2, 0, {PoolIndexOf(object), 0, 8, 0});    // cycle 0: c = 1
  Add(0, 1, adv::ActionTypeShake2, 0, {PoolIndexOf(object), 2, 8, 100});  // time 0: factor 0
  Add(0, 2, adv::ActionTypeWait, 100, {});
  Add(0, 3, adv::ActionTypeShake2, 1000, {PoolIndexOf(object), 1, 8, 400});
  RunTo(100);  // a quarter of the cycle: sin(90 degrees)
  EXPECT_EQ(object->frame.shakeX, 8);
}

// The mask value g is 255 minus the blue; with threshold T and S = T + 31, pixels below T are
// opaque, those from S on transparent, and those between get (S - g) * 255 >> 5.
TEST_F(ActionTypeTest, MaskRevealsByTheMaskThreshold) {
  // From: opaque red; mask: a blue ramp over x; to: the target.
  adv::LayerObject* from = Object(0, 4, 1);
  adv::LayerObject* mask = Object(1, 4, 1);
  adv::LayerObject* to = Object(2, 4, 1);
  int32_t pitch = 0;
  int32_t rows = 0;
  uint32_t* pixels = TevSpriteLock(mask->hSprite, &pitch, &rows);
  ASSERT_NE(pixels, nullptr);
  const uint32_t blues[4] = {156, 155, 125, 124};  // g = 99, 100, 130, 131
  for (int x = 0; x < 4; ++x) pixels[x] = 0xFF000000u | blues[x];
  TevSpriteUnlock(mask->hSprite);
  // Sprite layers 0, 1 and 2 serve as the from, mask and to images, in that order.
  Add(0, 0, adv::ActionTypeMask, 1000, {0, 1, 2});  // sprite layers 0-2 as image numbers
  // p = 100 / 255 gives T = 100, S = 131.
  Start(0, ActionModeRun, 5000);
  Step(0);
  pixels = TevSpriteLock(to->hSprite, &pitch, &rows);
  ASSERT_NE(pixels, nullptr);
  // At 0 ms T is 0 and S is 31, below every g, so the to-sprite starts transparent while keeping
  // its painted red.
  EXPECT_EQ(pixels[0] >> 24, 0u);  // invisible at the start
  EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFF0000u);
  TevSpriteUnlock(to->hSprite);
  // 393 / 1000 * 255 = 100.2, truncated to T = 100, so S = 131 and the four pixels fall below, at,
  // inside and past the band.
  Step(393);  // trunc(393 / 1000 * 255) = 100
  pixels = TevSpriteLock(to->hSprite, &pitch, &rows);
  EXPECT_EQ(pixels[0] >> 24, 255u);                 // g < T
  EXPECT_EQ(pixels[1] >> 24, (31u * 255) >> 5);     // g = T
  EXPECT_EQ(pixels[2] >> 24, (1u * 255) >> 5);      // g = S - 1
  EXPECT_EQ(pixels[3] >> 24, 0u);                   // g >= S
  TevSpriteUnlock(to->hSprite);
  adv::action_uninit(&State(), 0);
  pixels = TevSpriteLock(to->hSprite, &pitch, &rows);
  // After uninit the to-sprite holds the whole from-image, so even pixel 3, transparent a moment
  // ago, is opaque red.
  EXPECT_EQ(pixels[3], 0xFFFF0000u);  // completed: the from-image whole
  TevSpriteUnlock(to->hSprite);
  (void)from;
}

TEST_F(ActionTypeTest, MaskWithAMissingImageLogsAndWaits) {
  Object(0, 4, 1);
  Add(0, 0, adv::ActionTypeMask, 1000, {0, 9, 0});
  DebugOutputCapture capture;
  RunTo(16);
  EXPECT_EQ(Set(0).run[0].bStarted, 0u);
  EXPECT_NE(capture.text().find("action_set_mask not [msak] Image"), std::string::npos) << capture.text();
}

TEST_F(ActionTypeTest, ShowOutsideTheLayersLogsAndTheSectionWaits) {
  Add(0, 0, adv::ActionTypeShow, 0, {130});
  Add(0, 0, adv::ActionTypeWait, 0, {});
  DebugOutputCapture capture;
  RunTo(16);
  Step(16);
  EXPECT_EQ(Set(0).run[0].nLine, 0);
  EXPECT_NE(capture.text().find(std::string(sys::cp932("範囲外の値を指定しています。")) + "no = 130"),
            std::string::npos)
      << capture.text();
}

TEST_F(ActionTypeTest, HideAndAlphaActAtOnce) {
  adv::LayerObject* object = Object(3);
  // Visibility and alpha offsets are set first so the checks show what Hide and Alpha change.
  TevSpriteViewCtrl(object->hSprite, 1);
  object->persistent.offsetColour.alpha = 12;
  object->actionDelta.colour.alpha = 7;
  Add(0, 0, adv::ActionTypeHide, 0, {3});
  // Though its time is 100 ms, Alpha already at RunTo(0) sets the base colour's top byte to 0x40
  // and zeroes the offset and action alphas.
  Add(0, 1, adv::ActionTypeAlpha, 100, {3, 0x40});
  RunTo(0);
  SpriteInfo info{};
  TevSpriteGetInfo(object->hSprite, &info);
  EXPECT_EQ(info.visible, 0);
  EXPECT_EQ(object->persistent.baseColour >> 24, 0x40u);
  EXPECT_EQ(object->persistent.offsetColour.alpha, 0);
  EXPECT_EQ(object->actionDelta.colour.alpha, 0);
}

TEST_F(ActionTypeTest, SoundPlaysWhileSkippingOnlyWhenItLoops) {
  struct Case {
    int32_t loop;
    uint32_t flags;
  };
  // In skip mode a non-looping sound leaves channel 3's flags at 0, while a looping one sets loop
  // and fade-in.
  const Case cases[] = {{0, 0}, {1, adv::SoundFlagLoop | adv::SoundFlagFadeIn}};
  for (const Case& c : cases) {
    ctx_->soundState.se[3].flags = 0;
    Add(0, 0, adv::ActionTypeSound, 100, {3, c.loop, 1});
    Add(0, 1, adv::ActionTypeSound, 100, {16, 1, 1});  // no such channel: ignored
    ctx_->skipMode = 1;
    RunTo(0);
    ctx_->skipMode = 0;
    EXPECT_EQ(ctx_->soundState.se[3].flags, c.flags) << c.loop;
    adv::action_uninit(&State(), 0);
  }
}

TEST_F(ActionTypeTest, FrameStepsMoveTheSourceRectangle) {
  adv::LayerObject* object = Object(0, 16, 16);
  // Operands read as x, y, width, height: left 4 and bottom 2 + 8 = 10; the second line, 100 ms
  // later, moves to x 8, so right becomes 8 + 8 = 16.
  Add(0, 0, adv::ActionTypeAnimationEx, 100, {PoolIndexOf(object), 4, 2, 8, 8});
  Add(0, 0, adv::ActionTypeAnimationEx, 100, {PoolIndexOf(object), 8, 0, 8, 8});
  RunTo(0);
  TevRect rect{};
  TevSpriteGetRect(object->hSprite, &rect);
  EXPECT_EQ(rect.left, 4);
  EXPECT_EQ(rect.bottom, 10);
  Step(100);
  TevSpriteGetRect(object->hSprite, &rect);
  EXPECT_EQ(rect.left, 8);
  EXPECT_EQ(object->actionDelta.rect.right, 16);
}

TEST_F(ActionTypeTest, UpdateOfALayerWithoutSpriteLogsTheTypesName) {
  adv::LayerObject* object = Object(0);
  Add(0, 0, adv::ActionTypeStraight, 1000, {PoolIndexOf(object), 5, 0, 0});
  RunTo(0);
  // With the sprite gone mid-line, the next step logs the type's name and writes nothing, so the
  // cleared frame position stays 0.
  TevSpriteRelease(TevGetRender(), object->hSprite);
  object->hSprite = nullptr;
  DebugOutputCapture capture;
  Step(16);
  EXPECT_NE(capture.text().find(std::string("ActionStraight") + sys::cp932("のレイヤーがない")), std::string::npos)
      << capture.text();
  EXPECT_EQ(object->frame.actionPosition.x, 0);
}

}  // namespace
