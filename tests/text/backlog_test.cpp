// The backlog: cutting names and texts, writing lines, the commands that read
// them, set_history and the save-state block.
#include "text/backlog.h"

#include <cstring>
#include <string>
#include <vector>

#include "format/command_table.h"
#include "script/command_group_table.h"
#include "script/script_fixture.h"
#include "support/capture.h"

namespace {

// One case for AdvHistoryCutSjis: the source, the size of the destination including its
// terminator, and the string expected back.
struct CutCase {
  const char* name;
  std::string source;
  size_t size;
  std::string expected;
};

// Lets googletest name a failing case by its name instead of printing its bytes.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class HistoryCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(HistoryCutTest, NeverLeavesHalfACharacter) {
  const CutCase& c = GetParam();
  // Filling the buffer with 'x' makes a missing terminator show up as trailing x's in the compared
  // string.
  std::vector<char> out(c.size, 'x');
  adv::AdvHistoryCutSjis(out.data(), c.source.c_str(), c.size);
  EXPECT_EQ(std::string(out.data()), c.expected);
}

// Sixty-two plain bytes put a two-byte character at the 63rd and 64th places of a 64-byte buffer,
// where only 63 bytes fit before the terminator.
const std::string A62(62, 'a');
// Worked cases: with size 64 at most 63 bytes are kept, so 70 'a' give 63; a lead byte in the 63rd
// place cannot keep its trail byte and is dropped, leaving 62; a lead byte followed by a byte that
// cannot trail it, or by nothing, ends the copy before the lead byte; two single-byte characters
// from the half-width range fill a 3-byte buffer.
const CutCase CutCases[] = {
    {"fits", "abc", 64, "abc"},
    {"ascii_cut_at_63", std::string(70, 'a'), 64, std::string(63, 'a')},
    {"lead_byte_63rd_keeps_62", A62 + "\x82\xa0" + "b", 64, A62},
    {"whole_character_before_the_end", std::string(61, 'a') + "\x82\xa0" + "b", 64, std::string(61, 'a') + "\x82\xa0"},
    {"byte_that_cannot_follow_ends", "ab\x82\x20" "cd", 64, "ab"},
    {"lead_byte_at_the_end", "ab\x82", 64, "ab"},
    {"upper_lead_range", "\xe0\x40\xef\xfc", 64, "\xe0\x40\xef\xfc"},
    {"half_width_kana_is_one_byte", "\xb1\xb2", 3, "\xb1\xb2"},
    {"0x7f_cannot_follow", "x\x88\x7fy", 64, "x"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HistoryCutTest, ::testing::ValuesIn(CutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A null source still writes the terminator into the first byte, overwriting what was there.
TEST(HistoryCutTest, NullSourceGivesTheEmptyString) {
  char out[4] = "xyz";
  adv::AdvHistoryCutSjis(out, nullptr, sizeof(out));
  EXPECT_EQ(out[0], '\0');
}

// Fixture that writes backlog lines directly through AdvHistoryAppend and reads them back with
// script commands.
class BacklogTest : public ScriptTest {
 protected:
  adv::HistoryLog& Log() { return ctx_->historyLog; }

  // One message as the display commands write it.
  void Message(const std::string& name, const std::string& text, const std::string& voice, uint32_t pc,
               int32_t jumpId) {
    // The append codes follow the display order: 4 opens a new newest entry, 1 sets its name, 2
    // its text, 3 its voice, and 5 commits it with the instruction position and the value in
    // system memory slot 509 set just before.
    adv::AdvHistoryAppend(&Log(), nullptr, 4);
    // A null name is what gives the entry the no-name code checked in the first test, rather than
    // an empty string.
    adv::AdvHistoryAppend(&Log(), name.empty() ? nullptr : name.c_str(), 1);
    adv::AdvHistoryAppend(&Log(), text.c_str(), 2);
    if (!voice.empty()) adv::AdvHistoryAppend(&Log(), voice.c_str(), 3);
    ctx_->lastInstructionPosition = pc;
    ctx_->systemMemory[509] = jumpId;
    adv::AdvHistoryAppend(&Log(), nullptr, 5);
  }

  std::string Register(int n) const { return ctx_->strings.registers[n]; }
};

TEST_F(BacklogTest, ThreeMessagesReadBackNewestFirstThroughTheCommands) {
  Message("Ann", "first", "VO01A", 0x100, 3);
  Message("", "second", "", 0x200, 4);
  Message("Bob", "third <r>x</r>", "VO02B", 0x300, 5);
  // Registers r1 to r3 become string handles that history_get_text fills with text, voice and name
  // in that order; index 0 is the newest line.
  Load(R"(
    string(0) -> r1
    string(0) -> r2
    string(0) -> r3
    history_get_count() -> r4
    history_get_text(r1, r2, r3, 0) -> r5
    history_get_save_id(0) -> r6
    history_get_save_id(2) -> r7
  )");
  Run();
  EXPECT_EQ(Reg(4), 3);
  // history_get_text returns the position stored with the line: 0x300 for the third message.
  EXPECT_EQ(Reg(5), 0x300);
  EXPECT_EQ(Register(0), "third <r>x</r>");
  EXPECT_EQ(Register(1), "VO02B");
  EXPECT_EQ(Register(2), "Bob");
  // Save ids are the jump ids given to each message: index 0 is the newest (5), index 2 the oldest
  // (3).
  EXPECT_EQ(Reg(6), 5);
  EXPECT_EQ(Reg(7), 3);
  // The line without a name holds the no-name code.
  EXPECT_EQ(Log().entries[1].name[0], '\0');
  EXPECT_EQ(static_cast<uint8_t>(Log().entries[1].name[1]), 0x81);
}

TEST_F(BacklogTest, ALineOutsideTheCountReadsNothing) {
  Message("Ann", "only", "", 0x100, 9);
  // String register 0 and r5 to r7 are preset so that a 0 result and an unchanged string show each
  // out-of-range read did nothing.
  std::strcpy(ctx_->strings.registers[0], "keep");
  Load(R"(
    string(0) -> r1
    string(0) -> r2
    string(0) -> r3
    mov r5, 7
    mov r6, 7
    mov r7, 7
    strcpy(-1, "keep", r1)
    history_get_text(r1, r2, r3, 1) -> r5
    history_get_text(r1, r2, r3, -1) -> r6
    history_get_save_id(1) -> r7
    history_get_save_id(-5) -> r8
  )");
  Run();
  // Index 1 with one line and index -1 are both outside the count, so every read returns 0 and
  // writes no string.
  EXPECT_EQ(Reg(5), 0);
  EXPECT_EQ(Reg(6), 0);
  EXPECT_EQ(Reg(7), 0);
  EXPECT_EQ(Reg(8), 0);
  EXPECT_EQ(Register(0), "keep");
}

TEST_F(BacklogTest, GetTextIntoANumberIsAnError) {
  Message("Ann", "only", "", 0x100, 9);
  testing_support::DebugOutputCapture capture;
  // The third argument 5 is a number where history_get_text needs a string register, so the
  // command logs an error and writes 0.
  Load(R"(
    string(0) -> r1
    mov r5, 7
    history_get_text(r1, r1, 5, 0) -> r5
  )");
  Run();
  EXPECT_EQ(Reg(5), 0);
  EXPECT_EQ(lastResult_, 0);
  EXPECT_NE(capture.text().find("history_get_text : "), std::string::npos) << capture.text();
}

TEST_F(BacklogTest, The129thMessageDropsTheOldest) {
  // 129 messages go into a log of 128, so message 0, the oldest, falls off the end.
  for (int i = 0; i < 129; ++i) Message("n" + std::to_string(i), "t" + std::to_string(i), "", 4u * i, i);
  EXPECT_EQ(Log().count, 128);
  // Index 0 holds the newest message and index 127 the oldest kept, message 1, with its jump id 1.
  EXPECT_STREQ(Log().entries[0].text, "t128");
  EXPECT_STREQ(Log().entries[127].text, "t1");
  EXPECT_EQ(Log().entries[127].jumpFileId, 1);
}

TEST_F(BacklogTest, NothingIsWrittenWhileRecordingIsOff) {
  Message("Ann", "kept", "", 0x100, 1);
  // While noHistory is set the append codes write nothing, so no entry opens and "kept" does not
  // shift to index 1.
  Log().noHistory = 1;
  Message("Bob", "lost", "VO1", 0x200, 2);
  EXPECT_EQ(Log().count, 1);
  EXPECT_STREQ(Log().entries[0].text, "kept");
  EXPECT_STREQ(Log().entries[1].text, "");
  Log().noHistory = 0;
  // Once recording resumes the new line takes index 0 and pushes "kept" down.
  Message("Cid", "back", "", 0x300, 3);
  EXPECT_EQ(Log().count, 2);
  EXPECT_STREQ(Log().entries[1].text, "kept");
}

TEST_F(BacklogTest, ANewLineTakesTheFaceLineSettingAndAMarkCommitsAtTheSnapshot) {
  // Opening a line with code 4 copies the face-line button setting into the new entry.
  ctx_->backlogButtonSettings[adv::HistoryFaceLine] = 1;
  adv::AdvHistoryAppend(&Log(), nullptr, 4);
  EXPECT_EQ(Log().entries[0].faceButton, 1);
  // Code 6 commits the save-state mark as the position instead of lastInstructionPosition, and
  // adds no entry.
  ctx_->saveState.mark = 0x4444;
  ctx_->lastInstructionPosition = 0x10;
  adv::AdvHistoryAppend(&Log(), nullptr, 6);
  EXPECT_EQ(Log().entries[0].position, 0x4444);
  EXPECT_EQ(Log().count, 1);
}

TEST_F(BacklogTest, LongFieldsAreCutInsideTheirEntry) {
  // Fields longer than their slots keep 63, 383 and 31 characters, each ended by a terminator
  // inside the entry.
  Message(std::string(100, 'n'), std::string(500, 't'), std::string(40, 'v'), 0, 0);
  EXPECT_EQ(std::strlen(Log().entries[0].name), 63u);
  EXPECT_EQ(std::strlen(Log().entries[0].text), 383u);
  EXPECT_EQ(std::strlen(Log().entries[0].voice), 31u);
}

TEST_F(BacklogTest, SetHistoryWritesALineWithoutAMessage) {
  // Nonzero window flags let the test see set_history_mark clear them along with the window voice.
  ctx_->messageWindow.dwFlags = 5;
  Load(R"(
    set_history("hello", "Ann", file("VO12ABC"))
    set_history_mark("bye", empty, empty)
  )");
  // The mark is set after Load and before Run; set_history_mark reads it when it runs.
  ctx_->saveState.mark = 0x777;
  Run();
  ASSERT_EQ(Log().count, 2);
  // set_history wrote first, so after the second call its line sits at index 1.
  EXPECT_STREQ(Log().entries[1].text, "hello");
  EXPECT_STREQ(Log().entries[1].name, "Ann");
  EXPECT_STREQ(Log().entries[1].voice, "VO12ABC");
  EXPECT_STREQ(Log().entries[0].text, "bye");
  // An empty name argument gives the no-name code, as a null name does in Message.
  EXPECT_EQ(static_cast<uint8_t>(Log().entries[0].name[1]), 0x81);
  EXPECT_STREQ(Log().entries[0].voice, "");
  EXPECT_EQ(Log().entries[0].position, 0x777);
  EXPECT_EQ(ctx_->messageWindow.dwFlags, 0u);
  EXPECT_STREQ(ctx_->messageWindow.szVoice, "");
  // set_history_mark also copies its text into the save state's saveText.
  EXPECT_STREQ(ctx_->saveState.saveText, "bye");
}

TEST_F(BacklogTest, InitStoresTheLayoutAndClearClearsTheLines) {
  Message("Ann", "x", "", 0, 0);
  // Nonzero slots 509 and 511 let the test see history_clear zero them.
  ctx_->systemMemory[509] = 4;
  ctx_->systemMemory[511] = 4;
  Load(R"(
    history_init(0x123456, 0x654321, 30, 9, 8, 7, 6, 5, 4)
    history_get_count() -> r1
  )");
  Run();
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(Log().highlightColour, 0xFF123456u);
  EXPECT_EQ(Log().normalColour, 0xFF654321u);
  EXPECT_EQ(Log().lineGap, 30);
  EXPECT_EQ(Log().nameX, 4);
  EXPECT_EQ(Log().badgeY, 9);
  Message("Bob", "y", "", 0, 0);
  Log().noHistory = 1;
  // history_clear empties the lines, turns recording back on and zeroes slots 509 and 511;
  // history_set_rect stores its values reversed, 400, 300, 20, 10 becoming viewRect 10, 20, 300,
  // 400.
  Load("history_clear()\nhistory_set_rect(400, 300, 20, 10)");
  Run();
  EXPECT_EQ(Log().count, 0);
  EXPECT_EQ(Log().noHistory, 0);
  EXPECT_EQ(ctx_->systemMemory[509], 0);
  EXPECT_EQ(ctx_->systemMemory[511], 0);
  EXPECT_EQ(Log().viewRect[0], 10);
  EXPECT_EQ(Log().viewRect[1], 20);
  EXPECT_EQ(Log().viewRect[2], 300);
  EXPECT_EQ(Log().viewRect[3], 400);
}

TEST_F(BacklogTest, LineButtonSettingsFollowTheirSwitch) {
  // Before history_enable_line_btn switches line buttons on, history_set_line_btn stores nothing.
  Load(R"(history_set_line_btn(0, 2, 3, file("LINE"), 4))");
  Run();
  EXPECT_EQ(Log().lineGroup, 0);
  EXPECT_EQ(Log().lineClickLabel, 0);
  Load(R"(
    history_enable_line_btn(12, 11, 1)
    history_set_line_btn(0, 2, 3, file("LINE"), 4)
  )");
  Run();
  EXPECT_EQ(ctx_->backlogButtonSettings[adv::HistoryLineButtons], 1);
  EXPECT_EQ(Log().lineX, 11);
  EXPECT_EQ(Log().lineY, 12);
  EXPECT_EQ(Log().lineGroup, 4);
  EXPECT_EQ(Log().lineClickLabel, 3);
  EXPECT_EQ(Log().lineOnLabel, 2);
  EXPECT_STREQ(Log().lineImage, "LINE");
  EXPECT_EQ(adv::AdvHistoryLineJump(&Log()), 0u);
}

TEST_F(BacklogTest, TheSaveBlockBringsTheLinesBack) {
  Message("Ann", "one", "VO01", 0x10, 1);
  Message("Bob", "two", "", 0x20, 2);
  // The buffer is 16 bytes longer than the block and filled with 0xEE, so bytes the write skips
  // differ from written zeros.
  std::vector<uint8_t> buffer(adv::SaveBlockBacklog + 16, 0xEE);
  adv::SaveState save = adv::AdvSaveStateOver(buffer.data(), 0);
  adv::AdvHistoryStateWrite(&save, &Log());
  // Writing advances the save position by exactly SaveBlockBacklog bytes.
  EXPECT_EQ(save.position, int32_t(adv::SaveBlockBacklog));
  // A copy of the log lets the whole entry array be compared after the round trip, unused slots
  // included.
  const adv::HistoryLog before = Log();
  adv::AdvHistoryClear(&Log());
  adv::SaveState load = adv::AdvSaveStateOver(buffer.data(), int32_t(adv::SaveBlockBacklog));
  EXPECT_EQ(adv::AdvHistoryStateRead(&load, &Log()), 1);
  EXPECT_EQ(Log().count, 2);
  EXPECT_EQ(std::memcmp(Log().entries, before.entries, sizeof(before.entries)), 0);
}

TEST_F(BacklogTest, ACorruptSaveBlockIsBoundedOnRead) {
  std::vector<uint8_t> buffer(adv::SaveBlockBacklog, 'x');
  // A count of 100000 and fields full of 'x' with no terminators make a damaged block.
  const uint32_t count = 100000;
  std::memcpy(buffer.data(), &count, sizeof(count));
  adv::SaveState load = adv::AdvSaveStateOver(buffer.data(), int32_t(buffer.size()));
  EXPECT_EQ(adv::AdvHistoryStateRead(&load, &Log()), 1);
  // The read caps the count at 128 and ends each field in its last byte, giving lengths of 63, 383
  // and 31.
  EXPECT_EQ(Log().count, 128);
  for (const adv::HistoryEntry& entry : Log().entries) {
    EXPECT_EQ(std::strlen(entry.name), 63u);
    EXPECT_EQ(std::strlen(entry.text), 383u);
    EXPECT_EQ(std::strlen(entry.voice), 31u);
  }
  // A short block reads as far as it goes and fails.
  adv::SaveState shortLoad = adv::AdvSaveStateOver(buffer.data(), 100);
  EXPECT_EQ(adv::AdvHistoryStateRead(&shortLoad, &Log()), 0);
  // Whatever the partial read kept, the count stays within the 128 entries.
  EXPECT_LE(Log().count, 128);
}

// A command has a handler of its own when a second one is refused.
bool HasOwnHandler(adv::Command command) {
  // AdvCommandBind refuses a second handler, so a false result means the command already had one.
  return !adv::AdvCommandBind(command, [](adv::ScriptContext*) { return 1; });
}

TEST(CommandBindingTest, BacklogGlossaryAndFavouriteCommandsAreBound) {
  int backlogCommands = 0;
  for (const adv::CommandName& command : adv::AllCommandNames()) {
    // Group 0x0e holds the backlog commands; each must already be bound, and the test expects 26
    // of them.
    if (adv::CommandGroupOf(command.code) != 0x0e) continue;
    ++backlogCommands;
    EXPECT_TRUE(HasOwnHandler(static_cast<adv::Command>(command.code))) << command.name;
  }
  EXPECT_EQ(backlogCommands, 26);
  using C = adv::Command;
  // Commands outside that group, set_history, the tips and the favourite commands, 29 in all, must
  // be bound too.
  const C others[] = {
      C::set_history, C::set_history_mark, C::tips_set_label, C::tips_get_index, C::tips_get_str,
      C::tips_get_param, C::tips_reset, C::tips_search, C::tips_set_color, C::tips_stop, C::tips_get_flag,
      C::tips_init, C::tips_pause, C::favinit, C::favadd, C::favdel, C::favswap, C::favload, C::favsave,
      C::favget, C::favgetflag, C::favsetflag, C::favsetpath, C::favsearchno, C::favupdate, C::favsetmem,
      C::favgetmem, C::favsetmax, C::favaddex,
  };
  EXPECT_EQ(std::size(others), 29u);
  for (C command : others) EXPECT_TRUE(HasOwnHandler(command)) << adv::CommandNameByCode(adv::CommandCodeOf(command));
  adv::AdvCommandGroupTableInit();
}

}  // namespace
