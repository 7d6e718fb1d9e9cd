// A fixture for the save state and the save commands: a fresh start-task
// block with the save state set up as the script load sets it, the engine
// state and file layer, a save folder of the test's own and a fake clock.
// Scripts run through the real command table.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "script/save_buffer.h"
#include "script/command_group_table.h"
#include "script/script_fixture.h"
#include "script/script_runtime.h"
#include "shell/program_values.h"
#include "support/files.h"
#include "sys/clock.h"

class SaveTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_TRUE(engine_.StartState());
    ASSERT_TRUE(engine_.StartFileLayer());
    sys::clockInstallFake(5000);
    adv::ProgramValues& values = adv::AdvProgramValues();
    std::snprintf(values.saveFolder, sizeof(values.saveFolder), "%s", folder_.c_str());
    values.gameWidth = 1280;
    values.gameHeight = 720;
    data_->settings.newestSaveSlot = -1;
    ASSERT_EQ(adv::AdvSaveStateInit(ctx_), 1);
    adv::AdvScriptContextIdSet(adv::ContextMain);
  }

  void TearDown() override {
    adv::AdvSaveStateFree(ctx_);
    adv::AdvCommandGroupTableInit();
    sys::clockRemoveFake();
    adv::AdvProgramValues().saveFolder[0] = '\0';
    ScriptTest::TearDown();
  }

  std::filesystem::path SaveFile(const std::string& name) const { return folder_ / name; }
  std::vector<uint8_t> FileBytes(const std::string& name) const { return testing_support::ReadFile(SaveFile(name)); }

  // Runs the script from its start until it yields or ends.
  void RunScript() {
    ctx_->code.pc = ctx_->code.startOffset;
    Run();
  }

  static int32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
  }

  testing_support::TempFolder folder_{"save_test"};
};
