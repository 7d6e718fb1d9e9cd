// A fixture that assembles a script snippet, installs it with its tables into
// a fresh start-task block (as the loader would) and runs its core
// instructions the way the interpreter loop does. No part of the engine is up;
// derived fixtures start the parts they need through engine_, and TearDown
// takes them down after the script's own blocks are freed.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TEV.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_context.h"
#include "script/script_files.h"
#include "script_assembler.h"
#include "support/capture.h"
#include "support/engine_harness.h"

// Binds a test's own handler to a command, in place of the handler the table
// holds (AdvCommandGroupTableInit puts the table back).
inline bool TestCommandBind(adv::Command command, adv::CommandHandler handler) {
  adv::AdvCommandBind(command, nullptr);
  return adv::AdvCommandBind(command, handler);
}

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { StartTaskBegin(); }

  void TearDown() override {
    StartTaskEnd();
    engine_.Stop();
  }

  // A fresh start-task block, made current (SetUp's; a fixture that keeps
  // the engine up for a whole suite makes one for each case, in the memory
  // of the one before: the block is megabytes, dear to map anew).
  void StartTaskBegin() {
    if (data_) {
      std::destroy_at(data_.get());
      std::construct_at(data_.get());
    } else {
      data_ = std::make_unique<adv::StartTaskData>();
    }
    adv::AdvSetStartTaskData(data_.get());
    ctx_ = &data_->context;
    // The message window holds no button group, as the script reset at a
    // script load leaves it (a zeroed window would claim group 0).
    ctx_->messageWindow.nButtonGroup = -1;
    ctx_->returnList = TevListCreate();
    data_->accessList = TevListCreate();
  }

  // Frees the block and what the script loaded into it; the engine stays.
  void StartTaskEnd() {
    while (ctx_->returnList->next) TevMemoryFree(reinterpret_cast<void*>(TevListPopFirst(ctx_->returnList)));
    TevListRelease(ctx_->returnList);
    adv::AdvAccessFree();
    adv::AdvScriptFilesFree(ctx_);
    adv::AdvSetStartTaskData(nullptr);
  }

  static uint8_t* Block(const std::vector<uint8_t>& bytes) {
    auto* block = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(bytes.size()), 1));
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
  }

  // Installs assembled files as the loader does.
  void Install(const scriptasm::GameFiles& files) {
    ASSERT_TRUE(adv::AdvScriptCodeInstall(ctx_->code, Block(files.script), static_cast<uint32_t>(files.script.size())));
    for (int i = 0; i < adv::TableFileCount; ++i)
      ASSERT_TRUE(adv::AdvScriptTableInstall(ctx_->tables, static_cast<adv::TableFile>(i), Block(files.tables[i]),
                                             static_cast<uint32_t>(files.tables[i].size())));
  }

  // Assembles and installs source; fails the test on assembler errors.
  void Load(const std::string& source, bool scramble = false) {
    scriptasm::AssembleOptions options;
    options.scramble = scramble;
    options.checkCalls = checkCalls_;
    scriptasm::AssembleResult result = scriptasm::Assemble(source, options);
    ASSERT_TRUE(result.ok) << result.errors;
    files_ = result.files;
    Install(files_);
  }

  // Runs instructions from the PC until the end of the code, a yield or
  // maxSteps; returns the number of instructions run.
  int Run(int maxSteps = 10000) {
    int steps = 0;
    adv::ScriptCode& code = ctx_->code;
    while (steps < maxSteps && code.pc < code.codeSize && code.codeSize - code.pc >= 4) {
      code.yield = 0;
      ctx_->lastInstructionPosition = code.pc;
      uint32_t word = adv::AdvCodeFetch(ctx_);
      code.currentCommand = word;
      ++steps;
      if (adv::CommandGroupOf(word) == adv::CoreGroup) lastResult_ = adv::AdvCoreInstructionRun(ctx_, word);
      if (code.yield) break;
    }
    return steps;
  }

  int32_t Reg(int n) const { return ctx_->registers[n]; }

  testing_support::EngineHarness engine_;
  std::unique_ptr<adv::StartTaskData> data_;
  adv::ScriptContext* ctx_ = nullptr;
  scriptasm::GameFiles files_;
  int32_t lastResult_ = -1;
  // Fixtures that bind handlers of their own to command names assemble their
  // calls without the command table's checks.
  bool checkCalls_ = true;
};
