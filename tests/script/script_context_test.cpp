// Finding the ScriptContext through the engine's default task data.
#include <gtest/gtest.h>

#include <memory>

#include "TEV.h"
#include "core/engine_fixture.h"
#include "core/task.h"
#include "script/script_context.h"

namespace {

int32_t Idle(void*) { return 0; }

class ScriptContextTest : public EngineStateTest {
 protected:
  void SetUp() override {
    EngineStateTest::SetUp();
    ASSERT_TRUE(engine_.StartTasks());
  }
};

TEST_F(ScriptContextTest, FoundThroughTheDefaultTaskData) {
  EXPECT_EQ(adv::AdvGetScriptContext(), nullptr);
  void* data = nullptr;
  TaskRecord* task = TevTaskCreate(Idle, Idle, sizeof(adv::StartTaskData), &data, 1, nullptr, "StartFunc");
  ASSERT_NE(task, nullptr);
  TevTaskSetTaskData(task);
  auto* block = static_cast<adv::StartTaskData*>(data);
  EXPECT_EQ(adv::AdvGetStartTaskData(), block);
  EXPECT_EQ(adv::AdvGetScriptContext(), &block->context);
  // The block starts zero-filled: an empty interpreter state.
  EXPECT_EQ(block->context.valueStackIndex, 0);
  EXPECT_EQ(block->context.returnList, nullptr);

  // Megabytes (the action sets): on the heap, not the stack.
  auto installed = std::make_unique<adv::StartTaskData>();
  adv::AdvSetStartTaskData(installed.get());
  EXPECT_EQ(adv::AdvGetScriptContext(), &installed->context);
  adv::AdvSetStartTaskData(nullptr);
  EXPECT_EQ(adv::AdvGetScriptContext(), &block->context);
}

}  // namespace
