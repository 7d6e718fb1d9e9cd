// The start task's first frame and exit on a game folder of the test's own:
// "system.dat" and "access.dat" are read, made and written at the right
// moments, and never from a task that did not read them.
#include "shell/start_task.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "shell/game_folder_fixture.h"
#include "format/script_image.h"
#include "shell/system_files.h"
#include "shell/system_snapshot.h"
#include "support/process.h"
#include "sys/byte_stream.h"
#include "sys/process.h"
#include "sys/text_codec.h"

namespace fs = std::filesystem;

namespace {

using testing_support::DebugOutputCapture;

const char* const Game = R"(
    .textcount 9
    .file "a"
    end
)";

class StartTaskTest : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // The start task makes its own lists.
    TevListRelease(ctx_->returnList);
    ctx_->returnList = nullptr;
    TevListRelease(data_->accessList);
    data_->accessList = nullptr;
  }
  void TearDown() override {
    // The fixture frees what the task left.
    if (!ctx_->returnList) ctx_->returnList = TevListCreate();
    if (!data_->accessList) data_->accessList = TevListCreate();
    GameFolderTest::TearDown();
  }
  fs::path SaveFile(const char* name) const { return root_ / "save" / name; }
  static std::string ReadText(const fs::path& path) { return testing_support::ReadText(path); }
};

TEST_F(StartTaskTest, FirstFrameMakesTheDefaultsAndTheExitWritesThem) {
  WriteGame(Game, 0x77);
  DebugOutputCapture capture;
  adv::AdvStartTaskInit(data_.get());
  EXPECT_NE(capture.text().find(sys::cp932("システムファイルの読み込みに失敗。[file open error]")), std::string::npos);
  ASSERT_TRUE(fs::exists(SaveFile("system.dat")));
  EXPECT_EQ(fs::file_size(SaveFile("system.dat")), adv::SystemFileBitmapsOffset + 4 + 2 + 4 + 1);
  ASSERT_NE(data_->accessList, nullptr);
  EXPECT_EQ(data_->settings.buildStamp, 0x77u);

  ctx_->systemMemory[5] = 4242;
  ASSERT_EQ(adv::AdvAccessAdd("EXTRA", 3), 1);
  adv::AdvStartTaskExit(data_.get());
  EXPECT_EQ(data_->accessList, nullptr);
  EXPECT_EQ(data_->readFlagBitmap, nullptr);
  std::vector<uint8_t> system = ReadFile(SaveFile("system.dat"));
  ASSERT_EQ(system.size(), adv::SystemFileBitmapsOffset + 4 + 2 + 4 + 1);
  EXPECT_EQ(sys::ByteReader(system).u32(adv::SystemFileMemoryOffset + 4 * 5), 4242u);
  EXPECT_EQ(fs::file_size(SaveFile("access.dat")), 33u);
}

TEST_F(StartTaskTest, FirstFrameReadsTheSavedFilesBack) {
  WriteGame(Game, 0x77);
  adv::AdvStartTaskInit(data_.get());
  ctx_->systemMemory[1] = -9;
  data_->readFlagBitmap[1] = 0x40;
  ASSERT_EQ(adv::AdvAccessAdd("KEPT", 1), 1);
  adv::AdvStartTaskExit(data_.get());

  // A fresh data block, as the next run gets it.
  std::memset(static_cast<void*>(data_.get()), 0, sizeof(adv::StartTaskData));
  DebugOutputCapture capture;
  adv::AdvStartTaskInit(data_.get());
  EXPECT_EQ(capture.text().find(sys::cp932("システムファイル")), std::string::npos) << capture.text();
  EXPECT_EQ(ctx_->systemMemory[1], -9);
  ASSERT_EQ(data_->readFlagBitmapLength, 2u);
  EXPECT_EQ(data_->readFlagBitmap[1], 0x40);
  ASSERT_NE(adv::AdvAccessFind("KEPT"), nullptr);
  EXPECT_EQ(adv::AdvAccessFind("KEPT")->state, 1);
  adv::AdvStartTaskExit(data_.get());
}

// A "system.dat" that does not parse is kept as "system.dat.bad" (one copy;
// a later one replaces it) before the defaults replace it.
TEST_F(StartTaskTest, DamagedSystemDataIsKeptAsideBeforeTheDefaultsReplaceIt) {
  WriteGame(Game, 0x77);
  adv::AdvStartTaskInit(data_.get());
  ctx_->systemMemory[7] = 31337;
  adv::AdvStartTaskExit(data_.get());
  const std::vector<uint8_t> good = ReadFile(SaveFile("system.dat"));
  ASSERT_EQ(good.size(), adv::SystemFileBitmapsOffset + 4 + 2 + 4 + 1);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"cut by one byte", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"read-flag length past the end", good},
      {"access length past the end", good},
      {"not a system file", std::vector<uint8_t>(100, 0xEE)},
  };
  sys::ByteWriter(cases[1].bytes).putU32(adv::SystemFileBitmapsOffset, 0x100);
  sys::ByteWriter(cases[2].bytes).putU32(adv::SystemFileBitmapsOffset + 4 + 2, 2);
  for (const Case& c : cases) {
    WriteFile(SaveFile("system.dat"), c.bytes);
    std::memset(static_cast<void*>(data_.get()), 0, sizeof(adv::StartTaskData));
    DebugOutputCapture capture;
    adv::AdvStartTaskInit(data_.get());
    const std::string log = capture.text();
    EXPECT_NE(log.find(sys::cp932("システムファイルの読み込みに失敗。[file read error]")), std::string::npos) << c.what;
    EXPECT_NE(log.find("kept as " + Save() + "\\system.dat.bad"), std::string::npos) << c.what << log;
    EXPECT_NE(log.find(sys::cp932("システムファイルを作成。")), std::string::npos) << c.what;
    EXPECT_EQ(ReadFile(SaveFile("system.dat.bad")), c.bytes) << c.what;
    EXPECT_EQ(ctx_->systemMemory[7], 0) << c.what << ": the defaults";
    adv::AdvStartTaskExit(data_.get());
    EXPECT_EQ(fs::file_size(SaveFile("system.dat")), good.size()) << c.what;
  }
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(root_ / "save")) files += entry.is_regular_file();
  EXPECT_EQ(files, 3u) << "system.dat, access.dat and one system.dat.bad";

  // A file that reads is not kept aside.
  fs::remove(SaveFile("system.dat.bad"));
  std::memset(static_cast<void*>(data_.get()), 0, sizeof(adv::StartTaskData));
  adv::AdvStartTaskInit(data_.get());
  adv::AdvStartTaskExit(data_.get());
  EXPECT_FALSE(fs::exists(SaveFile("system.dat.bad")));
}

// The states a kill leaves between the renames of move_file(B = 5, A = 3),
// slot 5 being the newest: at the next start the file under "save_tmp.dat"
// goes back where the move's record says (two i32, B then A), so no slot is
// lost and the temporary name is free for later moves.
TEST_F(StartTaskTest, ASlotMoveCutOffByAKillIsPutRightAtTheNextStart) {
  WriteGame(Game, 0x77);
  const std::vector<uint8_t> record = {5, 0, 0, 0, 3, 0, 0, 0};
  using Files = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    Files before;  // besides the record, when there is one
    bool withRecord;
    Files after;  // "" for a file that must be missing
    int32_t newest;
  };
  const Case cases[] = {
      {"after the first rename", {{"save_tmp.dat", "B"}, {"save003.dat", "A"}}, true,
       {{"save005.dat", "B"}, {"save003.dat", "A"}, {"save_tmp.dat", ""}}, 5},
      {"after the second rename", {{"save_tmp.dat", "B"}, {"save005.dat", "A"}}, true,
       {{"save003.dat", "B"}, {"save005.dat", "A"}, {"save_tmp.dat", ""}}, 3},
      {"after the last rename", {{"save003.dat", "B"}, {"save005.dat", "A"}}, true,
       {{"save003.dat", "B"}, {"save005.dat", "A"}}, 5},
      // A file no slot takes back is kept aside, so that it blocks no later
      // move.
      {"left without a record", {{"save_tmp.dat", "B"}, {"save003.dat", "A"}}, false,
       {{"save_tmp.dat.kept", "B"}, {"save003.dat", "A"}, {"save005.dat", ""}, {"save_tmp.dat", ""}}, 5},
      {"with both slots taken", {{"save_tmp.dat", "C"}, {"save003.dat", "A"}, {"save005.dat", "B"}}, true,
       {{"save_tmp.dat.kept", "C"}, {"save003.dat", "A"}, {"save005.dat", "B"}, {"save_tmp.dat", ""}}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(static_cast<void*>(data_.get()), 0, sizeof(adv::StartTaskData));
    adv::AdvStartTaskInit(data_.get());
    data_->settings.newestSaveSlot = 5;
    adv::AdvStartTaskExit(data_.get());
    for (const char* name : {"save003.dat", "save005.dat", "save_tmp.dat", "save_tmp.move", "save_tmp.dat.kept"})
      fs::remove(SaveFile(name));
    for (const auto& [name, text] : c.before) WriteFile(SaveFile(name.c_str()), text);
    if (c.withRecord) WriteFile(SaveFile("save_tmp.move"), record);

    std::memset(static_cast<void*>(data_.get()), 0, sizeof(adv::StartTaskData));
    DebugOutputCapture capture;
    adv::AdvStartTaskInit(data_.get());
    for (const auto& [name, text] : c.after) {
      if (text.empty()) {
        EXPECT_FALSE(fs::exists(SaveFile(name.c_str()))) << name;
      } else {
        const std::vector<uint8_t> bytes = ReadFile(SaveFile(name.c_str()));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text) << name;
      }
    }
    EXPECT_EQ(fs::exists(SaveFile("save_tmp.move")), false);
    EXPECT_EQ(data_->settings.newestSaveSlot, c.newest);
    if (!c.withRecord) {
      EXPECT_NE(capture.text().find("its slot is unknown"), std::string::npos) << capture.text();
    }
    adv::AdvStartTaskExit(data_.get());
  }
}

// A "save_tmp.dat" without the record of its move (left by an older build,
// or by a power cut before the record reached the disk) is kept aside at the
// start under a name of its own, a later one beside the first, so that the
// script's moves work again; nothing is deleted.
TEST_F(StartTaskTest, AStrayMoveFileIsKeptAsideAndMovesWorkAgain) {
  WriteGame(Game, 0x77);
  adv::AdvStartTaskInit(data_.get());
  adv::AdvStartTaskExit(data_.get());
  WriteFile(SaveFile("save_tmp.dat.kept"), std::string("earlier"));
  for (const char* stray : {"first", "second"}) {
    SCOPED_TRACE(stray);
    WriteFile(SaveFile("save_tmp.dat"), std::string(stray));
    WriteFile(SaveFile("save003.dat"), std::string("three"));
    WriteFile(SaveFile("save005.dat"), std::string("five"));
    std::memset(static_cast<void*>(data_.get()), 0, sizeof(adv::StartTaskData));
    DebugOutputCapture capture;
    adv::AdvStartTaskInit(data_.get());
    EXPECT_NE(capture.text().find("its slot is unknown, so it is kept as"), std::string::npos) << capture.text();
    Load(R"(
      move_file(5, 3) -> r1
      move_file(3, 5) -> r2
      move_file(5, 3) -> r3
    )");
    Run();
    EXPECT_EQ(Reg(1), 1);
    EXPECT_EQ(Reg(2), 1);
    EXPECT_EQ(Reg(3), 1);
    EXPECT_EQ(ReadText(SaveFile("save003.dat")), "five");
    EXPECT_EQ(ReadText(SaveFile("save005.dat")), "three");
    EXPECT_FALSE(fs::exists(SaveFile("save_tmp.dat")));
    EXPECT_FALSE(fs::exists(SaveFile("save_tmp.move")));
    adv::AdvStartTaskExit(data_.get());
  }
  EXPECT_EQ(ReadText(SaveFile("save_tmp.dat.kept")), "earlier");
  EXPECT_EQ(ReadText(SaveFile("save_tmp.dat.kept2")), "first");
  EXPECT_EQ(ReadText(SaveFile("save_tmp.dat.kept3")), "second");
}

// An "access.dat" above its size limit is kept as "access.dat.bad" with
// the records at its head, and the exit writes a new list beside it. When it
// cannot be kept aside (the name "access.dat.bad" is a folder), the stored
// file is not written over; neither is a "system.dat" that does not parse,
// and the log does not claim the defaults were written.
TEST_F(StartTaskTest, StoredFilesThatWereNotReadAreKeptAsideAndNeverWrittenOver) {
  WriteGame(Game, 0x77);
  adv::AdvStartTaskInit(data_.get());
  ASSERT_EQ(adv::AdvAccessAdd("FIRST", 3), 1);
  adv::AdvStartTaskExit(data_.get());
  std::vector<uint8_t> access = ReadFile(SaveFile("access.dat"));
  ASSERT_EQ(access.size(), 33u);
  access.resize(adv::MaxAccessFileSize + 1, 0);
  const std::vector<uint8_t> damagedSystem(100, 0xEE);

  for (bool keptAside : {true, false}) {
    SCOPED_TRACE(keptAside ? "kept aside" : "cannot be kept aside");
    fs::remove_all(SaveFile("access.dat.bad"));
    fs::remove_all(SaveFile("system.dat.bad"));
    if (!keptAside) {
      fs::create_directory(SaveFile("access.dat.bad"));
      fs::create_directory(SaveFile("system.dat.bad"));
      WriteFile(SaveFile("system.dat"), damagedSystem);
    }
    WriteFile(SaveFile("access.dat"), access);
    std::memset(static_cast<void*>(data_.get()), 0, sizeof(adv::StartTaskData));
    DebugOutputCapture capture;
    adv::AdvStartTaskInit(data_.get());
    EXPECT_EQ(adv::AdvAccessFind("FIRST"), nullptr) << "the file is not read";
    ASSERT_EQ(adv::AdvAccessAdd("LATER", 1), 1);
    adv::AdvStartTaskExit(data_.get());
    const std::string log = capture.text();
    if (keptAside) {
      EXPECT_EQ(ReadFile(SaveFile("access.dat.bad")), access);
      EXPECT_EQ(fs::file_size(SaveFile("access.dat")), 33u) << "the list of this run";
    } else {
      EXPECT_EQ(ReadFile(SaveFile("access.dat")), access);
      EXPECT_EQ(ReadFile(SaveFile("system.dat")), damagedSystem);
      EXPECT_EQ(log.find(sys::cp932("システムファイルを作成。")), std::string::npos) << log;
      EXPECT_NE(log.find("it is not written over"), std::string::npos) << log;
    }
  }
}

TEST_F(StartTaskTest, ATaskEndedBeforeItsFirstFrameWritesNothing) {
  std::vector<uint8_t> saved(adv::SystemFileBitmapsOffset + 8, 0x11);
  sys::ByteWriter(saved).putU32(adv::SystemFileBitmapsOffset, 0);
  sys::ByteWriter(saved).putU32(adv::SystemFileBitmapsOffset + 4, 0);
  WriteFile(SaveFile("system.dat"), saved);
  adv::AdvStartTaskExit(data_.get());
  EXPECT_EQ(ReadFile(SaveFile("system.dat")), saved);
  EXPECT_FALSE(fs::exists(SaveFile("access.dat")));
}

TEST_F(StartTaskTest, WithoutTheScriptNoDefaultsAreMadeAndNothingIsWritten) {
  DebugOutputCapture capture;
  adv::AdvStartTaskInit(data_.get());
  EXPECT_NE(capture.text().find(sys::cp932("システムファイルの作成に失敗。[Script.rc]")), std::string::npos);
  adv::AdvStartTaskExit(data_.get());
  EXPECT_FALSE(fs::exists(SaveFile("system.dat")));
  // A damaged file stays where it is when no defaults can replace it.
  const std::vector<uint8_t> damaged(50, 0xEE);
  WriteFile(SaveFile("system.dat"), damaged);
  std::memset(static_cast<void*>(data_.get()), 0, sizeof(adv::StartTaskData));
  adv::AdvStartTaskInit(data_.get());
  adv::AdvStartTaskExit(data_.get());
  EXPECT_EQ(ReadFile(SaveFile("system.dat")), damaged);
  EXPECT_FALSE(fs::exists(SaveFile("system.dat.bad")));
}

}  // namespace

namespace {

// An end at once that comes as the exit begins holds the exit inside its
// first write of the system files, where it holds their lock: the end's
// writer waits for the exit a moment only, then writes "system.dat" from the
// last completed frame's snapshot (not from what came after it), with the
// window mode that frame kept, not the engine's (the engine may be going
// away): the two are set apart here. The writer, once its thread is sure the
// exit is held, says what "system.dat" holds then, as the next start reads
// it.
TEST_F(StartTaskTest, AnEndAtOnceThatHoldsTheExitInItsWritesStillWritesTheLastCompletedFrame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        WriteGame(Game, 0x77);
        adv::AdvStartTaskInit(data_.get());
        ctx_->systemMemory[5] = 1111;
        // Full screen as the frame kept it, while the engine's is the window.
        data_->settings.windowMode = 1;
        if (TevCheckWindowMode() != 0) std::_Exit(3);
        adv::AdvSystemSnapshotTake(data_.get());  // the last completed frame
        ctx_->systemMemory[5] = 2222;              // what came after it
        static pid_t exitThread = 0;
        static fs::path systemFile;
        exitThread = static_cast<pid_t>(::syscall(SYS_gettid));
        systemFile = SaveFile("system.dat");
        sys::setEndAtOnceWriter([] {
          while (!testing_support::ThreadSleeps(exitThread))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          adv::AdvSystemFilesWriteAtOnce();
          const std::vector<uint8_t> system = testing_support::ReadFile(systemFile);
          std::fprintf(stderr, "system.dat holds %u in window mode %d\n",
                       system.size() >= adv::SystemFileMemoryOffset + 24
                           ? sys::ByteReader(system).u32(adv::SystemFileMemoryOffset + 4 * 5)
                           : 0u,
                       adv::AdvStoredWindowMode());
          std::fflush(stderr);
        });
        std::thread([] { sys::endAtOnce("the test ends"); }).detach();
        while (!sys::endingAtOnce()) std::this_thread::yield();
        adv::AdvStartTaskExit(data_.get());
        std::fprintf(stderr, "the exit went on\n");
        std::fflush(stderr);
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "the test ends; the game ends at once\nsystem.dat holds 1111 in window mode 1\n");
}

}  // namespace
