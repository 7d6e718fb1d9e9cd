// lumaro opens its engine from the "dll" folder beside itself and binds the
// exports by name on first use.
#include "shell/tev_binding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TEV.h"
#include "support/files.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace {

using testing_support::RunResult;

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = fs::path(TEV_BUILD_DIR) / "game";
    fs::create_directories(folder_ / "dll");
    fs::copy_file(game_ / "lumaro", folder_ / "lumaro");
    // The system layer stands in for the platform's own libraries, so it is
    // always there; only the engine may be missing.
    fs::copy_file(game_ / "dll" / "libtevsys.so", folder_ / "dll" / "libtevsys.so");
  }
  // The copied lumaro, run from the root folder in this test's own session.
  RunResult RunLumaro() const {
    testing_support::ProgramRun run;
    run.program = folder_ / "lumaro";
    run.environment = session_.Environment();
    return testing_support::RunProgram(run);
  }

  testing_support::TempFolder root_{"lumaro_binding"};
  testing_support::LumaroSession session_{root_.path()};
  fs::path game_, folder_ = root_ / "game";
};

TEST_F(BindingTest, MissingEngineEndsWithExitCodeOneAndNoOutput) {
  RunResult result = RunLumaro();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "");
}

TEST_F(BindingTest, EngineBesideTheProgramIsLoadedByFullPath) {
  fs::copy_file(game_ / "dll" / "libTEV.so", folder_ / "dll" / "libTEV.so");
  // Run from another working directory (the root folder): the program finds
  // its own folder, loads the engine and goes on to its version block, which
  // this folder lacks (its start-up box goes to standard error headless).
  RunResult result = RunLumaro();
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("[0x0001]"), std::string::npos) << result.output;
}

TEST(BindingCallTest, ExportsAreBoundOnFirstCall) {
  ASSERT_TRUE(adv::TevBindingOpen((fs::path(TEV_BUILD_DIR) / "game").string()));
  EXPECT_TRUE(adv::TevBindingIsOpen());
  TevList* list = TevListCreate();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(TevListPush(list, 42, 3), 1);
  EXPECT_EQ(TevListGetData(list, 3, 0), 42);
  TevListRelease(list);
}

TEST(BindingCallTest, VariadicExportsAreFormattedAndForwarded) {
  ASSERT_TRUE(adv::TevBindingOpen((fs::path(TEV_BUILD_DIR) / "game").string()));
  // Formatted here and handed on whole; outside an initialised engine both
  // report success.
  const std::string longText(5000, 'x');
  EXPECT_EQ(TevDebugPrintf(10, "", "%s %d", longText.c_str(), 7), 1);
  EXPECT_EQ(TevErrorLogPrintf("%s", longText.c_str()), 1);
}

}  // namespace
