// The tevpack tool: a folder in, an archive out, or an error and the old
// archive left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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
  // Runs the tool with these arguments.
  static testing_support::RunResult Tool(std::vector<std::string> arguments) {
    testing_support::ProgramRun run;
    run.program = fs::path(TEV_BUILD_DIR) / "tools" / "tevpack";
    run.arguments = std::move(arguments);
    return testing_support::RunProgram(run);
  }
  // Packs the folder "in"; the tool's exit code, its output in *output.
  int Pack(std::string* output = nullptr) {
    testing_support::RunResult result = Tool({(root_ / "in").string(), Archive().string()});
    if (output) *output = result.output;
    return result.exitCode;
  }
  fs::path Archive() const { return root_ / "in.pac"; }

  testing_support::TempFolder root_{"tevpack"};
};

TEST_F(TevpackTest, PacksTheFoldersFilesAndThoseOfItsSubfolders) {
  Write(root_ / "in" / "bg01.png", "background");
  Write(root_ / "in" / "表紙.png", "cover");
  Write(root_ / "in" / "empty.txt", "");
  // Stored under its own name: the engine looks names up without folders.
  Write(root_ / "in" / "chara" / "face" / "smile.png", "smile");
  std::string output;
  ASSERT_EQ(Pack(&output), 0);
  EXPECT_NE(output.find("4 files"), std::string::npos) << output;

  std::string expected, error;
  ASSERT_TRUE(tevpack::BuildPackArchive({{"bg01.png", "background"},
                                         {sys::cp932("表紙.png"), "cover"},
                                         {"empty.txt", ""},
                                         {"smile.png", "smile"}},
                                        &expected, &error));
  EXPECT_EQ(ReadAll(Archive()), expected);
  EXPECT_EQ(ReadAll(Archive()).substr(0, 4), "PACK");
}

TEST_F(TevpackTest, ListPrintsTheArchivesTable) {
  std::string archive, error;
  ASSERT_TRUE(tevpack::BuildPackArchive({{"b.png", "12345"}, {"a.ogg", "xy"}}, &archive, &error));
  Write(Archive(), archive);
  testing_support::RunResult listed = Tool({"--list", Archive().string()});
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  // Entries in table order (sorted by name) with size and offset: the first
  // file's data follows the 2052-byte tables and two 40-byte entries.
  const size_t a = listed.output.find("A.OGG");
  const size_t b = listed.output.find("B.PNG");
  ASSERT_NE(a, std::string::npos) << listed.output;
  ASSERT_NE(b, std::string::npos) << listed.output;
  EXPECT_LT(a, b);
  EXPECT_NE(listed.output.find(" 2       2132\n", a), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find(" 5       2134\n", b), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("2 files, 7 bytes"), std::string::npos) << listed.output;

  // A file cut short inside its tables or data is refused, named.
  Write(Archive(), archive.substr(0, archive.size() - 1));
  testing_support::RunResult cut = Tool({"--list", Archive().string()});
  EXPECT_EQ(cut.exitCode, 1);
  EXPECT_NE(cut.output.find(Archive().string()), std::string::npos) << cut.output;
}

// A script folder as script_asm writes it, packed as the guide packs it:
// the five files go in, script_asm's record of the build stays out, and
// tevpack says so; so do the files a run of script_asm that was stopped
// left there (its lock, the record of the build it was writing, the files
// it was writing), while a maker's own file of a like name goes in.
TEST_F(TevpackTest, LeavesScriptAsmsRecordOfTheBuildOut) {
  Write(root_ / "in" / "game.asm", "main:\n    end\n");
  testing_support::ProgramRun assemble;
  assemble.program = fs::path(TEV_BUILD_DIR) / "tools" / "script_asm";
  assemble.arguments = {"-o", (root_ / "in" / "script").string(), (root_ / "in" / "game.asm").string()};
  ASSERT_EQ(testing_support::RunProgram(assemble).exitCode, 0);
  fs::remove(root_ / "in" / "game.asm");
  ASSERT_TRUE(fs::exists(root_ / "in" / "script" / "BuildRecord.txt"));
  const fs::path script = root_ / "in" / "script";
  Write(script / "script_asm.lock", "");
  Write(script / "BuildRecord.new", "script_asm build record 1\n");
  Write(script / "Text.dat.writing", "half");
  Write(script / "BuildRecord.txt.writing", "half");
  std::string output;
  ASSERT_EQ(Pack(&output), 0) << output;
  EXPECT_NE(output.find("5 files"), std::string::npos) << output;
  EXPECT_NE(output.find("tevpack: left out " + (script / "BuildRecord.txt").string() +
                        ", script_asm's record of the build (the game never reads it)\n"),
            std::string::npos)
      << output;
  for (const auto& [name, kind] : std::vector<std::pair<std::string, std::string>>{
           {"script_asm.lock", "script_asm's lock of the folder"},
           {"BuildRecord.new", "script_asm's record of a build it was writing"},
           {"Text.dat.writing", "a file script_asm was writing"},
           {"BuildRecord.txt.writing", "a file script_asm was writing"}})
    EXPECT_NE(output.find("tevpack: left out " + (script / name).string() + ", " + kind +
                          " (the game never reads it)\n"),
              std::string::npos)
        << output;
  Write(script / "draft.writing", "the maker's");
  ASSERT_EQ(Pack(&output), 0) << output;
  EXPECT_NE(output.find("6 files"), std::string::npos) << output;
  fs::remove(script / "draft.writing");
  ASSERT_EQ(Pack(&output), 0) << output;
  std::vector<tevpack::PackEntryInfo> entries;
  std::string error;
  ASSERT_TRUE(tevpack::ReadPackTable(Archive().string(), &entries, &error)) << error;
  std::vector<std::string> names;
  for (const tevpack::PackEntryInfo& entry : entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"FILE.DAT", "MEM.DAT", "POINT.DAT", "SCRIPT.SRC", "TEXT.DAT"}));
}

TEST_F(TevpackTest, RefusedFolderLeavesTheOldArchive) {
  Write(Archive(), "old archive");
  struct Case {
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"a.txt", "A.TXT"},                                   // the same name once upper-cased
      {"a.txt", "sub/a.txt"},                               // the same name in another folder
      {"a.txt", "a_name_of_thirty_two_bytes_xx.txt"},       // longer than 32 bytes
  };
  for (const Case& c : cases) {
    fs::remove_all(root_ / "in");
    Write(root_ / "in" / c.first, "1");
    Write(root_ / "in" / c.second, "2");
    std::string output;
    EXPECT_EQ(Pack(&output), 1) << c.second;
    // The message names the file (both files of a clash).
    EXPECT_NE(output.find(fs::path(c.second).filename().string()), std::string::npos) << output;
    EXPECT_EQ(ReadAll(Archive()), "old archive");
  }
  size_t entries = 0;
  for ([[maybe_unused]] auto& entry : fs::directory_iterator(root_.path())) ++entries;
  EXPECT_EQ(entries, 2u) << "no temporary file is left";
}

}  // namespace
