// A fixture with a game folder of its own: "<temp>/game" with "data" (a
// search folder, where assembled scripts are written) and "save" (the save
// folder of the program values), on top of the script fixture's start-task
// block. The engine state exists (no window), so files are found through the
// engine's file layer.
#pragma once

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "shell/program_values.h"
#include "script/script_fixture.h"

class GameFolderTest : public ScriptTest {
 protected:
  void SetUp() override {
    ASSERT_NE(tev::SystemCreate(), nullptr);
    ScriptTest::SetUp();
    static int counter = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("adv_game_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "data");
    std::filesystem::create_directories(root_ / "save");
    ASSERT_EQ(TevSystemPathInit(), 1);
    ASSERT_EQ(TevSystemPathSet(Data().c_str()), 1);
    adv::AdvProgramValues() = adv::ProgramValues{};
    Copy(adv::AdvProgramValues().programFolder, root_.string());
    Copy(adv::AdvProgramValues().saveFolder, Save());
  }
  void TearDown() override {
    ScriptTest::TearDown();
    TevSystemPathUninit();
    std::filesystem::remove_all(root_);
    adv::AdvProgramValues() = adv::ProgramValues{};
    tev::SystemDestroy();
  }

  std::string Data() const { return (root_ / "data").string(); }
  std::string Save() const { return (root_ / "save").string(); }

  // Assembles source into the data folder; fails the test on errors.
  void WriteGame(const std::string& source, uint32_t stamp = 0x1234) {
    scriptasm::AssembleOptions options;
    options.buildStamp = stamp;
    scriptasm::AssembleResult result = scriptasm::Assemble(source, options);
    ASSERT_TRUE(result.ok) << result.errors;
    files_ = result.files;
    std::string error;
    ASSERT_TRUE(scriptasm::WriteGameFiles(files_, Data(), &error)) << error;
  }

  static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  template <size_t N>
  static void Copy(char (&out)[N], const std::string& text) {
    std::snprintf(out, N, "%s", text.c_str());
  }

  std::filesystem::path root_;
};
