// The .ani animations: files assembled from listings into the game's data
// folder, loaded for a layer object and stepped frame by frame on the fake
// clock as the start task does.
#include "presentation/anime.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ani_assembler.h"
#include "presentation/action_fixture.h"
#include "support/capture.h"
#include "support/files.h"
#include "sys/text_codec.h"

namespace {

using testing_support::DebugOutputCapture;

// TearDown clears scene skip, which one test turns on, and frees every animation record before the
// action fixture's own teardown.
class AnimeTest : public action_testing::ActionTest {
 protected:
  void TearDown() override {
    ctx_->sceneSkip = 0;
    adv::AdvAnimeReleaseAll();
    ActionTest::TearDown();
  }

  void WriteAni(const std::string& name, const std::string& listing) {
    const aniasm::AssembleResult result = aniasm::Assemble(listing);
    ASSERT_TRUE(result.ok) << result.errors;
    // The bytes go to the data folder as name.ani, which AdvAnimeLoad finds from the bare name.
    WriteImage(name + ".ani", result.bytes);
  }

  // Loads the listing for a new object of layer n; the object.
  adv::LayerObject* Animated(const std::string& listing, int32_t n = 0) {
    WriteAni("test", listing);
    adv::LayerObject* object = Object(n);
    // Each call rewrites test.ani; a load returning 1 leaves the object holding its record's
    // index.
    EXPECT_EQ(adv::AdvAnimeLoad("test", object), 1);
    return object;
  }
  adv::AnimeRecord* RecordOf(const adv::LayerObject* object) { return adv::AdvAnimeRecordAt(object->animeIndex); }

  // One frame of the animations after ms.
  void Tick(uint32_t ms) {
    sys::clockAdvance(ms);
    TevUpdateTime();
    adv::AdvLayerObjectClearFrameSets();
    // Same frame order as the fixture's Step, but stepping the animations instead of the action
    // sets.
    adv::AdvAnimeUpdateAll();
  }
};

// Load runs only the prologue, adding 5; ticks do nothing until AdvAnimeStart, which at once runs
// the add of 100 up to the endless wait: 5 + 100 = 105.
TEST_F(AnimeTest, PrologueRunsAtLoadAndTheRestWaitsForTheStart) {
  adv::LayerObject* object = Animated(R"(
      prologue
      add 5 0 0
      prologue_end
      add 100 0 0
      wait -1
  )");
  EXPECT_EQ(object->animeTotal.position.x, 5);
  EXPECT_EQ(adv::AdvAnimeState(object->animeIndex), adv::AnimeStateWaitingForStart);
  Tick(16);
  EXPECT_EQ(object->animeTotal.position.x, 5);
  adv::AdvAnimeStart(object->animeIndex);
  EXPECT_EQ(object->animeTotal.position.x, 105);
  EXPECT_EQ(adv::AdvAnimeState(object->animeIndex), adv::AnimeStateWaiting);
}

TEST_F(AnimeTest, WithoutAPrologueNothingRunsBeforeTheStart) {
  adv::LayerObject* object = Animated("add 5 0 0\n wait -1");
  EXPECT_EQ(object->animeTotal.position.x, 0);
  EXPECT_EQ(adv::AdvAnimeState(object->animeIndex), adv::AnimeStateWaitingForStart);
}

// With history skip on during the load, the whole byte code runs at once and the animation is
// already waiting, without a start.
TEST_F(AnimeTest, FastForwardRunsTheAnimationAtOnceWithoutAStart) {
  ctx_->historySkip = 1;
  adv::LayerObject* object = Animated("add 5 0 0\n wait -1");
  ctx_->historySkip = 0;
  EXPECT_EQ(object->animeTotal.position.x, 5);
  EXPECT_EQ(adv::AdvAnimeState(object->animeIndex), adv::AnimeStateWaiting);
}

TEST_F(AnimeTest, SceneSkipFlushesWaitsAndRunsALoopOnceAFrame) {
  adv::LayerObject* object = Animated(R"(
      .label 0
      move 10 0 0 1000
      wait 500
      jump 0
  )");
  // Each pass: the move starts, the wait flushes it to its end, the jump
  // holds the loop until the next frame.
  ctx_->sceneSkip = 1;
  // Under scene skip each frame makes one pass of the loop: 10 at the start, then 20 and 30 after
  // two ticks.
  adv::AdvAnimeStart(object->animeIndex);
  EXPECT_EQ(object->animeTotal.position.x, 10);
  Tick(16);
  EXPECT_EQ(object->animeTotal.position.x, 20);
  Tick(16);
  EXPECT_EQ(object->animeTotal.position.x, 30);
  ctx_->sceneSkip = 0;
  // Two 16 ms ticks are far inside the 500 ms wait, so the total stays at 30.
  Tick(16);  // outside scene skip the wait holds
  Tick(16);
  EXPECT_EQ(object->animeTotal.position.x, 30);
}

TEST_F(AnimeTest, MoveAddsNothingAtItsStartAndItsWholeAmountFromItsEndOn) {
  // For each curve the frame position is 0 at the start and at the end: by 1000 ms the whole (100,
  // -40) is in the total, and 500 ms more adds nothing.
  for (int curve : {0, 1, 2, 4}) {
    adv::LayerObject* object =
        Animated("move_to " + std::to_string(curve) + " 100 -40 0 1000\n wait -1\n", 0);
    adv::AdvAnimeStart(object->animeIndex);
    Tick(0);
    EXPECT_EQ(object->frame.animePosition.x, 0) << curve;
    Tick(1000);
    EXPECT_EQ(object->frame.animePosition.x, 0) << curve;
    EXPECT_EQ(object->animeTotal.position.x, 100) << curve;
    EXPECT_EQ(object->animeTotal.position.y, -40) << curve;
    Tick(500);
    EXPECT_EQ(object->animeTotal.position.x, 100) << curve;
    adv::AdvAnimeRelease(object->animeIndex);
    adv::AdvLayerObjectReleaseNow(object);
  }
}

TEST_F(AnimeTest, ReleaseDropsTheResultsUnlessKeepFoldsThem) {
  struct Case {
    const char* name;
    const char* keep;
    bool linkChild;
    int32_t offsetX;
    uint32_t baseAlpha;
    int16_t offsetAlpha;
  };
  // Without keep, release drops the results; with keep, the 5 goes to the offset position and -50
  // lowers the base alpha to 255 - 50 = 205, unless a slot links the object as a child, when it
  // goes to the offset alpha instead.
  const Case cases[] = {
      {"dropped", "", false, 0, 0xFF, 0},
      {"kept", "keep", false, 5, 0xFF - 50, 0},
      {"kept by a link child", "keep", true, 5, 0xFF, -50},
  };
  for (const Case& c : cases) {
    adv::LayerObject* object = Animated(std::string(c.keep) + "\n add 5 0 0\n alpha -50 1\n wait -1\n", 2);
    if (c.linkChild) {
      // Layer 1 gets an object whose first slot points at layer 2, the animated object's layer.
      Layer(1).object = Object(1);
      Layer(1).flags |= adv::LayerFlagSlotsUsed;
      Layer(1).slots[0].type = 0x10000000u;
      Layer(1).slots[0].otherLayer = 2;
      Layer(2).object = object;
    }
    adv::AdvAnimeStart(object->animeIndex);
    Tick(5);
    EXPECT_EQ(object->animeTotal.colour.alpha, -50) << c.name;
    adv::AdvAnimeRelease(object->animeIndex);
    EXPECT_EQ(object->animeIndex, 0) << c.name;
    EXPECT_EQ(object->animeTotal.position.x, 0) << c.name;
    EXPECT_EQ(object->persistent.offsetPosition.x, c.offsetX) << c.name;
    EXPECT_EQ(object->persistent.baseColour >> 24, c.baseAlpha) << c.name;
    EXPECT_EQ(object->persistent.offsetColour.alpha, c.offsetAlpha) << c.name;
    // Both layers are reset so the link does not carry into the next case.
    Layer(1) = adv::SpriteLayer{};
    Layer(2) = adv::SpriteLayer{};
    adv::AdvLayerObjectReleaseNow(object);
  }
}

TEST_F(AnimeTest, CircleKeepsItsEndPointOrReturnsToItsCentre) {
  struct Case {
    const char* opcode;
    int32_t totalX;
  };
  // Radius 10 and a quarter turn from angle 0: the end point is (10, 0).
  for (const Case& c : {Case{"circle", 10}, Case{"circle_return", 0}}) {
    // Tick(0) shows (sin 0, cos 0) * 10 = (0, 10); at 1000 ms circle moves the end point (10, 0)
    // into the total, while circle_return keeps a total of 0 and shows the 10 for that last frame
    // only.
    adv::LayerObject* object = Animated(std::string(c.opcode) + " 0 0 10 10 128 128 0 0 1000\n wait -1\n");
    adv::AdvAnimeStart(object->animeIndex);
    Tick(0);
    EXPECT_EQ(object->frame.animePosition.y, 10) << c.opcode;
    Tick(1000);
    EXPECT_EQ(object->animeTotal.position.x, c.totalX) << c.opcode;
    EXPECT_EQ(object->frame.animePosition.x, 10 - c.totalX) << c.opcode;  // keep 0: this last frame only
    Tick(16);
    EXPECT_EQ(object->frame.animePosition.x, 0) << c.opcode;
    adv::AdvAnimeRelease(object->animeIndex);
    adv::AdvLayerObjectReleaseNow(object);
  }
}

TEST_F(AnimeTest, MoveToAfterAnAddEndsAtTheTargetPlusTheAdd) {
  adv::LayerObject* object = Animated("add 5 0 0\n move_to 0 100 0 0 1000\n wait -1\n");
  adv::AdvAnimeStart(object->animeIndex);
  Tick(1000);
  // The move_to target is counted on top of the earlier add: 5 + 100 = 105.
  EXPECT_EQ(object->animeTotal.position.x, 105);
}

TEST_F(AnimeTest, TowardTheOriginNeverArrivesAndMovesAlongX) {
  // Aimed at the origin, the toward line moves 1 along x per 100 ms tick and does not arrive in
  // five ticks, so the add of 1000 after it does not run.
  adv::LayerObject* object = Animated("toward 0 0 100\n add 1000 0 0\n");
  adv::AdvAnimeStart(object->animeIndex);
  for (int i = 1; i <= 5; ++i) {
    Tick(100);
    EXPECT_EQ(object->frame.animePosition.x, i);
    EXPECT_EQ(object->frame.animePosition.y, 0);
  }
  EXPECT_EQ(object->animeTotal.position.x, 0);  // the byte code after it does not run
}

TEST_F(AnimeTest, TowardArrivesAndLeavesItsTarget) {
  adv::LayerObject* object = Animated("toward 3 0 0\n");
  adv::AdvAnimeStart(object->animeIndex);
  // Within three 16 ms ticks toward reaches 3: the move then sits in the total and the frame
  // position is back at 0.
  for (int i = 0; i < 3; ++i) Tick(16);
  EXPECT_EQ(object->animeTotal.position.x, 3);
  EXPECT_EQ(object->frame.animePosition.x, 0);
}

TEST_F(AnimeTest, WaitsEndOnTimeAndAnEmptyRandomRangeWaitsItsValue) {
  adv::LayerObject* object = Animated("wait_random 200 200\n add 1 0 0\n pause 100\n add 1 0 0\n wait -1\n");
  adv::AdvAnimeStart(object->animeIndex);
  // wait_random 200 200 has no spread, so it waits exactly 200 ms; the add runs on the frame after
  // the one that ends the wait, and pause 100 works the same.
  Tick(199);
  EXPECT_EQ(object->animeTotal.position.x, 0);
  Tick(1);  // the wait ends in this frame's step; the byte code goes on next frame
  Tick(0);
  EXPECT_EQ(object->animeTotal.position.x, 1);
  Tick(100);
  Tick(0);
  EXPECT_EQ(object->animeTotal.position.x, 2);
  Tick(100000);
  EXPECT_EQ(adv::AdvAnimeState(object->animeIndex), adv::AnimeStateWaiting);  // wait -1: for ever
}

TEST_F(AnimeTest, LoopWithoutAWaitIsBoundedPerFrame) {
  // A jump back with no wait still yields each frame: the start adds at least 1, the next tick
  // adds more, and the record stays in use.
  adv::LayerObject* object = Animated(".label 0\n add 1 0 0\n jump 0\n");
  adv::AdvAnimeStart(object->animeIndex);
  const int32_t first = object->animeTotal.position.x;
  EXPECT_GT(first, 0);
  Tick(16);
  EXPECT_GT(object->animeTotal.position.x, first);
  EXPECT_TRUE(adv::AdvAnimeInUse(object->animeIndex));
}

TEST_F(AnimeTest, CellAndRectangleOpcodesActOnTheSprite) {
  // Operands read as left, top, width, height: right is 2 + 4 = 6 and bottom 3 + 5 = 8, applied at
  // the start.
  WriteAni("test", "rect 2 3 4 5\n wait -1\n");
  adv::LayerObject* object = Object(0, 16, 16);
  ASSERT_EQ(adv::AdvAnimeLoad("test", object), 1);
  adv::AdvAnimeStart(object->animeIndex);
  TevRect rect{};
  TevSpriteGetRect(object->hSprite, &rect);
  EXPECT_EQ(rect.left, 2);
  EXPECT_EQ(rect.top, 3);
  EXPECT_EQ(rect.right, 6);
  EXPECT_EQ(rect.bottom, 8);
}

TEST_F(AnimeTest, SubAnimationsRunBesideTheirParentAndTakeEffectAtRelease) {
  adv::LayerObject* object = Animated(R"(
      sub 3 1
      wait -1
      .label 1
      move 0 50 0 1000
      wait -1
  )");
  adv::AdvAnimeStart(object->animeIndex);
  // sub 3 1 fills sub-slot 3 of the record with an animation starting at label 1.
  ASSERT_NE(RecordOf(object)->sub[3], nullptr);
  Tick(16);  // the sub-animation's first run starts its move
  Tick(500);
  EXPECT_GT(object->frame.animePosition.y, 0);
  // The sub-animation's move is still running at release, so its y does not reach the total.
  adv::AdvAnimeRelease(object->animeIndex);
  EXPECT_EQ(object->animeTotal.position.y, 0);  // running word 1: dropped
}

TEST_F(AnimeTest, DamagedFilesEndTheAnimation) {
  struct Case {
    const char* name;
    std::string listing;
  };
  // Each file breaks the byte code a different way; starting it ends the animation, freeing the
  // record and resetting the object's index to 0.
  const Case cases[] = {
      {"an operand past the end", ".byte 7\n .byte 1\n"},
      {"a jump to a missing label", "jump 9\n"},
      {"an end opcode", "end\n"},
      {"an opcode outside the table", ".byte 200\n"},
  };
  for (const Case& c : cases) {
    adv::LayerObject* object = Animated(c.listing);
    const int32_t number = object->animeIndex;
    adv::AdvAnimeStart(number);
    EXPECT_EQ(adv::AdvAnimeInUse(number), 0) << c.name;
    EXPECT_EQ(object->animeIndex, 0) << c.name;
    adv::AdvLayerObjectReleaseNow(object);
  }
  // Shorter than its own trailer: the start offset points nowhere.
  WriteImage("tiny.ani", {1, 2});
  adv::LayerObject* object = Object(5);
  EXPECT_EQ(adv::AdvAnimeLoad("tiny", object), 1);
  adv::AdvAnimeStart(object->animeIndex);
  EXPECT_EQ(object->animeIndex, 0);
}

TEST_F(AnimeTest, MissingFileLogsItsPath) {
  adv::LayerObject* object = Object(0);
  DebugOutputCapture capture;
  // Load fails with 0, leaves the index at 0 and logs the .ani path in brackets.
  EXPECT_EQ(adv::AdvAnimeLoad("nothing", object), 0);
  EXPECT_EQ(object->animeIndex, 0);
  EXPECT_NE(capture.text().find("[nothing.ani] " + std::string(sys::cp932("の読み込みに失敗"))), std::string::npos)
      << capture.text();
}

TEST_F(AnimeTest, AllRecordsInUseLeaveTheObjectWithoutAnimation) {
  WriteAni("test", "wait -1\n");
  adv::LayerObject* object = Object(0);
  // Each load takes a new record even for the same object, so these use up every record and the
  // next load, for another object, fails and logs the file name.
  for (int i = 0; i < adv::AnimeRecordCount; ++i) ASSERT_EQ(adv::AdvAnimeLoad("test", object), 1);
  adv::LayerObject* other = Object(1);
  DebugOutputCapture capture;
  EXPECT_EQ(adv::AdvAnimeLoad("test", other), 0);
  EXPECT_EQ(other->animeIndex, 0);
  EXPECT_NE(capture.text().find("test.ani"), std::string::npos) << capture.text();
  adv::AdvAnimeReleaseAll();
  // After ReleaseAll record 1 is free again; index 0 stands for no animation.
  EXPECT_EQ(adv::AdvAnimeInUse(1), 0);
}

}  // namespace

namespace {

// The seeds of the .ani fuzz target (a skip byte, then the file); with
// TEV_FUZZ_SEED_DIR set they are written to fuzz/presentation/corpus/anime/.
TEST_F(AnimeTest, FuzzSeedsLoadAndRun) {
  // Each listing must assemble, run for twenty 50 ms ticks and release before its bytes become
  // seeds.
  const char* listings[] = {
      "prologue\n add 5 0 0\n prologue_end\n .label 0\n move 10 0 0 300\n wait 100\n jump 0\n",
      "sub 1 1\n circle 0 0 20 20 512 512 0 0 1000\n toward 4 3 10\n .label 1\n move_to 2 50 60 0 500\n"
      " alpha -40 200\n scale 50 200\n rotate 0 0 90 200\n keep\n wait_random 10 60\n pause 50\n end\n",
      "cell 1 0\n rect 0 0 8 8\n circle_return 0 0 5 5 128 0 0 0 100\n move_in 1 1 0 100\n move_out 1 1 0 100\n"
      " move_sine 1 1 0 100\n wait -1\n",
  };
  int seed = 0;
  for (const char* listing : listings) {
    const aniasm::AssembleResult result = aniasm::Assemble(listing);
    ASSERT_TRUE(result.ok) << result.errors;
    adv::LayerObject* object = Animated(listing);
    adv::AdvAnimeStart(object->animeIndex);
    for (int i = 0; i < 20; ++i) Tick(50);
    adv::AdvAnimeRelease(object->animeIndex);
    adv::AdvLayerObjectReleaseNow(object);
    // Every listing gives two seeds, skip byte 0 or 5 followed by the file bytes, named seed0 to
    // seed5.
    for (uint8_t skip : {0, 5}) {
      std::vector<uint8_t> bytes(result.bytes.size() + 1, skip);
      std::copy(result.bytes.begin(), result.bytes.end(), bytes.begin() + 1);
      EXPECT_TRUE(testing_support::WriteFuzzSeed("presentation", "anime", "seed" + std::to_string(seed++), bytes));
    }
  }
}

}  // namespace
