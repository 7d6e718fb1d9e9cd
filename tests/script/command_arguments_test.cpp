// The command table's argument lists against the handlers: every bound
// command, called as op_call calls it with as many values as its list has,
// takes exactly those off the value stack (the assembler checks scripts
// against the lists, so a list that is wrong would refuse a right script or
// pass a wrong one).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "format/command_table.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_runtime.h"
#include "support/capture.h"
#include "sys/machine.h"
#include "text/text_fixture.h"

namespace {

using testing_support::DebugOutputCapture;

// Below the arguments: a handler that takes more than its list says pops it.
constexpr int32_t Guard = 0x5EA1;
constexpr uint32_t CallPc = 0x40;

// What stands for each kind of argument: the empty value of a text or a file
// name, string register 0, label 0 (none), 0.
int32_t ValueFor(adv::ArgumentKind kind) {
  switch (kind) {
    case adv::ArgumentKind::Text:
    case adv::ArgumentKind::File:
      return static_cast<int32_t>(adv::EmptyTextValue);
    case adv::ArgumentKind::StringRegister:
      return static_cast<int32_t>(adv::StringRef(0));
    default:
      return 0;
  }
}

std::vector<const adv::CommandName*> ScriptCommands() {
  std::vector<const adv::CommandName*> commands;
  for (const adv::CommandName& entry : adv::AllCommandNames())
    if (adv::CommandGroupOf(entry.code) != adv::CoreGroup) commands.push_back(&entry);
  return commands;
}

// The cases share one text fixture (see SuiteTextFixture): each begins with
// a fresh start-task block and the text state, and what its command made
// goes at its end.
class CommandArgumentsTest : public ::testing::TestWithParam<const adv::CommandName*> {
 protected:
  static void SetUpTestSuite() {
    fixture_ = new text_testing::SuiteTextFixture;
    fixture_->SuiteBegin();
  }
  static void TearDownTestSuite() {
    fixture_->SuiteEnd();
    delete fixture_;
    fixture_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(fixture_ && fixture_->Up()) << "the text fixture is not up";
    fixture_->CaseBegin();
    ctx_ = fixture_->Context();
    adv::AdvCommandGroupTableInit();
    // Nothing a command opens reaches the desktop.
    sys::setOpenDocumentHook([](const std::string&, const std::string&) { return false; });
  }
  void TearDown() override {
    if (!ctx_) return;
    sys::setOpenDocumentHook(nullptr);
    // What the command made (sprites, button sets, windows, sounds) goes as
    // it goes when a game ends; the render object and the return list are
    // the fixture's and stay for its own end of the case.
    TevRender* render = ctx_->render;
    TevList* returns = ctx_->returnList;
    ctx_->render = nullptr;
    ctx_->returnList = TevListCreate();
    adv::AdvScriptUninit(ctx_);
    ctx_->render = render;
    ctx_->returnList = returns;
    TevReleaseCursor();  // set_cursor's, which the engine's shut-down releases
    fixture_->CaseEnd();
  }

  static inline text_testing::SuiteTextFixture* fixture_ = nullptr;
  adv::ScriptContext* ctx_ = nullptr;
};

TEST_P(CommandArgumentsTest, HandlerPopsExactlyTheListedArguments) {
  const adv::CommandName& command = *GetParam();
  std::vector<adv::CommandArgument> arguments;
  ASSERT_TRUE(adv::ParseCommandArguments(command.arguments, &arguments)) << command.arguments;
  const adv::CommandHandler handler = adv::AdvCommandHandlerFind(command.code);
  ASSERT_NE(handler, nullptr);

  adv::AdvStackPush(ctx_, Guard);
  for (const adv::CommandArgument& argument : arguments) adv::AdvStackPush(ctx_, ValueFor(argument.kind));
  ctx_->code.pc = CallPc;
  ctx_->code.currentCommand = command.code;
  ctx_->code.yield = 0;
  ctx_->resultRegister = 9;
  DebugOutputCapture capture;
  handler(ctx_);
  EXPECT_EQ(capture.text().find("not stack"), std::string::npos) << capture.text();
  const std::string_view name = command.name;
  if (name == "select_item") {
    // Read by select from the code that follows it (six values, as
    // listed); called on its own it leaves its arguments where they are.
    EXPECT_EQ(ctx_->valueStackIndex, 1 + static_cast<int32_t>(arguments.size()));
  } else if (name == "set_stack_point") {
    // Moves the stack index to its argument (0 here) once it has taken it.
    EXPECT_EQ(ctx_->valueStackIndex, 0);
  } else {
    EXPECT_EQ(ctx_->valueStackIndex, 1) << command.name << "(" << command.arguments << ")";
  }
  EXPECT_EQ(ctx_->valueStack[0], Guard);
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CommandArgumentsTest, ::testing::ValuesIn(ScriptCommands()),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
