// The action engine's scheduler on the fake clock: line timing within a
// section, the ends of run-once and loop sets, clearing with and without the
// stop flag, the sync run's script point and the save-state block.
#include "presentation/action_engine.h"

#include <vector>

#include "presentation/action_fixture.h"
#include "script/save_buffer.h"
#include "script/script_runtime.h"
#include "support/files.h"
#include "support/save_block_check.h"

namespace {

using action_testing::ActionTest;
using adv::ActionModeLoop;
using adv::ActionModeRun;
using adv::ActionModeSyncRun;
using adv::ActionTypeStraight;
using adv::ActionTypeWait;

TEST_F(ActionTest, ZeroTimeLineIsMadeAndFinishedAsThePreviousEndsAndTheNextEndsOnSchedule) {
  adv::LayerObject* object = Object(0);
  const int32_t index = PoolIndexOf(object);
  Add(0, 0, ActionTypeStraight, 100, {index, 1, 0, 0});
  Add(0, 0, ActionTypeStraight, 0, {index, 10, 0, 0});
  Add(0, 0, ActionTypeStraight, 200, {index, 100, 0, 0});
  Start(0, ActionModeRun, 1000);

  Step(50);
  EXPECT_EQ(Set(0).run[0].nLine, 0);
  EXPECT_EQ(object->actionDelta.position.x, 0);
  Step(50);  // 100 ms: the first line ends, the second is made and finished, the third starts
  EXPECT_EQ(object->actionDelta.position.x, 11);
  EXPECT_EQ(Set(0).run[0].nLine, 2);
  EXPECT_EQ(Set(0).run[0].dwEndTime, 300u);
  Step(199);  // 299 ms: the third runs on
  EXPECT_EQ(Set(0).run[0].nLine, 2);
  EXPECT_EQ(object->frame.actionPosition.x, 99);  // trunc(100.5 * 199 / 200)
  Step(1);  // 300 ms
  EXPECT_EQ(Set(0).run[0].nLine, 3);
  EXPECT_EQ(object->actionDelta.position.x, 111);
  EXPECT_EQ(object->frame.actionPosition.x, 0);
}

TEST_F(ActionTest, LateFrameDoesNotDelayTheFollowingLines) {
  adv::LayerObject* object = Object(0);
  Add(0, 0, ActionTypeStraight, 100, {PoolIndexOf(object), 1, 0, 0});
  Add(0, 0, ActionTypeStraight, 100, {PoolIndexOf(object), 10, 0, 0});
  Start(0, ActionModeRun, 1000);
  Step(0);
  Step(250);  // one late frame: both lines are over by their schedule
  EXPECT_EQ(Set(0).run[0].nLine, 1);
  Step(0);
  EXPECT_EQ(Set(0).run[0].nLine, 2);
  EXPECT_EQ(object->actionDelta.position.x, 11);
}

TEST_F(ActionTest, RunOnceEndsByTimeCompletingOrStoppingTheLines) {
  struct Case {
    const char* name;
    uint32_t stop;
    int32_t expectedX;
  };
  // A 500 ms run over lines of 1000 ms: completed, the layer ends where a full
  // run would leave it; stopped, it stays at its 500 ms value, trunc(100.5 * 0.5).
  const Case cases[] = {{"complete", 0, 100 + 50}, {"stop", 1, 50}};
  for (const Case& c : cases) {
    adv::LayerObject* object = Object(0);
    const int32_t index = PoolIndexOf(object);
    Add(0, 0, ActionTypeStraight, 1000, {index, 100, 0, 0});
    Add(0, 0, ActionTypeStraight, 1000, {index, 50, 0, 0});
    State().bStop[0] = c.stop;
    Start(0, ActionModeRun, 500);
    Step(0);
    Step(499);
    EXPECT_EQ(Set(0).bRun, 1u) << c.name;
    Step(1);
    EXPECT_EQ(Set(0).bRun, 0u) << c.name;
    EXPECT_EQ(object->persistent.basePosition.x, c.expectedX) << c.name;
    EXPECT_EQ(object->actionDelta.position.x, 0) << c.name;
    EXPECT_EQ(State().bStop[0], 0u) << c.name;
    adv::AdvLayerObjectReleaseNow(object);
  }
}

TEST_F(ActionTest, LoopCountsRunTheirPasses) {
  // A pass of a 100 ms line: the line starts in the frame after the pass
  // begins and ends 100 ms later; frames come every 50 ms.
  // count 2: two passes, then cleared.
  Add(0, 0, ActionTypeWait, 100, {});
  Start(0, ActionModeLoop, 2);
  Step(0);
  Step(50);
  Step(50);
  EXPECT_EQ(Set(0).bRun, 1u);
  EXPECT_EQ(Set(0).nCount, 1);
  EXPECT_EQ(Set(0).run[0].nLine, 0);  // the next pass starts from the first line
  Step(50);
  Step(50);
  EXPECT_EQ(Set(0).bRun, 0u);

  // count -1: endless, bPassEnd for the one frame after each pass.
  Add(1, 0, ActionTypeWait, 100, {});
  Start(1, ActionModeLoop, -1);
  Step(0);
  for (int pass = 0; pass < 3; ++pass) {
    Step(50);
    EXPECT_EQ(Set(1).bPassEnd, 0u) << pass;
    Step(50);
    EXPECT_EQ(Set(1).bPassEnd, 1u) << pass;
    EXPECT_EQ(Set(1).bRun, 1u) << pass;
  }

  // count 0: endless too; after the first pass the count reads -1.
  Add(2, 0, ActionTypeWait, 100, {});
  Start(2, ActionModeLoop, 0);
  Step(0);
  Step(50);
  Step(50);
  EXPECT_EQ(Set(2).nCount, -1);
  for (int i = 0; i < 6; ++i) Step(50);
  EXPECT_EQ(Set(2).bRun, 1u);
}

TEST_F(ActionTest, EmptyLoopSetCompletesAPassEveryFrame) {
  Start(3, ActionModeLoop, 3);
  Step(16);
  Step(16);
  EXPECT_EQ(Set(3).bRun, 1u);
  Step(16);
  EXPECT_EQ(Set(3).bRun, 0u);
}

TEST_F(ActionTest, BlockedLineIsRetriedEachFrameAndBlocksTheLoopPass) {
  // Show of layer 5, which has no object yet: the section waits on that line.
  Add(0, 0, adv::ActionTypeShow, 0, {5});
  Start(0, ActionModeLoop, 1);
  Step(16);
  Step(16);
  EXPECT_EQ(Set(0).bRun, 1u);
  EXPECT_EQ(Set(0).run[0].bStarted, 0u);
  adv::LayerObject* object = Object(5);
  Step(16);
  EXPECT_EQ(Set(0).bRun, 0u);
  SpriteInfo info{};
  TevSpriteGetInfo(object->hSprite, &info);
  EXPECT_EQ(info.visible, 1);
}

TEST_F(ActionTest, SyncRunPopsItsScriptPointOnlyOutsideAFastForward) {
  struct Case {
    const char* name;
    int32_t sceneSkip;
    int32_t pointsLeft;
  };
  const Case cases[] = {{"normal", 0, 0}, {"scene skip", 1, 1}};
  for (const Case& c : cases) {
    adv::AdvScriptPointClear(ctx_);
    ctx_->code.scriptPoints[ctx_->code.scriptPointCount++] = 0x40;  // what the sync run pushed
    Add(0, 0, ActionTypeWait, 100, {});
    Start(0, ActionModeSyncRun, 100);
    EXPECT_EQ(adv::AdvActionSyncRunIs(&State()), 1) << c.name;
    ctx_->sceneSkip = c.sceneSkip;
    Step(c.sceneSkip ? 1 : 100);  // any skip bit ends a sync run at once
    ctx_->sceneSkip = 0;
    EXPECT_EQ(Set(0).bRun, 0u) << c.name;
    EXPECT_EQ(adv::AdvActionSyncRunIs(&State()), 0) << c.name;
    EXPECT_EQ(ctx_->code.scriptPointCount, c.pointsLeft) << c.name;
  }
}

TEST_F(ActionTest, ClearingAFinishedSetFoldsItsDeltas) {
  adv::LayerObject* object = Object(0);
  Add(0, 0, ActionTypeStraight, 100, {PoolIndexOf(object), 7, 0, 0});
  Start(0, ActionModeRun, 1000);
  Step(0);
  Step(100);
  EXPECT_EQ(object->actionDelta.position.x, 7);
  EXPECT_EQ(object->persistent.basePosition.x, 0);
  adv::action_uninit(&State(), 0);
  EXPECT_EQ(object->actionDelta.position.x, 0);
  EXPECT_EQ(object->persistent.basePosition.x, 7);
}

TEST_F(ActionTest, ClearReserveClearsOnlyTheMarkedSets) {
  Add(0, 0, ActionTypeWait, 1000, {});
  Add(1, 0, ActionTypeWait, 1000, {});
  Start(0, ActionModeRun, 1000);
  Start(1, ActionModeRun, 1000);
  State().bClear[1] = 1;
  adv::AdvActionClearReserve(&State());
  EXPECT_EQ(Set(0).bRun, 1u);
  EXPECT_EQ(Set(1).bRun, 0u);
  EXPECT_EQ(Set(1).section[0].nLines, 0);
  EXPECT_EQ(State().bClear[1], 0u);
}

std::vector<uint8_t> SaveActions(const adv::ActionState& state) {
  std::vector<uint8_t> buffer(adv::SaveBufferSize);
  adv::SaveState save = adv::AdvSaveStateOver(buffer.data(), 0);
  adv::AdvActionSave(&state, &save);
  buffer.resize(static_cast<size_t>(save.position));
  return buffer;
}

TEST_F(ActionTest, RunningSetSavedAndLoadedRestartsFromItsFirstLines) {
  adv::LayerObject* object = Object(0);
  const int32_t index = PoolIndexOf(object);
  Add(2, 4, ActionTypeStraight, 100, {index, 5, 0, 0});
  Add(2, 4, ActionTypeStraight, 100, {index, 6, 0, 0});
  Start(2, ActionModeLoop, 3);
  Add(5, 0, ActionTypeWait, 100, {});  // filled, never started
  State().nActive = 2;
  State().bStop[7] = 1;
  Step(0);
  Step(150);
  ASSERT_EQ(Set(2).run[4].nLine, 1);
  std::vector<uint8_t> bytes = SaveActions(State());
  // nActive, the flags, 14 idle sets as one word, the running set: six words,
  // one section record and the terminator; set 5 is saved as idle.
  EXPECT_EQ(bytes.size(), 4u + 64 + 64 + 15 * 4 + 4 + 24 + 4 + 8648 + 4);

  adv::AdvActionUninitAll(&State());
  Step(1000);
  const uint32_t loadTime = TevtimeGetTime();
  adv::SaveState read = adv::AdvSaveStateOver(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_EQ(adv::AdvActionLoad(&read, &State()), 1);
  EXPECT_EQ(read.position, static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(State().nActive, 2);
  EXPECT_EQ(State().bStop[7], 1u);
  EXPECT_EQ(Set(2).bRun, 1u);
  EXPECT_EQ(Set(2).nCount, 3);
  EXPECT_EQ(Set(2).dwStartTime, loadTime);
  EXPECT_EQ(Set(2).run[4].nLine, 0);
  EXPECT_EQ(Set(2).section[4].nLines, 2);
  EXPECT_EQ(Set(2).section[4].lpCurrent, nullptr);
  EXPECT_EQ(Set(5).section[0].nLines, 0);
  Step(0);
  Step(100);
  EXPECT_EQ(Set(2).run[4].nLine, 1);
}

TEST_F(ActionTest, LoadBringsStoredValuesIntoTheEnginesRanges) {
  // A stored section claiming 500 lines, a type beyond the table and a pool
  // index beyond the pool, then a section number outside 0-59.
  adv::ActionSet& set = Set(0);
  set.section[0].nLines = 2;
  set.section[0].line[0] = adv::ActionLine{{5000, 1, 0, 0}, 0, 100};
  set.section[0].line[1] = adv::ActionLine{{0}, 99, 100};
  adv::AdvActionSetFilled(&State(), 0);
  Start(0, ActionModeRun, 1000);
  std::vector<uint8_t> bytes = SaveActions(State());
  adv::AdvActionUninitAll(&State());
  // The section's stored nLines sits after the section number.
  const size_t sectionAt = 4 + 64 + 64 + 4 + 24;
  const int32_t lines = 500;
  std::memcpy(bytes.data() + sectionAt + 4, &lines, 4);
  const int32_t badNumber = 77;
  std::vector<uint8_t> extra(4 + 8648, 0);
  std::memcpy(extra.data(), &badNumber, 4);
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(sectionAt + 4 + 8648), extra.begin(), extra.end());

  adv::SaveState read = adv::AdvSaveStateOver(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_EQ(adv::AdvActionLoad(&read, &State()), 1);
  EXPECT_EQ(read.position, static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(Set(0).section[0].nLines, 120);
  EXPECT_EQ(Set(0).section[0].line[0].param[0], -1);
  // Stepping through the type without operations and the lines past the old
  // count does nothing harmful.
  for (int i = 0; i < 5; ++i) Step(300);
  EXPECT_EQ(Set(0).bRun, 0u);
}

TEST_F(ActionTest, TruncatedBlockFailsTheLoad) {
  Add(0, 0, ActionTypeWait, 100, {});
  Start(0, ActionModeRun, 1000);
  std::vector<uint8_t> bytes = SaveActions(State());
  adv::AdvActionUninitAll(&State());
  bytes.resize(bytes.size() - 10);
  adv::SaveState read = adv::AdvSaveStateOver(bytes.data(), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(adv::AdvActionLoad(&read, &State()), 0);
}

}  // namespace

namespace {

// The seeds of the action-block fuzz target: running sets of several kinds;
// with TEV_FUZZ_SEED_DIR set they are written to fuzz/save/corpus/action_save/
// (and the first to the save-slot target's corpus).
TEST_F(ActionTest, FuzzSeedsReadBack) {
  adv::LayerObject* object = Object(0);
  const int32_t index = PoolIndexOf(object);
  Add(0, 0, ActionTypeStraight, 100, {index, 5, 0, 0});
  Add(0, 0, adv::ActionTypeEaseMove, 0, {index, 1, 2, 3, 41, 0});
  Add(0, 1, adv::ActionTypeCircle, 300, {index, 0, 0, 10, 10, 128, 128, 0, 0, 0, 1});
  Start(0, ActionModeRun, 500);
  Add(3, 59, adv::ActionTypeShake2, 200, {index, 2, 8, 50});
  Add(3, 2, adv::ActionTypeShow, 0, {0});
  Start(3, ActionModeLoop, -1);
  Add(9, 0, adv::ActionTypeMask, 100, {0, 0, 0});
  Start(9, ActionModeSyncRun, 100);
  const std::vector<uint8_t> bytes = SaveActions(State());
  adv::AdvActionUninitAll(&State());
  std::vector<uint8_t> copy = bytes;
  adv::SaveState read = adv::AdvSaveStateOver(copy.data(), static_cast<int32_t>(copy.size()));
  ASSERT_EQ(adv::AdvActionLoad(&read, &State()), 1);
  EXPECT_EQ(Set(3).section[59].nLines, 1);
  testing_support::ExpectBlockChecksPassExactly(bytes, {adv::AdvActionCheck});
  EXPECT_TRUE(testing_support::WriteFuzzSeed("save", "action_save", "seed0", bytes));
  EXPECT_TRUE(testing_support::WriteFuzzSeed("save", "save_slot", "actions0", bytes));
  EXPECT_TRUE(testing_support::WriteFuzzSeed("save", "action_save", "seed1", std::vector<uint8_t>(4 + 128 + 64, 0)));
}

}  // namespace
