// Resolving game names with the folder listings the file layer keeps: every
// answer must be the one the file system alone gives (resolvePathUnlisted),
// for a table of names, after the program's own writes, renames and deletes,
// and after changes made outside the layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "path_lookup.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/text_codec.h"
#include "sys/user_folders.h"

namespace fs = std::filesystem;

namespace {

int64_t Nanoseconds(const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

class PathLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("sys_lookup_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "Data" / "Sub");
    Touch(root_ / "Data" / "Sub" / "Image.PGD");
    Touch(root_ / "Data" / "Sub" / "other.bin");
    fs::create_directories(root_ / "A" / "b" / "C");
    Touch(root_ / "A" / "b" / "C" / "deep.TXT");
    // Names that differ only in case: the exact one wins, else the folder's
    // first in its own order.
    Touch(root_ / "Twin.txt");
    Touch(root_ / "TWIN.TXT");
    Touch(root_ / "file.txt");
    fs::create_directory_symlink(root_ / "Data", root_ / "link");
    fs::create_symlink(root_ / "nowhere", root_ / "dead");
    // "セーブ" in code page 932 on the game side, UTF-8 on disk.
    fs::create_directories(root_ / "セーブ");
    Touch(root_ / "セーブ" / "Save01.DAT");
    fs::create_directories(root_ / "save");
    // A folder copied from Windows byte for byte: "画像" holding "背景.PNG"
    // and "ア.txt" in code page 932 ("ア" is 0x83 0x41: its trail byte is an
    // "A"), and "両方.txt" in both spellings.
    fs::create_directories(root_ / Cp932Folder);
    Touch(root_ / Cp932Folder / "\x94\x77\x8c\x69.PNG");
    Touch(root_ / Cp932Folder / "\x83\x41.txt");
    Touch(root_ / Cp932Folder / "\x97\xbc\x95\xfb.txt");
    Touch(root_ / Cp932Folder / "両方.txt");
    sys::setFolderListingChecks(true);
  }
  static constexpr const char* Cp932Folder = "\x89\xe6\x91\x9c";
  void TearDown() override {
    sys::setFolderListingChecks(true);
    fs::remove_all(root_);
  }

  static void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

  std::string Game(const std::string& relative) const { return root_.string() + "\\" + relative; }

  // Waits until the system's coarse clock has passed the last change of
  // every folder of the fixture, so their listings are trusted from the
  // first look-up on (the state of a game's folders once installed).
  void WaitUntilFoldersSettle() const {
    int64_t latest = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      struct stat info;
      if (!entry.is_directory() || entry.is_symlink() || ::stat(entry.path().c_str(), &info) != 0) continue;
      latest = std::max({latest, Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)});
    }
    struct stat info;
    ASSERT_EQ(::stat(root_.c_str(), &info), 0);
    latest = std::max({latest, Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      timespec now{};
      clock_gettime(CLOCK_REALTIME_COARSE, &now);
      if (Nanoseconds(now) > latest) return;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the clock did not pass the folders' stamps";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Every name resolves as the file system alone resolves it, twice (the
  // second time from the kept listings).
  void ExpectAllAgree(const std::vector<std::string>& names) const {
    for (int round = 0; round < 2; ++round)
      for (const std::string& name : names)
        EXPECT_EQ(sys::resolvePath(name), sys::resolvePathUnlisted(name)) << name << " (round " << round << ")";
  }

  std::vector<std::string> Names() const {
    const std::string relative = fs::relative(root_).string();
    return {
        Game("Data\\Sub\\Image.PGD"),      // exactly as on disk
        Game("data\\SUB\\image.pgd"),      // every component by case
        Game("DATA\\sub\\IMAGE.PGD"),
        Game("Data\\Sub\\missing.pgd"),    // the last component missing
        Game("Missing\\x\\Image.PGD"),     // a folder missing: the rest as given
        Game("a\\B\\c\\DEEP.txt"),
        Game("data\\sub\\"),               // a folder, with its closing separator
        Game("file.txt\\"),                // a file named as a folder
        Game("file.txt\\x"),               // a file's "entry"
        Game("data\\\\sub\\\\image.pgd"),  // doubled separators
        Game("Data\\\\Sub\\\\Image.PGD"),  // kept as given: it exists
        Game("Data\\\\Sub\\\\"),
        Game("file.txt\\\\"),
        Game("data\\.\\sub\\..\\SUB\\image.pgd"),
        Game("Data\\.\\Sub\\..\\Sub\\Image.PGD"),
        Game("Twin.txt"),
        Game("TWIN.TXT"),
        Game("twin.TXT"),              // no exact entry: the folder's first
        Game("LINK\\sub\\IMAGE.pgd"),  // through a link to a folder
        Game("dead"),                  // a link to nothing exists as a name
        Game("DEAD\\x"),
        Game("dead\\x"),
        Game(sys::cp932("セーブ\\save01.dat")),
        Game(sys::cp932("セーブ\\Save01.DAT")),
        Game("save\\nothing.dat"),
        Game(sys::cp932("画像\\背景.png")),  // code page 932 on disk
        Game(sys::cp932("画像\\背景.PNG")),
        Game(sys::cp932("画像\\ア.TXT")),
        Game(sys::cp932("画像\\ヂ.txt")),  // 0x83 0x61: another character than "ア"
        Game(sys::cp932("画像\\両方.TXT")),
        Game(sys::cp932("画像\\ない.txt")),
        root_.string() + "\\",
        "",
        relative + "\\data\\sub\\image.PGD",  // relative to the working folder
        relative + "\\data\\sub\\none",
        "/",
    };
  }

  fs::path root_;
};

TEST_F(PathLookupTest, TableOfNamesAgreesWithTheFileSystem) {
  WaitUntilFoldersSettle();
  ExpectAllAgree(Names());  // listings checked against their folders
  sys::setFolderListingChecks(false);
  ExpectAllAgree(Names());  // listings trusted
}

// A name is found in UTF-8, then in the code page 932 bytes a folder copied
// from Windows keeps, ASCII letters in any case in both; a trail byte that
// reads as a letter is part of its character and never matches another
// case. Files and folders made anew take the UTF-8 spelling.
TEST_F(PathLookupTest, NamesAreFoundInEitherSpelling) {
  WaitUntilFoldersSettle();
  const std::string folder = root_.string() + "/" + Cp932Folder + "/";
  const struct {
    const char* name;  // UTF-8, given to the layer in code page 932
    std::string expected;
  } cases[] = {
      {"画像\\背景.png", folder + "\x94\x77\x8c\x69.PNG"},
      {"画像\\ア.TXT", folder + "\x83\x41.txt"},
      {"画像\\ヂ.txt", folder + "ヂ.txt"},
      {"画像\\両方.TXT", folder + "両方.txt"},
      {"画像", root_.string() + "/" + Cp932Folder},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      EXPECT_EQ(sys::resolvePath(Game(sys::cp932(c.name))), c.expected) << c.name;
      EXPECT_EQ(sys::resolvePathUnlisted(Game(sys::cp932(c.name))), c.expected) << c.name;
    }
    sys::setFolderListingChecks(false);
  }
  sys::setFolderListingChecks(true);
  EXPECT_TRUE(sys::fileExists(Game(sys::cp932("画像\\背景.png"))));
  EXPECT_TRUE(sys::folderExists(Game(sys::cp932("画像"))));
  EXPECT_FALSE(sys::fileExists(Game(sys::cp932("画像\\ヂ.txt"))));
  // Written anew, in UTF-8 (in the folder of code page 932 name).
  ASSERT_TRUE(sys::writeFileAtomic(Game(sys::cp932("画像\\新規.txt")), "n", 1));
  EXPECT_TRUE(fs::exists(root_ / Cp932Folder / "新規.txt"));
  // Replaced where it lies, under its code page 932 name.
  ASSERT_TRUE(sys::writeFileAtomic(Game(sys::cp932("画像\\ア.txt")), "a", 1));
  EXPECT_EQ(fs::file_size(root_ / Cp932Folder / "\x83\x41.txt"), 1u);
  EXPECT_FALSE(fs::exists(root_ / Cp932Folder / "ア.txt"));
}

// Stamps of whole seconds (ext2 keeps no finer) are not settled half a second
// after they were made: a change later in that second gets the same stamp.
// Finer stamps on a file system stamping with the system's coarse clock are
// settled as soon as the clock has passed them.
TEST_F(PathLookupTest, WholeSecondStampsSettleOnlyAfterTheirTick) {
  const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  constexpr int64_t Second = 1'000'000'000;
  const int64_t stamp = 1'700'000'000 * Second;
  EXPECT_FALSE(sys::detail::stampSettled(fd, stamp, stamp, stamp + Second / 2));
  EXPECT_TRUE(sys::detail::stampSettled(fd, stamp, stamp, stamp + 3 * Second));
  struct statfs system;
  ASSERT_EQ(::fstatfs(fd, &system), 0);
  if (system.f_type == TMPFS_MAGIC || system.f_type == EXT4_SUPER_MAGIC) {
    EXPECT_TRUE(sys::detail::stampSettled(fd, stamp + 1, stamp + 1, stamp + Second / 2));
  }
  ::close(fd);
}

TEST_F(PathLookupTest, OpeningAMissingNameFailsAsTheFileSystemDoes) {
  WaitUntilFoldersSettle();
  for (int round = 0; round < 2; ++round) {
    sys::setLastError(0);
    EXPECT_EQ(sys::fileOpen(Game("data\\sub\\none.pgd"), sys::GenericRead, 0, sys::OpenExisting, 0),
              sys::InvalidFile);
    EXPECT_EQ(sys::lastError(), sys::ErrorFileNotFound);
    EXPECT_FALSE(sys::fileExists(Game("nofolder\\none.pgd")));
    EXPECT_FALSE(sys::folderExists(Game("data\\none")));
    sys::FileHandle found = sys::fileOpen(Game("data\\sub\\IMAGE.pgd"), sys::GenericRead, 0, sys::OpenExisting, 0);
    EXPECT_NE(found, sys::InvalidFile);
    sys::fileClose(found);
  }
}

// With the listings trusted, only the program's own changes through the file
// layer can make them new: each must.
TEST_F(PathLookupTest, OwnWritesRenamesAndDeletesAreSeenAtOnce) {
  sys::setFolderListingChecks(false);
  const std::vector<std::string> probes = {Game("save\\sys.dat"),   Game("save\\SYS.DAT"), Game("save\\other.DAT"),
                                           Game("save\\new.BIN"),   Game("save\\SUB\\x"),  Game("save\\log.TXT"),
                                           Game("save\\gone.tmp999999999.0"), Game("SAVE\\kept.DAT")};
  ExpectAllAgree(probes);

  ASSERT_TRUE(sys::writeFileAtomic(Game("save\\SYS.DAT"), "abc", 3));
  ExpectAllAgree(probes);
  EXPECT_TRUE(sys::fileExists(Game("save\\sys.dat")));

  ASSERT_TRUE(sys::fileMove(Game("save\\sys.dat"), Game("save\\Other.dat")));
  ExpectAllAgree(probes);
  EXPECT_FALSE(sys::fileExists(Game("save\\sys.dat")));

  ASSERT_TRUE(sys::fileDelete(Game("save\\OTHER.dat")));
  ExpectAllAgree(probes);
  EXPECT_FALSE(sys::fileExists(Game("save\\other.dat")));

  sys::FileHandle created = sys::fileOpen(Game("save\\New.bin"), sys::GenericWrite, 0, sys::CreateAlways, 0);
  ASSERT_NE(created, sys::InvalidFile);
  sys::fileClose(created);
  ExpectAllAgree(probes);
  EXPECT_TRUE(sys::fileExists(Game("save\\NEW.BIN")));

  ASSERT_TRUE(sys::folderCreate(Game("save\\Sub")));
  ExpectAllAgree(probes);
  EXPECT_TRUE(sys::folderExists(Game("save\\sub")));

  ASSERT_TRUE(sys::writeFileAtomic(Game("save\\Kept.dat"), "k", 1));
  ASSERT_TRUE(sys::deleteFileInFolder(Game("save"), "Kept.dat"));
  ExpectAllAgree(probes);
  EXPECT_FALSE(sys::fileExists(Game("save\\kept.dat")));

  // The leftover of a write by a process that has ended (no process has an
  // id this large), listed before it is removed.
  Touch(root_ / "save" / "Gone.tmp999999999.0");
  sys::setFolderListingChecks(false);  // drops the listings kept
  ExpectAllAgree(probes);
  ASSERT_EQ(sys::removeStaleTemporaryFiles(Game("save")), std::vector<std::string>{"Gone.tmp999999999.0"});
  ExpectAllAgree(probes);
}

// With the listings checked, what another program changes is seen too: in
// the last folder of a name and in folders above it.
TEST_F(PathLookupTest, ChangesMadeOutsideAreSeen) {
  WaitUntilFoldersSettle();
  const std::vector<std::string> probes = {Game("save\\sys.dat"), Game("data\\SUB\\image.pgd"),
                                           Game("NEW\\deeper\\file.dat"), Game("data\\sub\\renamed.PGD")};
  ExpectAllAgree(probes);
  Touch(root_ / "save" / "SYS.DAT");
  ExpectAllAgree(probes);
  fs::rename(root_ / "Data" / "Sub" / "Image.PGD", root_ / "Data" / "Sub" / "Renamed.pgd");
  ExpectAllAgree(probes);
  fs::create_directories(root_ / "New" / "Deeper");
  Touch(root_ / "New" / "Deeper" / "FILE.dat");
  ExpectAllAgree(probes);
  fs::remove(root_ / "save" / "SYS.DAT");
  ExpectAllAgree(probes);
  // Changes in quick succession, within one tick of the file system's clock
  // as likely as not: a listing made between two of them must not hide the
  // second.
  for (int round = 0; round < 5; ++round) {
    const std::string first = "First" + std::to_string(round) + ".DAT";
    const std::string second = "Second" + std::to_string(round) + ".DAT";
    Touch(root_ / "save" / first);
    EXPECT_EQ(sys::resolvePath(Game("save\\" + first)), (root_ / "save" / first).string());
    Touch(root_ / "save" / second);
    const std::string probe = Game("save\\second" + std::to_string(round) + ".dat");
    EXPECT_EQ(sys::resolvePath(probe), sys::resolvePathUnlisted(probe));
  }
  // A folder replaced by another of the same name.
  fs::rename(root_ / "Data", root_ / "Old");
  fs::create_directories(root_ / "Data" / "SUB");
  Touch(root_ / "Data" / "SUB" / "IMAGE.pgd");
  ExpectAllAgree(probes);
}

// Game, work and UI threads look names up at once while the program writes
// into the same folders; every answer stays the file system's.
TEST_F(PathLookupTest, ThreadsLookUpWhileFilesAreWritten) {
  WaitUntilFoldersSettle();
  const std::vector<std::string> names = {Game("data\\sub\\image.pgd"), Game("DATA\\SUB\\OTHER.BIN"),
                                          Game("data\\sub\\none"), Game("a\\b\\c\\deep.txt")};
  std::vector<std::string> expected;
  for (const std::string& name : names) expected.push_back(sys::resolvePathUnlisted(name));
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!stop.load()) {
        for (size_t n = 0; n < names.size(); ++n)
          if (sys::resolvePath(names[n]) != expected[n]) ++wrong;
      }
    });
  for (int i = 0; i < 60; ++i) {
    const std::string name = Game("data\\sub\\written" + std::to_string(i % 7) + ".tmp");
    EXPECT_TRUE(sys::writeFileAtomic(name, "w", 1));
    if (i % 2) {
      EXPECT_TRUE(sys::fileDelete(name));
    }
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
