// The action commands run from scripts: lines added to the active set, the
// run, sync-run, loop and clear commands, the set checks, push and pop.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "TEV.h"
#include "format/command_codes.h"
#include "format/command_table.h"
#include "script/command_group_table.h"
#include "presentation/action_engine.h"
#include "presentation/action_fixture.h"
#include "presentation/command_lines.h"
#include "script/save_buffer.h"
#include "support/capture.h"

namespace {

using action_testing::ActionTest;
using testing_support::DebugOutputCapture;

// Each test of this fixture ends by turning effects back on before the base teardown, because one
// test turns them off with TevEffectEnable(0).
class ActionCommandTest : public ActionTest {
 protected:
  void TearDown() override {
    TevEffectEnable(1);
    ActionTest::TearDown();
  }
};

TEST_F(ActionCommandTest, LinesGoToTheActiveSetWithTheImageTurnedIntoAPoolIndex) {
  adv::LayerObject* object = Object(2);
  // set_active_action(4) returns the old active set, 0, into r1; the lines then go to set 4, with
  // the last argument naming the section and the one before it the layer.
  Script(R"(
      set_active_action(4) -> r1
      action_set_straight(1000, 3, 2, 1, 2, 7)
      action_set_ease_move(500, 41, 0, 0, 9, 2, 7)
      action_set_straight_decele(200, 0, 0, 20, 100, 0, 0, 10, 2, 8)
      action_set_circle(41, 800, 8, 7, 6, 5, 4, 3, 2, 1, 2, 9)
      get_active_action() -> r2
  )");
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(Reg(2), 4);
  const adv::ActionSection& section = Set(4).section[7];
  ASSERT_EQ(section.nLines, 2);
  EXPECT_EQ(section.line[0].nType, adv::ActionTypeStraight);
  EXPECT_EQ(section.line[0].dwTime, 1000u);
  // The layer number 2 is replaced by the pool index of its object, and the values between the
  // time and the layer are stored in reverse: the 3 lands in param[3] and the 1 in param[1].
  EXPECT_EQ(section.line[0].param[0], PoolIndexOf(object));
  EXPECT_EQ(section.line[0].param[1], 1);
  EXPECT_EQ(section.line[0].param[3], 3);
  const adv::ActionLine& ease = section.line[1];
  // For an ease move, the 9 goes to param[1], the 41 to param[4] and the time 500 to param[5].
  EXPECT_EQ(ease.param[1], 9);
  EXPECT_EQ(ease.param[4], 41);
  EXPECT_EQ(ease.param[5], 500);
  const adv::ActionLine& twoPhase = Set(4).section[8].line[0];
  // The two-phase line lasts 300 ms, the sum of its phases of 200 and 100. Each phase time is also
  // kept, 200 in param[8] and 100 in param[4].
  EXPECT_EQ(twoPhase.dwTime, 300u);
  EXPECT_EQ(twoPhase.param[1], 10);
  EXPECT_EQ(twoPhase.param[4], 100);
  EXPECT_EQ(twoPhase.param[5], 20);
  EXPECT_EQ(twoPhase.param[8], 200);
  const adv::ActionLine& circle = Set(4).section[9].line[0];
  EXPECT_EQ(circle.dwTime, 800u);
  // The eight values 8..1 are stored reversed in param[1..8], the first argument 41 goes to
  // param[9], and param[10] reads 1.
  const int32_t expected[11] = {PoolIndexOf(object), 1, 2, 3, 4, 5, 6, 7, 8, 41, 1};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(circle.param[i], expected[i]) << i;
  // Each command took all of its arguments off the value stack, so it ends balanced.
  EXPECT_EQ(ctx_->valueStackIndex, 0);
}

TEST_F(ActionCommandTest, BadSectionsAndFullSectionsAddNothing) {
  // Section 60 lies outside 0..59, so this line is refused.
  std::string source = "action_set_fade(100, 50, 0, 60)\n";
  // The loop adds 121 lines to section 3, one more than the 120 a section holds. The last one is
  // refused with the "section over" message.
  for (int i = 0; i < 121; ++i) source += "action_set_wait(10, 3)\n";
  DebugOutputCapture capture;
  Script(source);
  // Refused commands still consume their arguments.
  EXPECT_EQ(ctx_->valueStackIndex, 0);
  EXPECT_EQ(Set(0).section[3].nLines, 120);
  EXPECT_NE(capture.text().find("action line over [60]"), std::string::npos) << capture.text();
  EXPECT_NE(capture.text().find("action section over [120]"), std::string::npos) << capture.text();
}

TEST_F(ActionCommandTest, SetNumbersOutsideMinusOneToFifteenAreRefused) {
  DebugOutputCapture capture;
  Script(R"(
      action_set_wait(100, 0)
      action_run(100, 16)
      action_run(100, -2)
      action_loop_run(1, -7)
      set_action_stop(1, -2)
      set_active_action(-1) -> r1
      is_action_run(-3) -> r2
  )");
  // Each refused run, loop or stop command leaves all 16 sets idle and the stop flag of set 0
  // clear.
  for (int n = 0; n < adv::ActionSetCount; ++n) EXPECT_EQ(Set(n).bRun, 0u) << n;
  EXPECT_EQ(State().bStop[0], 0u);
  EXPECT_EQ(Reg(1), 0);  // no result
  const std::string text = capture.text();
  EXPECT_NE(text.find("action_run count over [16]"), std::string::npos) << text;
  EXPECT_NE(text.find("action_run count over [-2]"), std::string::npos) << text;
  EXPECT_NE(text.find("action_loop_run count over [-7]"), std::string::npos) << text;
  EXPECT_NE(text.find("set_action_stop count over [-2]"), std::string::npos) << text;
  // The refusal of set_active_action reports the requested set together with the old active one.
  EXPECT_NE(text.find("action count over [-1][old=0]"), std::string::npos) << text;
  EXPECT_NE(text.find("is_action_run [-3]"), std::string::npos) << text;
}

TEST_F(ActionCommandTest, RunWithEffectsOffCompletesTheLinesAtOnce) {
  adv::LayerObject* object = Object(0);
  // With effects off, the run completes its lines at once. The 30 is already folded into the base
  // position and the set is idle when the script returns.
  TevEffectEnable(0);
  Script(R"(
      set_active_action(2)
      action_set_straight(1000, 0, 0, 30, 0, 0)
      action_run(1000, -1)
  )");
  EXPECT_EQ(Set(2).bRun, 0u);
  EXPECT_EQ(object->persistent.basePosition.x, 30);
}

TEST_F(ActionCommandTest, SyncRunOfTimeZeroEndsAtOnceWithoutAScriptPointLeft) {
  adv::LayerObject* object = Object(0);
  Script(R"(
      action_set_straight(1000, 0, 0, 30, 0, 0)
      action_sync_run(0, -1)
  )");
  EXPECT_EQ(Set(0).bRun, 0u);
  EXPECT_EQ(object->persistent.basePosition.x, 30);
  // A zero-time sync run leaves no script point pushed, but it still sets yield.
  EXPECT_EQ(ctx_->code.scriptPointCount, 0);
  EXPECT_EQ(ctx_->code.yield, 1);
}

TEST_F(ActionCommandTest, SyncRunHoldsAScriptPointUntilItsEnd) {
  Script(R"(
      action_set_wait(1000, 0)
      action_sync_run(100, -1)
  )");
  EXPECT_EQ(Set(0).bRun, 1u);
  EXPECT_EQ(Set(0).nMode, adv::ActionModeSyncRun);
  // The sync run holds exactly one script point while it runs, and that point is gone once the 100
  // ms have passed.
  EXPECT_EQ(ctx_->code.scriptPointCount, 1);
  Step(100);
  EXPECT_EQ(Set(0).bRun, 0u);
  EXPECT_EQ(ctx_->code.scriptPointCount, 0);
}

TEST_F(ActionCommandTest, RunOfARunningSetNeitherRestartsItNorChangesItsTime) {
  Script(R"(
      action_set_wait(1000, 0)
      action_run(500, 0)
  )");
  const uint32_t start = Set(0).dwStartTime;
  Step(100);
  // A second run of set 0 while it runs is ignored: both the start time and the 500 ms count stay
  // as they were.
  Script("action_run(2000, 0)");
  EXPECT_EQ(Set(0).dwStartTime, start);
  EXPECT_EQ(Set(0).nCount, 500);
}

TEST_F(ActionCommandTest, RunAllStartsTheEmptySetsTooAndEachEndsAfterItsTime) {
  Script("action_set_wait(1000, 0)\n action_run_all(200)");
  // Fifteen of the sets have no lines, yet all 16 start.
  for (int n = 0; n < adv::ActionSetCount; ++n) EXPECT_EQ(Set(n).bRun, 1u) << n;
  Step(199);
  // Set 9 is one of the empty sets, and it still lasts the full 200 ms.
  EXPECT_EQ(Set(9).bRun, 1u);
  Step(1);
  for (int n = 0; n < adv::ActionSetCount; ++n) EXPECT_EQ(Set(n).bRun, 0u) << n;
}

TEST_F(ActionCommandTest, LoopRunAndClearAndIsActionRun) {
  Script(R"(
      action_set_wait(100, 0)
      action_loop_run(-1, -1)
      is_action_run(-1) -> r1
      action_clear(0)
      is_action_run(0) -> r2
  )");
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(Set(0).section[0].nLines, 0);
}

TEST_F(ActionCommandTest, WaitRandomStaysWithinItsBounds) {
  struct Case {
    int32_t first, second;
    uint32_t lo, hi;  // the time lies in lo..hi
  };
  // The first two cases show that the order of the bounds does not matter and that the upper bound
  // is excluded: 100..299 either way. Equal bounds or a negative bound give a time of 0.
  const Case cases[] = {{300, 100, 100, 299}, {100, 300, 100, 299}, {100, 100, 0, 0}, {-5, 100, 0, 0}};
  for (const Case& c : cases) {
    std::string source;
    for (int i = 0; i < 20; ++i)
      source += "action_set_wait_random(" + std::to_string(c.first) + ", " + std::to_string(c.second) + ", 0)\n";
    Script(source);
    const adv::ActionSection& section = Set(0).section[0];
    ASSERT_EQ(section.nLines, 20);
    for (int i = 0; i < 20; ++i) {
      EXPECT_GE(section.line[i].dwTime, c.lo) << c.first << ", " << c.second;
      EXPECT_LE(section.line[i].dwTime, c.hi) << c.first << ", " << c.second;
      EXPECT_EQ(section.line[i].nType, adv::ActionTypeWait);
    }
    // Set 0 is emptied after each case, so the next case again finds exactly its own 20 lines.
    Set(0) = adv::ActionSet{};
  }
}

TEST_F(ActionCommandTest, IsActionMoveSeesOnlyMovingLinesOfRunningSets) {
  Object(0);
  Object(1);
  Script(R"(
      action_set_fade(100, 50, 0, 0)
      action_set_wait(100, 1)
      action_set_circle2(0, 100, 0, 0, 0, 0, 5, 5, 0, 0, 1, 1)
      is_action_move(1) -> r1
      action_run(1000, 0)
      is_action_move(0) -> r2
      is_action_move(1) -> r3
  )");
  EXPECT_EQ(Reg(1), 0);  // not running
  EXPECT_EQ(Reg(2), 0);  // a fade does not move
  EXPECT_EQ(Reg(3), 1);  // a circle still to come
}

TEST_F(ActionCommandTest, PushAndPopKeepASetAside) {
  adv::LayerObject* object = Object(0);
  Script(R"(
      action_push()
      action_pop()
  )");
  EXPECT_EQ(State().lpPushed, nullptr);

  Script(R"(
      action_set_straight(1000, 0, 0, 40, 0, 0)
      action_run(2000, 0)
  )");
  // The zero-length first frame begins the lines before time advances.
  Step(0);
  Step(500);
  // The push takes set 0 as it stands, 500 ms into its straight line, and stops it.
  Script("action_push()");
  ASSERT_NE(State().lpPushed, nullptr);
  EXPECT_EQ(Set(0).bRun, 0u);
  // The pop discards the wait run made after the push and brings back the pushed set, still
  // running with its 2000 ms count.
  Script("action_set_wait(100, 0)\n action_run(100, 0)\n action_pop()");
  EXPECT_EQ(State().lpPushed, nullptr);
  EXPECT_EQ(Set(0).bRun, 1u);
  EXPECT_EQ(Set(0).nCount, 2000);
  Step(500);  // runs on, its times measured from its old start
  EXPECT_EQ(Set(0).run[0].nLine, 1);
  adv::action_uninit(&State(), 0);
  // Ending the set folds the full 40 into the base position.
  EXPECT_EQ(object->persistent.basePosition.x, 40);
}

TEST_F(ActionCommandTest, ReservedClearAndStopFlags) {
  adv::LayerObject* object = Object(0);
  Script(R"(
      action_set_straight(1000, 0, 0, 100, 0, 0)
      set_action_stop(1, -1)
      set_action_clear(-1)
      action_run(5000, -1)
  )");
  Step(0);
  Step(500);
  adv::AdvActionClearReserve(&State());
  EXPECT_EQ(Set(0).bRun, 0u);
  // With the stop flag set, the straight line keeps its value at 500 of its 1000 ms, 50 of 100,
  // and is not completed to 100.
  EXPECT_EQ(object->persistent.basePosition.x, 50);
  // The clear reserve resets both flags after using them.
  EXPECT_EQ(State().bStop[0], 0u);
  EXPECT_EQ(State().bClear[0], 0u);
}

// A cleared set is all zero bytes, however its lines got there: added by
// the commands, put back from the pushed copy, read from a save, or left by
// a set that ended on its own. Clearing writes only the sets that were
// given lines, so a line missed here would survive a clear.
bool AllZero(const void* bytes, size_t size) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  // The set is checked byte by byte, padding included, so any byte a clear skipped is found.
  for (size_t i = 0; i < size; ++i)
    if (at[i] != 0) return false;
  return true;
}

TEST_F(ActionCommandTest, EveryClearLeavesNoByteOfTheLinesBehind) {
  Object(0);
  struct Case {
    const char* name;
    const char* script;
    int32_t set;  // the set the lines are in
    std::function<void()> clear;
  };
  const Case cases[] = {
      {"clear command", "set_active_action(3) -> r1\n action_set_wait(100, 5)", 3,
       [this] { Script("action_clear(3)"); }},
      {"uninit", "set_active_action(2) -> r1\n action_set_wait(100, 59)", 2,
       [this] { adv::action_uninit(&State(), 2); }},
      {"clear reserve", "set_active_action(6) -> r1\n action_set_wait(100, 1)\n action_run(5000, 6)\n set_action_clear(6)",
       6, [this] { adv::AdvActionClearReserve(&State()); }},
      {"pushed and put back", "set_active_action(4) -> r1\n action_set_wait(100, 0)\n action_run(5000, 4)\n action_push()\n action_pop()",
       4, [this] { adv::action_uninit(&State(), 4); }},
      {"uninit all", "set_active_action(15) -> r1\n action_set_wait(100, 7)\n action_run(5000, 15)\n action_push()", 15,
       [this] { adv::AdvActionUninitAll(&State()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script(c.script);
    // The lines are in the set, or in the pushed copy for the last case.
    ASSERT_TRUE(!AllZero(&Set(c.set), sizeof(adv::ActionSet)) || State().lpPushed);
    c.clear();
    EXPECT_TRUE(AllZero(&Set(c.set), sizeof(adv::ActionSet)));
    // The state as a whole must be zero after UninitAll, including the pushed pointer, so each
    // case starts from nothing.
    adv::AdvActionUninitAll(&State());
    EXPECT_TRUE(AllZero(&State(), sizeof(adv::ActionState)));
  }
}

// A reset ends the 16 sets (one "action_uninit" each); a pushed copy is only
// freed, its line in progress neither finished nor folded.
TEST_F(ActionCommandTest, ResetFreesThePushedCopyWithoutEndingIt) {
  Object(2);
  // This runs once without a push and once with set 5 pushed while its line is in progress.
  for (const char* then : {"nop", "action_push()"}) {
    SCOPED_TRACE(then);
    Script("set_active_action(5) -> r1\n action_set_straight(1000, 3, 2, 1, 2, 7)\n action_run(5000, 5)");
    Step(100);
    // After 100 ms a line of section 7 is in progress, so the reset meets a set in mid-line.
    ASSERT_NE(Set(5).section[7].lpCurrent, nullptr);
    presentation_testing::CollectCommandLines();
    Script(std::string(then) + "\n reset");
    // Observation stops before the collected lines are read.
    adv::AdvLogObserverSet(nullptr);
    const std::vector<std::string>& lines = presentation_testing::CommandLines();
    // Exactly one action_uninit per set, even when set 5's lines sit in the pushed copy.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "action_uninit"), adv::ActionSetCount);
    EXPECT_EQ(State().lpPushed, nullptr);
  }
}

TEST_F(ActionCommandTest, LinesReadFromASaveAndLinesOfAnEndedSetAreCleared) {
  Object(0);
  Script("set_active_action(9) -> r1\n action_set_wait(100, 30)\n action_run(5000, 9)");
  std::vector<uint8_t> buffer(adv::SaveBufferSize);
  // The block is written from position 0, and save.position then gives its length for reading
  // back.
  adv::SaveState save = adv::AdvSaveStateOver(buffer.data(), 0);
  adv::AdvActionSave(&State(), &save);
  adv::AdvActionUninitAll(&State());
  adv::SaveState read = adv::AdvSaveStateOver(buffer.data(), save.position);
  ASSERT_EQ(adv::AdvActionLoad(&read, &State()), 1);
  ASSERT_EQ(Set(9).section[30].nLines, 1);
  // Loading again over the loaded lines starts from zero bytes as well.
  read = adv::AdvSaveStateOver(buffer.data(), save.position);
  ASSERT_EQ(adv::AdvActionLoad(&read, &State()), 1);
  // AdvActionSetClear must leave set 9 all zero bytes, even after two loads.
  adv::AdvActionSetClear(&State(), 9);
  EXPECT_TRUE(AllZero(&Set(9), sizeof(adv::ActionSet)));

  // A set that runs out of time is cleared by the frame step.
  Script("set_active_action(1) -> r1\n action_set_wait(100, 2)\n action_run(200, 1)");
  Step(0);
  // The 200 ms run is long over after 300 ms, so the frame step ends set 1 and clears it.
  Step(300);
  ASSERT_EQ(Set(1).bRun, 0u);
  EXPECT_TRUE(AllZero(&Set(1), sizeof(adv::ActionSet)));
  adv::AdvActionUninitAll(&State());
  EXPECT_TRUE(AllZero(&State(), sizeof(adv::ActionState)));
}

// Every command of group 0x11 has a handler of its own.
TEST(ActionCommandTable, EveryActionCommandIsBound) {
  // With action_run bound to null, the lookup returns what it gives for a command without a
  // handler of its own. The table init must then replace this for every action command.
  ASSERT_TRUE(adv::AdvCommandBind(adv::Command::action_run, nullptr));
  const adv::CommandHandler notAvailable = adv::AdvCommandHandlerFind(adv::CommandCodeOf(adv::Command::action_run));
  adv::AdvCommandGroupTableInit();
  int commands = 0;
  for (const adv::CommandName& entry : adv::AllCommandNames()) {
    // The upper 16 bits of a code give its group, and only group 0x11 is checked.
    if (entry.code >> 16 != 0x11) continue;
    const adv::CommandHandler handler = adv::AdvCommandHandlerFind(entry.code);
    EXPECT_NE(handler, nullptr) << entry.name;
    EXPECT_NE(handler, notAvailable) << entry.name;
    ++commands;
  }
  // Group 0x11 holds 46 commands.
  EXPECT_EQ(commands, 46);
}

}  // namespace
