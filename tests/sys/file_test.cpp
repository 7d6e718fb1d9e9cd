#include "sys/file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("sys_file_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "Data" / "Sub");
    std::ofstream(root_ / "Data" / "Sub" / "Image.PGD") << "pixels";
    // "セーブ" in code page 932 on the game side, UTF-8 on disk.
    fs::create_directories(root_ / "セーブ");
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string Game(const std::string& relative) const { return root_.string() + "\\" + relative; }
  fs::path root_;
};

TEST_F(FileTest, ResolvesBackslashesCaseAndCodePage) {
  EXPECT_EQ(sys::resolvePath(Game("data\\SUB\\image.pgd")), (root_ / "Data" / "Sub" / "Image.PGD").string());
  EXPECT_TRUE(sys::folderExists(Game("\x83\x5a\x81\x5b\x83\x75")));
  EXPECT_TRUE(sys::fileExists(Game("DATA\\sub\\IMAGE.pgd")));
  EXPECT_FALSE(sys::fileExists(Game("data\\sub")));
}

TEST_F(FileTest, OpenReadsAndRefusesFolders) {
  sys::FileHandle file = sys::fileOpen(Game("data\\sub\\image.pgd"), sys::GenericRead, sys::FileShareRead,
                                       sys::OpenExisting, 0);
  ASSERT_NE(file, sys::InvalidFile);
  char buffer[16] = {};
  EXPECT_EQ(sys::fileSize(file), 6);
  EXPECT_TRUE(sys::fileReadExact(file, buffer, 6));
  EXPECT_STREQ(buffer, "pixels");
  EXPECT_FALSE(sys::fileReadExact(file, buffer, 1)) << "a short read is an error";
  sys::fileClose(file);
  EXPECT_EQ(sys::fileOpen(Game("data"), sys::GenericRead, 0, sys::OpenExisting, 0), sys::InvalidFile);
  EXPECT_EQ(sys::fileOpen(Game("missing.txt"), sys::GenericRead, 0, sys::OpenExisting, 0), sys::InvalidFile);
}

TEST_F(FileTest, AtomicWriteReplacesWholeOrNotAtAll) {
  std::string path = Game("config.dat");
  ASSERT_TRUE(sys::writeFileAtomic(path, "first", 5));
  ASSERT_TRUE(sys::writeFileAtomic(path, "second!", 7));
  std::ifstream in(root_ / "config.dat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "second!");
  // A folder that does not exist cannot take the file; nothing is left behind.
  EXPECT_FALSE(sys::writeFileAtomic(Game("nowhere\\config.dat"), "x", 1));
  size_t entries = 0;
  for ([[maybe_unused]] auto& entry : fs::directory_iterator(root_)) ++entries;
  EXPECT_EQ(entries, 3u);
}

}  // namespace

namespace {

TEST_F(FileTest, PositionedReadLeavesThePositionAlone) {
  sys::FileHandle file = sys::fileOpen(Game("data\\sub\\image.pgd"), sys::GenericRead, sys::FileShareRead,
                                       sys::OpenExisting, 0);
  ASSERT_NE(file, sys::InvalidFile);
  ASSERT_EQ(sys::fileSeek(file, 1, sys::FileBegin), 1);
  char buffer[8] = {};
  EXPECT_EQ(sys::fileReadAt(file, 3, buffer, 8), 3) << "fewer bytes at the end";
  EXPECT_STREQ(buffer, "els");
  EXPECT_EQ(sys::fileReadAt(file, 100, buffer, 4), 0);
  EXPECT_EQ(sys::fileReadAt(file, UINT64_MAX, buffer, 4), -1);
  EXPECT_EQ(sys::fileSeek(file, 0, sys::FileCurrent), 1) << "the position did not move";
  sys::fileClose(file);
}

}  // namespace
