// The start task's first frame and exit on a game folder of the test's own:
// "system.dat" and "access.dat" are read, made and written at the right
// moments, and never from a task that did not read them.
#include "host/start_task.h"

#include "game_folder_fixture.h"
#include "host/script_image.h"
#include "host/system_files.h"
#include "sys/text_codec.h"

namespace fs = std::filesystem;

namespace {

using testing_support::DebugOutputCapture;

// The script that WriteGame puts in the game folder; the tests that write it give the start task
// something to make its defaults from, and the last test writes none.
const char* const Game = R"(
    .textcount 9
    .file "a"
    end
)";

class StartTaskTest : public GameFolderTest {
 protected:
  // The fixture's lists are released and nulled so that AdvStartTaskInit has to create them
  // itself; a leftover list would hide whether it did.
  void SetUp() override {
    GameFolderTest::SetUp();
    // The start task makes its own lists.
    TevListRelease(ctx_->returnList);
    ctx_->returnList = nullptr;
    TevListRelease(data_->accessList);
    data_->accessList = nullptr;
  }
  // Exit leaves both lists null, so empty ones are made again before the base TearDown frees them.
  void TearDown() override {
    // The fixture frees what the task left.
    if (!ctx_->returnList) ctx_->returnList = TevListCreate();
    if (!data_->accessList) data_->accessList = TevListCreate();
    GameFolderTest::TearDown();
  }
  fs::path SaveFile(const char* name) const { return root_ / "save" / name; }
};

TEST_F(StartTaskTest, FirstFrameMakesTheDefaultsAndTheExitWritesThem) {
  WriteGame(Game, 0x77);
  DebugOutputCapture capture;
  adv::AdvStartTaskInit(data_.get());
  EXPECT_NE(capture.text().find(sys::cp932("システムファイルの読み込みに失敗。[file open error]")), std::string::npos);
  ASSERT_TRUE(fs::exists(SaveFile("system.dat")));
  // The default system file is the bitmaps offset plus 11 bytes; after exit it is checked again at
  // the same length.
  EXPECT_EQ(fs::file_size(SaveFile("system.dat")), adv::SystemFileBitmapsOffset + 4 + 2 + 4 + 1);
  ASSERT_NE(data_->accessList, nullptr);
  EXPECT_EQ(data_->settings.buildStamp, 0x77u);

  // A memory cell and an access entry are changed before exit, so the check below shows that exit
  // wrote the current values.
  ctx_->systemMemory[5] = 4242;
  ASSERT_EQ(adv::AdvAccessAdd("EXTRA", 3), 1);
  adv::AdvStartTaskExit(data_.get());
  EXPECT_EQ(data_->accessList, nullptr);
  EXPECT_EQ(data_->readFlagBitmap, nullptr);
  std::vector<uint8_t> system = ReadFile(SaveFile("system.dat"));
  ASSERT_EQ(system.size(), adv::SystemFileBitmapsOffset + 4 + 2 + 4 + 1);
  // Cell 5 lies four bytes per cell past the memory offset, read little-endian.
  EXPECT_EQ(adv::ReadLe32(system.data() + adv::SystemFileMemoryOffset + 4 * 5), 4242u);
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
  // No system-file message at all, neither a read failure nor a creation.
  EXPECT_EQ(capture.text().find(sys::cp932("システムファイル")), std::string::npos) << capture.text();
  EXPECT_EQ(ctx_->systemMemory[1], -9);
  ASSERT_EQ(data_->readFlagBitmapLength, 2u);
  EXPECT_EQ(data_->readFlagBitmap[1], 0x40);
  ASSERT_NE(adv::AdvAccessFind("KEPT"), nullptr);
  EXPECT_EQ(adv::AdvAccessFind("KEPT")->state, 1);
  adv::AdvStartTaskExit(data_.get());
}

TEST_F(StartTaskTest, DamagedSystemDataIsReplacedByTheDefaults) {
  WriteGame(Game, 0x77);
  // A hundred 0xEE bytes are read but refused, and defaults of the standard size replace them.
  WriteFile(SaveFile("system.dat"), std::vector<uint8_t>(100, 0xEE));
  DebugOutputCapture capture;
  adv::AdvStartTaskInit(data_.get());
  EXPECT_NE(capture.text().find(sys::cp932("システムファイルの読み込みに失敗。[file read error]")), std::string::npos);
  EXPECT_NE(capture.text().find(sys::cp932("システムファイルを作成。")), std::string::npos);
  EXPECT_EQ(fs::file_size(SaveFile("system.dat")), adv::SystemFileBitmapsOffset + 4 + 2 + 4 + 1);
  adv::AdvStartTaskExit(data_.get());
}

TEST_F(StartTaskTest, ATaskEndedBeforeItsFirstFrameWritesNothing) {
  // Without an init the task read nothing, so exit must leave this file byte for byte and make no
  // access.dat.
  std::vector<uint8_t> saved(adv::SystemFileBitmapsOffset + 8, 0x11);
  adv::WriteLe32(saved.data() + adv::SystemFileBitmapsOffset, 0);
  adv::WriteLe32(saved.data() + adv::SystemFileBitmapsOffset + 4, 0);
  WriteFile(SaveFile("system.dat"), saved);
  adv::AdvStartTaskExit(data_.get());
  EXPECT_EQ(ReadFile(SaveFile("system.dat")), saved);
  EXPECT_FALSE(fs::exists(SaveFile("access.dat")));
}

// No WriteGame here, so the script is missing and no defaults can be made.
TEST_F(StartTaskTest, WithoutTheScriptNoDefaultsAreMadeAndNothingIsWritten) {
  DebugOutputCapture capture;
  adv::AdvStartTaskInit(data_.get());
  EXPECT_NE(capture.text().find(sys::cp932("システムファイルの作成に失敗。[Script.rc]")), std::string::npos);
  adv::AdvStartTaskExit(data_.get());
  EXPECT_FALSE(fs::exists(SaveFile("system.dat")));
}

}  // namespace
