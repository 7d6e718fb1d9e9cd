// "system.dat", "access.dat", "archive.dat", the build-stamp check and the
// save-folder clean, on a game folder of the test's own.
#include "shell/system_files.h"

#include <algorithm>
#include <cstring>

#include "core/file_access.h"
#include "shell/game_folder_fixture.h"
#include "format/script_image.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/process.h"
#include "sys/byte_stream.h"
#include "sys/message_box.h"
#include "sys/text_codec.h"

namespace fs = std::filesystem;

namespace {

using testing_support::DebugOutputCapture;

// A script whose Text.dat counts 20 texts and whose File.dat has 7 records
// (the empty record 0, then six names).
const char* const Game = R"(
    .textcount 20
    .file "a"
    .file "b"
    .file "c"
    .file "d"
    .file "e"
    .file "f"
    push "text"
    end
)";

// Fixture over GameFolderTest, whose root_, data_ and ctx_ these tests use; SaveFile names a file
// in the "save" folder under root_.
class SystemFilesTest : public GameFolderTest {
 protected:
  fs::path SaveFile(const char* name) const { return root_ / "save" / name; }

  // A "system.dat" image with the given bitmaps and recognisable contents.
  static std::vector<uint8_t> Image(const std::vector<uint8_t>& readBits, const std::vector<uint8_t>& accessBits) {
    // The image is zeroed up to SystemFileBitmapsOffset and given marker values that the tests
    // read back. After that come the read-flag bitmap and then the access bitmap, each behind a
    // 4-byte length. With a 3-byte read bitmap the access length starts at SystemFileBitmapsOffset
    // + 7, the offset the damaged-file cases use.
    std::vector<uint8_t> image(adv::SystemFileBitmapsOffset, 0);
    // 26 is also what AdvSystemDataCreate writes at the start of the file, as the defaults test
    // reads back.
    image[0] = 26;
    sys::ByteWriter(image).putU32(2, 0xCAFE);                                    // build stamp
    sys::ByteWriter(image).putU32(2 + 32, 77);                                   // text speed
    image[adv::SystemFileSoundOffset] = 0x5A;                                    // first byte of the sound block
    sys::ByteWriter(image).putU32(adv::SystemFileMemoryOffset + 4 * 3, 123456);  // SystemMemory[3]
    auto append = [&image](const std::vector<uint8_t>& bits) {
      uint8_t length[4];
      sys::ByteWriter(length, sizeof(length)).putU32(0, static_cast<uint32_t>(bits.size()));
      image.insert(image.end(), length, length + 4);
      image.insert(image.end(), bits.begin(), bits.end());
    };
    append(readBits);
    append(accessBits);
    return image;
  }
};

// Parsing fills the settings, the system memory in ctx_ and two bitmaps that it allocates.
// Building the image from data_ again must give the same bytes, and the bitmaps are freed
// afterwards.
TEST_F(SystemFilesTest, SystemDataRoundTripsByteForByte) {
  std::vector<uint8_t> image = Image({1, 2, 3}, {4, 5});
  const char* error = nullptr;
  ASSERT_TRUE(adv::AdvSystemDataParse(image.data(), image.size(), data_.get(), &error));
  EXPECT_EQ(data_->settings.buildStamp, 0xCAFEu);
  EXPECT_EQ(data_->settings.textSpeed, 77);
  EXPECT_EQ(ctx_->systemMemory[3], 123456);
  ASSERT_EQ(data_->readFlagBitmapLength, 3u);
  EXPECT_EQ(data_->readFlagBitmap[2], 3);
  ASSERT_EQ(data_->accessBitmapLength, 2u);
  EXPECT_EQ(data_->accessBitmap[1], 5);
  EXPECT_EQ(adv::AdvSystemDataImage(data_.get()), image);
  adv::AdvSystemBitmapsFree(data_.get());
}

TEST_F(SystemFilesTest, DamagedSystemDataIsRefusedWithoutChangingAnything) {
  const std::vector<uint8_t> good = Image({1, 2, 3}, {4, 5});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The cuts fall inside the fixed part, inside the read-flag length (offset + 3), inside the
  // 3-byte read bitmap (+ 5), right before the access length (+ 7) and one byte short of the
  // access bitmap's end.
  std::vector<Case> cases = {
      {"empty", {}},
      {"cut_in_system_memory", std::vector<uint8_t>(good.begin(), good.begin() + 5000)},
      {"no_read_length", std::vector<uint8_t>(good.begin(), good.begin() + adv::SystemFileBitmapsOffset + 3)},
      {"cut_in_read_bitmap", std::vector<uint8_t>(good.begin(), good.begin() + adv::SystemFileBitmapsOffset + 5)},
      {"no_access_length", std::vector<uint8_t>(good.begin(), good.begin() + adv::SystemFileBitmapsOffset + 7)},
      {"cut_in_access_bitmap", std::vector<uint8_t>(good.begin(), good.end() - 1)},
  };
  // These copies keep every byte except one length, which is set far beyond the image's size, so
  // only that length's bounds make the image bad.
  std::vector<uint8_t> huge = good;
  sys::ByteWriter(huge).putU32(adv::SystemFileBitmapsOffset, 0xFFFFFFF0u);
  cases.push_back({"read_length_past_the_end", huge});
  huge = good;
  sys::ByteWriter(huge).putU32(adv::SystemFileBitmapsOffset + 7, 0x7FFFFFFFu);
  cases.push_back({"access_length_past_the_end", huge});
  for (const Case& c : cases) {
    // textSpeed is set to 11 before each try, so the checks after it show that a refused parse
    // writes no settings and allocates no bitmap. Every kind of damage gives the same error text.
    data_->settings.textSpeed = 11;
    const char* error = nullptr;
    EXPECT_FALSE(adv::AdvSystemDataParse(c.bytes.data(), c.bytes.size(), data_.get(), &error)) << c.name;
    EXPECT_STREQ(error, sys::cp932("システムファイルの読み込みに失敗。[file read error]")) << c.name;
    EXPECT_EQ(data_->settings.textSpeed, 11) << c.name;
    EXPECT_EQ(data_->readFlagBitmap, nullptr) << c.name;
  }
}

TEST_F(SystemFilesTest, DefaultsAreWrittenWithBitmapsSizedFromTheTables) {
  // WriteGame puts the script with build stamp 0xBEEF into the game folder. AdvSystemDataCreate
  // returns 1 after writing the defaults to "save/system.dat" and logs that it made the file.
  WriteGame(Game, 0xBEEF);
  DebugOutputCapture capture;
  ASSERT_EQ(adv::AdvSystemDataCreate(data_.get()), 1) << capture.text();
  EXPECT_NE(capture.text().find(sys::cp932("システムファイルを作成。")), std::string::npos);
  std::vector<uint8_t> file = ReadFile(SaveFile("system.dat"));
  // 20 texts: 20 / 8 + 1 = 3 bytes; 6 files: 6 / 4 + 1 = 2 bytes.
  ASSERT_EQ(file.size(), adv::SystemFileBitmapsOffset + 4 + 3 + 4 + 2);
  EXPECT_EQ(file[0] | file[1] << 8, 26);
  // These are the twelve 32-bit words after the first two bytes, starting with the script's build
  // stamp. The ninth word, at byte 34, is the text speed that Image sets to 77.
  const int32_t expected[12] = {0xBEEF, 0, 0, 0, 1, 1, -1, 50, 50, 0, -1, -1};
  for (int word = 0; word < 12; ++word)
    EXPECT_EQ(sys::ByteReader(file).i32(2 + 4 * word), expected[word]) << word;
  // The sound block's master volume and enable.
  EXPECT_EQ(sys::ByteReader(file).u32(adv::SystemFileSoundOffset), 5000u);
  EXPECT_EQ(sys::ByteReader(file).u32(adv::SystemFileSoundOffset + 28), 1u);
  EXPECT_EQ(sys::ByteReader(file).u32(adv::SystemFileBitmapsOffset), 3u);
  EXPECT_EQ(sys::ByteReader(file).u32(adv::SystemFileBitmapsOffset + 7), 2u);
  // From the system memory to the end only 0, 3 and 2 may appear. The memory and both bitmaps are
  // zero, and the lengths 3 and 2 have their other three bytes zero.
  EXPECT_TRUE(std::all_of(file.begin() + adv::SystemFileMemoryOffset, file.end(),
                          [](uint8_t byte) { return byte == 0 || byte == 3 || byte == 2; }));
  // The bitmaps that Create allocated are freed first, so AdvSystemDataRead allocates its own
  // while reading back the stamp just written.
  adv::AdvSystemBitmapsFree(data_.get());

  // Read back through the reader.
  ASSERT_TRUE(adv::AdvSystemDataRead(data_.get()));
  EXPECT_EQ(data_->settings.buildStamp, 0xBEEFu);
  EXPECT_EQ(data_->readFlagBitmapLength, 3u);
  adv::AdvSystemBitmapsFree(data_.get());
}

TEST_F(SystemFilesTest, DefaultsNeedTheScriptAndBothTables) {
  // Each pass rewrites the whole game, then removes one of the three files and any old
  // "system.dat". Create must then return 0, log the failure and leave no file. The bitmaps are
  // freed each pass so the next pass starts empty.
  for (const char* missing : {"Script.src", "Text.dat", "File.dat"}) {
    WriteGame(Game);
    fs::remove(root_ / "data" / missing);
    fs::remove(SaveFile("system.dat"));
    DebugOutputCapture capture;
    EXPECT_EQ(adv::AdvSystemDataCreate(data_.get()), 0) << missing;
    EXPECT_NE(capture.text().find(sys::cp932("システムファイルの作成に失敗。")), std::string::npos) << missing;
    EXPECT_FALSE(fs::exists(SaveFile("system.dat"))) << missing;
    adv::AdvSystemBitmapsFree(data_.get());
  }
}

TEST_F(SystemFilesTest, TableCountsAreCheckedAgainstTheFile) {
  WriteGame(Game);
  // File.dat claims a million records but holds seven.
  std::vector<uint8_t> fileList = ReadFile(root_ / "data" / "File.dat");
  // The record count at byte 12 of File.dat is set to a million. Create still succeeds, sizes the
  // access bitmap from the 7 records actually present (7 / 4 + 1 = 2 bytes) and logs the mismatch.
  sys::ByteWriter(fileList).putU32(12, 1000000);
  WriteFile(root_ / "data" / "File.dat", fileList);
  DebugOutputCapture capture;
  ASSERT_EQ(adv::AdvSystemDataCreate(data_.get()), 1);
  EXPECT_EQ(data_->accessBitmapLength, 7u / 4 + 1);
  EXPECT_NE(capture.text().find("is more than its 7 records"), std::string::npos) << capture.text();
  adv::AdvSystemBitmapsFree(data_.get());
}

TEST_F(SystemFilesTest, ShortBitmapsGrowToTheLoadedTablesKeepingTheirBits) {
  // Load brings in the game's tables, 20 texts and 6 files, and AdvSystemBitmapsEnsure sizes the
  // bitmaps against them. The 1-byte read bitmap grows to 3 bytes, keeping 0x81 and zero-filling
  // the rest, and the empty access bitmap grows to 2.
  Load(Game);
  std::vector<uint8_t> image = Image({0x81}, {});
  const char* error = nullptr;
  ASSERT_TRUE(adv::AdvSystemDataParse(image.data(), image.size(), data_.get(), &error));
  ASSERT_EQ(data_->accessBitmapLength, 0u);
  adv::AdvSystemBitmapsEnsure(data_.get());
  ASSERT_EQ(data_->readFlagBitmapLength, 3u);
  EXPECT_EQ(data_->readFlagBitmap[0], 0x81);
  EXPECT_EQ(data_->readFlagBitmap[2], 0);
  EXPECT_EQ(data_->accessBitmapLength, 2u);
  // Longer bitmaps stay as they are.
  adv::AdvSystemBitmapsFree(data_.get());
  image = Image(std::vector<uint8_t>(9, 0xFF), std::vector<uint8_t>(5, 0));
  ASSERT_TRUE(adv::AdvSystemDataParse(image.data(), image.size(), data_.get(), &error));
  adv::AdvSystemBitmapsEnsure(data_.get());
  EXPECT_EQ(data_->readFlagBitmapLength, 9u);
  EXPECT_EQ(data_->accessBitmapLength, 5u);
  adv::AdvSystemBitmapsFree(data_.get());
}

TEST_F(SystemFilesTest, WriteFailureIsReported) {
  // Defaults are set and the save folder is pointed at a path that does not exist, so both writes
  // fail to open their file, return 0 and log.
  adv::AdvSettingsDefaults(&data_->settings);
  Copy(adv::AdvProgramValues().saveFolder, (root_ / "no" / "such" / "folder").string());
  DebugOutputCapture capture;
  EXPECT_EQ(adv::AdvSystemDataWrite(data_.get()), 0);
  EXPECT_EQ(adv::AdvAccessWrite(data_.get()), 0);
  EXPECT_NE(capture.text().find(sys::cp932("システムファイルの読み込みに失敗 [file open error]")), std::string::npos);
  EXPECT_NE(capture.text().find("the write failed; the old file is kept"), std::string::npos);
}

TEST_F(SystemFilesTest, AccessFileKeepsWholeRecordsOnly) {
  // access.dat is a run of 33-byte records, each a 32-byte name and a state byte, stored
  // scrambled. Sizes 0, 32, 65 and 66 give 0, 0, 1 and 2 entries, so a trailing partial record is
  // dropped.
  for (size_t size : {size_t{0}, size_t{32}, size_t{65}, size_t{66}}) {
    std::vector<uint8_t> records(size, 0);
    if (size >= 33) {
      std::memcpy(records.data(), "FIRST", 5);
      records[32] = 3;
    }
    if (size >= 66) {
      // The name fills all 32 bytes with no terminator, and AdvAccessFind still finds it with
      // state 1.
      std::memset(records.data() + 33, 'N', 32);  // a 32-character name
      records[65] = 1;
    }
    adv::ScrambleBuffer(records.data(), records.size());
    WriteFile(SaveFile("access.dat"), records);
    adv::AdvAccessRead(data_.get());
    size_t entries = 0;
    for (TevListNode* node = data_->accessList->next; node; node = node->next) ++entries;
    EXPECT_EQ(entries, size / 33) << size;
    if (size >= 66) {
      adv::AccessEntry* entry = adv::AdvAccessFind(std::string(32, 'N').c_str());
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->state, 1);
    }
    if (size >= 33) {
      adv::AccessEntry* entry = adv::AdvAccessFind("FIRST");
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->state, 3);
    }
    while (data_->accessList->next) TevMemoryFree(reinterpret_cast<void*>(TevListPopFirst(data_->accessList)));
  }
}

TEST_F(SystemFilesTest, AccessFileIsWrittenScrambledInListOrder) {
  // AdvAccessAdd returns 1 for each new name. The write puts the list's front, the newer entry,
  // first, two 33-byte records in all, and unscrambling the file gives back the names and state
  // bytes.
  ASSERT_EQ(adv::AdvAccessAdd("OLDER", 1), 1);
  ASSERT_EQ(adv::AdvAccessAdd("NEWER", 2), 1);
  ASSERT_EQ(adv::AdvAccessWrite(data_.get()), 1);
  std::vector<uint8_t> file = ReadFile(SaveFile("access.dat"));
  ASSERT_EQ(file.size(), 66u);
  adv::UnscrambleBuffer(file.data(), file.size());
  EXPECT_STREQ(reinterpret_cast<const char*>(file.data()), "NEWER");  // the list's front first
  EXPECT_EQ(file[32], 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + 33), "OLDER");
  EXPECT_EQ(file[65], 1);
  // An empty list gives an empty file; no list writes nothing.
  while (data_->accessList->next) TevMemoryFree(reinterpret_cast<void*>(TevListPopFirst(data_->accessList)));
  ASSERT_EQ(adv::AdvAccessWrite(data_.get()), 1);
  EXPECT_EQ(fs::file_size(SaveFile("access.dat")), 0u);
  // With the list taken away the write returns 0. Putting the list back leaves data_ as the
  // fixture made it.
  TevList* list = data_->accessList;
  data_->accessList = nullptr;
  EXPECT_EQ(adv::AdvAccessWrite(data_.get()), 0);
  data_->accessList = list;
}

// Collects the registered search folders in the order ForEachSearchFolder visits them. The
// callback returns false for each folder, and all of them are collected.
std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders;
  tev::ForEachSearchFolder([&folders](const char* folder) {
    folders.emplace_back(folder);
    return false;
  });
  return folders;
}

TEST_F(SystemFilesTest, ArchiveListFieldsRegisterTheirFolders) {
  const std::string program = tev::ProgramFolder();
  // The second argument picks a comma-separated field. Within field 0, " a | b ", names are split
  // at '|', trimmed of spaces and joined to the program folder with a backslash, with b coming
  // first. Field 2 does not exist and gives false. A field holding only empty names succeeds and
  // adds nothing.
  ASSERT_TRUE(adv::AdvArchiveListRegister(" a | b ,c", 0));
  std::vector<std::string> folders = SearchFolders();
  ASSERT_GE(folders.size(), 3u);
  EXPECT_EQ(folders[0], program + "\\b");  // newest first
  EXPECT_EQ(folders[1], program + "\\a");
  ASSERT_TRUE(adv::AdvArchiveListRegister(" a | b ,c", 1));
  EXPECT_EQ(SearchFolders()[0], program + "\\c");
  size_t before = SearchFolders().size();
  EXPECT_FALSE(adv::AdvArchiveListRegister(" a | b ,c", 2));
  EXPECT_TRUE(adv::AdvArchiveListRegister("||\r\n", 0));
  EXPECT_EQ(SearchFolders().size(), before);
}

// A folder "archive.dat" names must lie inside the game's folders by its real
// path: one that leads outside is logged and never searched.
TEST_F(SystemFilesTest, ArchiveListFoldersOutsideTheGameAreNotSearched) {
  testing_support::TempFolder outside("archive_outside");
  testing_support::ScopedEnvironment tmpdir("TMPDIR", (root_ / "tmp").string());
  // root_/linked is a folder link to a temp folder outside the game.
  fs::create_directory_symlink(outside.path(), root_ / "linked");
  const std::string absolute = outside.string();
  const size_t before = SearchFolders().size();
  testing_support::DebugOutputCapture capture;
  ASSERT_TRUE(adv::AdvArchiveListRegister(("kept|..\\up|linked|/etc|" + absolute).c_str(), 0));
  const std::vector<std::string> folders = SearchFolders();
  ASSERT_EQ(folders.size(), before + 1) << capture.text();
  EXPECT_EQ(folders[0], tev::ProgramFolder() + std::string("\\kept"));
  EXPECT_NE(capture.text().find("archive.dat: the folder linked lies outside the game's folders; not searched"),
            std::string::npos)
      << capture.text();
}

TEST_F(SystemFilesTest, ArchiveListFileIsFoundInDataThenCsv) {
  // The answerer presses OK on each message box and records it. With no "archive.dat" in "data" or
  // "csv", the load returns 0 after one box.
  testing_support::MessageBoxAnswerer answerer(sys::IdOk);
  EXPECT_EQ(adv::AdvArchiveListLoad(0), 0);
  ASSERT_EQ(answerer.boxes().size(), 1u);
  EXPECT_EQ(answerer.boxes()[0].text, "ArchiveData Fail");
  EXPECT_EQ(answerer.boxes()[0].caption, "error");
  fs::create_directories(root_ / "csv");
  WriteFile(root_ / "csv" / "archive.dat", std::string("fromcsv"));
  // Once "csv/archive.dat" exists, field 0 loads and its name "fromcsv" is registered. Field 3 of
  // that one-field file fails with a second message.
  EXPECT_EQ(adv::AdvArchiveListLoad(0), 1);
  EXPECT_EQ(SearchFolders()[0], tev::ProgramFolder() + std::string("\\fromcsv"));
  EXPECT_EQ(adv::AdvArchiveListLoad(3), 0);
  EXPECT_EQ(answerer.boxes().back().text, "ArchiveData Read Fail");
}

// A "data" folder that is a link out of the game is neither searched nor
// read for "archive.dat" (the one in "csv" is taken); the log names the
// link. A linked "data" that stays inside the game is searched as before.
TEST_F(SystemFilesTest, ALinkedDataFolderIsUsedOnlyInsideTheGame) {
  testing_support::TempFolder outside("archive_data_outside");
  testing_support::ScopedEnvironment tmpdir("TMPDIR", (root_ / "tmp").string());
  // The link named "data" leads to a folder whose "archive.dat" names "evil". "csv" holds a second
  // file, and "inner", inside root_, a third.
  WriteFile(outside / "archive.dat", std::string("evil"));
  WriteFile(root_ / "inner" / "archive.dat", std::string("good"));
  WriteFile(root_ / "csv" / "archive.dat", std::string("fromcsv"));
  fs::remove_all(root_ / "data");
  fs::create_directory_symlink(outside.path(), root_ / "data");
  const std::string program = tev::ProgramFolder();
  {
    DebugOutputCapture capture;
    const size_t before = SearchFolders().size();
    // Only one folder, "fromcsv", is added, and the log names both the link and the folder.
    EXPECT_EQ(adv::AdvArchiveListLoad(0), 1);
    const std::vector<std::string> folders = SearchFolders();
    ASSERT_EQ(folders.size(), before + 1);
    EXPECT_EQ(folders[0], program + "\\fromcsv");
    EXPECT_NE(capture.text().find("the link " + root_.string() + "/data leads outside the game's folders"),
              std::string::npos)
        << capture.text();
    EXPECT_NE(capture.text().find("archive.dat: the folder data lies outside the game's folders; not searched"),
              std::string::npos)
        << capture.text();
  }
  fs::remove(root_ / "data");
  // Relinked to "inner", "data" is searched. The load registers "data" and then the name "good"
  // read from it, so "good" comes first.
  fs::create_directory_symlink(root_ / "inner", root_ / "data");
  const size_t before = SearchFolders().size();
  EXPECT_EQ(adv::AdvArchiveListLoad(0), 1);
  const std::vector<std::string> folders = SearchFolders();
  ASSERT_EQ(folders.size(), before + 2);
  EXPECT_EQ(folders[0], program + "\\good");
  EXPECT_EQ(folders[1], program + "\\data");
}

TEST_F(SystemFilesTest, StampCheckComparesOnlyWhatExists) {
  // AdvScriptStampCheck returns true only where "system.dat" parses and holds a stamp other than
  // the script's. No file, an equal stamp, a missing script or a 3-byte file each give false.
  WriteGame(Game, 0x1111);
  EXPECT_FALSE(adv::AdvScriptStampCheck());  // no "system.dat"
  std::vector<uint8_t> system = Image({}, {});
  sys::ByteWriter(system).putU32(2, 0x1111);
  WriteFile(SaveFile("system.dat"), system);
  EXPECT_FALSE(adv::AdvScriptStampCheck());
  sys::ByteWriter(system).putU32(2, 0x2222);
  WriteFile(SaveFile("system.dat"), system);
  EXPECT_TRUE(adv::AdvScriptStampCheck());
  // A missing script is the script load's fault, not a reason to delete data.
  fs::remove(root_ / "data" / "Script.src");
  EXPECT_FALSE(adv::AdvScriptStampCheck());
  WriteGame(Game, 0x1111);
  // These three bytes end inside the stamp, so the file cannot be compared.
  WriteFile(SaveFile("system.dat"), std::vector<uint8_t>{26, 0, 0x22});
  EXPECT_FALSE(adv::AdvScriptStampCheck());
}

// A "system.dat" that does not parse never leads to the question that
// deletes the saves, whatever its stamp words say.
TEST_F(SystemFilesTest, StampCheckPassesOverASystemFileThatDoesNotParse) {
  WriteGame(Game, 0x1111);
  std::vector<uint8_t> good = Image({1, 2, 3}, {4, 5});
  // With a full image and another stamp the check returns true, so each damaged copy below differs
  // from a passing file only by its damage.
  sys::ByteWriter(good).putU32(2, 0x2222);  // another script's stamp
  WriteFile(SaveFile("system.dat"), good);
  ASSERT_TRUE(adv::AdvScriptStampCheck());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"cut by one byte", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"cut in system memory", std::vector<uint8_t>(good.begin(), good.begin() + 5000)},
      {"read-flag length past the end", good},
      {"access length past the end", good},
  };
  // The read-flag length 0x100 runs past the image. The access length sits at offset + 7 because
  // the read bitmap is 3 bytes.
  sys::ByteWriter(cases[2].bytes).putU32(adv::SystemFileBitmapsOffset, 0x100);
  sys::ByteWriter(cases[3].bytes).putU32(adv::SystemFileBitmapsOffset + 7, 0xFFFFFFFFu);
  for (const Case& c : cases) {
    WriteFile(SaveFile("system.dat"), c.bytes);
    DebugOutputCapture capture;
    EXPECT_FALSE(adv::AdvScriptStampCheck()) << c.what;
    EXPECT_NE(capture.text().find("does not parse"), std::string::npos) << c.what;
  }
}

TEST_F(SystemFilesTest, CleanDeletesOnlyTheSystemsOwnFilesInTheSaveFolder) {
  const fs::path save = root_ / "save";
  // The clean deletes "system.dat", "save001.dat" and "thumb.jpg". It keeps "upper.DAT" (the
  // upper-case extension is not matched), "notes.txt", "dat" with no extension, and the folder
  // "inner.dat" with its file. It also keeps the link "link.dat" and the file it points to.
  for (const char* name : {"system.dat", "save001.dat", "thumb.jpg", "upper.DAT", "notes.txt", "dat"})
    WriteFile(save / name, std::string("x"));
  fs::create_directories(save / "inner.dat");
  WriteFile(save / "inner.dat" / "deep.dat", std::string("x"));
  WriteFile(root_ / "elsewhere.dat", std::string("keep"));
  fs::create_symlink(root_ / "elsewhere.dat", save / "link.dat");
  ASSERT_EQ(adv::AdvSaveFolderClean(), 1);
  for (const char* gone : {"system.dat", "save001.dat", "thumb.jpg"}) EXPECT_FALSE(fs::exists(save / gone)) << gone;
  for (const char* kept : {"upper.DAT", "notes.txt", "dat", "inner.dat/deep.dat"})
    EXPECT_TRUE(fs::exists(save / kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(save / "link.dat"));
  EXPECT_TRUE(fs::exists(root_ / "elsewhere.dat"));
  // With the save folder pointed at a missing path the clean returns 0.
  Copy(adv::AdvProgramValues().saveFolder, (root_ / "missing").string());
  EXPECT_EQ(adv::AdvSaveFolderClean(), 0);
}

}  // namespace
