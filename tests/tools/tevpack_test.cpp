// The tevpack tool: a folder in, an archive out, or an error and the old
// archive left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pack_writer.h"
#include "support/files.h"
#include "support/process.h"
#include "sys/text_codec.h"

namespace fs = std::filesystem;

namespace {

class TevpackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "in");
  }

  static void Write(const fs::path& path, const std::string& text) {
    ASSERT_TRUE(testing_support::WriteFile(path, text)) << path;
  }
  static std::string ReadAll(const fs::path& path) { return testing_support::ReadText(path); }
  // Runs the tool; its exit code.
  int Pack() {
    testing_support::ProgramRun run;
    run.program = fs::path(TEV_BUILD_DIR) / "tools" / "tevpack";
    run.arguments = {(root_ / "in").string(), Archive().string()};
    return testing_support::RunProgram(run).exitCode;
  }
  fs::path Archive() const { return root_ / "in.pac"; }

  testing_support::TempFolder root_{"tevpack"};
};

TEST_F(TevpackTest, PacksTheFoldersFiles) {
  Write(root_ / "in" / "bg01.png", "background");
  Write(root_ / "in" / "表紙.png", "cover");
  Write(root_ / "in" / "empty.txt", "");
  Write(root_ / "in" / "sub" / "skipped.txt", "not packed");
  ASSERT_EQ(Pack(), 0);

  std::string expected, error;
  ASSERT_TRUE(tevpack::BuildPackArchive(
      {{"bg01.png", "background"}, {sys::cp932("表紙.png"), "cover"}, {"empty.txt", ""}}, &expected, &error));
  EXPECT_EQ(ReadAll(Archive()), expected);
  EXPECT_EQ(ReadAll(Archive()).substr(0, 4), "PACK");
}

TEST_F(TevpackTest, RefusedFolderLeavesTheOldArchive) {
  Write(Archive(), "old archive");
  struct Case {
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"a.txt", "A.TXT"},                                   // the same name once upper-cased
      {"a.txt", "a_name_of_thirty_two_bytes_xx.txt"},       // longer than 31 bytes
  };
  for (const Case& c : cases) {
    fs::remove_all(root_ / "in");
    Write(root_ / "in" / c.first, "1");
    Write(root_ / "in" / c.second, "2");
    EXPECT_EQ(Pack(), 1) << c.second;
    EXPECT_EQ(ReadAll(Archive()), "old archive");
  }
  size_t entries = 0;
  for ([[maybe_unused]] auto& entry : fs::directory_iterator(root_.path())) ++entries;
  EXPECT_EQ(entries, 2u) << "no temporary file is left";
}

}  // namespace
