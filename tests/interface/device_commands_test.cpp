// Device queries and miscellaneous commands: memory figures in MB with the
// high cell, access states of File.dat records and listed names, the skip
// capture, gestures, the document opener's checks, and the commands this
// system does not support. Also: every command of the tips, device, player
// name, dialog and download groups has its own handler.
#include "interface/device_commands.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "format/command_table.h"
#include "interface/log_lines.h"
#include "media/render/render_device.h"
#include "script/script_fixture.h"
#include "shell/program_values.h"
#include "support/files.h"
#include "support/process.h"
#include "sys/machine.h"
#include "support/stub_gpu_device.h"

namespace {

class DeviceCommandTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // The length is set along with a four-byte buffer from the engine's allocator. TearDown frees
    // it and clears the pointer before the base fixture shuts down.
    data_->accessBitmapLength = 4;
    data_->accessBitmap = static_cast<uint8_t*>(TevMemoryAlloc(4, 1));
  }
  void TearDown() override {
    TevMemoryFree(data_->accessBitmap);
    data_->accessBitmap = nullptr;
    ScriptTest::TearDown();
  }
  LogLines log_;
};

// Reads the Linux /proc/meminfo report line by line as name, number and unit, and returns MemTotal
// in bytes (kB shifted left by 10). It returns 0 when no MemTotal line is read or when a value
// fails to parse, since that ends the loop.
uint64_t MemTotalBytes() {
  std::ifstream file("/proc/meminfo");
  std::string name;
  uint64_t kb = 0;
  while (file >> name >> kb) {
    if (name == "MemTotal:") return kb << 10;
    std::string unit;
    // Skips the unit ("kB") and the rest of the line, so the next read starts at the next name.
    std::getline(file, unit);
  }
  return 0;
}

TEST_F(DeviceCommandTest, MemoryStatusGivesMegabytesAndTheHighBits) {
  ctx_->tempMemory[5] = 77;
  // Kind 1 gives the total in MB, and its cell 5 is overwritten with the high part, 0 on this
  // machine. Kind 0 with cell -1 gives a load from 0 to 100.
  Load(R"(
    get_memory_status(5, 1) -> r1
    get_memory_status(-1, 0) -> r2
    get_memory_status(100000, 2) -> r3
    get_memory_status(6, 9) -> r4
  )");
  Run();
  EXPECT_EQ(static_cast<uint64_t>(Reg(1)), MemTotalBytes() >> 20);
  EXPECT_EQ(ctx_->tempMemory[5], 0);
  EXPECT_GE(Reg(2), 0);
  EXPECT_LE(Reg(2), 100);
  EXPECT_GT(Reg(3), 0);  // a cell outside TempMemory is not written
  EXPECT_EQ(Reg(4), 0);
}

TEST(MachineMemory, EightGibibytesReport8192MegabytesInTheCommandsTerms) {
  sys::MemoryStatus status{};
  // 8388608 kB is 8192 MB, and MemAvailable's 2097152 kB is 2048 MB. The load is (8192 - 2048) /
  // 8192 = 75%. The page-file figures add swap: 8192 + 1024 = 9216 MB total and 2048 + 512 = 2560
  // MB available.
  ASSERT_TRUE(sys::memoryStatusFromReport(
      "MemTotal:        8388608 kB\nMemFree:  100 kB\nMemAvailable:    2097152 kB\nSwapTotal: 1048576 kB\n"
      "SwapFree: 524288 kB\n",
      1u << 30, &status));
  EXPECT_EQ(status.totalPhysical >> 20, 8192u);
  EXPECT_EQ(status.totalPhysical >> 52, 0u);
  EXPECT_EQ(status.availablePhysical >> 20, 2048u);
  EXPECT_EQ(status.loadPercent, 75u);
  EXPECT_EQ(status.totalPageFile >> 20, 9216u);
  EXPECT_EQ(status.availablePageFile >> 20, 2560u);
  // A report without a MemTotal line is refused.
  EXPECT_FALSE(sys::memoryStatusFromReport("MemFree: 1 kB\n", 0, &status));
}

TEST_F(DeviceCommandTest, AccessStatesOfFileDatRecords) {
  // E stands for the empty operand.
  std::string script = R"(
    get_access(E, E, E, E, E, E, E, E) -> r9
    entry_access(file("a.png"))
    get_access(-1, -1, -1, -1, -1, -1, -1, file("a.png")) -> r1
    update_access(file("a.png"))
    get_access(-1, -1, -1, -1, -1, -1, -1, file("a.png")) -> r2
    entry_access(file("a.png"))
    get_access(file("a.png"), -1, -1, -1, -1, -1, -1, -1) -> r3
    reset_access(file("a.png"))
    get_access(file("a.png"), -1, -1, -1, -1, -1, -1, -1) -> r4
  )";
  // No other capital E appears in the script, so each E is replaced by 0x0FFFFFFF, the empty
  // operand. A get_access whose operands are all empty gives 0.
  for (size_t at; (at = script.find('E')) != std::string::npos;) script.replace(at, 1, "0x0FFFFFFF");
  Load(script);
  Run();
  EXPECT_EQ(Reg(9), 0);
  // After entry_access the record's state is 3, and after update_access it is 1. A second
  // entry_access leaves 1 (r3), and reset_access brings it back to 0. The record is named in the
  // eighth operand for r1 and r2, and in the first for r3 and r4.
  EXPECT_EQ(Reg(1), 3);
  EXPECT_EQ(Reg(2), 1);
  EXPECT_EQ(Reg(3), 1);
  EXPECT_EQ(Reg(4), 0);
}

// A string register naming a File.dat file reaches that file's record, as
// the file operand of the same name does.
TEST_F(DeviceCommandTest, AccessStatesOfAFileDatNameInAStringRegister) {
  Load(R"(
    .file "a.png"
    string(0) -> r5
    strcpy(-1, "a.png", r5)
    entry_access(r5)
    get_access(-1, -1, -1, -1, -1, -1, -1, file("a.png")) -> r1
    update_access(r5)
    get_access(-1, -1, -1, -1, -1, -1, -1, file("a.png")) -> r2
  )");
  Run();
  EXPECT_EQ(Reg(1), 3);
  EXPECT_EQ(Reg(2), 1);
  EXPECT_TRUE(log_.Has(adv::LogKeyCommand, "update_access 1")) << log_.All();
}

TEST_F(DeviceCommandTest, AccessStatesOfNamesFileDatDoesNotHold) {
  Load(R"(
    string(0) -> r5
    strcpy(-1, "extra.ogg", r5)
    update_access(r5)
    entry_access(r5)
    get_access(-1, -1, -1, -1, -1, -1, -1, r5) -> r1
    update_access(r5)
    get_access(-1, -1, -1, -1, -1, -1, -1, r5) -> r2
  )");
  Run();
  EXPECT_TRUE(log_.Has(adv::LogKeyCommand, "update_access entry not file 'EXTRA.OGG'")) << log_.All();
  EXPECT_EQ(Reg(1), 3);
  EXPECT_EQ(Reg(2), 1);
  EXPECT_TRUE(log_.Has(adv::LogKeyCommand, "update_access 'EXTRA.OGG'")) << log_.All();
}

TEST_F(DeviceCommandTest, WorkThreadBeginDoesNothingWhileSkipping) {
  // While skipping, work_thread_begin sets no work-thread mode and does not yield, so the next mov
  // runs and r1 is 4.
  ctx_->skipMode = 1;
  Load("work_thread_begin()\nmov r1, 4\n");
  Run();
  EXPECT_EQ(ctx_->code.workThreadMode, 0);
  EXPECT_EQ(Reg(1), 4);  // no yield: the script went on
}

TEST_F(DeviceCommandTest, SetTitleTextWithTheEmptyOperandStillYields) {
  // Even with the empty text, set_title_text yields, so Run stops before the mov and r1 keeps 0.
  Load("set_title_text(\"\")\nmov r1, 4\n");
  Run();
  EXPECT_EQ(ctx_->code.yield, 1);
  EXPECT_EQ(Reg(1), 0);
}

TEST_F(DeviceCommandTest, SkipCaptureAndFlags) {
  Load(R"(
    begin_skip()
    get_begin_skip_keystate() -> r1
    end_skip()
    get_begin_skip_keystate() -> r2
    set_user_flag(5)
    get_user_flag() -> r3
    set_reserved_value(42)
    sleep(-1)
    get_os_version(0) -> r4
    get_os_version(2) -> r5
    get_os_version(8) -> r6
  )");
  Run();
  // No key is captured between begin_skip and the query, so r1 is 0. end_skip clears the capture
  // flag.
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(ctx_->skipKeyCapture, 0);
  // set_user_flag(5) reads back as 1, not 5.
  EXPECT_EQ(Reg(3), 1);
  EXPECT_EQ(ctx_->reservedValue, 42);
  // get_os_version gives 6 for 0, 9200 for 2 and 0 for 8. sleep(-1) returns, since Run reaches
  // these commands.
  EXPECT_EQ(Reg(4), 6);
  EXPECT_EQ(Reg(5), 9200);
  EXPECT_EQ(Reg(6), 0);
  EXPECT_TRUE(log_.Has(adv::LogKeyCommand, "begin_skip"));
}

TEST_F(DeviceCommandTest, GestureLabelsCallOnTheirGesture) {
  Load(R"(
    gesture_call_set(tap, 7) -> r1
    gesture_call_set(tap, 8) -> r2
    gesture_call_reset(2) -> r3
    end
    mov r5, 5
tap:
    mov r4, 1
  )");
  Run();
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(Reg(3), 0);
  adv::GestureRecord record{};
  record.gestureId = 7;
  record.sequenceId = 12;
  record.argument = (uint64_t{0xFFF0} << 16) | 30;  // y -16, x 30
  const uint32_t pc = ctx_->code.pc;
  // Delivering gesture 7 moves pc to the tap label and pushes a return entry. The second Run then
  // sets r4, while r5 stays 0 because the code after tap never goes back to that mov.
  adv::AdvGestureDeliver(ctx_, record);
  EXPECT_NE(ctx_->code.pc, pc);
  ASSERT_NE(ctx_->returnList->next, nullptr);
  Run();
  EXPECT_EQ(Reg(4), 1);
  EXPECT_EQ(Reg(5), 0);
  // The delivered record's sequence id, 12, is kept as the last gesture.
  EXPECT_EQ(ctx_->gestureState.last.sequenceId, 12u);
}

TEST_F(DeviceCommandTest, TextureLimitsAreTheGpuRecordsAndZeroUnderTheSoftwareRenderer) {
  ASSERT_TRUE(engine_.StartState());
  ASSERT_TRUE(engine_.StartSoftwareRenderer(16, 16));
  // 70000 MB and a little: the memory figure keeps 16 bits of the MB.
  const TevDeviceLimits limits{8192, 4096, TEV_TEXTURECAPS_POW2, 0, (uint64_t{70000} << 20) + 12345};
  testing_support::StubGpuDevice gpu(limits);
  Load(R"(
    get_max_texture_width() -> r1
    get_max_texture_height() -> r2
    is_texture_pow2() -> r3
    get_texture_memory() -> r4
    is_3d() -> r5
  )");
  // All five registers are preset to -7, so a 0 after the run shows that each command wrote its
  // result under the software renderer.
  for (int i = 1; i <= 5; ++i) ctx_->registers[i] = -7;
  Run();
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(Reg(i), 0) << "software renderer, r" << i;

  // The stub device and the Direct3D flag are set only for the second run from pc 0. Both are
  // cleared before the checks so the global does not keep pointing at the stub, which is destroyed
  // with the test.
  tev::g_system->direct3dRenderer = &gpu;
  tev::g_system->params.engineFlags |= tev::EngineFlagDirect3D;
  ctx_->code.pc = 0;
  Run();
  tev::g_system->params.engineFlags &= ~tev::EngineFlagDirect3D;
  tev::g_system->direct3dRenderer = nullptr;
  EXPECT_EQ(Reg(1), 8192);
  EXPECT_EQ(Reg(2), 4096);
  EXPECT_EQ(Reg(3), 1);
  // 70000 MB keeps its low 16 bits: 70000 - 65536 = 4464. The extra 12345 bytes do not reach a
  // whole MB.
  EXPECT_EQ(Reg(4), 70000 & 0xFFFF);
  EXPECT_NE(Reg(5), 0);
}

TEST_F(DeviceCommandTest, SocialPostingIsNotSupported) {
  Load("is_tweet() -> r1\n");
  Run();
  // is_tweet is answered with a "NOT SUPPORT" line in the error log.
  EXPECT_TRUE(log_.Has(adv::LogKeyError, "is_tweet : NOT SUPPORT"));
}

TEST(MachineOpen, TargetsBeginningWithADashAreRefused) {
  std::vector<std::string> opened;
  // The hook records each target that reaches the opener, and returning true reports success. Only
  // "manual.html" gets through, since a leading dash or an empty target is refused first.
  sys::setOpenDocumentHook([&](const std::string& target, const std::string&) {
    opened.push_back(target);
    return true;
  });
  EXPECT_FALSE(sys::openDocument("--help", "/tmp"));
  EXPECT_FALSE(sys::openDocument("", "/tmp"));
  EXPECT_TRUE(sys::openDocument("manual.html", "/tmp"));
  sys::setOpenDocumentHook(nullptr);
  EXPECT_EQ(opened, std::vector<std::string>{"manual.html"});
}

// app_exec hands the opener the file's real name, each component found
// without regard to letter case from the program folder (the operand comes
// upper-cased), or an address as it stands; a name that leads outside the
// game's folders reaches no opener.
TEST_F(DeviceCommandTest, AppExecOpensTheRealNameOfAFileInsideTheGame) {
  testing_support::TempFolder game("app_exec");
  testing_support::TempFolder outside("app_exec_outside");
  // Each component is matched from the program folder without regard to case, so "manual.html" and
  // "docs\\guide.txt" come back as Manual.html and Docs/Guide.TXT. The symlink leads outside the
  // game's folders.
  testing_support::ScopedEnvironment tmpdir("TMPDIR", (game / "tmp").string());
  ASSERT_TRUE(testing_support::WriteFile(game / "Manual.html", "m"));
  ASSERT_TRUE(testing_support::WriteFile(game / "Docs" / "Guide.TXT", "g"));
  ASSERT_TRUE(testing_support::WriteFile(outside / "secret.txt", "s"));
  std::filesystem::create_directory_symlink(outside.path(), game / "link");
  // The program values are global, so they are saved here and restored right after the run so that
  // later tests see their own folders.
  const adv::ProgramValues saved = adv::AdvProgramValues();
  std::snprintf(adv::AdvProgramValues().programFolder, adv::ProgramPathSize, "%s", game.c_str());
  std::snprintf(adv::AdvProgramValues().saveFolder, adv::ProgramPathSize, "%s/save", game.c_str());
  std::vector<std::string> opened;
  sys::setOpenDocumentHook([&](const std::string& target, const std::string&) {
    opened.push_back(target);
    return true;
  });
  Load(R"(
    app_exec(file("manual.html"))
    string(0) -> r1
    strcpy(-1, "docs\\guide.txt", r1)
    app_exec(r1)
    strcpy(-1, "http://example.com/Page", r1)
    app_exec(r1)
    strcpy(-1, "..\\app_exec.txt", r1)
    app_exec(r1)
    strcpy(-1, "link\\secret.txt", r1)
    app_exec(r1)
    app_exec(file("/etc/hosts"))
  )");
  Run();
  sys::setOpenDocumentHook(nullptr);
  adv::AdvProgramValues() = saved;
  const std::vector<std::string> expected = {(game / "Manual.html").string(), (game / "Docs" / "Guide.TXT").string(),
                                             "http://example.com/Page"};
  // The address is passed as it stands. "..\\app_exec.txt", the path through the symlink and
  // /etc/hosts reach no opener. The symlink path is logged as refused, and /etc/hosts appears only
  // in the command log.
  EXPECT_EQ(opened, expected);
  EXPECT_TRUE(log_.Has(adv::LogKeyError, "app_exec refused or failed : LINK\\SECRET.TXT")) << log_.All();
  EXPECT_TRUE(log_.Has(adv::LogKeyCommand, "app_exec  /ETC/HOSTS")) << log_.All();
}

// A command has a handler of its own when a second one is refused.
bool HasOwnHandler(adv::Command command) {
  // A bind is refused while a command already has a handler. If it succeeds, this lambda becomes
  // the handler until the group table is rebuilt.
  return !adv::AdvCommandBind(command, [](adv::ScriptContext*) { return 1; });
}

TEST(CommandBindingTest, TipsDeviceNameDialogAndDownloadCommandsAreBound) {
  using C = adv::Command;
  const C commands[] = {
      // tips
      C::tips_csv_read, C::tips_csv_get, C::tips_csv_search, C::tips_csv_sort, C::tips_acc_set, C::tips_acc_save,
      // devices and the rest
      C::app_exec, C::is_debug, C::get_access, C::entry_access, C::update_access, C::set_title_text,
      C::get_engine_time, C::work_thread_begin, C::work_thread_end, C::set_last_process, C::reset_access,
      C::save_point_mark_clear, C::save_point_mark, C::push_thread_return, C::is_network, C::is_touch,
      C::debug_output, C::touch_enable, C::debug_output_history, C::get_max_texture_width,
      C::get_max_texture_height, C::is_texture_pow2, C::is_3d, C::get_memory_status, C::get_disk_free_space,
      C::get_os_version, C::get_adapter_info, C::set_touch_mode, C::is_touch_mode, C::gesture_call_set,
      C::gesture_call_reset, C::get_gesture_info, C::set_pow, C::is_scene_skip, C::get_texture_memory,
      C::is_mosaic_thumbnail, C::set_reserved_value, C::get_user_flag, C::set_user_flag, C::get_tick_count,
      C::sleep, C::get_alloc_count, C::begin_skip, C::end_skip, C::get_begin_skip_keystate,
      C::get_change_window_mode_time, C::is_tweet, C::twitter, C::result_tweet, C::get_tweet_key,
      C::set_tweet_key, C::tweet_authorize,
      // player name and dialogs
      C::player_name_set_begin, C::player_name_set_end, C::player_name_set_check, C::player_name_update,
      C::player_name_reset, C::player_name_set_direct, C::is_playername, C::edit, C::messagebox_ex,
      C::open_file_dialog, C::save_file_dialog, C::get_file_dialog_path, C::stand_edit, C::stand_edit_get_name,
      C::stand_edit_get_text, C::stand_edit_name_clear, C::stand_edit_name_add, C::stand_edit_half_width,
      // download
      C::download_text,
  };
  // 6 tips, 52 device and other, 18 player-name and dialog, and 1 download command make 77.
  // Checking the count keeps the list from silently losing an entry.
  EXPECT_EQ(std::size(commands), 6u + 52u + 18u + 1u);
  for (C command : commands)
    EXPECT_TRUE(HasOwnHandler(command)) << adv::CommandNameByCode(adv::CommandCodeOf(command));
  // Rebuilds the table, so any handler bound by a failing check does not stay for later tests.
  adv::AdvCommandGroupTableInit();
}

}  // namespace
