// The system commands of group 0x09: the settings words and their way into
// "system.dat", skip mode, the value list, the key-push accumulator, the
// search-path switch and the local date and time.
#include "interface/system_commands.h"

#include <cstring>
#include <string>

#include "format/command_table.h"
#include "interface/log_lines.h"
#include "script/save_buffer.h"
#include "script/script_loop_fixture.h"
#include "script/script_messages.h"
#include "shell/program_values.h"
#include "shell/start_task.h"
#include "shell/system_files.h"
#include "support/files.h"
#include "sys/clock.h"
#include "sys/message_box.h"

namespace {

class SystemCommandTest : public ScriptLoopTest {
 protected:
  // The settings word as "system.dat" would hold it.
  int32_t StoredWord(int word) const {
    // The bytes that "system.dat" would receive; word n sits 4 × n bytes past the settings offset,
    // so word 7 is at offset + 28, and memcpy reads it whatever its alignment.
    const std::vector<uint8_t> image = adv::AdvSystemDataImage(data_.get());
    int32_t value = 0;
    std::memcpy(&value, image.data() + adv::SystemFileSettingsOffset + 4 * word, 4);
    return value;
  }
};

struct SettingCase {
  const char* name;
  // Some cases only mov the expected value into r2; for them, only the stored word tests the
  // command.
  const char* script;  // sets the word, then reads it back into r2
  int word;
  int32_t value;
};

void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

class SettingWordTest : public SystemCommandTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(SettingWordTest, ReachesSystemDat) {
  const SettingCase& c = GetParam();
  Load(c.script);
  // One frame runs the whole script; the test then checks both the file image and the value read
  // back.
  Frame();
  EXPECT_EQ(StoredWord(c.word), c.value);
  EXPECT_EQ(Reg(2), c.value);
}

// auto_set_time keeps 0 to 100: 150 and -5 are both stored as 100, while 0 and 35 stay as given.
const SettingCase SettingCases[] = {
    {"auto_wait_above_range", "auto_set_time(150)\nauto_get_time() -> r2", 7, 100},
    {"auto_wait_negative", "auto_set_time(-5)\nauto_get_time() -> r2", 7, 100},
    {"auto_wait_in_range", "auto_set_time(35)\nauto_get_time() -> r2", 7, 35},
    {"auto_wait_zero", "auto_set_time(0)\nauto_get_time() -> r2", 7, 0},
    {"skip_unread", "set_skip_unread(1)\nget_skip_unread() -> r2", 3, 1},
    {"aspect_position", "aspect_position_enable(1)\nis_aspect_position_enable() -> r2", 5, 1},
    {"mosaic_thumbnails", "set_allmosaicthumbnail(1)\nmov r2, 1", 1, 1},
    {"cursor_hide_time", "set_hide_cursor_time(2500)\nget_hide_cursor_time() -> r2", 9, 2500},
    {"effects_off", "set_effect_enable(0)\nmov r2, 0", 4, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingWordTest, ::testing::ValuesIn(SettingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemCommandTest, SkipOnUnreadTextWaitsForSkipUnread) {
  // With unread skip off, skip_set(1) is refused: skip_is reads 0, and one message is posted in
  // the refusal slot with the values 1 and 0.
  data_->settings.unreadSkip = 0;
  Load(R"(
    skip_set(1)
    skip_is() -> r1
    set_skip_unread(1)
    skip_set(0x101)
    skip_is() -> r2
  )");
  Frame();
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(ctx_->messagePosted, 1);
  EXPECT_EQ(ctx_->messageSlots[adv::SkipRefusedMessage][0], 1);
  EXPECT_EQ(ctx_->messageSlots[adv::SkipRefusedMessage][1], 0);
  EXPECT_EQ(Reg(2), 1);  // the low byte only
  EXPECT_EQ(ctx_->skipMode, 1);
}

// skip_set and auto_set end after "not ... button" when the message window
// has no button group: the mode is set, the command line is not written.
TEST_F(SystemCommandTest, ModeCommandsWithoutWindowButtonsLogOnlyThatLine) {
  struct Case {
    const char* script;
    int32_t buttonGroup;  // the message window's nButtonGroup
    const char* logged;
    const char* notLogged;
  };
  const Case cases[] = {
      {"skip_set(1)", 0xFFFF, "not skip button", "skip_set 1"},
      {"auto_set(1)", 0xFFFF, "not auto button", "auto_set 1"},
      {"skip_set(1)", 3, "skip_set 1", "not skip button"},
      {"auto_set(1)", 3, "auto_set 1", "not auto button"},
  };
  // Unread skip is on, so skip_set is not refused, as the previous test shows it would be.
  data_->settings.unreadSkip = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.script << " " << c.buttonGroup);
    // Both modes are cleared for each case, so the sum checked below counts only what this case's
    // command set.
    ctx_->skipMode = 0;
    ctx_->autoMode = 0;
    // 0xFFFF stands for a window with no button group; 3 is a group that exists.
    ctx_->messageWindow.nButtonGroup = c.buttonGroup;
    // Created before the script runs, so it collects the lines that this frame writes.
    LogLines log;
    Load(c.script);
    Frame();
    EXPECT_TRUE(log.Has(adv::LogKeyCommand, c.logged)) << log.All();
    EXPECT_FALSE(log.Has(adv::LogKeyCommand, c.notLogged)) << log.All();
    EXPECT_EQ(ctx_->skipMode + ctx_->autoMode, 1);
  }
}

struct LpopCase {
  const char* name;
  int pushes;
  int32_t n;
  int32_t left;
  int32_t pending;
};

void PrintTo(const LpopCase& c, std::ostream* os) { *os << c.name; }

class LpopTest : public SystemCommandTest, public ::testing::WithParamInterface<LpopCase> {};

TEST_P(LpopTest, RemovesEntriesAndSetsPendingPops) {
  const LpopCase& c = GetParam();
  std::string source;
  for (int i = 0; i < c.pushes; ++i) source += "lpush(target)\n";
  // Each entry returns to target; after lpop the script reads how many entries are left.
  source += "lpop(" + std::to_string(c.n) + ")\nlsize() -> r1\nend\ntarget:\nnop\n";
  Load(source);
  Frame();
  EXPECT_EQ(Reg(1), c.left);
  EXPECT_EQ(ctx_->pendingFramePops, c.pending);
}

// A count of 0 or less removes one entry. A count of n above 1 removes n entries and leaves n - 1
// pending pops; with only one entry, lpop(3) empties the list, yet 2 pops are still pending.
const LpopCase LpopCases[] = {
    {"zero_removes_one", 4, 0, 3, 0},
    {"one_removes_one", 4, 1, 3, 0},
    {"three_removes_three", 4, 3, 1, 2},
    {"negative_acts_as_zero", 4, -2, 3, 0},
    {"stops_when_empty", 1, 3, 0, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, LpopTest, ::testing::ValuesIn(LpopCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemCommandTest, LpushPushesAPlainReturnToTheLabel) {
  Load(R"(
    lpush(target)
    lsize() -> r1
    end
  target:
    nop
  )");
  Frame();
  EXPECT_EQ(Reg(1), 1);
  const auto* entry =
      reinterpret_cast<const adv::DataEntry*>(TevListGetData(ctx_->returnList, adv::ListReturn, 0));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, adv::ReturnPlain);
  // A plain return holds the code address: the label base plus the offset of label 1.
  EXPECT_EQ(entry->value, ctx_->code.labelBase + adv::AdvLabelOffset(ctx_->tables, 1));
}

TEST_F(SystemCommandTest, PushKeyAccumulatorHoldsKeysOfFramesTheScriptWaited) {
  Load(R"(
    clear_push_key_acc()
    wait(3)
    get_push_key_acc() -> r1
  loop:
    wait_frame()
    jmp loop
  )");
  // Each step advances the clock 16 ms, gives the task one frame with the pushed keys, and then
  // clears the input.
  auto step = [&](uint32_t pushed) {
    sys::clockAdvance(16);
    TevUpdateTime();
    testing_support::SetFrameInput({.keyPush = pushed});
    adv::AdvStartTaskUpdate(data_.get());
    testing_support::ClearFrameInput();
  };
  step(TEV_KEY_UP);    // taken before the script cleared the accumulator
  step(TEV_KEY_DOWN);  // the script waits
  step(TEV_KEY_LEFT);  // the wait ends and the script reads the keys
  // UP is missing because the accumulator was cleared after it; DOWN, pushed during the wait, and
  // LEFT, pushed when the wait ended, both remain.
  EXPECT_EQ(static_cast<uint32_t>(Reg(1)), static_cast<uint32_t>(TEV_KEY_DOWN | TEV_KEY_LEFT));
}

TEST_F(SystemCommandTest, SceneSkipFastForwardsInsideTheCommand) {
  Load(R"(
    scene_skip(7)
    wait(100)
    mov r7, 5
    add user[r7], 1
    is_history_skip() -> r6
    mov r7, 6
    mov user[r7], r6
    cancel_scene_skip()
  loop:
    wait_frame()
    jmp loop
  )");
  // Without a snapshot, cancel_scene_skip has nothing to resume from, so the test stops here.
  ASSERT_EQ(adv::AdvSaveStateInit(ctx_), 1);  // the cancel resumes from a snapshot
  Frame();
  // Kept in UserMemory: the resume from the snapshot resets the registers.
  EXPECT_EQ(ctx_->userMemory[5], 1);  // the wait did not hold the skipping script
  EXPECT_EQ(ctx_->userMemory[6], 0);
  adv::AdvSaveStateFree(ctx_);
  EXPECT_EQ(ctx_->sceneSkip, 0);
  // Cancelling clears the skip flag, but the word given to scene_skip is kept.
  EXPECT_EQ(ctx_->sceneSkipWord, 7);
}

TEST_F(SystemCommandTest, SceneSkipIssuedOverAndOverInsideItsOwnRunNestsABoundedNumberOfLoops) {
  // Each scene_skip runs the loop inside the command; a script that keeps
  // issuing it from that run would nest loops until the stack ran out.
  Load(R"(
    mov r1, 0
  again:
    add r1, 1
    mov r2, r1
    lt r2, 200
    jz done, r2
    scene_skip(r1)
    jmp again
  done:
    mov r7, 5
    add user[r7], 1
    cancel_scene_skip()
  loop:
    wait_frame()
    jmp loop
  )");
  ASSERT_EQ(adv::AdvSaveStateInit(ctx_), 1);
  LogLines log;
  Frame();
  EXPECT_EQ(ctx_->userMemory[5], 1);  // the script came through in this frame
  // The log shows the nesting stopped at 32; the script still got to done in the same frame.
  EXPECT_TRUE(log.Has(adv::LogKeyError, "script run : loops nested 32 deep inside commands; the loop around goes on"))
      << log.All();
  adv::AdvSaveStateFree(ctx_);
  EXPECT_EQ(ctx_->sceneSkip, 0);
  // The last scene_skip was given r1 = 199; at 200 the lt gives 0 and jz leaves the loop.
  EXPECT_EQ(ctx_->sceneSkipWord, 199);
}

TEST_F(SystemCommandTest, DateAndTimeComeFromTheLocalClock) {
  sys::localTimeSetFake({2026, 3, 4, 9, 5, 7, 42});
  Load(R"(
    get_date() -> r1
    get_time() -> r2
    get_date_ex(3, 2, 1)
    get_date_ex(-1, 5000, 4)
  )");
  Frame();
  sys::localTimeRemoveFake();
  EXPECT_EQ(Reg(1), 20260304);
  // The time is packed as hour × 10000000 + minute × 100000 + second × 1000 + milliseconds, so 9,
  // 5, 7 and 42 ms give 90507042; get_date packs year × 10000 + month × 100 + day in the same way.
  EXPECT_EQ(Reg(2), 90507042);
  // get_date_ex takes the temp indices in push order day, month, year; the second call's
  // out-of-range day and month indices are not checked, only its year in slot 4.
  EXPECT_EQ(ctx_->tempMemory[1], 2026);
  EXPECT_EQ(ctx_->tempMemory[2], 3);
  EXPECT_EQ(ctx_->tempMemory[3], 4);
  EXPECT_EQ(ctx_->tempMemory[4], 2026);
}

TEST_F(SystemCommandTest, SystemPathWithoutItsFieldIsAnErrorAfterTheClear) {
  testing_support::TempFolder game("system_path");
  ASSERT_TRUE(testing_support::WriteFile(game / "data" / "archive.dat", "one|two"));
  ASSERT_TRUE(testing_support::WriteFile(game / "extra" / "probe.txt", "p"));
  const adv::ProgramValues saved = adv::AdvProgramValues();
  // "%s" copies the path as it is, cut to the field's size, instead of reading it as a format.
  std::snprintf(adv::AdvProgramValues().programFolder, adv::ProgramPathSize, "%s", game.c_str());
  // A probe file opened through the extra layer proves the layer is in the search path before the
  // command runs.
  ASSERT_TRUE(engine_.StartFileLayer((game / "extra").string()));
  TevFileInfo info{};
  sys::FileHandle probe = TevFileCreate("probe.txt", &info);
  ASSERT_NE(probe, sys::InvalidFile);
  sys::fileClose(probe);

  // Records each box shown, so the error text can be checked after the run.
  testing_support::MessageBoxAnswerer answerer(sys::IdOk);
  Load("set_system_path(3)");
  Run();
  EXPECT_EQ(lastResult_, 0);
  ASSERT_FALSE(answerer.boxes().empty());
  EXPECT_EQ(answerer.boxes().back().text, "ArchiveData Read Fail");
  // The probe no longer opens: the search path was cleared before the archive failed.
  EXPECT_EQ(TevFileCreate("probe.txt", &info), sys::InvalidFile);
  // Program values are process-wide, so they are put back for the tests that follow.
  adv::AdvProgramValues() = saved;
}

}  // namespace

namespace {

// A command has a handler of its own when a second one is refused.
bool HasOwnHandler(adv::Command command) {
  // Probes by binding a stub handler; the bind returns false when the command already has one.
  return !adv::AdvCommandBind(command, [](adv::ScriptContext*) { return 1; });
}

TEST(CommandBindingTest, SystemStringAndFileCommandsAreBound) {
  int systemCommands = 0;
  for (const adv::CommandName& command : adv::AllCommandNames()) {
    if (adv::CommandGroupOf(command.code) != 0x09) continue;
    ++systemCommands;
    EXPECT_TRUE(HasOwnHandler(static_cast<adv::Command>(command.code))) << command.name;
  }
  // A fixed count of group 0x09 commands, so a command added to or dropped from the group fails
  // here.
  EXPECT_EQ(systemCommands, 65);
  using C = adv::Command;
  const C stringAndFileCommands[] = {
      C::string, C::string_add_no, C::get_active_string_add_no, C::wsprint, C::strcpyf, C::strcpy,
      C::strcatf, C::strcat, C::strlenf, C::strlen, C::strgetcf, C::stristr, C::stricmp, C::strreplace,
      C::strslim, C::strcut, C::substr, C::is_string, C::get_char, C::get_str_char, C::cat_str_char,
      C::str_indexof, C::open_file, C::read_file, C::file_string, C::set_file_pointer, C::close_file,
      C::file_exist, C::dir_exist, C::file_delete, C::file_rename, C::get_temp_folder, C::get_save_folder,
      C::get_exe_folder, C::text_file_save, C::truncate_file, C::append_set_file, C::append_file,
  };
  // Guards the list itself, so an entry dropped from it cannot go unnoticed.
  EXPECT_EQ(std::size(stringAndFileCommands), 38u);
  for (C command : stringAndFileCommands)
    EXPECT_TRUE(HasOwnHandler(command)) << adv::CommandNameByCode(adv::CommandCodeOf(command));
  // Rebuilds the table after the probes, which would have bound the stub to any command that had
  // no handler.
  adv::AdvCommandGroupTableInit();
}

}  // namespace
