// A fixture with a game folder of its own: "<temp>/game" with "data" (a
// search folder, where assembled scripts are written) and "save" (the save
// folder of the program values), on top of the script fixture's start-task
// block. The engine state and its file layer are up (no window), so files are
// found through the engine's file layer.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/program_values.h"
#include "script/script_fixture.h"
#include "support/files.h"
#include "support/game_folder.h"

class GameFolderTest : public ScriptTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.StartState());
    ScriptTest::SetUp();
    std::filesystem::create_directories(root_ / "data");
    std::filesystem::create_directories(root_ / "save");
    ASSERT_TRUE(engine_.StartFileLayer(Data()));
    ProgramValuesReset();
  }
  void TearDown() override {
    ScriptTest::TearDown();
    adv::AdvProgramValues() = adv::ProgramValues{};
  }

  // The program values' defaults, with the game folder and its save folder.
  void ProgramValuesReset() {
    adv::AdvProgramValues() = adv::ProgramValues{};
    Copy(adv::AdvProgramValues().programFolder, root_.string());
    Copy(adv::AdvProgramValues().saveFolder, Save());
  }

  std::string Data() const { return (root_ / "data").string(); }
  std::string Save() const { return (root_ / "save").string(); }

  // Assembles source into the data folder; fails the test on errors.
  void WriteGame(const std::string& source, uint32_t stamp = 0x1234) {
    scriptasm::AssembleOptions options;
    options.buildStamp = stamp;
    ASSERT_TRUE(testing_support::AssembleGame(source, Data(), options, &files_));
  }

  static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    ASSERT_TRUE(testing_support::WriteFile(path, bytes)) << path;
  }
  static void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(testing_support::WriteFile(path, bytes)) << path;
  }
  static std::vector<uint8_t> ReadFile(const std::filesystem::path& path) { return testing_support::ReadFile(path); }

  template <size_t N>
  static void Copy(char (&out)[N], const std::string& text) {
    std::snprintf(out, N, "%s", text.c_str());
  }

  testing_support::TempFolder root_{"adv_game"};
};
