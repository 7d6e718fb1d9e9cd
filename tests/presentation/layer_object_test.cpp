// Layer objects: image numbers, the pool and its live list, the summed
// contributions, their application to the sprite, the fold of finished
// action deltas and the composition of children.
#include "presentation/layer_object.h"

#include "presentation/layer_fixture.h"

namespace {

using layer_testing::LayerTest;
using testing_support::DebugOutputCapture;

// Image numbers map to pool slots by kind in bits 24-27: system objects take slots 0-15, layers
// 16-143, and buttons 144 onwards in groups of 128. For example, group 3 (bits 20-23) button 7
// gives 144 + 3 * 128 + 7 = 535.
TEST(ImageNumber, PoolIndexOfEachKind) {
  struct Case {
    uint32_t imageNo;
    int32_t index;
  };
  const Case cases[] = {
      {0x0000000, 16},   // layer 0
      {0x000007F, 143},  // layer 127
      {0x1000004, 4},    // system object 4
      {0x100000F, 15},   // system object 15
      {0x2000000 + (3 << 20) + 7, 144 + 3 * 128 + 7},
      {0x2F0007F, 144 + 15 * 128 + 127},  // the last button
      {0xF00A0005, 21},                   // bits 16-19 and 28-31 are ignored
      {0x3000005, -1},                    // no such kind
      {0x0000080, -1},                    // layer 128
      {0x1000010, -1},                    // system object 16
      {0x2000080, -1},                    // button 128
  };
  // Each case gets its own capture, so the failure line is checked against that one image number
  // only.
  for (const Case& c : cases) {
    DebugOutputCapture capture;
    EXPECT_EQ(adv::AdvImageNoToIndex(c.imageNo), c.index) << std::hex << c.imageNo;
    char line[64];
    std::snprintf(line, sizeof(line), "fail original image no : 0x%08X", c.imageNo);
    // The failure line must appear exactly when the number maps to no slot.
    EXPECT_EQ(capture.text().find(line) != std::string::npos, c.index < 0) << capture.text();
  }
  // AdvButtonImageNo builds the number from group and button, and gives -1 when the group is
  // outside 0-15 or the button outside 0-127.
  EXPECT_EQ(adv::AdvButtonImageNo(15, 127), 0x2F0007F);
  EXPECT_EQ(adv::AdvButtonImageNo(16, 0), -1);
  EXPECT_EQ(adv::AdvButtonImageNo(0, 128), -1);
  EXPECT_EQ(adv::AdvButtonImageNo(-1, 0), -1);
  // Slot lookup is bounded at both ends of the pool.
  EXPECT_EQ(adv::AdvLayerObjectAt(-1), nullptr);
  EXPECT_EQ(adv::AdvLayerObjectAt(adv::LayerObjectPoolSize), nullptr);
}

class LayerObjectTest : public LayerTest {
 protected:
  // A live layer object holding a shown width x height sprite of one colour.
  adv::LayerObject* Object(int32_t layer, int32_t width = 8, int32_t height = 8, uint32_t pixel = 0xFFFFFFFFu) {
    // The sprite is created, painted and shown here rather than by AdvLayerObjectCreate. The layer
    // is pointed at the object so that SpriteOf and InfoOf can find it.
    adv::LayerObject* object = adv::AdvLayerObjectCreate(adv::ObjectKindLayer, layer);
    EXPECT_NE(object, nullptr);
    object->hSprite = TevSpriteCreate(ctx_->render, width, height, 0);
    TevSpritePaint(object->hSprite, nullptr, pixel);
    TevSpriteViewCtrl(object->hSprite, 1);
    Layer(layer).object = object;
    return object;
  }
};

TEST_F(LayerObjectTest, NewObjectShowsAtScaleOneInOpaqueWhite) {
  adv::LayerObject* object = Object(2);
  // Layer 2 sits in pool slot 16 + 2 = 18.
  EXPECT_EQ(object->poolIndex, 18);
  adv::AdvLayerObjectApply(object);
  SpriteInfo info = InfoOf(2);
  EXPECT_EQ(info.scaleX, 1.0f);
  EXPECT_EQ(info.scaleY, 1.0f);
  EXPECT_EQ(info.color, 0xFFFFFFFFu);
  EXPECT_EQ(info.x, 0.0f);
  // Creating the record again while it is live unlinks it first (its sprite
  // is the caller's to release).
  SpriteRecord* sprite = object->hSprite;
  object->persistent.basePosition.x = 5;
  // Creating the same kind and number returns the same record with its persistent state reset. It
  // also clears hSprite, which is why the saved sprite is released by hand at the end.
  EXPECT_EQ(adv::AdvLayerObjectCreate(adv::ObjectKindLayer, 2), object);
  EXPECT_EQ(object->persistent.basePosition.x, 0);
  // Counting the live list proves that re-creating the record did not link it twice.
  int live = 0;
  for (adv::LayerObject* each = adv::AdvLayerObjectFirst(); each; each = each->next) ++live;
  EXPECT_EQ(live, 1);
  // These out-of-range creates fail without disturbing the live record.
  EXPECT_EQ(adv::AdvLayerObjectCreate(adv::ObjectKindLayer, 128), nullptr);
  EXPECT_EQ(adv::AdvLayerObjectCreate(adv::ObjectKindSystem, 16), nullptr);
  EXPECT_EQ(adv::AdvLayerObjectCreate(3, 0), nullptr);
  EXPECT_EQ(object->hSprite, nullptr);
  TevSpriteRelease(ctx_->render, sprite);
}

TEST_F(LayerObjectTest, ColourChannelsAreClampedSums) {
  struct Case {
    uint32_t base;
    int16_t offsetAlpha;
    int16_t actionAlpha;
    uint32_t alpha;
  };
  // Each channel sums base, offset and action, then clamps the result to 0..255.
  const Case cases[] = {
      {0xC8FFFFFF, 100, 0, 255},    // 200 + 100
      {0xC8FFFFFF, -300, 0, 0},     // 200 - 300
      {0xC8FFFFFF, -100, 40, 140},  // contributions add up
      {0x10FFFFFF, 32767, 1, 0},    // 16 + 32768 wraps below zero in 16 bits
  };
  adv::LayerObject* object = Object(0);
  for (const Case& c : cases) {
    object->persistent.baseColour = c.base;
    object->persistent.offsetColour.alpha = c.offsetAlpha;
    object->frame.actionColour.alpha = c.actionAlpha;
    EXPECT_EQ(adv::AdvLayerObjectSums(*object).colour >> 24, c.alpha) << c.offsetAlpha;
  }
  object->persistent.baseColour = 0xFF102030;
  // Offsets are ordered alpha, red, green, blue. Red is 0x10 + 10 = 0x1A, green is 0x20 - 40 = -8
  // clamped to 0, and blue is 0x30 + 300 clamped to 0xFF.
  object->persistent.offsetColour = {0, 10, -40, 300};
  object->frame.actionColour = {};
  adv::AdvLayerObjectApply(object);
  EXPECT_EQ(InfoOf(0).color, 0xFF1A00FFu);
}

TEST_F(LayerObjectTest, PositionSumsAndWhatScriptsReadBack) {
  adv::LayerObject* object = Object(0);
  object->persistent.basePosition = {10, 20, 3};
  object->persistent.offsetPosition = {1, 2, 1};
  object->frame.actionPosition = {100, 200, 0};
  object->frame.animePosition = {1000, 2000, 0};
  object->frame.shakeX = 7;
  object->frame.shakeY = -7;
  object->actionDelta.position = {5, 5, 5};
  object->animeTotal.position = {-3, -3, -3};
  // The sum adds base, offset, action frame, anime frame, shake, action delta and anime total.
  const adv::Vec3i sums = adv::AdvLayerObjectSums(*object).position;
  EXPECT_EQ(sums.x, 10 + 1 + 100 + 1000 + 7 + 5 - 3);
  EXPECT_EQ(sums.y, 20 + 2 + 200 + 2000 - 7 + 5 - 3);
  EXPECT_EQ(sums.z, 3 + 1 + 5 - 3);  // no shake in z
  // The position a script reads has no shake; a button's has only the base,
  // offset, action frame and action delta.
  EXPECT_EQ(adv::AdvLayerObjectPosition(*object).x, sums.x - 7);
  int32_t x = 0, y = 0;
  // The button position leaves out the anime frame, the anime total and the shake.
  adv::AdvLayerObjectButtonPosition(*object, &x, &y);
  EXPECT_EQ(x, 10 + 1 + 100 + 5);
  EXPECT_EQ(y, 20 + 2 + 200 + 5);
  // The shake moves the sprite.
  adv::AdvLayerObjectApply(object);
  EXPECT_EQ(InfoOf(0).x, static_cast<float>(sums.x));
  // Frame sets are cleared before every script step.
  adv::AdvLayerObjectClearFrameSets();
  EXPECT_EQ(object->frame.shakeX, 0);
  EXPECT_EQ(object->frame.animePosition.x, 0);
  EXPECT_EQ(object->actionDelta.position.x, 5);
}

TEST_F(LayerObjectTest, ScaleRotationAndRectangleReachTheSprite) {
  adv::LayerObject* object = Object(0, 16, 16);
  object->persistent.offsetScale = {0.5f, 0.25f};
  object->actionDelta.scale = 0.25f;
  object->animeTotal.scale = -0.5f;
  object->persistent.baseRotation = {0, 0, 100};
  object->frame.actionRotation = {0, 0, 28};
  object->persistent.baseRect = {2, 2, 10, 12};
  object->frame.actionRect = {1, 0, 1, 0};
  adv::AdvLayerObjectApply(object);
  SpriteInfo info = InfoOf(0);
  // The delta and total scales add to both axes. X is 1 + 0.5 + 0.25 - 0.5 = 1.25, and Y is 1 +
  // 0.25 + 0.25 - 0.5 = 1.
  EXPECT_EQ(info.scaleX, 1.25f);
  EXPECT_EQ(info.scaleY, 1.0f);
  // Rotation is the base plus the action frame: 100 + 28.
  EXPECT_EQ(info.rotateZ, 128.0f);
  TevRect rect{};
  TevSpriteGetRect(object->hSprite, &rect);
  EXPECT_EQ(rect.right, 16);  // the rectangle only while it is enabled
  object->persistent.rectEnabled = 1;
  // Once enabled, the rectangle is the base plus the action frame: left 2 + 1, right 10 + 1,
  // bottom 12 + 0.
  adv::AdvLayerObjectApply(object);
  TevSpriteGetRect(object->hSprite, &rect);
  EXPECT_EQ(rect.left, 3);
  EXPECT_EQ(rect.right, 11);
  EXPECT_EQ(rect.bottom, 12);
}

TEST_F(LayerObjectTest, FoldedDeltasStayWhereTheActionLeftTheImage) {
  adv::LayerObject* object = Object(0);
  object->persistent.basePosition = {10, 10, 10};
  object->persistent.baseColour = 0x80FFFFFF;
  object->actionDelta.position = {5, -5, 2};
  object->actionDelta.scale = 0.5f;
  object->actionDelta.colour = {200, 0, 0, 0};
  object->actionDelta.rect = {1, 1, 1, 1};
  object->actionDelta.floatPosition = {1.5f, 0, 0};
  const adv::LayerSums before = adv::AdvLayerObjectSums(*object);
  // Folding moves each action delta into the persistent base, so the sums do not jump when an
  // action ends. Scale becomes 1 + 0.5, and alpha 128 + 200 sums to the clamped 255.
  adv::AdvLayerObjectFoldDeltas();
  const adv::LayerSums after = adv::AdvLayerObjectSums(*object);
  EXPECT_EQ(after.position.x, before.position.x);
  EXPECT_EQ(after.position.y, before.position.y);
  EXPECT_EQ(after.position.z, before.position.z);
  EXPECT_EQ(after.scale.x, 1.5f);
  EXPECT_EQ(after.colour >> 24, 255u);
  EXPECT_EQ(object->persistent.baseFloatPosition.x, 1.5f);
  // The rectangle delta is not folded into baseRect while the rectangle is disabled.
  EXPECT_EQ(object->persistent.baseRect.left, 0);  // the rectangle is disabled
  EXPECT_EQ(object->actionDelta.position.x, 0);
  EXPECT_EQ(object->actionDelta.scale, 0.0f);
}

TEST_F(LayerObjectTest, ChildrenOfAScaledParentKeepTheirDistanceScaled) {
  // A 20 x 20 parent at (100, 100) whose centre is (110, 110); two 10 x 10
  // children centred 20 pixels left and 30 pixels below it.
  adv::LayerObject* parent = Object(0, 20, 20);
  parent->persistent.basePosition = {100, 100, 0};
  parent->persistent.baseScale = {2.0f, 2.0f};
  adv::LayerObject* left = Object(1, 10, 10);
  left->persistent.offsetPosition = {-15, 5, 0};
  adv::LayerObject* below = Object(2, 10, 10);
  below->persistent.offsetPosition = {5, 35, 0};
  // Composition places each child relative to the parent's position, then scales its distance from
  // the parent's centre. The left child's centre (90, 110), 20 left of (110, 110), lands 40 left;
  // the lower child's centre (110, 140) lands 60 below. The child also takes the parent's scale.
  for (adv::LayerObject* child : {left, below}) adv::AdvLayerChildCompose(child, parent);
  auto centre = [](const adv::LayerObject* object) {
    const adv::Vec3i position = adv::AdvLayerObjectPosition(*object);
    return std::pair{position.x + 5, position.y + 5};
  };
  EXPECT_EQ(centre(left), std::pair(110 - 40, 110));
  EXPECT_EQ(centre(below), std::pair(110, 110 + 60));
  EXPECT_EQ(adv::AdvLayerObjectSums(*left).scale.x, 2.0f);
}

TEST_F(LayerObjectTest, DeferredReleaseKeepsTheSpriteUntilTheRun) {
  adv::LayerObject* object = Object(0);
  SpriteRecord* sprite = object->hSprite;
  // Release unlinks the record at once and clears its sprite handle, but keeps its pool index. The
  // sprite's release is queued as a layer op instead.
  ASSERT_EQ(adv::AdvLayerObjectRelease(object), 1);
  Layer(0).object = nullptr;
  EXPECT_FALSE(adv::AdvLayerObjectIsLive(object));
  EXPECT_EQ(object->hSprite, nullptr);
  EXPECT_EQ(object->poolIndex, 16);
  ASSERT_EQ(QueuedOps(), 1);
  EXPECT_EQ(QueuedOp(0)->code, adv::OpSpriteRelease);
  EXPECT_EQ(adv::AdvLayerOpSpriteOf(*QueuedOp(0)), sprite);
  EXPECT_EQ(TevSpriteViewIs(sprite), 1);  // still there
  // Running the queue performs the deferred sprite release and empties the op list.
  adv::AdvRunExecute(ctx_);
  EXPECT_EQ(QueuedOps(), 0);
  // A null object is refused with 0 and queues nothing.
  EXPECT_EQ(adv::AdvLayerObjectRelease(nullptr), 0);
}

}  // namespace
