// Opening files by name through the search folders, their archives and the
// program folder; full paths; the search-list calls.
#include "core/file_access.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TEV.h"
#include "core/engine_fixture.h"
#include "pack_writer.h"
#include "support/files.h"
#include "support/game_folder.h"
#include "sys/file.h"
#include "sys/process.h"
#include "sys/text_codec.h"

namespace fs = std::filesystem;

namespace {

// Every folder text must be freed once the file layer is gone.
class FileAccessTest : public EngineStateTest {
 protected:
  void SetUp() override {
    checkAllFreed_ = true;
    EngineStateTest::SetUp();
    ASSERT_TRUE(engine_.StartFileLayer());
  }
  void TearDown() override {
    engine_.Stop();
    for (const fs::path& path : programFolderFiles_) fs::remove_all(path);
  }

  std::string Folder(const std::string& name) const { return (root_ / name).string(); }
  static void WriteFile(const fs::path& path, const std::string& text) {
    ASSERT_TRUE(testing_support::WriteFile(path, text)) << path;
  }
  void WriteArchive(const std::string& folderName, const std::vector<tevpack::PackFile>& files) {
    ASSERT_TRUE(testing_support::WritePackArchive(root_ / (folderName + ".pac"), files));
  }
  // A file beside the test program (the program folder), removed afterwards.
  void WriteProgramFolderFile(const std::string& name, const std::string& text) {
    fs::path path = fs::path(sys::folderOf(sys::executablePath())) / name;
    programFolderFiles_.push_back(path);
    WriteFile(path, text);
  }

  // Opens name through the file layer and reads info.size bytes from where
  // the handle stands; "<missing>" when not found.
  static std::string Read(const std::string& name, TevFileInfo* infoOut = nullptr) {
    TevFileInfo info{1, 2, 3};
    TevFileHandle handle = TevFileCreate(name.c_str(), &info);
    if (infoOut) *infoOut = info;
    if (handle == TEV_INVALID_FILE_HANDLE) {
      // The info of a missing file is all zero.
      EXPECT_EQ(info.offset, 0u);
      EXPECT_EQ(info.end, 0u);
      EXPECT_EQ(info.size, 0u);
      return "<missing>";
    }
    EXPECT_EQ(info.end, info.offset + info.size);
    std::string text(info.size, '\0');
    EXPECT_EQ(sys::fileRead(handle, text.data(), text.size()), static_cast<int64_t>(info.size));
    sys::fileClose(handle);
    return text;
  }

  testing_support::TempFolder root_{"tev_file_access"};
  std::vector<fs::path> programFolderFiles_;
};

TEST_F(FileAccessTest, PlainFileBeforeTheFoldersArchive) {
  WriteFile(root_ / "data" / "same.txt", "plain");
  WriteArchive("data", {{"same.txt", "packed"}, {"only.txt", "archived"}, {"zz.txt", "last"}});
  ASSERT_EQ(TevSystemPathSet(Folder("data").c_str()), 1);

  TevFileInfo info{};
  EXPECT_EQ(Read("same.txt", &info), "plain");
  EXPECT_EQ(info.offset, 0u);
  EXPECT_EQ(Read("only.txt", &info), "archived") << "the handle stands at the entry; size bytes are the entry";
  EXPECT_GT(info.offset, 2052u);
  EXPECT_EQ(info.size, 8u);
  EXPECT_EQ(Read("zz.txt"), "last");
  EXPECT_EQ(Read("missing.txt"), "<missing>");
}

TEST_F(FileAccessTest, ArchiveWithoutItsFolderAndAnyLetterCase) {
  WriteArchive("pack", {{"Voice01.OGG", "v1"}});
  ASSERT_EQ(TevSystemPathSet(Folder("pack").c_str()), 1);
  for (const char* name : {"voice01.ogg", "VOICE01.OGG", "Voice01.Ogg"}) EXPECT_EQ(Read(name), "v1") << name;
}

TEST_F(FileAccessTest, LongNamesFindTheEntryCutToThirtyTwoBytes) {
  const std::string longName = "event_still_0123456789_abcdefghij_wide.png";  // 42 bytes
  WriteArchive("pack", {{longName.substr(0, 32), "cut"}});
  ASSERT_EQ(TevSystemPathSet(Folder("pack").c_str()), 1);
  EXPECT_EQ(Read(longName), "cut");
  EXPECT_EQ(Read("sub\\" + longName.substr(0, 32)), "cut");
  char path[512];
  ASSERT_EQ(TevFileGetFullPath(path, sizeof(path), longName.c_str()), 1);
  EXPECT_EQ(std::string(path), Folder("pack") + "\\" + longName) << "the name as the caller gave it";
}

TEST_F(FileAccessTest, NewestFolderFirstAndProgramFolderLast) {
  std::string unique = "tev_prog_" + std::to_string(getpid());
  WriteFile(root_ / "old" / "both.txt", "old");
  WriteFile(root_ / "old" / (unique + "_shadow.txt"), "search folder");
  WriteFile(root_ / "new" / "both.txt", "new");
  WriteProgramFolderFile(unique + "_shadow.txt", "program folder");
  WriteProgramFolderFile(unique + "_only.txt", "program only");
  TevSystemPathSet(Folder("old").c_str());
  TevSystemPathSet(Folder("new").c_str());
  EXPECT_EQ(Read("both.txt"), "new");
  EXPECT_EQ(Read(unique + "_shadow.txt"), "search folder");
  EXPECT_EQ(Read(unique + "_only.txt"), "program only");
}

TEST_F(FileAccessTest, DirectoryPartOfARelativePathIsIgnored) {
  WriteFile(root_ / "data" / "NAME.EXT", "plain");
  WriteArchive("more", {{"inpack.ext", "packed"}});
  TevSystemPathSet(Folder("data").c_str());
  TevSystemPathSet(Folder("more").c_str());
  EXPECT_EQ(Read("sub\\name.ext"), "plain");
  EXPECT_EQ(Read("a/b\\c\\inpack.ext"), "packed");
  EXPECT_EQ(Read("sub\\"), "<missing>") << "an empty name never opens a folder";
}

TEST_F(FileAccessTest, AbsolutePathLooksOnlyInItsOwnFolder) {
  WriteFile(root_ / "abs" / "plain.txt", "plain");
  WriteArchive("abs", {{"packed.txt", "packed"}});
  WriteFile(root_ / "other" / "elsewhere.txt", "x");
  TevSystemPathSet(Folder("other").c_str());
  EXPECT_EQ(Read(Folder("abs") + "/plain.txt"), "plain");
  EXPECT_EQ(Read(Folder("abs") + "\\PACKED.TXT"), "packed");
  EXPECT_EQ(Read(Folder("abs") + "\\elsewhere.txt"), "<missing>");
}

TEST_F(FileAccessTest, CodePage932NamesWithBackslashTrailBytes) {
  // "表" ends in byte 0x5C, the backslash.
  WriteFile(root_ / "data" / "表紙.txt", "plain cover");
  WriteArchive("data", {{sys::cp932("予定表.txt"), "packed table"}});
  TevSystemPathSet(Folder("data").c_str());
  EXPECT_EQ(Read(sys::cp932("表紙.txt")), "plain cover");
  EXPECT_EQ(Read(sys::cp932("予定表.TXT")), "packed table");
}

TEST_F(FileAccessTest, OverlongNamesAreNotFound) {
  std::string longest(255, 'n');  // the longest name the file system stores
  WriteFile(root_ / "data" / longest, "long");
  TevSystemPathSet(Folder("data").c_str());
  EXPECT_EQ(Read(longest), "long");
  EXPECT_EQ(Read(std::string(260, 'n')), "<missing>");
  EXPECT_EQ(Read("sub\\" + std::string(300, 'n')), "<missing>");
  EXPECT_EQ(Read(Folder("data") + "/" + std::string(260, 'n')), "<missing>");
  std::string deepFolder = "/";
  deepFolder.append(300, 'd');
  EXPECT_EQ(Read(deepFolder + "/x.txt"), "<missing>") << "a folder part of 260 bytes or more";
}

TEST_F(FileAccessTest, FullPathOfTheFirstPlaceFound) {
  WriteFile(root_ / "data" / "plain.txt", "plain");
  WriteArchive("data", {{"packed.txt", "packed"}});
  TevSystemPathSet(Folder("data").c_str());

  struct Case {
    std::string name;
    std::string expected;  // empty: result 0
  };
  const Case cases[] = {
      {"Plain.TXT", Folder("data") + "\\Plain.TXT"},
      {"sub\\packed.txt", Folder("data") + "\\sub\\packed.txt"},  // the name as given, even from an archive
      {Folder("data") + "/plain.txt", Folder("data") + "/plain.txt"},
      {"missing.txt", ""},
  };
  for (const Case& c : cases) {
    char buffer[512];
    EXPECT_EQ(TevFileGetFullPath(buffer, sizeof(buffer), c.name.c_str()), c.expected.empty() ? 0 : 1) << c.name;
    if (!c.expected.empty()) {
      EXPECT_EQ(std::string(buffer), c.expected);
    }
  }

  std::string expected = Folder("data") + "\\plain.txt";
  std::vector<char> buffer(expected.size() + 1);
  EXPECT_EQ(TevFileGetFullPath(buffer.data(), static_cast<int32_t>(expected.size()), "plain.txt"), 0)
      << "no room for the terminating zero";
  EXPECT_EQ(TevFileGetFullPath(buffer.data(), static_cast<int32_t>(buffer.size()), "plain.txt"), 1);
  EXPECT_EQ(std::string(buffer.data()), expected);
}

TEST_F(FileAccessTest, SearchListCalls) {
  WriteFile(root_ / "data" / "a.txt", "a");
  EXPECT_EQ(TevSystemPathSet(Folder("data").c_str()), 1);
  EXPECT_EQ(Read("a.txt"), "a");
  EXPECT_EQ(TevSystemPathClear(), 1);
  EXPECT_EQ(Read("a.txt"), "<missing>");
  EXPECT_EQ(TevSystemPathUninit(), 1);
  EXPECT_EQ(TevSystemPathUninit(), 0);
  EXPECT_EQ(TevSystemPathClear(), 0);
  EXPECT_EQ(TevSystemPathSet(Folder("data").c_str()), 1) << "no list: nothing added, still 1";
  EXPECT_EQ(Read("a.txt"), "<missing>");
  EXPECT_EQ(TevSystemPathInit(), 1);
  EXPECT_EQ(TevSystemPathInit(), 1) << "a second list replaces the first";
}

TEST_F(FileAccessTest, RelativeFolderLiesInTheProgramFolder) {
  std::string folder = "tev_rel_" + std::to_string(getpid());
  WriteProgramFolderFile(folder + "/rel.txt", "relative");
  EXPECT_EQ(std::string(tev::ProgramFolder()),
            sys::fromUtf8(sys::folderOf(sys::executablePath()), sys::CodePage::Cp932));
  TevSystemPathSet(folder.c_str());
  char buffer[512];
  ASSERT_EQ(TevFileGetFullPath(buffer, sizeof(buffer), "rel.txt"), 1);
  EXPECT_EQ(std::string(buffer), std::string(tev::ProgramFolder()) + "\\" + folder + "\\rel.txt");
}

TEST_F(FileAccessTest, SetFilePointerTakesHighAndLowWords) {
  WriteFile(root_ / "data" / "digits.txt", "0123456789");
  TevSystemPathSet(Folder("data").c_str());
  TevFileInfo info{};
  TevFileHandle handle = TevFileCreate("digits.txt", &info);
  ASSERT_NE(handle, TEV_INVALID_FILE_HANDLE);
  EXPECT_EQ(TevFileSetFilePointer(handle, 6, 0, 0, sys::FileBegin), 1);
  EXPECT_EQ(TevFileSetFilePointer(handle, -4, -1, 0, sys::FileCurrent), 1);
  char c = 0;
  ASSERT_EQ(sys::fileRead(handle, &c, 1), 1);
  EXPECT_EQ(c, '2');
  sys::fileClose(handle);
}

TEST_F(FileAccessTest, LookupsRunWhileAnotherThreadRebuildsTheList) {
  WriteFile(root_ / "data" / "a.txt", "a");
  WriteArchive("pack", {{"b.txt", "b"}});
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::atomic<int> lookups{0};
  for (int i = 0; i < 2; ++i) {
    const char* name = i == 0 ? "a.txt" : "b.txt";
    readers.emplace_back([&stop, &lookups, name] {
      while (!stop) {
        std::string text = Read(name);
        EXPECT_TRUE(text == "a" || text == "b" || text == "<missing>");
        ++lookups;
      }
    });
  }
  for (int round = 0; round < 300; ++round) {
    TevSystemPathClear();
    TevSystemPathSet(Folder("data").c_str());
    TevSystemPathSet(Folder("pack").c_str());
  }
  while (lookups < 200) std::this_thread::yield();
  stop = true;
  for (std::thread& reader : readers) reader.join();
}

}  // namespace
