// The save and load commands on a save folder of the test's own: the slot
// table (newest slot, copy, move, delete, is_save), loads that return to the
// snapshot, history files and the slot-file readers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "format/command_table.h"
#include "save/save_commands.h"
#include "save/save_files.h"
#include "script/save_buffer.h"
#include "script/save_points.h"
#include "save_fixture.h"
#include "support/capture.h"
#include "sys/text_codec.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DebugOutputCapture;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t ResultRegister = 200;
constexpr int32_t NoResult = 0x5EED;

class SaveCommandTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    Load(".textcount 4\n end");
  }

  // Calls a command with its arguments in push order; its result register
  // (NoResult when the command set none).
  int32_t Call(adv::Command command, std::initializer_list<int32_t> args) {
    for (int32_t arg : args) adv::AdvStackPush(ctx_, arg);
    const uint32_t code = adv::CommandCodeOf(command);
    ctx_->code.currentCommand = code;
    ctx_->resultRegister = ResultRegister;
    ctx_->registers[ResultRegister] = NoResult;
    adv::CommandHandler handler = adv::AdvCommandHandlerFind(code);
    EXPECT_NE(handler, nullptr);
    if (handler) handler(ctx_);
    return ctx_->registers[ResultRegister];
  }

  // A snapshot with UserMemory[0] = marker, written to slot.
  void SaveSlot(int32_t slot, int32_t marker, int32_t newest = 0) {
    ctx_->userMemory[0] = marker;
    adv::AdvSavePointAt(ctx_->code.pc);
    Call(adv::Command::save, {newest, slot});
  }

  std::string SlotName(int32_t slot) const {
    char name[32];
    std::snprintf(name, sizeof(name), "save%03d.dat", slot);
    return name;
  }
  // UserMemory[0] of a slot file.
  int32_t Marker(int32_t slot) const {
    const Bytes bytes = Bytes(testing_support::ReadFile(SaveFile(SlotName(slot))));
    if (bytes.size() < 4132) return -1;
    return Word(bytes, 4132 + static_cast<size_t>(Word(bytes, 4124)));
  }
  int32_t& Newest() { return data_->settings.newestSaveSlot; }
  // The path the save commands name a slot file by.
  static std::string SlotPath(int32_t slot) { return adv::AdvSaveSlotPath(slot); }
};

TEST_F(SaveCommandTest, SlotTableKeepsTheNewestSlotThroughSaveMoveCopyAndDelete) {
  Newest() = 7;
  SaveSlot(3, 33, /*newest=*/0);
  EXPECT_EQ(Marker(3), 33);
  EXPECT_EQ(Newest(), 7) << "newest flag 0 keeps the newest slot";
  SaveSlot(5, 55, /*newest=*/1);
  EXPECT_EQ(Newest(), 5);
  EXPECT_EQ(Call(adv::Command::get_new_savefile, {}), 5);

  // move_file(B = 3, A = 5) swaps the files; the newest follows its file.
  EXPECT_EQ(Call(adv::Command::move_file, {3, 5}), 1);
  EXPECT_EQ(Marker(3), 55);
  EXPECT_EQ(Marker(5), 33);
  EXPECT_EQ(Newest(), 3);
  EXPECT_FALSE(fs::exists(SaveFile("save_tmp.dat")));

  // A move onto an empty slot, either way round, moves the one file there
  // (a rename failed, so the result is 0) and the newest slot follows it.
  struct EmptySlotMove {
    int32_t b, a, to, from;
  };
  for (const EmptySlotMove& m : {EmptySlotMove{3, 7, 7, 3}, {9, 7, 9, 7}, {9, 3, 3, 9}}) {
    EXPECT_EQ(Call(adv::Command::move_file, {m.b, m.a}), 0) << m.b << ", " << m.a;
    EXPECT_EQ(Marker(m.to), 55) << m.b << ", " << m.a;
    EXPECT_FALSE(fs::exists(SaveFile(SlotName(m.from)))) << m.b << ", " << m.a;
    EXPECT_EQ(Newest(), m.to) << m.b << ", " << m.a;
  }
  EXPECT_EQ(Marker(5), 33);
  // Two empty slots: nothing moves, and the newest slot stays.
  EXPECT_EQ(Call(adv::Command::move_file, {11, 12}), 0);
  EXPECT_EQ(Newest(), 3);
  for (const char* name : {"save_tmp.dat", "save_tmp.move", "save011.dat", "save012.dat"})
    EXPECT_FALSE(fs::exists(SaveFile(name))) << name;

  // Copying from the newest slot makes the destination the newest; the copy
  // keeps the source's time.
  struct timespec times[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, SaveFile("save003.dat").c_str(), times, 0), 0);
  EXPECT_EQ(Call(adv::Command::copy_file, {3, 8}), 1);
  EXPECT_EQ(Marker(8), 55);
  EXPECT_EQ(Newest(), 8);
  struct stat info {};
  ASSERT_EQ(::stat(SaveFile("save008.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1000000);

  // Deleting the newest slot leaves none.
  EXPECT_EQ(Call(adv::Command::delete_file, {8}), 1);
  EXPECT_EQ(Newest(), -1);
  EXPECT_FALSE(fs::exists(SaveFile("save008.dat")));
  EXPECT_EQ(Call(adv::Command::delete_file, {8}), 0);
}

TEST_F(SaveCommandTest, IsSaveOfAnySlotIgnoresTheContinueFile) {
  ASSERT_TRUE(testing_support::WriteFile(SaveFile("continue.dat"), std::string(100, 'x')));
  EXPECT_EQ(Call(adv::Command::is_save, {-1}), 0);
  ASSERT_TRUE(testing_support::WriteFile(SaveFile("save998.dat"), std::string()));
  EXPECT_EQ(Call(adv::Command::is_save, {-1}), 0) << "an empty file holds no save";
  SaveSlot(999, 1);
  EXPECT_EQ(Call(adv::Command::is_save, {-1}), 1);
  EXPECT_EQ(Call(adv::Command::is_save, {999}), 1);
}

TEST_F(SaveCommandTest, SaveRightAfterALoadWritesTheLoadsSnapshot) {
  ctx_->strings.ringPosition = 3;
  ctx_->valueStackIndex = 1;
  ctx_->valueStack[0] = 99;
  SaveSlot(0, 1234);
  ctx_->userMemory[0] = 0;
  Call(adv::Command::load, {0});
  EXPECT_EQ(ctx_->userMemory[0], 1234);
  Call(adv::Command::save, {0, 1});
  EXPECT_EQ(Bytes(testing_support::ReadFile(SaveFile("save001.dat"))),
            Bytes(testing_support::ReadFile(SaveFile("save000.dat"))));
}

TEST_F(SaveCommandTest, LoadOfAFileThatCannotBeReadLeavesTheGameAsItWas) {
  ctx_->userMemory[0] = 77;
  ctx_->registers[3] = 5;
  const uint32_t pc = ctx_->code.pc;
  ASSERT_TRUE(testing_support::WriteFile(SaveFile("save002.dat"), std::string(10, 'x')));
  for (int32_t slot : {1, 2, 1001, -1}) {
    DebugOutputCapture capture;
    Call(adv::Command::load, {slot});
    EXPECT_NE(capture.text().find(slot > 1000 || slot < 0 ? "error : load file no" : "load error"), std::string::npos)
        << slot << capture.text();
    EXPECT_EQ(ctx_->userMemory[0], 77) << slot;
    EXPECT_EQ(ctx_->registers[3], 5) << slot;
    EXPECT_EQ(ctx_->code.pc, pc) << slot;
  }
}

// Save and history files that do not hold together, as a cut, enlarged or
// damaged file leaves them. Each is refused before anything of the running
// game is reset: the script goes on after the load with its own state, a
// save after it writes the game's own snapshot, and the commands that show
// part of a slot take nothing from it.
TEST_F(SaveCommandTest, DamagedSaveFilesAreRefusedWholeAndTheGameGoesOnUntouched) {
  adv::AdvReturnPush(ctx_, adv::ListReturn, 0x40, adv::ReturnPlain);
  SaveSlot(3, 99);  // the file the cases damage
  const Bytes good = Bytes(testing_support::ReadFile(SaveFile("save003.dat")));
  SaveSlot(2, 77);  // the game's own snapshot
  const Bytes own = Bytes(testing_support::ReadFile(SaveFile("save002.dat")));
  ctx_->registers[3] = 5;

  // The return list ends the file: its count, then one entry.
  const size_t returnCount = good.size() - 8;
  ASSERT_EQ(Word(good, returnCount), 1);
  // A file that held the entries of so deep a count would be larger than the
  // state buffer, which no load reads: the count stands alone.
  Bytes tooDeep = good;
  const int32_t deep = adv::MaxCallDepth + 1;
  std::memcpy(tooDeep.data() + returnCount, &deep, 4);
  Bytes longer = good;
  longer.push_back(0);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"cut to half its length", Bytes(good.begin(), good.begin() + good.size() / 2)},
      {"cut by one byte", Bytes(good.begin(), good.end() - 1)},
      {"one byte after the last block", longer},
      {"more return entries than calls can nest or the file holds", tooDeep},
  };
  Load(R"(
    load(3)
    mov r7, 1
    history_load(0x33) -> r8
    save_get_usermemory(0, 3) -> r9
    get_save_text(0, 0, 3, 20)
    save_get_title(0, 0, 3, 21)
    thumbnail_set(0, 0, 3, 22)
    save(0, 4)
    end
  )");
  std::string history;
  ASSERT_TRUE(adv::AdvHistPathMake(0x33, &history));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testing_support::WriteFile(SaveFile("save003.dat"), c.bytes));
    ASSERT_TRUE(testing_support::WriteFile(SaveFile("hist00000033.dat"), c.bytes));
    fs::remove(SaveFile("save004.dat"));
    ctx_->userMemory[0] = 77;
    ctx_->registers[7] = 0;
    ctx_->registers[8] = NoResult;
    ctx_->registers[9] = NoResult;
    DebugOutputCapture capture;
    RunScript();
    const std::string log = capture.text();
    EXPECT_EQ(ctx_->userMemory[0], 77);
    EXPECT_EQ(ctx_->registers[3], 5);
    EXPECT_EQ(Reg(7), 1) << "the script goes on after the load";
    EXPECT_EQ(Reg(8), 0) << "history_load fails";
    EXPECT_EQ(Reg(9), NoResult) << "no UserMemory word from a damaged file";
    // The load and the four commands that show part of the slot.
    const std::string refusal = "load error [" + SlotPath(3) + "]";
    size_t refused = 0;
    for (size_t at = log.find(refusal); at != std::string::npos; at = log.find(refusal, at + 1)) ++refused;
    EXPECT_EQ(refused, 5u) << log;
    for (int32_t layer : {20, 21, 22}) EXPECT_EQ(ctx_->spriteLayers[layer].object, nullptr) << layer;
    EXPECT_EQ(Bytes(testing_support::ReadFile(SaveFile("save004.dat"))), own) << "the game's own snapshot is saved";
    EXPECT_EQ(TevListGetDataCount(ctx_->returnList, adv::ListReturn), 1);
  }
}

// A session that left 100,000 gosubs by jmp: its snapshot holds every return
// entry, and a load brings them all back.
TEST_F(SaveCommandTest, ReturnEntriesOfGosubsLeftByJmpAreSavedAndLoaded) {
  constexpr int32_t Leaks = 100000;
  Load(R"(
      mov r1, 100000
  again:
      gosub menu
      end
  menu:
      sub r1, 1
      jz done, r1
      jmp again
  done:
      end
  )");
  Run(1000000);
  ASSERT_EQ(Reg(1), 0);
  ASSERT_EQ(TevListGetDataCount(ctx_->returnList, adv::ListReturn), Leaks);
  DebugOutputCapture capture;
  SaveSlot(4, 44);
  const Bytes saved = FileBytes("save004.dat");
  ASSERT_GT(saved.size(), 4 * size_t(Leaks) + 4) << capture.text();
  const size_t returnCount = saved.size() - 4 * size_t(Leaks) - 4;
  EXPECT_EQ(Word(saved, returnCount), Leaks);

  adv::AdvScriptReset(ctx_);
  ASSERT_EQ(TevListGetDataCount(ctx_->returnList, adv::ListReturn), 0);
  Call(adv::Command::load, {4});
  EXPECT_EQ(ctx_->userMemory[0], 44);
  EXPECT_EQ(TevListGetDataCount(ctx_->returnList, adv::ListReturn), Leaks);
  EXPECT_EQ(capture.text().find("error"), std::string::npos) << capture.text();
}

TEST_F(SaveCommandTest, SavePointThousandThenLoadThousandReturnsToTheLastSnapshot) {
  ctx_->userMemory[0] = 5;
  adv::AdvSavePointAt(0x30);
  ctx_->userMemory[0] = 6;
  Call(adv::Command::save_point, {1000});
  EXPECT_EQ(Call(adv::Command::is_prev_data, {}), 1);
  ctx_->userMemory[0] = 7;
  adv::AdvSavePointAt(0x50);  // a later snapshot does not replace the previous one
  Call(adv::Command::load, {1000});
  EXPECT_EQ(ctx_->code.pc, 0x30u);
  EXPECT_EQ(ctx_->userMemory[0], 5);
  EXPECT_EQ(ctx_->code.yield, 1);
  EXPECT_EQ(Call(adv::Command::is_prev_data, {}), 0) << "a load forgets the previous snapshot";
  EXPECT_EQ(ctx_->saveState.snapshotValid, 1) << "the load took a snapshot of its own";
}

TEST_F(SaveCommandTest, SaveRefusesASnapshotThatLostBlocks) {
  // A thumbnail that leaves no room for the blocks after UserMemory.
  ASSERT_TRUE(adv::AdvThumbnailResize(&ctx_->saveState, 1000, 520));
  DebugOutputCapture capture;
  adv::AdvSavePointAt(0);
  EXPECT_NE(capture.text().find("save buffer over"), std::string::npos);
  Call(adv::Command::save, {1, 4});
  EXPECT_NE(capture.text().find("save error ["), std::string::npos);
  EXPECT_FALSE(fs::exists(SaveFile("save004.dat")));
  EXPECT_EQ(Newest(), -1);
}

TEST_F(SaveCommandTest, UserMemoryOfAFileIsFoundAfterTheFilesOwnThumbnail) {
  ctx_->userMemory[5] = 555;
  ctx_->userMemory[1023] = 1023;
  SaveSlot(0, 0);
  ASSERT_TRUE(adv::AdvThumbnailResize(&ctx_->saveState, 10, 10));  // this run's size differs
  EXPECT_EQ(Call(adv::Command::save_get_usermemory, {5, 0}), 555);
  EXPECT_EQ(Call(adv::Command::save_get_usermemory, {1023, 0}), 1023);
  for (int32_t index : {-1, 1024, 0x40000000})
    EXPECT_EQ(Call(adv::Command::save_get_usermemory, {index, 0}), NoResult) << index;
  EXPECT_EQ(Call(adv::Command::save_get_usermemory, {5, 6}), NoResult) << "missing file";
}

TEST_F(SaveCommandTest, SaveLockWritesTheLockWordAndKeepsTheFilesTime) {
  SaveSlot(2, 1);
  struct timespec times[2] = {{2000000, 0}, {2000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, SaveFile("save002.dat").c_str(), times, 0), 0);
  Call(adv::Command::save_lock, {9, 2});
  EXPECT_EQ(Call(adv::Command::is_save_lock, {2}), 9);
  struct stat info {};
  ASSERT_EQ(::stat(SaveFile("save002.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 2000000);
  EXPECT_EQ(Call(adv::Command::is_save_lock, {3}), 0);
  // The lock word is skipped by a load.
  ctx_->userMemory[0] = 0;
  Call(adv::Command::load, {2});
  EXPECT_EQ(ctx_->userMemory[0], 1);
}

TEST_F(SaveCommandTest, DateOfAFileWrittenOnASundayEndsWithItsWeekdayName) {
  SaveSlot(1, 1);
  struct tm sunday {};
  sunday.tm_year = 2024 - 1900;
  sunday.tm_mon = 0;
  sunday.tm_mday = 7;  // 7 January 2024, a Sunday
  sunday.tm_hour = 12;
  sunday.tm_isdst = -1;
  const time_t when = ::mktime(&sunday);
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, SaveFile("save001.dat").c_str(), times, 0), 0);
  std::string text;
  ASSERT_TRUE(adv::AdvSaveDateText(1, 1, &text));
  EXPECT_EQ(text, std::string("2024/01/07 (") + sys::cp932("日") + ")");
  ASSERT_TRUE(adv::AdvSaveDateText(1, 0, &text));
  EXPECT_EQ(text, "2024/01/07");
  EXPECT_FALSE(adv::AdvSaveDateText(1, 2, &text));
  Call(adv::Command::save_get_date_num, {100, 101, 102, 103, 1});
  EXPECT_EQ(ctx_->tempMemory[103], 2024);
  EXPECT_EQ(ctx_->tempMemory[102], 1);
  EXPECT_EQ(ctx_->tempMemory[101], 7);
  EXPECT_EQ(ctx_->tempMemory[100], 0);
  // Indexes outside TempMemory are not written.
  Call(adv::Command::save_get_date_num, {-1, 4096, 0x7FFFFFFF, 5000, 1});
}

TEST_F(SaveCommandTest, HistoryFilesAreNamedByIdAndLoadBackWithTheNextId) {
  ctx_->backlogButtonSettings[2] = 1;  // history jumps on
  ctx_->systemMemory[511] = 254;
  ctx_->userMemory[0] = 42;
  adv::AdvSavePointAt(0x10);
  Call(adv::Command::history_save, {});
  EXPECT_TRUE(fs::exists(SaveFile("hist000000ff.dat")));
  EXPECT_EQ(ctx_->historyJumpId, 255);
  EXPECT_EQ(ctx_->systemMemory[509], 255);
  EXPECT_EQ(Call(adv::Command::is_histsave, {255}), 1);
  EXPECT_EQ(Call(adv::Command::is_histsave, {256}), 0);
  EXPECT_EQ(Call(adv::Command::histsave_get_usermemory, {0, 255}), 42);

  ctx_->userMemory[0] = 0;
  ctx_->systemMemory[511] = 300;
  ctx_->historySkip = 1;
  ctx_->historySkipTarget = 0x77;
  EXPECT_EQ(Call(adv::Command::history_load, {255}), -1);
  EXPECT_EQ(ctx_->userMemory[0], 42);
  // The snapshot was taken before history_save drew the id: its word 511 is
  // 254, and + 1 names the file's own id again.
  EXPECT_EQ(ctx_->systemMemory[509], 255);
  EXPECT_EQ(ctx_->historySkip, 1);
  EXPECT_EQ(ctx_->historySkipTarget, 0x77);
  EXPECT_EQ(ctx_->code.pc, 0x10u);

  DebugOutputCapture capture;
  EXPECT_EQ(Call(adv::Command::history_load, {0x1234}), 0);
  EXPECT_NE(capture.text().find("path not enough length or not found"), std::string::npos);
  EXPECT_EQ(ctx_->userMemory[0], 42);
}

TEST_F(SaveCommandTest, HistorySaveIsOffWithoutTheBacklogsLineButtons) {
  adv::AdvSavePointAt(0);
  Call(adv::Command::history_save, {});
  EXPECT_TRUE(fs::is_empty(folder_.path()));
  EXPECT_EQ(ctx_->systemMemory[511], 0);
}

}  // namespace
