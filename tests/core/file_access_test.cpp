// Opening files by name through the search folders, their archives and the
// program folder; full paths; the search-list calls.
#include "core/file_access.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TEV.h"
#include "core/engine_fixture.h"
#include "core/pack_archive.h"
#include "core/pack_archive_format.h"
#include "core/pack_table_cache.h"
#include "pack_writer.h"
#include "support/capture.h"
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
  // A file beside the test program (the program folder), removed afterwards
  // with the first folder of its name.
  void WriteProgramFolderFile(const std::string& name, const std::string& text) {
    fs::path folder = sys::folderOf(sys::executablePath());
    programFolderFiles_.push_back(folder / *fs::path(name).begin());
    WriteFile(folder / name, text);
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

  // Opens name until the tables of an archive are kept (a copy is made only
  // once the archive's last change lies a clock tick back); false when that
  // has not happened within the bound.
  static bool WaitUntilTablesKept(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (tev::PacTablesKept() == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Read(name);
      std::this_thread::yield();
    }
    return true;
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

// Sets the folders the file layer keeps to for one test.
struct GameFoldersForTest {
  explicit GameFoldersForTest(const std::string& folder) { sys::setGameFolders({folder}); }
  ~GameFoldersForTest() { sys::setGameFolders({}); }
};

// One rule for links, decided where the opened file really lies: a link in a
// search folder, a linked search folder and a linked archive that lead out
// of the game's folders are not followed, and the error log names the link,
// once however often the search meets it;
// links that stay inside work. An absolute name is judged by the entry it
// opens (another letter case may be a link), and a write through a link out
// creates nothing.
TEST_F(FileAccessTest, LinksAreFollowedOnlyInsideTheGameFolders) {
  testing_support::TempFolder outside("tev_file_access_outside");
  WriteFile(outside / "secret.txt", "secret");
  WriteFile(outside / "far" / "farfile.txt", "far");
  WriteFile(outside / "probe.mix", "outside probe");
  ASSERT_TRUE(testing_support::WritePackArchive(outside / "far.pac", {{"packed.txt", "far packed"}}));
  WriteFile(root_ / "real" / "near.txt", "near");
  ASSERT_TRUE(testing_support::WritePackArchive(root_ / "real" / "near.pac", {{"nearpack.txt", "near packed"}}));
  WriteFile(root_ / "abs" / "probe.mix", "probe");
  fs::create_directories(root_ / "data");
  fs::create_symlink(outside / "secret.txt", root_ / "data" / "SECRET.TXT");
  fs::create_symlink(root_ / "real" / "near.txt", root_ / "data" / "ALIAS.TXT");
  fs::create_directory_symlink(outside / "far", root_ / "linkedout");
  fs::create_directory_symlink(root_ / "real", root_ / "linkedin");
  fs::create_symlink(outside / "far.pac", root_ / "packout.pac");
  fs::create_symlink(root_ / "real" / "near.pac", root_ / "packin.pac");
  fs::create_symlink(outside / "probe.mix", root_ / "abs" / "PROBE.MIX");
  for (const char* folder : {"data", "linkedout", "linkedin", "packout", "packin"})
    ASSERT_EQ(TevSystemPathSet(Folder(folder).c_str()), 1);
  struct Case {
    std::string name;
    std::string text;  // what is read once the game's folders are set
    std::string link;  // the link the log names, "" when found
  };
  const Case cases[] = {
      {"secret.txt", "<missing>", Folder("data") + "/SECRET.TXT"},
      {"alias.txt", "near", ""},
      {"farfile.txt", "<missing>", Folder("linkedout")},
      {"near.txt", "near", ""},
      {"packed.txt", "<missing>", Folder("packout.pac")},
      {"nearpack.txt", "near packed", ""},
      {Folder("abs") + "/probe.mix", "<missing>", Folder("abs") + "/PROBE.MIX"},
  };
  // Without the game's folders nothing is held back.
  EXPECT_EQ(Read("secret.txt"), "secret");
  EXPECT_EQ(Read("packed.txt"), "far packed");
  GameFoldersForTest folders(root_.string());
  testing_support::DebugOutputCapture capture;
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) EXPECT_EQ(Read(c.name), c.text) << c.name;
  // Each link once, however often the search meets it.
  for (const Case& c : cases) {
    if (c.link.empty()) continue;
    const std::string line = "the link " + c.link + " leads outside the game's folders; not followed";
    const size_t first = capture.text().find(line);
    EXPECT_NE(first, std::string::npos) << c.name << ": " << capture.text();
    EXPECT_EQ(capture.text().find(line, first + 1), std::string::npos) << c.name << ": " << capture.text();
  }
  TevFileInfo info;
  EXPECT_EQ(TevFileCreateEx((Folder("linkedout") + "/new.txt").c_str(), sys::GenericWrite, 0, sys::CreateAlways, 0,
                            &info),
            TEV_INVALID_FILE_HANDLE);
  EXPECT_FALSE(fs::exists(outside / "far" / "new.txt"));
  EXPECT_FALSE(fs::exists(outside / "far" / "NEW.TXT"));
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

int64_t ReadMemory(void* context, uint64_t offset, void* buffer, size_t size) {
  const auto* bytes = static_cast<const std::string*>(context);
  if (offset >= bytes->size()) return 0;
  size_t n = std::min<size_t>(size, bytes->size() - offset);
  std::memcpy(buffer, bytes->data() + offset, n);
  return static_cast<int64_t>(n);
}

// Opened from the archive's kept tables, every name is found where the
// look-up over the archive's own bytes finds it, and every miss stays one:
// names spread over many buckets and deep into a large one, names of 32
// bytes and more, and a damaged archive whose bucket reaches past its end.
TEST_F(FileAccessTest, KeptArchiveTablesFindWhatTheArchiveBytesFind) {
  std::vector<tevpack::PackFile> files;
  for (int i = 0; i < 600; ++i) files.push_back({"F" + std::to_string(1000 + i) + ".DAT", "f" + std::to_string(i)});
  for (char first = 'A'; first <= 'Z'; first += 3) files.push_back({std::string(1, first) + ".TXT", {first}});
  const std::string cut = "BACKGROUND_EVENING_CLASSROOM_01_";
  files.push_back({cut, "cut"});
  std::string archive, error;
  ASSERT_TRUE(tevpack::BuildPackArchive(files, &archive, &error)) << error;

  // The same archive with the bucket of "G" claiming entries past the end.
  std::string damaged = archive;
  const size_t bucketG = tev::PacBucketTableOffset + 'G' * 8;
  for (int i = 0; i < 4; ++i) damaged[bucketG + 4 + i] = static_cast<char>(0x7FFFFFF0u >> (8 * i));

  std::vector<std::string> names = {cut + "WIDE.PNG", cut.substr(0, 31), "F0999.DAT", "F1600.DAT", "f1300.dat",
                                    "G.TXT", "GZ.TXT", "Z.TXT", "", "\xff.txt"};
  for (const tevpack::PackFile& file : files) names.push_back(file.name);

  for (const std::string* bytes : {&archive, &damaged}) {
    SCOPED_TRACE(bytes == &archive ? "whole archive" : "damaged bucket");
    tev::PacTablesDrop();
    WriteFile(root_ / "pack.pac", *bytes);
    TevSystemPathClear();
    ASSERT_EQ(TevSystemPathSet(Folder("pack").c_str()), 1);
    ASSERT_TRUE(WaitUntilTablesKept(names.front())) << "the archive's tables were never kept";
    const tev::PacSource source{ReadMemory, const_cast<std::string*>(bytes), bytes->size()};
    for (const std::string& name : names) {
      tev::PacLocation expected{};
      const bool found = !name.empty() && tev::PacArchiveFind(source, tev::PacUpperName(name), &expected);
      TevFileInfo info{};
      const std::string text = Read(name, &info);
      if (!found) {
        EXPECT_EQ(text, "<missing>") << name;
        continue;
      }
      EXPECT_EQ(info.offset, expected.offset) << name;
      EXPECT_EQ(info.size, expected.size) << name;
      EXPECT_EQ(text, bytes->substr(expected.offset, expected.size)) << name;
    }
    EXPECT_EQ(tev::PacTablesKept(), 1u);
  }
}

// An archive changed after its tables were kept is read as it is now, whether
// it is rewritten in place or another file is moved over it; the new archive
// has the same size with its entries' places swapped.
TEST_F(FileAccessTest, ArchiveChangedAfterItsTablesWereKeptIsReadAsItIsNow) {
  const std::vector<tevpack::PackFile> before = {{"a.txt", "xx"}, {"b.txt", "yyy"}};
  const std::vector<tevpack::PackFile> after = {{"a.txt", "yyy"}, {"b.txt", "xx"}};
  for (bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "rewritten in place" : "replaced by a move");
    tev::PacTablesDrop();
    const std::string folder = inPlace ? "inplace" : "moved";
    WriteArchive(folder, before);
    TevSystemPathClear();
    ASSERT_EQ(TevSystemPathSet(Folder(folder).c_str()), 1);
    ASSERT_TRUE(WaitUntilTablesKept("a.txt")) << "the archive's tables were never kept";
    ASSERT_EQ(Read("a.txt"), "xx");

    if (inPlace) {
      WriteArchive(folder, after);
    } else {
      WriteArchive(folder + "_next", after);
      fs::rename(root_ / (folder + "_next.pac"), root_ / (folder + ".pac"));
    }
    EXPECT_EQ(Read("a.txt"), "yyy");
    EXPECT_EQ(Read("b.txt"), "xx");
  }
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
