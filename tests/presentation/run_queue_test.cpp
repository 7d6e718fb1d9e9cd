// The run queue and the run commands, through whole frames of the start task
// and the software renderer: what a scene's commands change shows in the
// frame of the run, never before it.
#include "presentation/run_queue.h"

#include "script/script_runtime.h"
#include "presentation/layer_fixture.h"
#include "support/frame_input.h"
#include "sys/text_codec.h"

namespace {

using layer_testing::LayerTest;
using layer_testing::Pixels;
using testing_support::DebugOutputCapture;

using layer_testing::OnBlack;

constexpr uint32_t Red = 0xFFFF0000u;
constexpr uint32_t Blue = 0xFF0000FFu;
constexpr uint32_t Black = 0xFF000000u;

class RunQueueTest : public LayerTest {};

TEST_F(RunQueueTest, SetImageShowsInTheFrameOfTheRunWithoutABlend) {
  WriteGe("bg.pgd", Width, Height, Red);
  Load(R"(
      sp_set_ex(0, 0, 0, 0, file("bg"))
      run(0, 0, 0)
  )");
  // The command ran (five pushes and the call), but nothing shows before the run.
  Run(6);
  ASSERT_NE(SpriteOf(0), nullptr);
  EXPECT_EQ(TevSpriteViewIs(SpriteOf(0)), 0);
  EXPECT_EQ(At(Draw(), 5, 5), Black);
  EXPECT_EQ(QueuedOps(), 1);
  EXPECT_EQ(QueuedOp(0)->code, adv::OpLayerShowSetEx);

  Pixels frame = Frame();
  EXPECT_EQ(QueuedOps(), 0);
  EXPECT_EQ(At(frame, 0, 0), OnBlack(Red));
  EXPECT_EQ(At(frame, Width - 1, Height - 1), OnBlack(Red));
  EXPECT_EQ(ctx_->code.yield, 1);  // the run ends the script's frame
  EXPECT_EQ(ctx_->buttonSystem.dwInvalidTime, 100u);
}

TEST_F(RunQueueTest, SecondImageOnALayerReplacesTheFirstAtTheRun) {
  WriteGe("one.pgd", Width, Height, Red);
  WriteGe("two.pgd", Width, Height, Blue);
  Load(R"(
      sp_set_ex(0, 0, 0, 3, file("one"))
      run(0, 0, 0)
      sp_set_ex(0, 0, 0, 3, file("two"))
      sp_set_ex(0, 0, 0, 3, file("two"))
      run(0, 0, 0)
  )");
  EXPECT_EQ(At(Frame(), 1, 1), OnBlack(Red));
  const int32_t before = TevGetAllocCount();
  // The layer's image is replaced twice before the next run: the sprite on
  // screen stays until the run, then only the last one is left.
  Run(12);
  EXPECT_EQ(At(Draw(), 1, 1), OnBlack(Red));
  EXPECT_EQ(QueuedOps(), 4);  // release, show, release, show
  EXPECT_EQ(At(Frame(), 1, 1), OnBlack(Blue));
  EXPECT_EQ(TevGetAllocCount(), before);  // one sprite then, one sprite now
}

TEST_F(RunQueueTest, RunTypeRange) {
  WriteGe("bg.pgd", Width, Height, Red);
  struct Case {
    int32_t type;
    int32_t result;  // 1: the queue runs and the picture shows
  };
  // Only types above 100 are refused; a negative type runs the queue without
  // a screen transition.
  for (const Case& c : {Case{101, 0}, Case{INT32_MAX, 0}, Case{-1, 1}, Case{-100, 1}, Case{INT32_MIN, 1},
                        Case{100, 1}, Case{0, 1}}) {
    DebugOutputCapture capture;
    Load("sp_set_ex(0, 0, 0, 0, file(\"bg\"))\n run(" + std::to_string(c.type) + ", 0, 0) -> r1");
    Run(11);
    EXPECT_EQ(lastResult_, c.result) << c.type;
    const bool logged = capture.text().find(sys::cp932("run error : 範囲外の値を指定しています。no = ") +
                                            std::to_string(c.type)) != std::string::npos;
    EXPECT_EQ(logged, c.result == 0) << c.type << capture.text();
    EXPECT_EQ(QueuedOps(), c.result == 1 ? 0 : 1) << c.type;
    EXPECT_EQ(TevSpriteViewIs(SpriteOf(0)), c.result) << c.type;
    adv::AdvLayerClear(&Layer(0));
    adv::AdvRunExecute(ctx_);
  }
}

TEST_F(RunQueueTest, RunInsideABlockWaitsForTheBlockToClose) {
  WriteGe("bg.pgd", Width, Height, Red);
  Load(R"(
      run_stack(1)
      sp_set_ex(0, 0, 0, 0, file("bg"))
      run(0, 250, 1)
      mov r1, 1
      run_stack(0)
      mov r2, 2
  )");
  Run(13);
  // run returned at once: the block deferred it with its arguments.
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(QueuedOps(), 1);
  EXPECT_EQ(ctx_->runState.deferredKind, 1);
  EXPECT_EQ(ctx_->runState.time, 250);
  EXPECT_EQ(At(Draw(), 2, 2), Black);
  // The block's end runs the queue and yields like a run.
  Run();
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(QueuedOps(), 0);
  EXPECT_EQ(ctx_->runState.deferredKind, 0);
  EXPECT_EQ(ctx_->runBlockOpen, 0);
  EXPECT_EQ(At(Draw(), 2, 2), OnBlack(Red));
}

TEST_F(RunQueueTest, NoWaitRunInsideABlockGivesLayerTransitionsTheirOwnTime) {
  WriteGe("one.pgd", Width, Height, Red);
  WriteGe("two.pgd", Width, Height, Blue);
  Load(R"(
      sp_set_ex(0, 0, 0, 4, file("one"))
      run_no_wait()
      run_stack(1)
      sp_set_transition(300, 1, 4, file("two"))
      run_no_wait()
      run_stack(0)
  )");
  Run(15);
  EXPECT_EQ(Layer(4).transitionState, 2);
  EXPECT_EQ(Layer(4).transitionTime, 300);
  EXPECT_EQ(QueuedOps(), 1);  // the transition op: the block still holds it
  Run();
  // The run of the block started the transition with the layer's own time.
  EXPECT_EQ(QueuedOps(), 0);
  EXPECT_EQ(Layer(4).transitionTime, 0);
  EXPECT_EQ(Layer(4).oldSprite, nullptr);
  EXPECT_EQ(adv::AdvRunNoWaitIs(), 0);
  // The cross-fade takes its 300 ms: the composite shows the old image at
  // its start and the new one at its end (both at the composite's alpha of
  // 255 x 255 / 256); the next layer step ends it.
  EXPECT_EQ(At(Draw(), 3, 3), OnBlack(0xFEFE0000u));
  sys::clockAdvance(300);
  TevUpdateTime();
  EXPECT_EQ(At(Draw(), 3, 3), OnBlack(0xFE0000FEu));
  EXPECT_EQ(Layer(4).transitionState, 2);
  EXPECT_EQ(At(Draw(), 3, 3), OnBlack(Blue));
  EXPECT_EQ(Layer(4).transitionState, 0);
}

TEST_F(RunQueueTest, HeldControlRunsTheQueueWithoutTheScreenTransition) {
  WriteGe("bg.pgd", Width, Height, Red);
  Load(R"(
      sp_set_ex(0, 0, 0, 0, file("bg"))
      run(1, 500, 0)
  )");
  testing_support::SetFrameInput({.keyOn = TEV_KEY_CONTROL});
  Run();
  EXPECT_EQ(ctx_->code.yield, 1);
  EXPECT_EQ(ctx_->buttonSystem.dwInvalidTime, 0u);  // skipped: no dead time, no transition
  EXPECT_EQ(TevSpriteViewIs(SpriteOf(0)), 1);
}

TEST_F(RunQueueTest, ShowingALayerThatLostItsImageIsLoggedAndTheRestRuns) {
  WriteGe("bg.pgd", Width, Height, Red);
  Load(R"(
      sp_set_ex(0, 0, 0, 0, file("bg"))
      sp_set_ex(0, 0, 0, 1, file("bg"))
      face_init(0, -1, -1, 0, 0)
      face_cls(0)
      run_no_wait()
  )");
  DebugOutputCapture capture;
  Run();
  EXPECT_NE(capture.text().find(sys::cp932("run error : 既に消されたレイヤーを表示しようとしています。drawlayer = 0")),
            std::string::npos)
      << capture.text();
  EXPECT_EQ(SpriteOf(0), nullptr);
  EXPECT_EQ(TevSpriteViewIs(SpriteOf(1)), 1);
}

TEST_F(RunQueueTest, SpriteOperationsCarryTheWholeHandle) {
  auto* sprite = reinterpret_cast<SpriteRecord*>(uintptr_t{0x7F12345678ABCDE0});
  adv::PendingLayerOp op = adv::AdvLayerOpSprite(adv::OpSpriteHide, sprite, 0);
  EXPECT_EQ(op.code, adv::OpSpriteHide);
  EXPECT_EQ(adv::AdvLayerOpSpriteOf(op), sprite);
  EXPECT_EQ(adv::AdvLayerOpVisibleOf(op), 0u);
  EXPECT_EQ(adv::AdvLayerOpVisibleOf(adv::AdvLayerOpSprite(adv::OpSpriteShow, sprite, 1)), 1u);
}

TEST_F(RunQueueTest, ImmediateReleaseDropsTheQueuedOperationsOnItsSprite) {
  WriteGe("bg.pgd", 8, 8, Red);
  Script(R"(
      sp_set_ex(0, 0, 0, 0, file("bg"))
      run_no_wait()
      face_init(0, -1, -1, 0, 0)
      sp_hide(0)
      face_cls(0)
  )");
  // The hide was queued for a sprite that face_cls released at once: the run
  // must not reach it.
  ASSERT_EQ(QueuedOps(), 1);
  EXPECT_EQ(QueuedOp(0)->code, 0u);
  EXPECT_EQ(adv::AdvRunExecute(ctx_), 1);
  EXPECT_EQ(QueuedOps(), 0);
}

TEST_F(RunQueueTest, AResetReleasesTheSpritesItsQueueWasToRelease) {
  WriteGe("one.pgd", Width, Height, Red);
  WriteGe("two.pgd", Width, Height, Blue);
  Load(R"(
      sp_set_ex(0, 0, 0, 3, file("one"))
      run(0, 0, 0)
      sp_set_ex(0, 0, 0, 3, file("two"))
  )");
  EXPECT_EQ(At(Frame(), 1, 1), OnBlack(Red));
  Run(6);
  ASSERT_EQ(QueuedOps(), 2);  // release of the first sprite, show of the second
  // The queue never runs: a reset clears it. The replaced sprite must go
  // with it instead of staying alive (and on the render list) for good.
  adv::AdvScriptReset(ctx_);
  EXPECT_EQ(QueuedOps(), 0);
  EXPECT_EQ(At(Draw(), 1, 1), Black) << "the replaced sprite is released, not left on screen";
}

TEST_F(RunQueueTest, ButtonOperationsCheckTheirGroupAndButton) {
  WriteGe("bg.pgd", 8, 8, Red);
  adv::LayerObject* object = adv::AdvLayerObjectCreate(adv::ObjectKindButton, 128 * 2 + 5);
  ASSERT_NE(object, nullptr);
  object->hSprite = adv::AdvSpriteLoad("BG", 0, 0, 0);
  ASSERT_NE(object->hSprite, nullptr);
  for (const adv::PendingLayerOp& op :
       {adv::PendingLayerOp{adv::OpButtonView4, {2, 5, 1}}, adv::PendingLayerOp{adv::OpButtonView4, {16, 5, 0}},
        adv::PendingLayerOp{adv::OpButtonView5, {2, 128, 0}}, adv::PendingLayerOp{adv::OpButtonShow, {0xFFFFFFFF, 5}}})
    ASSERT_EQ(adv::AdvLayerOpQueue(&op), 1);
  adv::AdvRunExecute(ctx_);
  // Only the first names the button; the others fall outside the groups or
  // buttons and change nothing.
  EXPECT_EQ(TevSpriteViewIs(object->hSprite), 1);
  adv::AdvLayerObjectReleaseNow(object);
}

}  // namespace
