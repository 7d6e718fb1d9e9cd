// The program's start-up pieces: its own path, the version block and its
// Comments flags, the resolution table, "config.dat", the command line, and
// the choice and creation of the save folder.
#include "shell/app_shell.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "shell/game_folder_fixture.h"
#include "shell/save_folder.h"
#include "format/script_image.h"
#include "shell/version_info.h"
#include "support/process.h"
#include "sys/byte_stream.h"
#include "sys/message_box.h"
#include "sys/text_codec.h"
#include "sys/user_folders.h"

namespace fs = std::filesystem;

namespace {

using testing_support::DebugOutputCapture;
using testing_support::MessageBoxAnswerer;

// AppShellTest adds nothing to GameFolderTest; it only gives these tests their own suite name.
class AppShellTest : public GameFolderTest {};

TEST_F(AppShellTest, ProgramPathMustBeShortAndInTheCodePage) {
  // The answerer closes every message box with IdOk and keeps each one's caption and text, so the
  // test can count the boxes that failures raise.
  MessageBoxAnswerer answerer(sys::IdOk);
  EXPECT_TRUE(adv::AdvProgramPathCheck("/games/ゲーム/lumaro"));
  // A path that passes raises no box.
  EXPECT_TRUE(answerer.boxes().empty());
  // The 7 bytes of "/games/", plus 245, plus the 7 of "/lumaro" make 259. One more 'a' makes 260,
  // and that path is refused.
  EXPECT_TRUE(adv::AdvProgramPathCheck("/games/" + std::string(245, 'a') + "/lumaro"));   // 259 bytes
  EXPECT_FALSE(adv::AdvProgramPathCheck("/games/" + std::string(246, 'a') + "/lumaro"));  // 260 bytes
  // Each Japanese character is two bytes in the code page (three in UTF-8).
  std::string japanese;
  // 120 characters at two bytes each give 3 + 240 + 7 = 250 bytes.
  for (int i = 0; i < 120; ++i) japanese += "あ";
  EXPECT_TRUE(adv::AdvProgramPathCheck("/g/" + japanese + "/lumaro"));  // 250 bytes
  // Six more make 126 characters: 3 + 252 + 7 = 262 bytes, past the limit.
  for (int i = 0; i < 6; ++i) japanese += "あ";
  EXPECT_FALSE(adv::AdvProgramPathCheck("/g/" + japanese + "/lumaro"));  // 262 bytes
  // Each of the two refusals so far raised one box.
  ASSERT_EQ(answerer.boxes().size(), 2u);
  EXPECT_EQ(answerer.boxes()[0].caption, "エラー フォルダー名");
  EXPECT_NE(answerer.boxes()[0].text.find("フォルダー名が長すぎます。"), std::string::npos);
  // A character outside the code page; the file name itself is not checked.
  EXPECT_FALSE(adv::AdvProgramPathCheck("/games/한글/lumaro"));
  // Only the folder part is converted, so this call passes and adds no box. That is why the third
  // box belongs to the refusal just before it.
  EXPECT_TRUE(adv::AdvProgramPathCheck("/games/plain/한글"));
  ASSERT_EQ(answerer.boxes().size(), 3u);
  EXPECT_NE(answerer.boxes()[2].text.find("SHIFT-JIS 以外"), std::string::npos);
  // The box shows the folder in its converted form, with the characters the code page lacks
  // replaced by question marks.
  EXPECT_NE(answerer.boxes()[2].text.find("/games/??"), std::string::npos) << answerer.boxes()[2].text;
}

TEST_F(AppShellTest, VersionBlockErrorsComeInTheirOrder) {
  // The [040904b0] section's CompanyName is not taken. Only the section named by Translation
  // counts, matched whatever the case of its hex digits. Keys are also matched without regard to
  // case, as "companyname" shows.
  const std::string good =
      "Translation=0411 04b0\r\n"
      "[040904b0]\r\nCompanyName=Wrong\r\n"
      "[041104B0]\r\ncompanyname=Maker/Sub\r\nProductName=ゲーム\r\nOriginalFilename=lumaro\r\nComments= VGA \r\n";
  adv::VersionStrings strings;
  ASSERT_EQ(adv::AdvVersionBlockParse(good, &strings), adv::VersionOk);
  EXPECT_EQ(strings.companyName, "Maker/Sub");
  // ProductName comes back converted to the code page, hence the comparison through sys::cp932.
  EXPECT_EQ(strings.productName, sys::cp932("ゲーム"));
  EXPECT_EQ(strings.originalFilename, "lumaro");
  EXPECT_EQ(strings.comments, " VGA ");  // spaces kept: the flags begin with one
  EXPECT_TRUE(strings.hasComments);

  struct Case {
    const char* name;
    std::string text;
    adv::VersionError error;
  };
  // Each row lacks one thing, and the expected error shows which check fails first. A five-digit
  // translation counts as none. A block whose only section is another language's fails at the
  // company, since that is looked up first.
  const Case cases[] = {
      {"empty", "", adv::VersionMissing},
      {"no_translation", "[041104B0]\nCompanyName=a\nProductName=b\nOriginalFilename=c\n", adv::VersionNoTranslation},
      {"bad_translation", "Translation=04110\n[04110]\nCompanyName=a\n", adv::VersionNoTranslation},
      {"no_company", "Translation=041104B0\n[041104B0]\nProductName=b\nOriginalFilename=c\n", adv::VersionNoCompany},
      {"empty_product", "Translation=041104B0\n[041104B0]\nCompanyName=a\nProductName=\nOriginalFilename=c\n",
       adv::VersionNoProduct},
      {"no_original", "Translation=041104B0\n[041104B0]\nCompanyName=a\nProductName=b\n", adv::VersionNoOriginalName},
      {"other_translation_only", "Translation=041104B0\n[040904B0]\nCompanyName=a\nProductName=b\n",
       adv::VersionNoCompany},
  };
  // strings is reused from the good block above, and only the returned error is compared.
  for (const Case& c : cases) EXPECT_EQ(adv::AdvVersionBlockParse(c.text, &strings), c.error) << c.name;
}

TEST_F(AppShellTest, CommentsFlagsSetTheStartUpValues) {
  struct Case {
    const char* comments;
    int32_t resolution, ruby, graphicPosition, runMode, download, secondInstance, noWindowDialog;
  };
  // The empty row gives the defaults. " -DL" alone gives run mode 1, while adding " -DISWND" makes
  // it 3. " FHD-BOOT2SKIP" sets both resolution 5 and the second-instance flag.
  const Case cases[] = {
      {"", 0, 1, 1, 0, 0, 0, 0},
      {" -DL", 0, 1, 1, 1, 1, 0, 0},
      {" VGA SVGA", 2, 1, 1, 0, 0, 0, 0},  // " SVGA" is tested first
      {"edition VGA", 1, 1, 1, 0, 0, 0, 0},
      {"VGA", 0, 1, 1, 0, 0, 0, 0},  // the flags begin with a space
      {" W600P -RUBY -GRPOS", 3, 0, 0, 0, 0, 0, 0},
      {" FHD-BOOT2SKIP", 5, 1, 1, 0, 0, 1, 0},
      {" -DL -DISWND", 0, 1, 1, 3, 1, 0, 1},
  };
  for (const Case& c : cases) {
    // The values are reset before each row, so flags set by an earlier row cannot carry over.
    adv::AdvProgramValues() = adv::ProgramValues{};
    adv::AdvCommentsFlagsApply(c.comments);
    const adv::ProgramValues& values = adv::AdvProgramValues();
    EXPECT_EQ(values.resolutionIndex, c.resolution) << c.comments;
    EXPECT_EQ(values.rubyFlag, c.ruby) << c.comments;
    EXPECT_EQ(values.graphicPositionFlag, c.graphicPosition) << c.comments;
    EXPECT_EQ(values.runMode, c.runMode) << c.comments;
    EXPECT_EQ(values.downloadFlag, c.download) << c.comments;
    EXPECT_EQ(values.secondInstanceFlag, c.secondInstance) << c.comments;
    EXPECT_EQ(values.noWindowDialogFlag, c.noWindowDialog) << c.comments;
  }
}

TEST_F(AppShellTest, ResolutionTable) {
  const int32_t widths[] = {1280, 640, 800, 960, 1280, 1920, 2560, 3840, 7680};
  const int32_t heights[] = {720, 480, 600, 600, 720, 1080, 1440, 2160, 4320};
  // For indices 0 to 8 the virtual size equals the client size. Index 0 and index 4 are both 1280
  // x 720.
  for (int32_t index = 0; index < 9; ++index) {
    adv::Resolution entry = adv::AdvResolution(index);
    EXPECT_EQ(entry.clientWidth, widths[index]);
    EXPECT_EQ(entry.clientHeight, heights[index]);
    EXPECT_EQ(entry.virtualWidth, widths[index]);
    EXPECT_EQ(entry.virtualHeight, heights[index]);
  }
  // Index 9 is past the table and comes back as 1280 x 720 as well.
  EXPECT_EQ(adv::AdvResolution(9).clientWidth, 1280);
  EXPECT_EQ(adv::AdvResolution(9).virtualHeight, 720);
}

// Switches are applied one after another, so a later one undoes an earlier one. From 0x441B, /DIB
// clears bit 3 (0x441B - 8 = 0x4413) and /DX sets it again. "/VS/NA", with no space, still acts as
// two switches: bit 0 is cleared and frameSync becomes 0. "-x" is ignored, and "//DIB" still
// counts as /DIB.
TEST_F(AppShellTest, CommandLineSwitchesLaterOnesWin) {
  struct Case {
    const char* line;
    uint32_t flags;
    int32_t frameSync;
    int32_t movieSkip;
  };
  const Case cases[] = {
      {"", 0x441B, 2, 0},         {"/DIB /DX", 0x441B, 2, 0},      {"/DX /DIB", 0x4413, 2, 0},
      {"/DIB /dx", 0x4413, 2, 0},  // switches are case-sensitive
      {"DIB", 0x441B, 2, 0},       // no switch without "/"
      {"/VS/NA", 0x441A, 0, 0},   {"-x /MOVIESKIP", 0x441B, 2, 1}, {"//DIB", 0x4413, 2, 0},
  };
  for (const Case& c : cases) {
    // movieSkipFlag lives in AdvProgramValues rather than in params, so it is zeroed by hand
    // before each row.
    adv::AdvProgramValues().movieSkipFlag = 0;
    TevSystemParameters params{};
    params.engineFlags = 0x441B;
    params.frameSync = 2;
    adv::AdvCommandLineApply(c.line, &params);
    EXPECT_EQ(params.engineFlags, c.flags) << c.line;
    EXPECT_EQ(params.frameSync, c.frameSync) << c.line;
    EXPECT_EQ(adv::AdvProgramValues().movieSkipFlag, c.movieSkip) << c.line;
  }
}

TEST_F(AppShellTest, ConfigFileOfExactlyThirtySixBytesIsApplied) {
  adv::AdvProgramValues().gameWidth = 800;
  adv::AdvProgramValues().gameHeight = 600;
  const std::string path = Save() + "/config.dat";
  // The nine words are, in order: window x and y, client width and height, engine flags, adapter,
  // aspect mode, frame sync and the movie flag, as the checks below read them back.
  const int32_t words[9] = {10, 20, 1024, 30, 0x0F, 1, 2, 0, 1};
  std::vector<uint8_t> bytes(36);
  for (int i = 0; i < 9; ++i) sys::ByteWriter(bytes).putU32(4 * i, static_cast<uint32_t>(words[i]));
  // The 36-byte size comes last in the loop, so the file left behind is the one that is applied.
  for (size_t size : {size_t{35}, size_t{37}, size_t{36}}) {
    std::vector<uint8_t> file = bytes;
    file.resize(size, 0);
    WriteFile(path, file);
    TevSystemParameters params{};
    params.windowX = -1;
    EXPECT_EQ(adv::AdvConfigRead(path.c_str(), &params), size == 36) << size;
    // A file of the wrong size returns false and leaves params as it was, shown by windowX keeping
    // its -1.
    if (size != 36) {
      EXPECT_EQ(params.windowX, -1);
      continue;
    }
    EXPECT_EQ(params.windowX, 10);
    EXPECT_EQ(params.windowY, 20);
    EXPECT_EQ(params.clientWidth, 1024);
    EXPECT_EQ(params.clientHeight, 600);  // below the smallest window height: the game's
    EXPECT_EQ(params.engineFlags, 0x0Fu);
    EXPECT_EQ(params.adapter, 1);
    EXPECT_EQ(params.aspectMode, 2);
    EXPECT_EQ(params.frameSync, 0);
    EXPECT_EQ(params.movieWmv, 1);
  }
  // A missing file gives false, and params may then be null.
  EXPECT_FALSE(adv::AdvConfigRead((Save() + "/missing.dat").c_str(), nullptr));
}

// A client size no window can have would make every start fail and be
// written back at exit: such a file is ignored as one of the wrong size is.
TEST_F(AppShellTest, ConfigFileWithSizesNoWindowCanHaveIsIgnored) {
  adv::AdvProgramValues().gameWidth = 800;
  adv::AdvProgramValues().gameHeight = 600;
  const std::string path = Save() + "/config.dat";
  struct Case {
    int32_t width, height;
    bool applied;
    int32_t appliedWidth, appliedHeight;
  };
  // 16384 on a side is accepted. One more on either side, or the huge values, makes the whole file
  // ignored, with a debug message. Sizes under the smallest, even negative ones, are not refused:
  // both sides become the game's 800 x 600.
  const Case cases[] = {
      {16384, 16384, true, 16384, 16384},  // the largest a window can be
      {16385, 720, false, 0, 0},
      {1280, 16385, false, 0, 0},
      {0x7F7F7F7F, 0x7F7F7F7F, false, 0, 0},
      {INT32_MAX, 600, false, 0, 0},
      {-5, INT32_MIN, true, 800, 600},  // below the smallest: the game's size
  };
  for (const Case& c : cases) {
    const int32_t words[9] = {10, 20, c.width, c.height, 0x0F, 1, 2, 0, 1};
    std::vector<uint8_t> bytes(36);
    for (int i = 0; i < 9; ++i) sys::ByteWriter(bytes).putU32(4 * i, static_cast<uint32_t>(words[i]));
    WriteFile(path, bytes);
    TevSystemParameters params{};
    params.windowX = -1;
    // clientWidth starts at 1 so that a refused file can be seen to leave it unchanged.
    params.clientWidth = 1;
    DebugOutputCapture capture;
    EXPECT_EQ(adv::AdvConfigRead(path.c_str(), &params), c.applied) << c.width << " x " << c.height;
    if (!c.applied) {
      EXPECT_EQ(params.windowX, -1) << "unchanged";
      EXPECT_EQ(params.clientWidth, 1) << "unchanged";
      EXPECT_NE(capture.text().find("larger than a window can be"), std::string::npos) << capture.text();
      continue;
    }
    EXPECT_EQ(params.clientWidth, c.appliedWidth);
    EXPECT_EQ(params.clientHeight, c.appliedHeight);
  }
}

TEST_F(AppShellTest, ConfigFileIsWrittenWithDefaultsAndAtExit) {
  const std::string path = Save() + "/config.dat";
  TevSystemParameters params{};
  params.clientWidth = 640;
  params.clientHeight = 480;
  params.engineFlags = 0x4413;
  params.adapter = 2;
  params.aspectMode = 3;
  params.frameSync = 1;
  params.movieWmv = 0;
  ASSERT_EQ(adv::AdvConfigWriteDefault(path.c_str(), &params), 1);
  std::vector<uint8_t> file = ReadFile(path);
  ASSERT_EQ(file.size(), 36u);
  sys::ByteReader words(file);
  // The window position is written as params holds it, here zero from the value-initialized
  // struct.
  EXPECT_EQ(words.i32(0), params.windowX);
  EXPECT_EQ(words.i32(4), params.windowY);
  EXPECT_EQ(words.u32(8), 640u);
  EXPECT_EQ(words.u32(16), 0x4413u);
  EXPECT_EQ(words.u32(20), 2u);
  EXPECT_EQ(words.u32(24), 3u);
  EXPECT_EQ(words.u32(28), 1u);
  EXPECT_EQ(words.u32(32), 1u);  // movieWmv is written as 1

  // Unlike the default writer, AdvConfigWrite writes movieWmv 0 as given. The expected flags are
  // 0x4413 | 0x8 = 0x441B.
  ASSERT_TRUE(adv::AdvConfigWrite(path.c_str(), params));
  file = ReadFile(path);
  ASSERT_EQ(file.size(), 36u);
  words = sys::ByteReader(file);
  EXPECT_EQ(words.u32(16), 0x441Bu);  // bit 3 set at every exit
  EXPECT_EQ(words.u32(32), 0u);
}

using testing_support::ScopedEnvironment;

adv::SaveFolderParams Params(const std::string& programFolder) {
  adv::SaveFolderParams params{};
  // snprintf cuts a folder that is too long to the buffer's size, always ending it with a
  // terminator.
  std::snprintf(params.programFolder, sizeof(params.programFolder), "%s", programFolder.c_str());
  std::strcpy(params.companyName, "Maker");
  std::strcpy(params.subCompanyName, "Sub");
  std::strcpy(params.programFileName, "lumaro.bin");
  std::strcpy(params.productName, "Game");
  return params;
}

// The installer's SaveFold is taken only when it is absolute and either writable or below a
// writable folder; otherwise the save folder goes beside the program. The file read here is
// appdata/Maker/lumaro.ini, named after the company and the program file lumaro.bin.
TEST_F(AppShellTest, SaveFolderFromTheInstallerOnlyWhenUsable) {
  ScopedEnvironment data("XDG_DATA_HOME", (root_ / "appdata").string());
  ScopedEnvironment documents("XDG_DOCUMENTS_DIR", (root_ / "docs").string());
  fs::create_directories(root_ / "appdata" / "Maker");
  fs::create_directories(root_ / "chosen");
  const fs::path ini = root_ / "appdata" / "Maker" / "lumaro.ini";
  struct Case {
    const char* name;
    std::string saveFold;  // empty: no installer file
    bool taken;
  };
  const Case cases[] = {
      {"no_file", "", false},
      {"writable_absolute", (root_ / "chosen").string(), true},
      {"not_yet_made_below_a_writable_folder", (root_ / "chosen" / "new").string(), true},
      {"relative", "relative\\save", false},
      {"empty_value", "\"\"", false},
      {"too_long", "/" + std::string(300, 'a'), false},
  };
  const std::string program = (root_ / "game").string();
  for (const Case& c : cases) {
    // The ini is removed before each row, so the "no_file" row really has none.
    fs::remove(ini);
    if (!c.saveFold.empty()) WriteFile(ini, "[INSTALL]\r\nSaveFold=" + c.saveFold + "\r\n");
    adv::CSaveFolder chooser(Params(program));
    chooser.Choose();
    if (c.taken) {
      EXPECT_EQ(std::string(chooser.Folder()), c.saveFold) << c.name;
      EXPECT_EQ(chooser.Choice(), adv::CSaveFolder::FromInstaller) << c.name;
    } else {
      // The fallback joins the program folder and "save" with a backslash.
      EXPECT_EQ(std::string(chooser.Folder()), program + "\\save") << c.name;
      EXPECT_EQ(chooser.Choice(), adv::CSaveFolder::BesideProgram) << c.name;
    }
  }
  // The download edition never reads the installer's settings.
  WriteFile(ini, "[INSTALL]\r\nSaveFold=" + (root_ / "chosen").string() + "\r\n");
  adv::SaveFolderParams download = Params(program);
  download.downloadFlag = 1;
  adv::CSaveFolder chooser(download);
  chooser.Choose();
  EXPECT_EQ(chooser.Choice(), adv::CSaveFolder::BesideProgram);
}

// A program under a protected folder saves below the documents folder, as company, sub-company,
// product, then save. The sub-company level is left out when its name is empty.
TEST_F(AppShellTest, ProtectedProgramFoldersSaveUnderTheDocuments) {
  ScopedEnvironment data("XDG_DATA_HOME", (root_ / "appdata").string());
  ScopedEnvironment documents("XDG_DOCUMENTS_DIR", (root_ / "docs").string());
  EXPECT_EQ(adv::AdvIsProtectedInstallFolder("/usr/games/lumaro"), 1);
  EXPECT_EQ(adv::AdvIsProtectedInstallFolder("/opt"), 1);
  EXPECT_EQ(adv::AdvIsProtectedInstallFolder(root_.string().c_str()), 0);
  // A path starting with two backslashes counts as a remote drive, and "/a" as a path with no root
  // folder.
  EXPECT_EQ(adv::AdvDriveKind("\\\\server\\share"), sys::DriveRemote);
  EXPECT_EQ(adv::AdvDriveKind("/a"), sys::DriveNoRootFolder);

  adv::CSaveFolder chooser(Params("/usr/games/lumaro"));
  chooser.Choose();
  EXPECT_EQ(chooser.Choice(), adv::CSaveFolder::InDocuments);
  EXPECT_EQ(std::string(chooser.Folder()), (root_ / "docs").string() + "\\Maker\\Sub\\Game\\save");
  adv::SaveFolderParams noSub = Params("/usr/games/lumaro");
  noSub.subCompanyName[0] = '\0';
  adv::CSaveFolder withoutSub(noSub);
  // UseDocumentsFolder works on its own, without Choose, and reports true when it has set the
  // folder.
  ASSERT_TRUE(withoutSub.UseDocumentsFolder());
  EXPECT_EQ(std::string(withoutSub.Folder()), (root_ / "docs").string() + "\\Maker\\Game\\save");
}

// Each missing level of an absolute, backslash-separated path is made in turn, and levels that
// already exist are accepted. A relative path, an over-long name, or a level that is a file makes
// the call fail.
TEST_F(AppShellTest, SaveFolderIsCreatedLevelByLevel) {
  const std::string nested = root_.string() + "\\one\\二\\three";
  // The path is converted from UTF-8 before the call, so the Japanese level arrives in the code
  // page.
  EXPECT_TRUE(adv::AdvSaveFolderCreate(sys::fromUtf8(nested).c_str()));
  EXPECT_TRUE(fs::is_directory(root_ / "one" / "二" / "three"));
  EXPECT_TRUE(adv::AdvSaveFolderCreate(sys::fromUtf8(nested).c_str()));  // existing levels are fine
  EXPECT_FALSE(adv::AdvSaveFolderCreate("relative\\save"));
  EXPECT_FALSE(adv::AdvSaveFolderCreate((root_.string() + "/" + std::string(260, 'a')).c_str()));
  WriteFile(root_ / "file", std::string("x"));
  EXPECT_FALSE(adv::AdvSaveFolderCreate((root_.string() + "\\file\\below").c_str()));
}

}  // namespace
