// The copy of "system.dat" and "access.dat" kept at the end of each step of
// the start task, which is written in place of the live state for a game the
// shut-down leaves running.
#include "shell/system_snapshot.h"

#include "TEV.h"
#include "format/script_format.h"
#include "shell/game_folder_fixture.h"
#include "shell/system_files.h"
#include "sys/byte_stream.h"

namespace fs = std::filesystem;

namespace {

class SystemSnapshotTest : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // The reads of the start task's first frame (with no files there yet),
    // which decide whether the files may be written.
    EXPECT_FALSE(adv::AdvSystemDataRead(data_.get()));
    adv::AdvAccessRead(data_.get());
    // A start task that began in another test and never ended.
    adv::AdvSystemSnapshotForget();
  }
  void TearDown() override {
    adv::AdvSystemSnapshotForget();
    GameFolderTest::TearDown();
  }
  fs::path SaveFile(const char* name) const { return root_ / "save" / name; }
  int32_t StoredMemoryWord(int index) const {
    const std::vector<uint8_t> file = ReadFile(SaveFile("system.dat"));
    const size_t at = adv::SystemFileMemoryOffset + 4 * size_t(index);
    return file.size() >= at + 4 ? sys::ByteReader(file).i32(at) : -1;
  }
  // The access records stored in "access.dat", descrambled.
  std::vector<uint8_t> StoredAccessRecords() const {
    std::vector<uint8_t> file = ReadFile(SaveFile("access.dat"));
    adv::UnscrambleBuffer(file.data(), file.size());
    return file;
  }
};

TEST_F(SystemSnapshotTest, WritesWhatTheLastStepLeftNotWhatCameAfter) {
  // Before the first step nothing is kept, and nothing is written.
  EXPECT_FALSE(adv::AdvSystemSnapshotWrite());
  EXPECT_FALSE(fs::exists(SaveFile("system.dat")));
  EXPECT_FALSE(fs::exists(SaveFile("access.dat")));

  ctx_->systemMemory[5] = 55;
  data_->settings.windowMode = 1;
  ASSERT_EQ(adv::AdvAccessAdd("SEEN", 1), 1);
  adv::AdvSystemSnapshotTake(data_.get());
  std::vector<uint8_t> system = adv::AdvSystemDataImage(data_.get());
  const std::vector<uint8_t> access = adv::AdvAccessImage(data_.get());
  // Changed after the step: not in the files.
  ctx_->systemMemory[5] = 66;
  ASSERT_EQ(adv::AdvAccessAdd("LATER", 1), 1);
  ASSERT_TRUE(adv::AdvSystemSnapshotWrite());
  // The window mode is the engine's at the end, as the release writes it.
  adv::AdvSystemImageSetWindowMode(&system, TevCheckWindowMode());
  EXPECT_EQ(ReadFile(SaveFile("system.dat")), system);
  EXPECT_EQ(ReadFile(SaveFile("access.dat")), access);

  // The next step keeps both changes, and an entry changed in place.
  adv::AdvSystemSnapshotTake(data_.get());
  ASSERT_TRUE(adv::AdvSystemSnapshotWrite());
  EXPECT_EQ(StoredMemoryWord(5), 66);
  EXPECT_EQ(StoredAccessRecords().size(), 2 * sizeof(adv::AccessEntry));
  adv::AdvAccessFind("SEEN")->state = 3;
  adv::AdvSystemSnapshotTake(data_.get());
  ASSERT_TRUE(adv::AdvSystemSnapshotWrite());
  const std::vector<uint8_t> records = StoredAccessRecords();
  ASSERT_EQ(records.size(), 2 * sizeof(adv::AccessEntry));
  EXPECT_EQ(records[2 * sizeof(adv::AccessEntry) - 1], 3);  // "SEEN", the older, is second

  // Forgotten (the start task ended): nothing is written any more.
  adv::AdvSystemSnapshotForget();
  fs::remove(SaveFile("system.dat"));
  EXPECT_FALSE(adv::AdvSystemSnapshotWrite());
  EXPECT_FALSE(fs::exists(SaveFile("system.dat")));
}

}  // namespace
