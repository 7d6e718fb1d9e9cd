// script_asm's ownership of a build folder, run as a game maker runs it: two
// runs at once into one folder (one waits for the other, and the folder
// ends with the whole build of the run that ends last), and a run stopped at
// each step of writing a build (a kill, a power cut) or meeting a full disk
// at each write, then the next run: the earlier build or the new one whole,
// never one called damaged. The faults come from script_asm_faults, the
// command with a hook on those steps (the shipped tool has none).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "script_assembler.h"
#include "support/files.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace {

const fs::path ScriptAsm = fs::path(TEV_BUILD_DIR) / "tools" / "script_asm";
const fs::path ScriptAsmFaults = fs::path(TEV_BUILD_DIR) / "tests" / "script_asm_faults";

// A chapter, and a patch of it that keeps every place saves point at.
const std::string Release = R"(.stamp 7
.start chapter
chapter:
    text_init(0, 550, 120, 110, 1040, 596, 120, 28)
    set_load_after_process(loaded)
    sp_set_ex(0, 0, 0, 0, file("BG"))
    text(0, "The rain had stopped.", "Mira", empty)
    end
loaded:
    ret
)";
const std::string Patch =
    Release + "epilogue:\n    text(0, \"Later that night.\", \"Kai\", file(\"KAI001\"))\n    mov r1, 5\n    ret\n";

// Every file of a folder by name.
std::map<std::string, std::vector<uint8_t>> Folder(const fs::path& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    files[entry.path().filename().string()] = testing_support::ReadFile(entry.path());
  return files;
}

class BuildFolderTest : public ::testing::Test {
 protected:
  // A source file of the test's own with this text.
  fs::path Source(const std::string& name, const std::string& text) {
    const fs::path path = root_ / name;
    EXPECT_TRUE(testing_support::WriteFile(path, text));
    return path;
  }
  static testing_support::ProgramRun Run(const fs::path& program, const fs::path& source, const fs::path& out,
                                         const std::string& fault = "") {
    testing_support::ProgramRun run;
    run.program = program;
    run.arguments = {"-o", out.string(), source.string()};
    if (!fault.empty()) run.environment = {"SCRIPT_ASM_FAULT=" + fault};
    return run;
  }
  // The folder a build of source makes in an empty folder.
  std::map<std::string, std::vector<uint8_t>> Built(const fs::path& source) {
    const fs::path out = root_ / ("built_" + source.stem().string());
    fs::remove_all(out);
    EXPECT_EQ(testing_support::RunProgram(Run(ScriptAsm, source, out)).exitCode, 0);
    return Folder(out);
  }

  // The patch's source, the folder its build makes alone, and a folder
  // holding the release's build (to copy a release from).
  std::tuple<fs::path, std::map<std::string, std::vector<uint8_t>>, fs::path> PatchAndRelease() {
    const fs::path patch = Source("patch.asm", Patch);
    const std::map<std::string, std::vector<uint8_t>> patched = Built(patch);
    Built(Source("release.asm", Release));
    return {patch, patched, root_ / "built_release"};
  }

  testing_support::TempFolder root_{"build_folder"};
};

// A run stopped at each step of writing a patch over the release: the next
// run of the patch says in one line what it found (a run stopped before
// anything of it was written leaves nothing to say but its lock), undoes
// it while no file of the release was replaced yet, and finishes it once
// one was, then builds the patch as if nothing had happened.
TEST_F(BuildFolderTest, ARunStoppedAtAnyStepLeavesABuildTheNextRunFinishesOrUndoes) {
  const auto [patch, patched, released] = PatchAndRelease();
  const fs::path out = root_ / "script";
  const std::string folder = out.string();
  const std::string removed = "script_asm: " + folder + " held the files of a run of script_asm that stopped "
                              "before it replaced any file of the build there: removed them, and the build there "
                              "is as it was\n";
  const std::string built = "the build of stamp 7 from " + patch.string();
  const std::string undone = "script_asm: " + folder + " held " + built + ", which a run of script_asm stopped "
                             "writing before it replaced any file of the build there: removed it, and the build "
                             "there is as it was\n";
  const std::string finished = "script_asm: " + folder + " held " + built + ", which a run of script_asm stopped "
                               "in the middle of writing: finished it\n";
  struct Case {
    std::string step;
    std::string said;  // by the next run
  };
  const std::vector<Case> stops = {
      {"write Script.src.writing", ""},          {"write File.dat.writing", removed},
      {"write Text.dat.writing", removed},       {"write Mem.dat.writing", removed},
      {"write Point.dat.writing", removed},      {"write BuildRecord.new", removed},
      {"rename Script.src.writing", undone},     {"rename File.dat.writing", finished},
      {"rename Text.dat.writing", finished},     {"rename Mem.dat.writing", finished},
      {"rename Point.dat.writing", finished},    {"rename BuildRecord.new", finished},
  };
  for (const Case& c : stops) {
    SCOPED_TRACE("stopped at " + c.step);
    fs::remove_all(out);
    fs::copy(released, out);
    const testing_support::RunResult stopped =
        testing_support::RunProgram(Run(ScriptAsmFaults, patch, out, "stop at " + c.step));
    ASSERT_EQ(stopped.exitCode, -1) << "killed: " << stopped.output;
    EXPECT_TRUE(fs::exists(out / "script_asm.lock")) << "the lock file of the run that died";
    const testing_support::RunResult next = testing_support::RunProgram(Run(ScriptAsm, patch, out));
    EXPECT_EQ(next.exitCode, 0) << next.output;
    EXPECT_EQ(next.output, c.said);
    EXPECT_EQ(Folder(out), patched) << "the patch whole, with its own record, and nothing else";
  }
}

// A run meeting a full disk at any write says so and leaves the release
// byte for byte, its record with it; the next run, with room, builds the
// patch without a word.
TEST_F(BuildFolderTest, AFullDiskAtAnyWriteLeavesTheEarlierBuildAsItWas) {
  const auto [patch, patched, released] = PatchAndRelease();
  const fs::path out = root_ / "script";
  const std::vector<std::string> writes = {"Script.src.writing", "File.dat.writing", "Text.dat.writing",
                                           "Mem.dat.writing",    "Point.dat.writing", "BuildRecord.new"};
  for (const std::string& file : writes) {
    SCOPED_TRACE("a full disk at " + file);
    fs::remove_all(out);
    fs::copy(released, out);
    const std::map<std::string, std::vector<uint8_t>> before = Folder(out);
    const testing_support::RunResult full =
        testing_support::RunProgram(Run(ScriptAsmFaults, patch, out, "full at write " + file));
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.output, "script_asm: cannot write " + out.string() + "/" + file + ": No space left on device\n");
    EXPECT_EQ(Folder(out), before) << "the release byte for byte, its record with it";
    const testing_support::RunResult next = testing_support::RunProgram(Run(ScriptAsm, patch, out));
    EXPECT_EQ(next.exitCode, 0) << next.output;
    EXPECT_EQ(next.output, "");
    EXPECT_EQ(Folder(out), patched);
  }
}

// Until the output file holds text, or the program has ended; whether it
// does.
bool WaitForOutput(const fs::path& output, const std::string& text, pid_t pid) {
  const auto limit = std::chrono::steady_clock::now() + testing_support::HangLimit(std::chrono::seconds(60));
  while (std::chrono::steady_clock::now() < limit) {
    if (testing_support::ReadText(output).find(text) != std::string::npos) return true;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid)
      return testing_support::ReadText(output).find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Two runs into one folder at once (an editor's build-on-save beside a
// build from the terminal), with other stamps so that each writes over the
// other's build: a run that comes while the other is in the middle of its
// renames waits for it, naming its process, and then writes its own build
// over the other's whole one; run after run, the folder holds one of the
// two builds whole, with its own record, and the maker's own files in it
// stay.
TEST_F(BuildFolderTest, TwoRunsAtOnceTakeTurnsAndLeaveOneWholeBuild) {
  const fs::path first = Source("first.asm", Release);
  std::string other = Patch;
  other.replace(other.find(".stamp 7"), 8, ".stamp 8");
  other.replace(other.find("The rain"), 8, "A wind  ");
  other.insert(other.find("loaded:"), "    wait(0, 5)\n    mov r4, 0x70000001\n");
  const fs::path second = Source("second.asm", other);
  const std::map<std::string, std::vector<uint8_t>> firstBuild = Built(first), secondBuild = Built(second);
  for (const auto& [name, bytes] : firstBuild) ASSERT_NE(secondBuild.at(name), bytes) << name;
  const fs::path out = root_ / "script";
  const std::map<std::string, std::vector<uint8_t>> makers = {{"notes.txt", {'n'}}, {"draft.writing", {'d'}}};
  for (const auto& [name, bytes] : makers) ASSERT_TRUE(testing_support::WriteFile(out / name, bytes));
  auto whole = [&](std::map<std::string, std::vector<uint8_t>> build) {
    build.insert(makers.begin(), makers.end());
    return build;
  };

  // The first run held after its first rename; the second meets it there.
  const fs::path held = root_ / "held";
  testing_support::ProgramRun holding = Run(ScriptAsmFaults, first, out, "hold at rename File.dat.writing");
  holding.environment.push_back("SCRIPT_ASM_HELD=" + held.string());
  const pid_t firstRun = testing_support::StartProgram(holding, root_ / "first.out");
  ASSERT_GT(firstRun, 0);
  ASSERT_TRUE(testing_support::WaitForFile(held, firstRun, testing_support::HangLimit(std::chrono::seconds(60))));
  const pid_t secondRun = testing_support::StartProgram(Run(ScriptAsm, second, out), root_ / "second.out");
  ASSERT_GT(secondRun, 0);
  const std::string waiting = "script_asm: " + out.string() + " is being written by another run of script_asm "
                              "(process " + std::to_string(firstRun) + "); waiting for it to end\n";
  const bool waited = WaitForOutput(root_ / "second.out", waiting, secondRun);
  fs::remove(held);
  const std::chrono::milliseconds limit = testing_support::HangLimit(std::chrono::seconds(60));
  EXPECT_EQ(testing_support::WaitProgram(firstRun, limit), 0) << testing_support::ReadText(root_ / "first.out");
  EXPECT_EQ(testing_support::WaitProgram(secondRun, limit), 0) << testing_support::ReadText(root_ / "second.out");
  EXPECT_TRUE(waited) << testing_support::ReadText(root_ / "second.out");
  EXPECT_EQ(testing_support::ReadText(root_ / "second.out"), waiting);
  EXPECT_EQ(Folder(out), whole(secondBuild)) << "the second run's build, whole";

  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const pid_t a = testing_support::StartProgram(Run(ScriptAsm, first, out), root_ / "a.out");
    const pid_t b = testing_support::StartProgram(Run(ScriptAsm, second, out), root_ / "b.out");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(testing_support::WaitProgram(a, limit), 0) << testing_support::ReadText(root_ / "a.out");
    EXPECT_EQ(testing_support::WaitProgram(b, limit), 0) << testing_support::ReadText(root_ / "b.out");
    const std::map<std::string, std::vector<uint8_t>> now = Folder(out);
    EXPECT_TRUE(now == whole(firstBuild) || now == whole(secondBuild)) << "one build whole, with its own record";
  }
}

}  // namespace
