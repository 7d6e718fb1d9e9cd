// The file, folder and text-file commands on a program folder of the test's
// own: text files are appended to whole, and paths from the script stay
// inside the game's folders.
#include "interface/file_commands.h"

#include <filesystem>
#include <string>

#include "script/script_fixture.h"
#include "shell/program_values.h"
#include "support/files.h"

namespace {

class FileCommandTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    saved_ = adv::AdvProgramValues();
    std::filesystem::create_directories(program_);
    std::filesystem::create_directories(save_);
    std::snprintf(adv::AdvProgramValues().programFolder, adv::ProgramPathSize, "%s", program_.c_str());
    std::snprintf(adv::AdvProgramValues().saveFolder, adv::ProgramPathSize, "%s", save_.c_str());
  }
  void TearDown() override {
    adv::AdvProgramValues() = saved_;
    ScriptTest::TearDown();
  }

  std::string Text(const std::filesystem::path& path) { return testing_support::ReadText(path); }

  testing_support::TempFolder root_{"file_commands"};
  std::filesystem::path program_ = root_ / "game";
  std::filesystem::path save_ = root_ / "game" / "save";
  adv::ProgramValues saved_;
};

TEST_F(FileCommandTest, TextFileSaveAppendsWithEscapes) {
  Load(R"(
    text_file_save("a\\'b\\'\\n", "out.txt") -> r1
    text_file_save("a\\'b\\'\\n", "out.txt") -> r2
    text_file_save("x\\y", "save\\second.txt") -> r3
  )");
  Run();
  EXPECT_EQ(Reg(1), 6);
  EXPECT_EQ(Reg(2), 6);
  EXPECT_EQ(Text(program_ / "out.txt"), "a\"b\"\r\na\"b\"\r\n");
  EXPECT_EQ(Reg(3), 3);
  EXPECT_EQ(Text(save_ / "second.txt"), "x\\y");
}

TEST_F(FileCommandTest, AppendTargetTruncatesAndAppendsLines) {
  ASSERT_TRUE(testing_support::WriteFile(save_ / "log.txt", "old"));
  const std::string target = (save_ / "log.txt").string();
  Load("string(0) -> r1\n"
       "strcpy(-1, \"" + target + "\", r1)\n"
       "truncate_file(r1)\n"
       "append_file(\"one\") -> r2\n"
       "append_file(\"two\") -> r3\n");
  Run();
  EXPECT_EQ(Reg(2), 1);
  EXPECT_EQ(Reg(3), 1);
  EXPECT_EQ(Text(save_ / "log.txt"), "one\r\ntwo\r\n");
}

TEST_F(FileCommandTest, AppendWithoutATargetFails) {
  // An empty register names no file: the target is empty, as before any
  // truncate_file or append_set_file.
  Load(R"(
    string(0) -> r1
    append_set_file(r1)
    mov r2, 7
    append_file("x") -> r2
  )");
  Run();
  EXPECT_EQ(Reg(2), 0);
  EXPECT_STREQ(adv::AdvAppendTarget(), "");
}

struct PathCase {
  const char* path;
  bool allowed;
};

TEST_F(FileCommandTest, ScriptPathsStayInsideTheGameFolders) {
  const std::string inProgram = program_.string() + "/x.txt";
  const std::string inSave = save_.string() + "\\x.txt";
  const std::string dotsInAbsolute = program_.string() + "/../" + program_.filename().string() + "/x.txt";
  const PathCase cases[] = {
      {"x.txt", true},
      {"save\\x.txt", true},
      {inProgram.c_str(), true},
      {inSave.c_str(), true},
      {"..\\x.txt", false},
      {"save\\..\\..\\x.txt", false},
      {"a/../../x.txt", false},
      {dotsInAbsolute.c_str(), false},
      {"/etc/passwd", false},
      {"C:\\x.txt", false},
      {"", false},
  };
  for (const PathCase& c : cases) {
    std::string out;
    EXPECT_EQ(adv::AdvScriptPathAllowed(c.path, &out), c.allowed) << c.path;
  }
}

TEST_F(FileCommandTest, RefusedPathsWriteNothing) {
  Load(R"(
    text_file_save("x", "..\\escaped.txt") -> r1
    text_file_save("x", "/etc/escaped.txt") -> r2
    file_delete("..\\victim.txt") -> r3
    file_rename("..\\moved.txt", "inside.txt") -> r4
  )");
  ASSERT_TRUE(testing_support::WriteFile(root_ / "victim.txt", "v"));
  ASSERT_TRUE(testing_support::WriteFile(program_ / "inside.txt", "i"));
  Run();
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(Reg(3), 0);
  EXPECT_EQ(Reg(4), 0);
  EXPECT_FALSE(std::filesystem::exists(root_ / "escaped.txt"));
  EXPECT_TRUE(std::filesystem::exists(root_ / "victim.txt"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "moved.txt"));
  EXPECT_TRUE(std::filesystem::exists(program_ / "inside.txt"));
}

TEST_F(FileCommandTest, DeleteRenameAndFolders) {
  ASSERT_TRUE(testing_support::WriteFile(program_ / "a.txt", "a"));
  ASSERT_TRUE(testing_support::WriteFile(program_ / "b.txt", "b"));
  Load(R"(
    file_rename("b.txt", "a.txt") -> r1
    file_rename("c.txt", "a.txt") -> r2
    file_delete("b.txt") -> r3
    file_delete("b.txt") -> r4
    dir_exist("save") -> r5
    dir_exist("nothing") -> r6
    string(0) -> r7
    get_exe_folder(r7) -> r8
    get_save_folder("not a register") -> r9
  )");
  Run();
  EXPECT_EQ(Reg(1), 0);  // the target exists
  EXPECT_EQ(Reg(2), 1);
  EXPECT_EQ(Text(program_ / "c.txt"), "a");
  EXPECT_EQ(Reg(3), 1);
  EXPECT_EQ(Reg(4), 0);
  EXPECT_FALSE(std::filesystem::exists(program_ / "b.txt"));
  EXPECT_EQ(Reg(5), 1);
  EXPECT_EQ(Reg(6), 0);
  EXPECT_EQ(Reg(8), 1);
  EXPECT_STREQ(ctx_->strings.registers[0], program_.c_str());
  EXPECT_EQ(Reg(9), 0);
}

}  // namespace
