// GetSkipMask from the script's skip state and the engine's input of the frame.
#include "script/skip_mask.h"

#include "script/script_loop_fixture.h"

namespace {

struct MaskCase {
  const char* name;
  void (*set)(adv::ScriptContext* ctx, testing_support::FrameInput& input);
  int32_t mask;
};

// When a parameterized case fails, gtest prints its parameter through PrintTo, so the report shows
// the case's label rather than the raw bytes of the struct.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

// gtest builds the fixture anew for each row of MaskCases and hands the row to the test through
// GetParam().
class SkipMaskTest : public ScriptLoopTest, public ::testing::WithParamInterface<MaskCase> {};

// The row's setter fills the context and the local input first, and only then is the input handed
// to the engine. GetSkipMask therefore sees both halves of the row's state at once.
TEST_P(SkipMaskTest, GivesTheBitsOfThisFrame) {
  testing_support::FrameInput input;
  GetParam().set(ctx_, input);
  testing_support::SetFrameInput(input);
  EXPECT_EQ(adv::GetSkipMask(), GetParam().mask);
}

using adv::ScriptContext;
using testing_support::FrameInput;

// Traced through the rows: with scene skip and history skip both set, the result is -33, the
// scene-skip value. The wheel counts only at +1. Space, return and the primary button give 8 when
// pushed. Control gives 4 only while held, and alt held cancels the primary push.
const MaskCase MaskCases[] = {
    {"nothing", [](ScriptContext*, FrameInput&) {}, 0},
    {"scene_skip", [](ScriptContext* c, FrameInput&) { c->sceneSkip = 1; }, -33},
    {"history_skip", [](ScriptContext* c, FrameInput&) { c->historySkip = 1; }, -17},
    {"scene_before_history",
     [](ScriptContext* c, FrameInput&) {
       c->sceneSkip = 1;
       c->historySkip = 1;
     },
     -33},
    {"skip_mode", [](ScriptContext* c, FrameInput&) { c->skipMode = 1; }, 1},
    // Skip mode is a byte kept in an i32.
    {"skip_mode_upper_bytes", [](ScriptContext* c, FrameInput&) { c->skipMode = 0x100; }, 0},
    {"wheel_toward_user", [](ScriptContext*, FrameInput& i) { i.wheel = 1; }, 8},
    {"wheel_away", [](ScriptContext*, FrameInput& i) { i.wheel = -1; }, 0},
    {"space", [](ScriptContext*, FrameInput& i) { i.keyPush = TEV_KEY_SPACE; }, 8},
    {"return", [](ScriptContext*, FrameInput& i) { i.keyPush = TEV_KEY_RETURN; }, 8},
    {"primary_button", [](ScriptContext*, FrameInput& i) { i.keyPush = TEV_KEY_MOUSE_PRIMARY; }, 8},
    {"secondary_button", [](ScriptContext*, FrameInput& i) { i.keyPush = TEV_KEY_MOUSE_SECONDARY; }, 0},
    {"primary_with_alt_held",
     [](ScriptContext*, FrameInput& i) {
       // The primary push alone gives 8, so the 0 expected here comes from alt being held in the
       // same frame.
       i.keyPush = TEV_KEY_MOUSE_PRIMARY;
       i.keyOn = TEV_KEY_ALT;
     },
     0},
    {"control_held", [](ScriptContext*, FrameInput& i) { i.keyOn = TEV_KEY_CONTROL; }, 4},
    {"control_pushed_not_held", [](ScriptContext*, FrameInput& i) { i.keyPush = TEV_KEY_CONTROL; }, 0},
    {"release_mode_pull",
     [](ScriptContext* c, FrameInput& i) {
       // With nMode at 1, the advance bit comes from the button's release in keyPull. The next row
       // shows that a push alone then gives 0.
       c->buttonSystem.nMode = 1;
       i.keyPull = TEV_KEY_MOUSE_PRIMARY;
     },
     8},
    {"release_mode_ignores_push",
     [](ScriptContext* c, FrameInput& i) {
       c->buttonSystem.nMode = 1;
       i.keyPush = TEV_KEY_MOUSE_PRIMARY;
     },
     0},
    {"captured_bits_added",
     [](ScriptContext* c, FrameInput&) {
       // Captured bits are added only while skipKeyCapture is set. The following row stores the
       // same 8 without capture and expects 0.
       c->skipKeyCapture = 1;
       c->skipKeyCapturedBits = 8;
     },
     8},
    {"captured_bits_need_capture", [](ScriptContext* c, FrameInput&) { c->skipKeyCapturedBits = 8; }, 0},
    {"everything",
     [](ScriptContext* c, FrameInput& i) {
       // 13 is 1 from skip mode, plus 8 from the space push, plus 4 from control held, matching
       // the single-source rows above.
       c->skipMode = 1;
       i.keyPush = TEV_KEY_SPACE;
       i.keyOn = TEV_KEY_CONTROL;
     },
     13},
};

// The generator turns each label into the test's name, so the labels keep to letters, digits and
// underscores as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, SkipMaskTest, ::testing::ValuesIn(MaskCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With capture on, one call does two things: it returns the return-key bit and it also stores that
// bit in skipKeyCapturedBits.
TEST_F(ScriptLoopTest, SkipKeyCaptureCollectsTheAdvanceKeys) {
  ctx_->skipKeyCapture = 1;
  testing_support::SetFrameInput({.keyPush = TEV_KEY_RETURN});
  EXPECT_EQ(adv::GetSkipMask(), 8);
  EXPECT_EQ(ctx_->skipKeyCapturedBits, 8);
  // After the input is cleared, only the stored capture can supply the 8 expected next.
  testing_support::ClearFrameInput();
  EXPECT_EQ(adv::GetSkipMask(), 8);  // the captured bits stay until cleared
}

// The click is stored in ClickSkipBits only when the current context id is ContextMain. In the
// button context the mask still carries the click, but nothing is kept.
TEST_F(ScriptLoopTest, ClickSkipBitsAreCollectedOnlyInTheMainContext) {
  adv::ClickSkipAllowed = 1;
  testing_support::SetFrameInput({.keyPush = TEV_KEY_MOUSE_PRIMARY});
  adv::AdvScriptContextIdSet(adv::ContextButton);
  EXPECT_EQ(adv::GetSkipMask(), 8);
  // The button context returned the click bit yet left the stored bits at 0.
  EXPECT_EQ(adv::ClickSkipBits, 0);

  adv::AdvScriptContextIdSet(adv::ContextMain);
  EXPECT_EQ(adv::GetSkipMask(), 8);
  EXPECT_EQ(adv::ClickSkipBits, 8);
  testing_support::ClearFrameInput();
  // The click of an earlier frame still counts for this message...
  EXPECT_EQ(adv::GetSkipMask(), 8);
  // ...but not while its use is switched off, nor once the message forbids it.
  adv::ClickSkipEnable = 0;
  // This frame has no input, so the 8 seen just above came only from the stored click. Here
  // ClickSkipEnable alone is turned off.
  EXPECT_EQ(adv::GetSkipMask(), 0);
  adv::ClickSkipEnable = 1;
  // Clearing ClickSkipAllowed drops the bit from the mask and also empties ClickSkipBits, as the
  // check after it shows.
  adv::ClickSkipAllowed = 0;
  EXPECT_EQ(adv::GetSkipMask(), 0);
  EXPECT_EQ(adv::ClickSkipBits, 0);
}

}  // namespace
