// The game's temporary folder as lumaro runs it: a private folder of its own
// under $TMPDIR (else /tmp), the only part of the machine's temporary folder
// that counts as the game's. A link from the game into another folder of the
// temporary folder is refused with its one reason line, whether TMPDIR is
// set or not, while the game's own temporary files work; the folder is gone
// after every end the program lives to see (its own end, a termination
// signal, also while the script spins without end), and the one a killed run
// left is removed by the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "script_assembler.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/game_folder.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Occurrences;

// How long a test waits for something a run does: only a hang meets it.
std::chrono::milliseconds Patience() { return testing_support::HangLimit(std::chrono::seconds(120)); }

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = root_ / "game";
    ASSERT_NE(testing_support::InstallLumaro(game_, "Lumaro Temp E2E"), "");
  }

  static void Write(const fs::path& path, std::string_view bytes) {
    ASSERT_TRUE(testing_support::WriteFile(path, bytes)) << path;
  }

  void WriteScript(const std::string& source) {
    ASSERT_TRUE(testing_support::AssembleGame(source, game_ / "data", scriptasm::AssembleOptions{}));
  }

  // A headless run of the game in this test's session; tmpdir: the value of
  // TMPDIR, or none (left out of the environment) when empty.
  testing_support::ProgramRun GameRun(const std::string& tmpdir) const {
    testing_support::ProgramRun run;
    run.program = game_ / "lumaro";
    run.environment = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
    for (const std::string& entry : session_.Environment()) run.environment.push_back(entry);
    if (tmpdir.empty())
      run.dropEnvironment.push_back("TMPDIR");
    else
      run.environment.push_back("TMPDIR=" + tmpdir);
    return run;
  }

  // SystemMemory[index] as the run left it in "system.dat".
  uint32_t Memory(size_t index) const {
    return testing_support::SystemMemoryWord(game_ / "save" / "system.dat", index);
  }

  testing_support::TempFolder root_{"lumaro_temp_e2e"};
  testing_support::LumaroSession session_{root_.path()};
  fs::path game_;
};

// The folder a run's temporary folder lies in: TMPDIR, else /tmp.
fs::path BaseOf(const std::string& tmpdir) { return fs::canonical(tmpdir.empty() ? "/tmp" : tmpdir); }

// True for a private temporary folder's path directly in base, as the game
// reported it.
bool IsPrivateFolderIn(const std::string& folder, const fs::path& base) {
  return fs::path(folder).parent_path() == base &&
         std::regex_match(fs::path(folder).filename().string(), std::regex("lumaro-[A-Za-z0-9]{6}"));
}

// Another program's folder in the machine's temporary folder (TMPDIR unset:
// /tmp itself, whatever TMPDIR the tests run with), holding "1, 2" in
// "secret.txt"; removed at the end.
class OtherProgramsFolder {
 public:
  explicit OtherProgramsFolder(const fs::path& base) {
    static int counter = 0;
    path_ = base / ("other_program_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    fs::create_directories(path_);
    EXPECT_TRUE(testing_support::WriteFile(path_ / "secret.txt", "1, 2"));
  }
  ~OtherProgramsFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A link from the game folder into another program's folder under the
// temporary folder is not followed, for a read or a write, with its one line
// in the log, whether TMPDIR is set or not. The game's own temporary folder
// is a private folder in it: get_temp_folder names it, the game writes,
// probes and appends to a file there, and the folder is gone when the game
// has ended.
TEST_F(TempFolderTest, OnlyTheGamesOwnFolderOfTheTemporaryFolderIsInside) {
  const struct {
    const char* what;
    std::string tmpdir;
  } cases[] = {
      {"TMPDIR unset", ""},
      {"TMPDIR set", (root_ / "tmp").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.tmpdir.empty()) fs::create_directories(c.tmpdir);
    const OtherProgramsFolder other(BaseOf(c.tmpdir));
    fs::remove(game_ / "other");
    fs::create_directory_symlink(other.path(), game_ / "other");
    fs::remove(game_ / "tempfolder.txt");
    const std::string secret = (game_ / "other" / "secret.txt").string();
    WriteScript(R"(
      file_exist(")" + secret + R"(") -> r1
      text_file_save("x", "other\\written.txt") -> r2
      get_temp_folder(str(0)) -> r3
      text_file_save(str(0), "tempfolder.txt")
      strcat("\\own.txt", str(0))
      text_file_save("1, 2", str(0)) -> r4
      file_exist(str(0)) -> r5
      text_file_save("3", str(0)) -> r6
    )" + testing_support::SystemMemoryStores(6) + "end\n");

    const testing_support::RunResult result = testing_support::RunProgram(GameRun(c.tmpdir));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const struct {
      const char* what;
      uint32_t result;
    } expected[] = {
        {"file_exist through the link", 0},
        {"text_file_save through the link", 0},
        {"get_temp_folder", 1},
        {"text_file_save into the temporary folder", 4},
        {"file_exist in the temporary folder", 1},
        {"text_file_save appending there", 1},
    };
    for (size_t i = 0; i < std::size(expected); ++i)
      EXPECT_EQ(Memory(i), expected[i].result) << expected[i].what << "\n" << result.output;
    EXPECT_FALSE(fs::exists(other.path() / "written.txt"));
    const std::string link =
        "the link " + (game_ / "other").string() + " leads outside the game's folders; not followed";
    EXPECT_EQ(Occurrences(result.output, secret + ": " + link), 1u) << result.output;
    EXPECT_EQ(Occurrences(result.output, "other\\written.txt: " + link), 1u) << result.output;

    const std::string folder = testing_support::ReadText(game_ / "tempfolder.txt");
    EXPECT_TRUE(IsPrivateFolderIn(folder, BaseOf(c.tmpdir))) << folder;
    EXPECT_FALSE(fs::exists(folder)) << folder << " is left after the game's end";
  }
}

// The value of "K" in an INI file the script wrote.
std::string IniValue(const fs::path& path) {
  const std::string text = testing_support::ReadText(path);
  const size_t at = text.find("K=");
  if (at == std::string::npos) return {};
  const size_t end = text.find_first_of("\r\n", at);
  std::string value = text.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
  // Written in quotes.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

// Every run keeps a file in its temporary folder, names the folder in
// "MARK.INI" and then waits frame after frame, or spins without end once
// "SPIN.INI" says so. A run killed outright leaves its folder behind, and
// the next start removes it, saying so; a run closed by a termination signal
// removes its own, whether it waits or spins in an endless loop (which the
// close may have to leave running as the process ends).
TEST_F(TempFolderTest, EveryEndTheProgramSeesRemovesItsFolderAndTheNextStartRemovesAKilledRunsFolder) {
  WriteScript(R"(
    .textcount 4
    get_temp_folder(str(0))
    strcpy(-1, str(0), str(1))
    strcat("\\kept.txt", str(1))
    text_file_save("kept", str(1))
    get_private_profile_int(file("SPIN.INI"), 0, "K", "S") -> r4
    write_private_profile_string(file("MARK.INI"), str(0), "K", "S")
    jz waiting, r4
spin:
    jmp spin
waiting:
    wait_frame()
    jmp waiting
  )");
  const std::string tmpdir = (root_ / "tmp").string();
  fs::create_directories(tmpdir);
  const fs::path mark = game_ / "save" / "MARK.INI";
  const fs::path log = root_ / "run.log";
  // Starts a run and waits for its mark; its process id and its folder.
  auto start = [&](std::string* folder) -> pid_t {
    fs::remove(mark);
    const pid_t pid = testing_support::StartProgram(GameRun(tmpdir), log);
    if (pid > 0 && testing_support::WaitForFile(mark, pid, Patience())) {
      *folder = IniValue(mark);
      return pid;
    }
    if (pid > 0) testing_support::EndProgram(pid);
    ADD_FAILURE() << "the run never marked its start\n" << testing_support::ReadText(log);
    return -1;
  };
  auto signalAndWait = [&](pid_t pid, int signal) {
    EXPECT_EQ(kill(pid, signal), 0);
    const testing_support::ProgramEnd end = testing_support::WaitProgramEnd(pid, Patience());
    if (!end.ended) testing_support::EndProgram(pid);
    return end;
  };

  std::string killed;
  const pid_t first = start(&killed);
  ASSERT_GT(first, 0);
  EXPECT_TRUE(IsPrivateFolderIn(killed, BaseOf(tmpdir))) << killed;
  EXPECT_TRUE(fs::exists(fs::path(killed) / "kept.txt")) << killed;
  EXPECT_EQ(signalAndWait(first, SIGKILL).signal, SIGKILL);
  ASSERT_TRUE(fs::exists(killed)) << "a killed run removed its folder";

  const struct {
    const char* what;
    bool spins;
  } ends[] = {{"a termination signal while the game waits", false},
              {"a termination signal while the game spins without end", true}};
  for (const auto& e : ends) {
    SCOPED_TRACE(e.what);
    if (e.spins) Write(game_ / "save" / "SPIN.INI", "[S]\r\nK=1\r\n");
    std::string folder;
    const pid_t pid = start(&folder);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(IsPrivateFolderIn(folder, BaseOf(tmpdir))) << folder;
    EXPECT_TRUE(fs::exists(fs::path(folder) / "kept.txt")) << folder;
    const testing_support::ProgramEnd end = signalAndWait(pid, SIGTERM);
    const std::string output = testing_support::ReadText(log);
    ASSERT_TRUE(end.ended) << output;
    EXPECT_EQ(end.exitCode, 0) << output;
    EXPECT_FALSE(fs::exists(folder)) << folder << " is left\n" << output;
    EXPECT_FALSE(fs::exists(killed)) << "the killed run's folder is left\n" << output;
    if (!e.spins) {
      const std::string removed = killed + ": the temporary folder of a run that did not end normally; removed";
      EXPECT_EQ(Occurrences(output, removed), 1u) << output;
    }
  }
}

}  // namespace
