// The file, folder and text-file commands on a program folder of the test's
// own: text files are appended to whole, and paths from the script stay
// inside the game's folders (program, save and temporary folder), judged by
// real paths: a linked folder inside the game that points elsewhere leads
// nowhere.
#include "interface/file_commands.h"

#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "TEV.h"
#include "interface/data_file.h"
#include "interface/log_lines.h"
#include "script/script_fixture.h"
#include "shell/program_values.h"
#include "shell/script_paths.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/process.h"
#include "sys/dialog.h"
#include "sys/file.h"
#include "sys/text_codec.h"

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
    sys::setGameFolders({});
    adv::AdvProgramValues() = saved_;
    ScriptTest::TearDown();
  }

  std::string Text(const std::filesystem::path& path) { return testing_support::ReadText(path); }

  // A folder outside the game holding "secret.txt", and the link "link" in
  // the program folder that points at it.
  void MakeLinkOut() {
    ASSERT_TRUE(testing_support::WriteFile(outside_ / "secret.txt", "secret"));
    std::filesystem::create_directory_symlink(outside_, program_ / "link");
  }

  testing_support::TempFolder root_{"file_commands"};
  std::filesystem::path program_ = root_ / "game";
  std::filesystem::path save_ = root_ / "game" / "save";
  std::filesystem::path outside_ = root_ / "outside";
  // The folder the game's own temporary folder is made in (TMPDIR): the
  // test's own, of which only the game's folder is inside the game.
  std::filesystem::path temp_ = root_ / "tmp";
  testing_support::ScopedEnvironment tmpdir_{"TMPDIR", temp_.string()};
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

// Escapes begin only at a character's start: ソ, 表, 能 and 十 end in the
// byte of a backslash, which stays part of the character.
TEST_F(FileCommandTest, TextFileSaveKeepsDoubleByteCharactersWhole) {
  Load(R"(
    text_file_save("ソnext", "sjis.txt") -> r1
    text_file_save("表'能n十\\n", "sjis.txt") -> r2
    text_file_save("表\\'", "sjis.txt") -> r3
  )");
  Run();
  EXPECT_EQ(Reg(1), 6);
  EXPECT_EQ(Reg(2), 10);
  EXPECT_EQ(Reg(3), 3);
  EXPECT_EQ(Text(program_ / "sjis.txt"), "\x83\x5Cnext"
                                         "\x95\x5C'\x94\x5Cn\x8F\x5C\r\n"
                                         "\x95\x5C\"");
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
  MakeLinkOut();
  std::filesystem::create_directories(temp_);
  const std::string inProgram = program_.string() + "/x.txt";
  const std::string inSave = save_.string() + "\\x.txt";
  const std::string inTemp = adv::AdvTempFolder() + "/x.txt";
  const std::string besideTemp = temp_.string() + "/x.txt";
  const std::string beside = root_.string() + "/x.txt";
  const std::string throughLink = program_.string() + "/link/secret.txt";
  const std::string dotsInAbsolute = program_.string() + "/../" + program_.filename().string() + "/x.txt";
  const PathCase cases[] = {
      {"x.txt", true},
      {"save\\x.txt", true},
      {"sub\\missing\\x.txt", true},
      {inProgram.c_str(), true},
      {inSave.c_str(), true},
      {inTemp.c_str(), true},
      {besideTemp.c_str(), false},
      {"..\\x.txt", false},
      {"save\\..\\..\\x.txt", false},
      {"a/../../x.txt", false},
      {dotsInAbsolute.c_str(), false},
      {beside.c_str(), false},
      {"/etc/passwd", false},
      {"C:\\x.txt", false},
      {"", false},
      // A linked folder that leads out of the game, in any letter case.
      {"link\\secret.txt", false},
      {"LINK\\new.txt", false},
      {"link", false},
      {throughLink.c_str(), false},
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

// Every writing command refuses a path that a linked folder leads out of the
// game: nothing outside is written, emptied, moved or deleted.
TEST_F(FileCommandTest, WritersDoNotFollowALinkedFolderOutOfTheGame) {
  MakeLinkOut();
  ASSERT_TRUE(testing_support::WriteFile(program_ / "inside.txt", "i"));
  Load(R"(
    text_file_save("x", "link\\written.txt") -> r1
    text_file_save("x", "Link\\secret.txt") -> r2
    file_delete("link\\secret.txt") -> r3
    file_rename("link\\moved.txt", "inside.txt") -> r4
    string(0) -> r5
    strcpy(-1, "link\\secret.txt", r5)
    truncate_file(r5)
    append_file("more") -> r6
  )");
  Run();
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(Reg(3), 0);
  EXPECT_EQ(Reg(4), 0);
  EXPECT_EQ(Reg(6), 0);
  EXPECT_FALSE(std::filesystem::exists(outside_ / "written.txt"));
  EXPECT_FALSE(std::filesystem::exists(outside_ / "moved.txt"));
  EXPECT_EQ(Text(outside_ / "secret.txt"), "secret");
  EXPECT_EQ(Text(program_ / "inside.txt"), "i");
}

// Names a script reads or probes lead only into the game's folders: an
// absolute name elsewhere (or through a linked folder) is refused with the
// command's failure result and a log line; the save and temporary folders
// stay open to absolute names. The file layer's limit is the one the
// program's start-up sets.
TEST_F(FileCommandTest, ReadsAndProbesStayInsideTheGameFolders) {
  MakeLinkOut();
  ASSERT_TRUE(testing_support::WriteFile(save_ / "kept.txt", "k"));
  std::filesystem::create_directories(temp_);
  const std::string ownTemp = adv::AdvTempFolder();
  ASSERT_TRUE(testing_support::WriteFile(std::filesystem::path(ownTemp) / "passing.txt", "p"));
  // A tips table and data file outside the game, named short enough for a
  // file operand (at most 31 bytes).
  const std::string outsideCsv = "/tmp/adv" + std::to_string(getpid()) + "o.csv";
  ASSERT_TRUE(testing_support::WriteFile(outsideCsv, "h,r,t,x\r\n"));
  ASSERT_TRUE(testing_support::WriteFile(program_ / "data" / "table.txt", "1, 2\n"));
  ASSERT_TRUE(engine_.StartState());
  ASSERT_TRUE(engine_.StartFileLayer((program_ / "data").string()));
  ctx_->openDataFiles = TevListCreate();
  adv::AdvGameFoldersApply();
  testing_support::DebugOutputCapture capture;
  LogLines log;
  Load(R"(
    open_file(file("table.txt")) -> r11
    open_file(file("/etc/passwd")) -> r1
    file_exist("/etc/passwd") -> r2
    file_exist(")" + save_.string() + R"(/KEPT.TXT") -> r3
    file_exist(")" + ownTemp + R"(\\passing.txt") -> r4
    file_exist(")" + program_.string() + R"(/link/secret.txt") -> r5
    dir_exist("/etc") -> r6
    dir_exist(")" + ownTemp + R"(") -> r7
    dir_exist("link") -> r8
    tips_csv_read("tips.acc", file(")" + outsideCsv + R"(")) -> r9
    open_file(file(")" + outsideCsv + R"(")) -> r10
  )");
  Run();
  adv::AdvDataFileCloseAll(ctx_);
  std::filesystem::remove(outsideCsv);
  EXPECT_NE(Reg(11), 0);
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(Reg(3), 1);
  EXPECT_EQ(Reg(4), 1);
  EXPECT_EQ(Reg(5), 0);
  EXPECT_EQ(Reg(6), 0);
  EXPECT_EQ(Reg(7), 1);
  EXPECT_EQ(Reg(8), 0);
  EXPECT_EQ(Reg(9), 0);
  EXPECT_EQ(Reg(10), 0);
  EXPECT_NE(capture.text().find("/ETC/PASSWD: an absolute or drive name outside the game's folders; refused"),
            std::string::npos)
      << capture.text();
  EXPECT_TRUE(log.Has(adv::LogKeyError, "open_file error : /ETC/PASSWD")) << log.All();
  EXPECT_TRUE(log.Has(adv::LogKeyCommand, "[0] file_exist /etc/passwd")) << log.All();
}

// Names whose double-byte characters end in 0x5C ("表", "ソ", "十", "能")
// reach the files of those names through every command that takes one: the
// byte belongs to its character and never separates a folder.
TEST_F(FileCommandTest, NamesWithBackslashTrailBytesReachTheirFiles) {
  ASSERT_TRUE(engine_.StartState());
  ASSERT_TRUE(engine_.StartFileLayer());
  const struct {
    std::string folder, file, renamed;
  } cases[] = {
      {"表", "ソ.txt", "十能.txt"},
      {"ソ十", "予定表.txt", "能"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + "/" + c.file);
    std::filesystem::create_directories(program_ / c.folder);
    ASSERT_EQ(TevSystemPathSet(sys::fromUtf8((program_ / c.folder).string()).c_str()), 1);
    ctx_->openDataFiles = TevListCreate();
    const std::string name = c.folder + "\\\\" + c.file;
    const std::string renamed = c.folder + "\\\\" + c.renamed;
    Load(R"(
      text_file_save("7", ")" + name + R"(") -> r1
      string(0) -> r5
      strcpy(-1, ")" + name + R"(", r5)
      append_set_file(r5)
      append_file("8") -> r6
      dir_exist(")" + c.folder + R"(") -> r2
      file_exist(")" + program_.string() + "/" + name + R"(") -> r3
      open_file(file(")" + c.file + R"(")) -> r4
      file_rename(")" + renamed + R"(", ")" + name + R"(") -> r7
      text_file_save("gone", ")" + name + R"(") -> r9
      file_delete(")" + name + R"(") -> r8
    )");
    Run();
    adv::AdvDataFileCloseAll(ctx_);
    EXPECT_EQ(Reg(1), 1);
    EXPECT_EQ(Reg(6), 1);
    EXPECT_EQ(Reg(2), 1);
    EXPECT_EQ(Reg(3), 1);
    EXPECT_NE(Reg(4), 0);
    EXPECT_EQ(Reg(7), 1);
    EXPECT_EQ(Reg(9), 4);
    EXPECT_EQ(Reg(8), 1);
    EXPECT_EQ(Text(program_ / c.folder / c.renamed), "78\r\n");
    EXPECT_FALSE(std::filesystem::exists(program_ / c.folder / c.file));
  }
  // Nothing landed under a name cut at a trail byte: the game folder holds
  // the save folder and the two folders only.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program_), std::filesystem::directory_iterator()), 3);
}

// The file the player chose in a file dialog may lie outside the game: the
// player named it, not the script. Nothing else beside it is open.
TEST_F(FileCommandTest, TheFileThePlayerChoseMayLieOutsideTheGame) {
  std::filesystem::create_directories(outside_);
  testing_support::ScopedEnvironment documents("XDG_DOCUMENTS_DIR", outside_.string());
  sys::setDialogResponder([](sys::DialogSession& session) {
    session.setFieldText(0, "notes.txt");
    EXPECT_TRUE(session.pressOk());
  });
  Load(R"(
    save_file_dialog(5, 0, "", "Save", "txt") -> r1
    string(0) -> r2
    get_file_dialog_path(r2)
    text_file_save("chosen", str(0)) -> r3
    text_file_save("other", ")" + (outside_ / "other.txt").string() + R"(") -> r4
  )");
  Run();
  sys::setDialogResponder(nullptr);
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(Reg(3), 6);
  EXPECT_EQ(Text(outside_ / "notes.txt"), "chosen");
  EXPECT_EQ(Reg(4), 0);
  EXPECT_FALSE(std::filesystem::exists(outside_ / "other.txt"));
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
    mov r10, "not a register"
    get_save_folder(r10) -> r9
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
