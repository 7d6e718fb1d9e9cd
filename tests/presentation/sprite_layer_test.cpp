// Sprite layers: the stand-position grid, the per-frame layer step (shakes,
// finished transitions, child layers), clearing and releasing, and the layer
// block of the save state.
#include "presentation/sprite_layer.h"

#include <cstring>

#include "shell/program_values.h"
#include "script/save_buffer.h"
#include "format/script_image.h"
#include "presentation/layer_fixture.h"
#include "sys/byte_stream.h"

namespace {

using layer_testing::LayerTest;
using testing_support::DebugOutputCapture;

// Adds one helper to LayerTest: Painted loads a layer by name at the given size and returns the
// object that the load left in that layer's entry, so a test can start from a sized sprite without
// a script.
class SpriteLayerTest : public LayerTest {
 protected:
  // Layer n holding a painted width x height sprite.
  adv::LayerObject* Painted(int32_t n, int32_t width, int32_t height, const char* name = "#FFFFFFFF") {
    // The load reports success as 1; EXPECT rather than ASSERT keeps the pointer return, so after
    // a failed load the caller gets whatever the layer holds.
    EXPECT_EQ(adv::AdvLayerLoad(ctx_, n, name, width, height), 1);
    return Layer(n).object;
  }
};

TEST_F(SpriteLayerTest, StandPositionsOnBothGrids) {
  // The screen is 64 x 48; the sprite 20 x 10.
  adv::LayerObject* object = Painted(0, 20, 10);
  struct Case {
    bool narrowGrid;
    int32_t slot;
    int32_t x;
  };
  // On the wide grid a slot is W / 20 = 64 / 20 = 3 pixels (truncated) and x = slot * 3 - 10, half
  // the sprite's width: slot 20 gives 60 - 10 = 50. Slots -1 and 21 put the sprite wholly off the
  // left (-20) and right (64) edges. On the narrow grid the step is 64 / 8 = 8 and slot 1 is the
  // left edge: slot 9 gives 8 * 8 - 10 = 54.
  const Case cases[] = {
      {false, 10, 10 * 3 - 10},  // W / 20 = 3 (truncated)
      {false, -1, -20},         {false, 0, -10}, {false, 20, 60 - 10},
      {false, 21, 64},          {true, 1, -10},  // the left edge's centre
      {true, 9, 8 * 8 - 10},    {true, 0, -20},  {true, 10, 64},
  };
  for (const Case& c : cases) {
    // Flag 0 selects the narrow 8-step grid and flag 1 the wide 20-step grid; the flag is global,
    // so it is put back to 1 after the loop.
    adv::AdvProgramValues().graphicPositionFlag = c.narrowGrid ? 0 : 1;
    int32_t x = 0, y = 0;
    float fx = 0, fy = 0;
    adv::AdvStandPosition(object->hSprite, c.slot, 0, &x, &y, &fx, &fy);
    EXPECT_EQ(x, c.x) << c.narrowGrid << " " << c.slot;
    EXPECT_EQ(y, 0);
  }
  adv::AdvProgramValues().graphicPositionFlag = 1;
  int32_t y = 0;
  // Out-pointers that are not wanted may be null. The third argument picks the vertical anchor:
  // with 0, y stays 0; with 1, y = 48 - 5 = 43, half the sprite below the screen; with 2, y = 48 -
  // 10 = 38, sitting on the bottom edge.
  adv::AdvStandPosition(object->hSprite, 10, 1, nullptr, &y, nullptr, nullptr);
  EXPECT_EQ(y, 48 - 5);  // the lower half below the screen
  adv::AdvStandPosition(object->hSprite, 10, 2, nullptr, &y, nullptr, nullptr);
  EXPECT_EQ(y, 48 - 10);
  float fx = 0;
  adv::AdvStandPosition(object->hSprite, 7, 0, nullptr, nullptr, &fx, nullptr);
  // The float result uses the untruncated step 64 / 20 = 3.2, so slot 7 gives 22.4 - 10 = 12.4
  // rather than the integer grid's 7 * 3 - 10 = 11.
  EXPECT_FLOAT_EQ(fx, 7 * 3.2f - 10);
}

// The child is linked through slot 0, and both the shaking flag and the slots-used flag are set.
// Amplitude 40 keeps each offset in [-20, 20). A single frame's random offset can be zero, so up
// to five frames are tried before the test requires a move.
TEST_F(SpriteLayerTest, ShakeMovesTheImageAndItsChildrenUntilItsTimeIsUp) {
  adv::LayerObject* parent = Painted(0, 8, 8);
  adv::LayerObject* child = Painted(1, 8, 8);
  adv::SpriteLayer& layer = Layer(0);
  layer.slots[0].type = adv::SlotChildLink;
  layer.slots[0].otherLayer = 1;
  layer.flags |= adv::LayerFlagShaking | adv::LayerFlagSlotsUsed;
  layer.shakeMode = 2;
  layer.shakeAmplitude = 40;
  layer.shakeDuration = 100;
  layer.shakeStart = TevtimeGetTime();
  bool moved = false;
  for (int frame = 0; frame < 5 && !moved; ++frame) {
    // The per-frame values are cleared before each update, so each check sees only that update's
    // shake.
    adv::AdvLayerObjectClearFrameSets();
    adv::AdvLayerUpdate(ctx_->spriteLayers);
    EXPECT_GE(parent->frame.shakeX, -20);
    EXPECT_LT(parent->frame.shakeX, 20);
    EXPECT_EQ(child->frame.shakeX, parent->frame.shakeX);
    EXPECT_EQ(child->frame.shakeY, parent->frame.shakeY);
    moved = parent->frame.shakeX != 0 || parent->frame.shakeY != 0;
  }
  EXPECT_TRUE(moved);
  // The position scripts read stays where it was.
  EXPECT_EQ(adv::AdvLayerObjectPosition(*parent).x, 0);

  // The clock advances by exactly the shake duration of 100, and TevUpdateTime follows so the next
  // update sees the new time. That update ends the shake: it clears the flag, zeroes the amplitude
  // and leaves no offset.
  sys::clockAdvance(100);
  TevUpdateTime();
  adv::AdvLayerObjectClearFrameSets();
  adv::AdvLayerUpdate(ctx_->spriteLayers);
  EXPECT_EQ(layer.flags & adv::LayerFlagShaking, 0u);
  EXPECT_EQ(layer.shakeAmplitude, 0);
  EXPECT_EQ(parent->frame.shakeX, 0);
}

// Amplitudes 0 and 1 produce no offset in any of 20 frames. Because the duration is -1 (endless),
// the shaking flag is still set afterwards.
TEST_F(SpriteLayerTest, ShakeOfAmplitudeZeroOrOneNeverMoves) {
  adv::LayerObject* object = Painted(0, 8, 8);
  for (int32_t amplitude : {0, 1}) {
    adv::SpriteLayer& layer = Layer(0);
    layer.flags |= adv::LayerFlagShaking;
    layer.shakeMode = 2;
    layer.shakeAmplitude = amplitude;
    layer.shakeDuration = -1;  // endless
    for (int frame = 0; frame < 20; ++frame) {
      adv::AdvLayerObjectClearFrameSets();
      adv::AdvLayerUpdate(ctx_->spriteLayers);
      EXPECT_EQ(object->frame.shakeX, 0);
      EXPECT_EQ(object->frame.shakeY, 0);
    }
    EXPECT_NE(layer.flags & adv::LayerFlagShaking, 0u);
  }
}

// The link sits in slot 3, not slot 0. Parent 5 passes its base position (30, 20) to layer 6, but
// parent 64 gives layer 65 nothing, so that child's x stays 0.
TEST_F(SpriteLayerTest, ChildLayerFollowsItsParentOnlyBelowLayerSixtyFour) {
  for (int32_t parentNumber : {5, 64}) {
    adv::LayerObject* parent = Painted(parentNumber, 8, 8);
    adv::LayerObject* child = Painted(parentNumber + 1, 8, 8);
    parent->persistent.basePosition = {30, 20, 0};
    Layer(parentNumber).slots[3] = {adv::SlotChildLink, parentNumber + 1, {}, {}, {}};
    Layer(parentNumber).flags |= adv::LayerFlagSlotsUsed;
    adv::AdvLayerUpdate(ctx_->spriteLayers);
    EXPECT_EQ(child->persistent.basePosition.x, parentNumber < 64 ? 30 : 0) << parentNumber;
  }
  // A slot naming a layer out of range (as a damaged save could) is passed over.
  Layer(5).slots[3].otherLayer = 4000;
  // This update must simply return with the slot pointing at layer 4000; the test checks nothing
  // else.
  adv::AdvLayerUpdate(ctx_->spriteLayers);
}

// Init drops the layer's object and its text list, resets every window-table slot to layer -1 and
// y -1, and leaves no object on the object list.
TEST_F(SpriteLayerTest, InitClearsLayersAndTheWindowTable) {
  Painted(7, 8, 8);
  adv::LayerTextEntry text{};
  std::strcpy(text.text, "hello");
  adv::AdvLayerTextAdd(&Layer(7), text);
  ctx_->layerWindowTable.slots[2].layer = 7;
  adv::AdvLayerInitAll(ctx_->spriteLayers);
  EXPECT_EQ(Layer(7).object, nullptr);
  EXPECT_EQ(adv::AdvLayerTextCount(&Layer(7)), 0u);
  for (const adv::WindowLayerSlot& slot : ctx_->layerWindowTable.slots) {
    EXPECT_EQ(slot.layer, -1);
    EXPECT_EQ(slot.y, -1);
  }
  EXPECT_EQ(adv::AdvLayerObjectFirst(), nullptr);
}

// The sleep observer counts each clock sleep during the release. Only a load whose in-flight value
// matches the object's own ticket is waited for, and the wait gives up after 3000 sleeps. The flag
// alone, or a ticket one behind, causes no wait. In every case the release returns 1, empties the
// layer and ends the object.
TEST_F(SpriteLayerTest, OnlyTheLayersOwnLoadInFlightIsWaitedForAtMostThreeSeconds) {
  struct Case {
    const char* what;
    bool inFlight;  // a load posted for this very object has not arrived
    bool flag;      // the layer's load flag (also read back from save files)
    uint32_t ticketShift;  // the load was posted for an earlier object of the slot
    int sleeps;
  };
  const Case cases[] = {
      {"in flight: gives up after 3000 ms of the clock", true, true, 0, 3000},
      {"the flag of a load that has ended", false, true, 0, 0},
      {"a load posted for the slot's previous object", true, true, 1, 0},
  };
  for (const Case& c : cases) {
    adv::LayerObject* object = adv::AdvLayerObjectCreate(adv::ObjectKindLayer, 3);
    Layer(3).object = object;
    if (c.flag) Layer(3).flags = adv::LayerFlagAsyncLoad;
    if (c.inFlight) object->loadInFlight = object->loadTicket - c.ticketShift;
    int sleeps = 0;
    sys::clockSetSleepObserver([&](uint32_t) { ++sleeps; });
    EXPECT_EQ(adv::AdvLayerRelease(&Layer(3)), 1) << c.what;
    sys::clockSetSleepObserver(nullptr);
    EXPECT_EQ(sleeps, c.sleeps) << c.what;
    EXPECT_EQ(Layer(3).object, nullptr) << c.what;
    EXPECT_FALSE(adv::AdvLayerObjectIsLive(object)) << c.what;
  }
}

// ---- The save block ----

class LayerSaveTest : public SpriteLayerTest {
 protected:
  // The fixture owns the save buffer. state_ points into it, so TearDown nulls that pointer before
  // the buffer goes away.
  void SetUp() override {
    SpriteLayerTest::SetUp();
    buffer_.assign(adv::SaveBufferSize, 0);
    state_.stateBuffer = buffer_.data();
  }
  void TearDown() override {
    state_.stateBuffer = nullptr;
    SpriteLayerTest::TearDown();
  }
  // Position restarts at 0 so the block begins at byte 0, which the byte offsets in these tests
  // rely on.
  void Save() {
    state_.position = 0;
    adv::AdvGraphicSave(&state_, ctx_->spriteLayers, ctx_->layerWindowTable);
  }
  // A reset as the load does it, then the block read back.
  void Restore(int32_t length = -1) {
    adv::AdvLayerInitAll(ctx_->spriteLayers);
    state_.loadedLength = length < 0 ? state_.position : length;
    state_.position = 0;
    adv::AdvGraphicLoad(&state_, ctx_->tables, ctx_->spriteLayers, &ctx_->layerWindowTable);
  }
  uint32_t Word(size_t at) const { return sys::ByteReader(buffer_).u32(at); }

  std::vector<uint8_t> buffer_;
  adv::SaveState state_{};
};

// Layout: a 128-byte window table; then each of layers 0-63. A layer without a name reference is a
// single zero word (layer 0 at byte 128). A full layer is its name word, SpriteInfo, the
// persistent block, a GraphicRecord, 12 bytes (animation index, flags, free value), 16 + 4 bytes,
// eight slots, a text count and a 32-byte name text.
TEST_F(LayerSaveTest, BlockLayoutOfAnEmptyAndAFullLayer) {
  Load(R"(.file "PIC")");
  WriteGe("pic.pgd", 6, 4, 0xFF00FF00u);
  Painted(0, 8, 8);  // no name reference: saved as empty
  ASSERT_EQ(adv::AdvLayerLoad(ctx_, 1, "PIC", 0, 0), 1);
  adv::LayerObject* object = Layer(1).object;
  // The slot's first two words are saved first; -134 is stored as its two's-complement word.
  ctx_->layerWindowTable.slots[0] = {1, -134, 5, 6};
  object->nameReference = adv::StringRef(3);
  std::memcpy(object->nameText, "PIC", 4);
  object->persistent.basePosition = {11, 12, 13};
  object->persistent.baseColour = 0x80FFFFFF;
  Layer(1).freeValue = 77;
  Save();

  EXPECT_EQ(Word(0), 1u);  // the window table first
  EXPECT_EQ(Word(4), static_cast<uint32_t>(-134));
  EXPECT_EQ(Word(128), 0u);  // layer 0
  size_t at = 132;
  EXPECT_EQ(Word(at), adv::StringRef(3));
  at += 4 + sizeof(SpriteInfo);
  EXPECT_EQ(Word(at), 11u);  // the persistent block
  // Byte 84 of the persistent block holds the base colour.
  EXPECT_EQ(Word(at + 84), 0x80FFFFFFu);
  at += sizeof(adv::LayerPersistent) + sizeof(adv::GraphicRecord);
  EXPECT_EQ(Word(at + 8), 77u);  // animation index, flags, free value
  at += 12 + 16 + 4 + sizeof(adv::LayerSlot) * 8;
  EXPECT_EQ(Word(at), 0u);  // no texts
  EXPECT_EQ(std::memcmp(buffer_.data() + at + 4, "PIC", 4), 0);
  // The position after layer 1 plus 62 zero words for layers 2-63 must be the whole block.
  at += 4 + 32;
  // Layers 2-63 are one zero word each; 64-127 are not saved.
  EXPECT_EQ(static_cast<size_t>(state_.position), at + 62 * 4);
}

// Round trip: the 0.5 offset scale comes back as a sprite scale of 1.5. The reloaded image is 6
// pixels wide, and the view state and texts are restored. An endless shake restarts at the load's
// time rather than keeping the saved start of 5.
TEST_F(LayerSaveTest, LoadedLayersLookAsTheyDidWithTheirTexts) {
  Load(R"(.file "PIC")");
  WriteGe("pic.pgd", 6, 4, 0xFF00FF00u);
  ASSERT_EQ(adv::AdvLayerLoad(ctx_, 2, "PIC", 0, 0), 1);
  adv::LayerObject* object = Layer(2).object;
  object->nameReference = adv::StringRef(1);
  std::memcpy(object->nameText, "PIC", 4);
  object->persistent.basePosition = {9, 8, 0};
  object->persistent.offsetScale = {0.5f, 0.5f};
  adv::AdvLayerObjectApply(object);
  TevSpriteViewCtrl(object->hSprite, 1);
  adv::LayerTextEntry text{};
  text.kind = 1;
  text.fontSize = 18;
  text.x = 2;
  std::strcpy(text.text, "words");
  adv::AdvLayerTextAdd(&Layer(2), text);
  Layer(2).flags |= adv::LayerFlagShaking;
  Layer(2).shakeDuration = -1;
  Layer(2).shakeAmplitude = 3;
  Layer(2).shakeStart = 5;
  // Layer 3 is being cleared by a transition and layer 70 is beyond the block.
  Painted(3, 4, 4)->nameReference = adv::StringRef(2);
  // A layer mid-transition is not restored.
  Layer(3).transitionState = 1;
  Painted(70, 4, 4)->nameReference = adv::StringRef(2);
  const SpriteInfo before = InfoOf(2);
  Save();

  sys::clockAdvance(500);
  TevUpdateTime();
  Restore();
  ASSERT_NE(Layer(2).object, nullptr);
  const SpriteInfo after = InfoOf(2);
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.scaleX, 1.5f);
  EXPECT_EQ(after.visible, 1);
  EXPECT_EQ(after.width, 6);
  EXPECT_EQ(Layer(2).object->persistent.basePosition.y, 8);
  EXPECT_EQ(Layer(2).object->nameReference, adv::StringRef(1));
  EXPECT_STREQ(Layer(2).object->nameText, "PIC");
  ASSERT_EQ(adv::AdvLayerTextCount(&Layer(2)), 1u);
  EXPECT_STREQ(Layer(2).textList->entries[0].text, "words");
  EXPECT_EQ(Layer(2).textList->entries[0].fontSize, 18);
  EXPECT_EQ(Layer(2).shakeStart, TevtimeGetTime());  // an endless shake starts again
  EXPECT_EQ(Layer(3).object, nullptr);
  EXPECT_EQ(Layer(70).object, nullptr);
  // The load consumes exactly the bytes the save wrote.
  EXPECT_EQ(state_.position, state_.loadedLength);
}

TEST_F(LayerSaveTest, SavedAnimationIndexIsNeverKeptWithoutItsAnimation) {
  Load(R"(.file "PIC")");
  WriteGe("pic.pgd", 6, 4, 0xFF00FF00u);
  ASSERT_EQ(adv::AdvLayerLoad(ctx_, 0, "PIC", 0, 0), 1);
  adv::LayerObject* object = Layer(0).object;
  object->nameReference = adv::StringRef(1);
  std::memcpy(object->nameText, "PIC", 4);
  // Index 9 was this object's animation when the game was saved; in the
  // loading run record 9 may belong to another object, or to nobody.
  object->animeIndex = 9;
  Save();
  Restore();
  ASSERT_NE(Layer(0).object, nullptr);
  // The saved index 9 is dropped to 0 on load.
  EXPECT_EQ(Layer(0).object->animeIndex, 0);
}

TEST_F(LayerSaveTest, DamagedBlocksLeaveTheRestEmpty) {
  Load(R"(.file "PIC")");
  WriteGe("pic.pgd", 6, 4, 0xFF00FF00u);
  for (int32_t n : {0, 1}) {
    ASSERT_EQ(adv::AdvLayerLoad(ctx_, n, "PIC", 0, 0), 1);
    Layer(n).object->nameReference = adv::StringRef(1);
    std::memcpy(Layer(n).object->nameText, "PIC", 4);
  }
  adv::LayerTextEntry text{};
  std::strcpy(text.text, "abc");
  adv::AdvLayerTextAdd(&Layer(0), text);
  Save();
  const int32_t length = state_.position;
  // layerSize is a full layer without texts. textCount is layer 0's text-count word, counted from
  // the end of the window table at 128. textLength is the first text's length word, which follows
  // the count and the 32-byte name.
  const size_t layerSize = 4 + sizeof(SpriteInfo) + sizeof(adv::LayerPersistent) + sizeof(adv::GraphicRecord) + 32 +
                           sizeof(adv::LayerSlot) * 8;
  const size_t textCount = 128 + layerSize;
  const size_t textLength = textCount + 4 + 32;

  // Cut short inside layer 1 (which the 62 empty layers' words follow):
  // layer 0 comes back, layer 1 stays empty.
  DebugOutputCapture capture;
  // The cut falls 40 bytes before layer 1's block ends, since the 62 empty-layer words come after
  // it.
  Restore(length - 62 * 4 - 40);
  EXPECT_NE(Layer(0).object, nullptr);
  EXPECT_EQ(Layer(1).object, nullptr);

  // A text longer than 260 bytes is logged and passed over.
  sys::ByteWriter(buffer_).putU32(textLength, 300);
  Restore(length);
  EXPECT_NE(capture.text().find("error layerEx over string count=0"), std::string::npos) << capture.text();
  EXPECT_EQ(adv::AdvLayerTextCount(&Layer(0)), 0u);

  // A count of texts that the block cannot hold ends it.
  sys::ByteWriter(buffer_).putU32(textCount, 0xFFFFFFFFu);
  // A count of 0xFFFFFFFF leaves both layers empty, yet the position still ends at the full
  // length.
  Restore(length);
  EXPECT_EQ(Layer(0).object, nullptr);
  EXPECT_EQ(Layer(1).object, nullptr);
  EXPECT_EQ(state_.position, length);
}

TEST_F(LayerSaveTest, BlocksThatDoNotFitAreLeftOut) {
  Painted(0, 8, 8)->nameReference = adv::StringRef(1);
  // Only 130 bytes remain, enough for the 128-byte window table but not for layer 0's block. The
  // save logs an overflow and never moves past the buffer's end.
  state_.position = adv::SaveBufferSize - 130;
  DebugOutputCapture capture;
  adv::AdvGraphicSave(&state_, ctx_->spriteLayers, ctx_->layerWindowTable);
  EXPECT_NE(capture.text().find("save buffer over"), std::string::npos);
  EXPECT_LE(state_.position, adv::SaveBufferSize);
}

}  // namespace
