// The game's INI reader and the profile commands, through the engine's file
// layer and the save folder of a game folder of the test's own.
#include "shell/ini_reader.h"

#include <cstring>

#include "TEV.h"
#include "shell/game_folder_fixture.h"
#include "support/files.h"
#include "support/process.h"
#include "sys/text_codec.h"

namespace fs = std::filesystem;

namespace {

using testing_support::DebugOutputCapture;

class IniReaderTest : public GameFolderTest {
 protected:
  std::string SaveFile(const char* name) const { return Save() + "/" + name; }
};

// Every line-end form, a comment, a key that contains the looked-for key,
// quotes, an empty value and a key in the following section.
const char* const Ini =
    "; settings\r\n"
    "[Other]\r\n"
    "KEY=wrong section\r\n"
    "[Game]\n"
    "XKEY=substring first\r"
    "KEY=second\r\n"
    "; NAME=commented out\n"
    "\n"
    "NAME = \"quoted value\"  \r\n"
    "EMPTY=   \r\n"
    "NOVALUE\r\n"
    "COUNT=42 \r\n"
    "[Next]\r\n"
    "LATER=after\r\n";

TEST_F(IniReaderTest, ReadsValuesByTheReadersRules) {
  WriteFile(root_ / "data" / "game.ini", std::string(Ini));
  struct Case {
    const char* section;
    const char* key;
    int32_t found;
    const char* value;  // AdvIniGetString with the default "dflt"
  };
  const Case cases[] = {
      {"Game", "KEY", 1, "substring first"},  // "KEY" occurs in "XKEY", which comes first
      {"Other", "KEY", 1, "wrong section"},  {"Game", "NAME", 1, "quoted value"},
      {"Game", "EMPTY", 1, "dflt"},    // found, but the value is empty: the default stays
      {"Game", "NOVALUE", 0, "dflt"},  // a line without "=" holds no value
      {"Game", "LATER", 0, "dflt"},    // the next section ends the search
      {"Game", "MISSING", 0, "dflt"},        {"Absent", "KEY", 0, "dflt"},
      {"Next", "LATER", 1, "after"},
  };
  for (const Case& c : cases) {
    char value[64] = "unchanged";
    EXPECT_EQ(adv::AdvIniReadValue(c.key, c.section, value, sizeof(value), "game.ini"), c.found) << c.key;
    char text[64];
    int32_t length = adv::AdvIniGetString(c.section, c.key, "dflt", text, sizeof(text), "game.ini");
    EXPECT_STREQ(text, c.value) << c.section << "/" << c.key;
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.value)));
  }
  char raw[64] = {};
  ASSERT_EQ(adv::AdvIniReadValue("COUNT", "Game", raw, sizeof(raw), "game.ini"), 1);
  EXPECT_STREQ(raw, "42 \r\n");  // the rest of the line, line end included
  EXPECT_EQ(adv::AdvIniParseInt(7, raw), 42);
  EXPECT_EQ(adv::AdvIniParseInt(7, " \r\n"), 7);
  EXPECT_EQ(adv::AdvIniParseInt(7, "-12abc"), -12);
  EXPECT_EQ(adv::AdvIniReadValue("KEY", "Game", raw, sizeof(raw), "missing.ini"), 0);
  EXPECT_GE(adv::AdvIniFindSection("Absent", Ini, std::strlen(Ini)), std::strlen(Ini));
}

TEST_F(IniReaderTest, LongValuesAreCutToTheirBuffer) {
  std::string text = "[S]\r\nK=" + std::string(10000, 'v') + "\r\n";
  WriteFile(root_ / "data" / "long.ini", text);
  char small[16];
  std::memset(small, 'x', sizeof(small));
  EXPECT_EQ(adv::AdvIniReadValue("K", "S", small, sizeof(small), "long.ini"), 1);
  EXPECT_EQ(std::strlen(small), sizeof(small) - 1);
  char tiny[4];
  EXPECT_EQ(adv::AdvIniGetString("S", "K", "a much longer default", tiny, sizeof(tiny), "long.ini"), 3);
  EXPECT_STREQ(tiny, "vvv");
}

TEST_F(IniReaderTest, PathsResolveToTheSaveFolderFirst) {
  WriteFile(root_ / "data" / "both.ini", std::string("[S]\r\nK=search\r\n"));
  char path[600];
  adv::AdvIniResolvePath(path, sizeof(path), "both.ini");
  EXPECT_STREQ(path, "both.ini");  // only in a search folder: the bare name
  char value[32];
  adv::AdvIniGetString("S", "K", "", value, sizeof(value), path);
  EXPECT_STREQ(value, "search");
  WriteFile(SaveFile("both.ini"), std::string("[S]\r\nK=save\r\n"));
  adv::AdvIniResolvePath(path, sizeof(path), "both.ini");
  EXPECT_EQ(std::string(path), Save() + "\\both.ini");
  adv::AdvIniGetString("S", "K", "", value, sizeof(value), path);
  EXPECT_STREQ(value, "save");
}

TEST_F(IniReaderTest, QuoteAndTrimHelpers) {
  char text[8] = "abc \t\r";
  adv::AdvTrimRight(text);
  EXPECT_STREQ(text, "abc");
  EXPECT_TRUE(adv::AdvQuote(text, sizeof(text)));
  EXPECT_STREQ(text, "\"abc\"");
  char full[6] = "abcd";
  EXPECT_FALSE(adv::AdvQuote(full, sizeof(full)));
  EXPECT_STREQ(full, "abcd");
}

TEST_F(IniReaderTest, ScriptFileNamesMayHaveAFolderPartButStayInside) {
  struct Case {
    const char* name;
    bool ok;
  };
  const Case cases[] = {
      {"SAVE.INI", true},
      {"\x95\x5C.INI", true},  // a double-byte character whose trail byte is "\"
      {"INI\\A.INI", true},
      {"INI/A.INI", true},
      {"INI\\SUB\\.\\A.INI", true},
      {"\xB1\\A.INI", true},         // a half-width katakana is a single byte
      {"A..B.INI", true},            // ".." inside a name is no folder
      {"\x95\x5C..\\A.INI", true},   // the trail byte does not end a component
      {"", false},
      {"..", false},
      {"..\\CONFIG.INI", false},
      {"INI/../../A.INI", false},
      {"INI\\\x95\x5C\\..\\..\\A.INI", false},
      {"INI\\..", false},
      {"/ETC/PASSWD", false},
      {"\\A.INI", false},
      {"\\\\SERVER\\SHARE\\A.INI", false},
      {"C:A.INI", false},
      {"C:\\A.INI", false},
  };
  for (const Case& c : cases) EXPECT_EQ(adv::AdvIniFileNameOk(c.name), c.ok) << c.name;
}

// A name with a folder part is looked up like a bare name: in the save
// folder, then in the program folder, then through the file layer (which
// finds the file by its name alone). The commands read and write such files.
TEST_F(IniReaderTest, NamesWithAFolderPartResolveInTheSaveAndProgramFolders) {
  const std::string folder = "INI_" + std::to_string(getpid());
  const fs::path programFolder = TevGetFilePath();
  ASSERT_FALSE(programFolder.empty());
  fs::create_directories(root_ / "save" / folder);
  fs::create_directories(programFolder / folder);
  WriteFile(root_ / "save" / folder / "SAVED.INI", std::string("[S]\r\nK=save folder\r\n"));
  WriteFile(programFolder / folder / "PROGRAM.INI", std::string("[S]\r\nK=program folder\r\n"));
  WriteFile(root_ / "data" / "SEARCHED.INI", std::string("[S]\r\nK=search folder\r\n"));
  struct Case {
    std::string name;  // as a string register holds it (upper case)
    std::string path;  // what AdvIniResolvePath gives
    const char* value;
  };
  const Case cases[] = {
      {folder + "\\SAVED.INI", Save() + "\\" + folder + "\\SAVED.INI", "save folder"},
      {folder + "/SAVED.INI", Save() + "\\" + folder + "/SAVED.INI", "save folder"},
      {folder + "\\PROGRAM.INI", programFolder.string() + "\\" + folder + "\\PROGRAM.INI", "program folder"},
      {"ELSEWHERE\\SEARCHED.INI", "ELSEWHERE\\SEARCHED.INI", "search folder"},
      {folder + "\\MISSING.INI", folder + "\\MISSING.INI", "default"},
  };
  for (const Case& c : cases) {
    char path[600];
    adv::AdvIniResolvePath(path, sizeof(path), c.name.c_str());
    EXPECT_EQ(std::string(path), c.path) << c.name;
    Load(R"(
      get_private_profile_string(str(0), str(1), "default", "K", "S") -> r1
      end
    )");
    std::strcpy(ctx_->strings.registers[0], c.name.c_str());
    Run();
    EXPECT_STREQ(ctx_->strings.registers[1], c.value) << c.name;
    EXPECT_EQ(Reg(1), static_cast<int32_t>(std::strlen(c.value))) << c.name;
  }

  // Written into the folder inside the save folder, and read back from there.
  Load(R"(
    write_private_profile_string(str(0), "written", "K", "S") -> r1
    get_private_profile_string(str(0), str(1), "default", "K", "S") -> r2
    end
  )");
  std::strcpy(ctx_->strings.registers[0], (folder + "\\WRITTEN.INI").c_str());
  Run();
  EXPECT_EQ(Reg(1), 1);
  EXPECT_STREQ(ctx_->strings.registers[1], "written");
  std::vector<uint8_t> file = ReadFile(root_ / "save" / folder / "WRITTEN.INI");
  EXPECT_NE(std::string(file.begin(), file.end()).find("K=\"written\""), std::string::npos);
  fs::remove_all(programFolder / folder);
}

// A refused name is logged by the command and the command ends normally with
// its failure result: no second line that reports the command as failed.
TEST_F(IniReaderTest, RefusedNamesAreLoggedOnceAndTheCommandsEndNormally) {
  const char* const names[] = {"..\\escape.ini", "/tmp/abs.ini", "C:\\x.ini", "ini/../../x.ini"};
  for (const char* name : names) {
    Load(R"(
      get_private_profile_string(str(0), str(1), "def", "Key", "Sect") -> r1
      get_private_profile_int(str(0), 33, "Key", "Sect") -> r2
      write_private_profile_int(str(0), 1, "Key", "Sect") -> r3
      write_private_profile_string(str(0), "x", "Key", "Sect") -> r4
      end
    )");
    std::strcpy(ctx_->strings.registers[0], name);
    std::strcpy(ctx_->strings.registers[1], "kept");
    DebugOutputCapture capture;
    int commands = 0;
    while (Run(1) == 1) {
      if ((ctx_->code.currentCommand >> 16) != 0x12) continue;  // not one of the profile commands
      ++commands;
      EXPECT_EQ(lastResult_, 1) << name << ": command " << std::hex << ctx_->code.currentCommand;
    }
    EXPECT_EQ(commands, 4) << name;
    EXPECT_EQ(Reg(1), -1) << name;
    EXPECT_STREQ(ctx_->strings.registers[1], "kept") << name;
    EXPECT_EQ(Reg(2), 33) << name;
    EXPECT_EQ(Reg(3), 0) << name;
    EXPECT_EQ(Reg(4), 0) << name;
    const std::string text = capture.text();
    size_t lines = 0;
    for (size_t at = text.find("INI file name refused"); at != std::string::npos;
         at = text.find("INI file name refused", at + 1))
      ++lines;
    EXPECT_EQ(lines, 4u) << text;
  }
  EXPECT_FALSE(fs::exists(root_ / "ESCAPE.INI"));
}

TEST_F(IniReaderTest, ProfileCommandsWriteQuotedAndReadBack) {
  Load(R"(
    write_private_profile_string(file("test.ini"), "hello world", "Key", "Sect") -> r1
    get_private_profile_string(file("test.ini"), str(2), "def", "Key", "Sect") -> r2
    write_private_profile_int(file("test.ini"), -5, "Num", "Sect") -> r3
    get_private_profile_int(file("test.ini"), 9, "Num", "Sect") -> r4
    get_private_profile_int(file("test.ini"), 9, "Missing", "Sect") -> r5
    get_private_profile_string(file("test.ini"), str(3), "fallback", "Missing", "Sect") -> r6
    get_private_profile_int(file("test.ini"), 11, "Blank", "Sect") -> r8
    get_private_profile_string(file("test.ini"), nofile, "def", "Key", "Sect") -> r9
    end
  )");
  WriteFile(SaveFile("TEST.INI"), std::string("[Sect]\r\nBlank=\r\n"));
  Run();
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(Reg(2), 11);
  EXPECT_STREQ(ctx_->strings.registers[2], "hello world");
  EXPECT_EQ(Reg(3), 1);
  EXPECT_EQ(Reg(4), -5);
  EXPECT_EQ(Reg(5), 9);
  EXPECT_EQ(Reg(6), 8);
  EXPECT_STREQ(ctx_->strings.registers[3], "fallback");
  EXPECT_EQ(Reg(8), 11);  // an empty value gives the default
  EXPECT_EQ(Reg(9), 11);  // the empty target: the length, stored nowhere
  std::vector<uint8_t> file = ReadFile(SaveFile("TEST.INI"));
  std::string text(file.begin(), file.end());
  EXPECT_NE(text.find("Key=\"hello world\"\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Num=-5\r\n"), std::string::npos) << text;
}

// The profile commands write no INI file that the reader would not read
// (above 1 MiB): one already above is left as it is, and so is one that the
// change would take past it; a change that keeps it within is written.
TEST_F(IniReaderTest, ProfileWritesStayWithinTheReadersLimit) {
  Load(R"(
    write_private_profile_int(file("big.ini"), 2, "Num", "Sect") -> r1
    end
  )");
  const std::string head = "[Sect]\r\nNum=1\r\n;";
  struct Case {
    const char* what;
    size_t size;
    int32_t result;
  };
  const Case cases[] = {
      {"above the limit", adv::MaxIniFileSize + 1, 0},
      {"at the limit, the value replaced in place", adv::MaxIniFileSize, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = head + std::string(c.size - head.size(), 'x');
    WriteFile(SaveFile("BIG.INI"), before);
    DebugOutputCapture capture;
    ctx_->code.pc = ctx_->code.startOffset;
    Run();
    EXPECT_EQ(Reg(1), c.result);
    const std::vector<uint8_t> file = ReadFile(SaveFile("BIG.INI"));
    const std::string after(file.begin(), file.end());
    EXPECT_EQ(after.size(), c.size);
    EXPECT_EQ(after.find("Num=2") != std::string::npos, c.result == 1);
    if (c.result == 0) {
      EXPECT_NE(capture.text().find("BIG.INI cannot be written"), std::string::npos) << capture.text();
    }
  }
  // A new key would take the file at the limit past it.
  Load(R"(
    write_private_profile_int(file("big.ini"), 2, "Other", "Sect") -> r1
    end
  )");
  Run();
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(ReadFile(SaveFile("BIG.INI")).size(), adv::MaxIniFileSize);
}

TEST_F(IniReaderTest, ProfileCommandsRefuseWhatTheyCannotServe) {
  Load(R"(
    get_private_profile_string(file("test.ini"), 5, "def", "Key", "Sect") -> r1
    get_private_profile_string(str(0), str(1), "def", "Key", "Sect") -> r2
    get_private_profile_int(str(0), 33, "Key", "Sect") -> r3
    write_private_profile_int(str(0), 1, "Key", "Sect") -> r4
    write_private_profile_string(str(0), "x", "Key", "Sect") -> r5
    end
  )");
  std::strcpy(ctx_->strings.registers[0], "..\\escape.ini");
  std::strcpy(ctx_->strings.registers[1], "kept");
  DebugOutputCapture capture;
  Run();
  EXPECT_EQ(Reg(1), -1);
  EXPECT_NE(capture.text().find(sys::cp932("get_private_profile_string はstring型を指定していません。")),
            std::string::npos);
  EXPECT_EQ(Reg(2), -1);
  EXPECT_STREQ(ctx_->strings.registers[1], "kept");
  EXPECT_EQ(Reg(3), 33);
  EXPECT_EQ(Reg(4), 0);
  EXPECT_EQ(Reg(5), 0);
  EXPECT_NE(capture.text().find("INI file name refused"), std::string::npos) << capture.text();
  EXPECT_FALSE(fs::exists(root_ / "escape.ini"));
  EXPECT_FALSE(fs::exists(root_ / "ESCAPE.INI"));
}

}  // namespace

namespace {

// A folder linked out of the game is no way out: the INI files behind it are
// neither read nor written, and the command ends with its failure result.
TEST_F(IniReaderTest, NamesThroughALinkedFolderAreRefused) {
  testing_support::TempFolder outside("ini_outside");
  testing_support::ScopedEnvironment tmpdir("TMPDIR", (root_ / "tmp").string());
  WriteFile(outside / "OUT.INI", std::string("[Sect]\r\nKey=outside\r\n"));
  fs::create_directory_symlink(outside.path(), root_ / "save" / "LINKED");
  Load(R"(
    get_private_profile_string(str(0), str(1), "def", "Key", "Sect") -> r1
    write_private_profile_string(str(0), "x", "Key", "Sect") -> r2
    end
  )");
  std::strcpy(ctx_->strings.registers[0], "linked\\out.ini");
  std::strcpy(ctx_->strings.registers[1], "kept");
  Run();
  EXPECT_EQ(Reg(1), -1);
  EXPECT_STREQ(ctx_->strings.registers[1], "kept");
  EXPECT_EQ(Reg(2), 0);
  const std::vector<uint8_t> file = ReadFile(outside / "OUT.INI");
  EXPECT_EQ(std::string(file.begin(), file.end()), "[Sect]\r\nKey=outside\r\n");
}

}  // namespace
