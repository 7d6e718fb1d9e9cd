// lumaro opens its engine from the "dll" folder beside itself and binds the
// exports by name on first use.
#include "shell/tev_binding.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "TEV.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int exitCode;
  std::string output;
};

RunResult RunCommand(const std::string& command) {
  RunResult result{-1, {}};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) result.output.append(buffer, n);
  int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = fs::path(TEV_BUILD_DIR) / "game";
    folder_ = fs::temp_directory_path() / ("lumaro_binding_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "dll");
    fs::copy_file(game_ / "lumaro", folder_ / "lumaro");
    // The system layer stands in for the platform's own libraries, so it is
    // always there; only the engine may be missing.
    fs::copy_file(game_ / "dll" / "libtevsys.so", folder_ / "dll" / "libtevsys.so");
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path game_, folder_;
};

TEST_F(BindingTest, MissingEngineEndsWithExitCodeOneAndNoOutput) {
  RunResult result = RunCommand((folder_ / "lumaro").string());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "");
}

TEST_F(BindingTest, EngineBesideTheProgramIsLoadedByFullPath) {
  fs::copy_file(game_ / "dll" / "libTEV.so", folder_ / "dll" / "libTEV.so");
  // Run from another working directory: the program finds its own folder,
  // loads the engine and goes on to its version block, which this folder
  // lacks (its start-up box goes to standard error headless).
  RunResult result = RunCommand("cd / && " + (folder_ / "lumaro").string());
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
