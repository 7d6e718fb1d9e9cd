// The names of a game's files as lumaro meets them on disk: a game folder
// copied from Windows byte for byte keeps its names in code page 932 (the
// tests write them with those raw bytes), and the game's own folder may be
// named so too; every kind of file is found under such a name, and folders
// are listed with them. Names that lead out of the game's folders are
// refused with a line that says why, once for each name and reason, and a
// file outside is refused behind a link even when it bears the identity of a
// game file judged before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "media/image/image_fixtures.h"
#include "script_assembler.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/game_folder.h"
#include "support/process.h"
#include "support/wave_file.h"
#include "sys/text_codec.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Occurrences;

// The code page 932 bytes of a UTF-8 name, as a folder copied from Windows
// holds them.
std::string Cp932(const char* utf8) { return sys::cp932(utf8); }

class GameNamesTest : public ::testing::Test {
 protected:
  // Puts the built lumaro, its libraries, a version block and an empty
  // archive list into the folder folderName of this test's root.
  void Install(const std::string& folderName) {
    game_ = root_ / folderName;
    ASSERT_NE(testing_support::InstallLumaro(game_, "Lumaro Names E2E"), "");
  }

  static void Write(const fs::path& path, std::string_view bytes) {
    ASSERT_TRUE(testing_support::WriteFile(path, bytes)) << path;
  }

  void WriteScript(const std::string& source, uint32_t stamp = 1) {
    scriptasm::AssembleOptions options;
    options.buildStamp = stamp;
    ASSERT_TRUE(testing_support::AssembleGame(source, game_ / "data", options));
  }

  testing_support::RunResult Run() const {
    testing_support::ProgramRun run;
    run.program = game_ / "lumaro";
    run.environment = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "TMPDIR=" + (root_ / "tmp").string()};
    for (const std::string& entry : session_.Environment()) run.environment.push_back(entry);
    return testing_support::RunProgram(run);
  }

  // SystemMemory[index] as the run left it in "system.dat".
  uint32_t Memory(size_t index) const {
    return testing_support::SystemMemoryWord(game_ / "save" / "system.dat", index);
  }

  testing_support::TempFolder root_{"lumaro_names_e2e"};
  testing_support::LumaroSession session_{root_.path()};
  fs::path game_;
};

// A game whose own folder and files have code page 932 names on disk loads
// its image, sound, data file and favourites under those names, finds its
// folder, and writes the favourites back to the file it read.
TEST_F(GameNamesTest, FilesNamedInCodePage932OnDiskAreFound) {
  Install(Cp932("ゲーム"));
  const std::vector<uint32_t> pixels(16 * 16, 0xFF40C020u);
  Write(game_ / "data" / Cp932("背景.png"), [&] {
    const auto png = fixtures::EncodePng(pixels, 16, 16);
    return std::string(png.begin(), png.end());
  }());
  const std::vector<uint8_t> wave = testing_support::Wave(4410);
  Write(game_ / "data" / Cp932("効果音.wav"), std::string(wave.begin(), wave.end()));
  Write(game_ / "data" / Cp932("データ.txt"), "7, 8\n");
  const std::string favourites = Cp932("000003,1,\"名前\",\"声\",\"本文\"\r\n");
  Write(game_ / Cp932("お気に入り.txt"), favourites);
  fs::create_directories(game_ / Cp932("セーブデータ"));
  WriteScript(R"(
      .textcount 30
      sp_set(2, 10, 5, file("背景"))
      run(0, 0, 0)
      is_sp(5) -> r1
      se_load(0, 0, file("効果音"))
      se_get_ch_freq(0) -> r2
      open_file(file("データ.TXT")) -> r9
      read_file(1, 0, r9)
      mov r10, 0
      mov r3, temp[r10]
      close_file(r9)
      favsetpath("お気に入り.TXT")
      favload() -> r4
      favsave() -> r5
      dir_exist("セーブデータ") -> r6
      file_exist("背景.PNG") -> r7
  )" + testing_support::SystemMemoryStores(7) + "end\n");

  const testing_support::RunResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const struct {
    const char* what;
    uint32_t value;
  } expected[] = {
      {"the image shown (is_sp)", 1},         {"the sound loaded (its frequency)", 44100},
      {"the data file's first number", 7},    {"the favourites read (records)", 1},
      {"the favourites written (favsave)", 1}, {"the folder found (dir_exist)", 1},
      {"the image found (file_exist)", 1},
  };
  for (size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(Memory(i), expected[i].value) << expected[i].what << "\n" << result.output;
  EXPECT_EQ(testing_support::ReadText(game_ / Cp932("お気に入り.txt")), favourites);
  EXPECT_FALSE(fs::exists(game_ / "お気に入り.txt")) << "written beside it in UTF-8";
}

// The save folder's clean-up after a changed script lists the folder: a save
// file named in code page 932 on disk is deleted like any other, and a file
// the clean-up keeps stays.
TEST_F(GameNamesTest, TheSaveFolderIsListedWithCodePage932Names) {
  Install("game");
  WriteScript("end\n", 1);
  ASSERT_EQ(Run().exitCode, 0);
  Write(game_ / "save" / Cp932("記録.dat"), "old save");
  Write(game_ / "save" / Cp932("メモ.txt"), "kept");
  WriteScript("end\n", 2);
  const testing_support::RunResult result = Run();  // headless, the question is answered "delete"
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_FALSE(fs::exists(game_ / "save" / Cp932("記録.dat"))) << result.output;
  EXPECT_TRUE(fs::exists(game_ / "save" / Cp932("メモ.txt")));
}

// An outside file that bears the identity (device, inode, change time) of a
// game file opened before is refused behind a link in the game: where change
// times are coarse, a file made in the tick a game file was deleted takes its
// inode and its time; a hard link gives the outside file that identity for
// certain.
TEST_F(GameNamesTest, AnOutsideFileBearingTheIdentityOfAGameFileIsRefused) {
  Install("game");
  Write(game_ / "data" / "inside.txt", "inside");
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  fs::create_hard_link(game_ / "data" / "inside.txt", outside / "same.txt");
  fs::create_symlink(outside / "same.txt", game_ / "data" / "LINKED.TXT");
  WriteScript(R"(
      file_exist("inside.txt") -> r1
      file_exist("linked.txt") -> r2
      file_exist("inside.txt") -> r3
      file_exist("linked.txt") -> r4
  )" + testing_support::SystemMemoryStores(4) + "end\n");
  const testing_support::RunResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(Memory(0), 1u) << result.output;
  EXPECT_EQ(Memory(1), 0u) << result.output;
  EXPECT_EQ(Memory(2), 1u) << result.output;
  EXPECT_EQ(Memory(3), 0u) << result.output;
  EXPECT_EQ(Occurrences(result.output, "the link " + (game_ / "data" / "LINKED.TXT").string() +
                                            " leads outside the game's folders; not followed"),
            1u)
      << result.output;
}

// Each command that refuses a name says why in one line, besides its own
// failure line: a name that leaves the game's folders, a link that leads
// out of them, an absolute or drive name elsewhere. The same refusal met
// again is not said again, nor is an archive linked out of the game that
// every look-up meets.
TEST_F(GameNamesTest, EachRefusalSaysWhyOnce) {
  Install("game");
  const fs::path outside = root_ / "outside";
  Write(outside / "far.txt", "far");
  ASSERT_TRUE(testing_support::WritePackArchive(outside / "far.pac", {{"packed.txt", "far packed"}}));
  fs::create_directory_symlink(outside, game_ / "outlink");
  fs::create_symlink(outside / "far.pac", game_ / "packout.pac");
  Write(game_ / "data" / "archive.dat", "packout");
  std::string twice;
  for (int round = 0; round < 2; ++round)
    twice += R"(
      text_file_save("x", "/etc/lumaro_refused.txt")
      file_delete("..\\victim.txt")
      file_rename("renamed.txt", "outlink\\far.txt")
      favsetpath("C:\\fav.txt")
      favsave()
      favsetpath("outlink\\fav.txt")
      favload()
      dir_exist("/usr")
      file_exist("one.txt")
      file_exist("two.txt")
      file_exist("packed.txt")
    )";
  WriteScript(twice + "end\n");
  const testing_support::RunResult result = Run();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::string outlink = (game_ / "outlink").string();
  const std::string lines[] = {
      "/etc/lumaro_refused.txt: an absolute or drive name outside the game's folders; refused",
      "..\\victim.txt: leads out of the game's folders; refused",
      "outlink\\far.txt: the link " + outlink + " leads outside the game's folders; not followed",
      "C:\\fav.txt: an absolute or drive name outside the game's folders; refused",
      "outlink\\fav.txt: the link " + outlink + " leads outside the game's folders; not followed",
      "/usr: an absolute or drive name outside the game's folders; refused",
      "the link " + (game_ / "packout.pac").string() + " leads outside the game's folders; not followed",
  };
  for (const std::string& line : lines)
    EXPECT_EQ(Occurrences(result.output, line), 1u) << line << "\n" << result.output;
  // The commands' own failure lines stay, at each call.
  for (const char* line : {"Text File Save error [/etc/lumaro_refused.txt]", "Can't Delete ..\\victim.txt",
                           "Can't Rename outlink\\far.txt renamed.txt", "favsave error [C:\\fav.txt]"})
    EXPECT_EQ(Occurrences(result.output, line), 2u) << line << "\n" << result.output;
}

}  // namespace
