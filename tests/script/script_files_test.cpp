// Script and table files: installing them, text and file operands, read
// flags, access states and the access list, labels, the descrambler and
// "graphic.dat".
#include <algorithm>
#include <cstring>
#include <numeric>

#include "format/script_format.h"
#include "format/script_image.h"
#include "presentation/graphic_table.h"
#include "script/script_fixture.h"
#include "sys/byte_stream.h"
#include "sys/text_codec.h"

namespace {

using testing_support::DebugOutputCapture;

// Each int is cut to its low 8 bits, so byte values above 0x7F can be listed without casts.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

// Layout: an 8-byte head ("Sv20" and a 1), the start offset as a u32 at byte 8, then `words`
// zeroed code words. ScriptImage(x, 2) is therefore 20 bytes.
std::vector<uint8_t> ScriptImage(uint32_t start, uint32_t words) {
  // Made at its full size first: GCC 12 at -O2 and above warns falsely
  // (-Warray-bounds, inside libstdc++) about growing an 8-byte vector.
  std::vector<uint8_t> image(12 + 4 * words, 0);
  const uint8_t head[] = {'S', 'v', '2', '0', 1, 0, 0, 0};
  std::memcpy(image.data(), head, sizeof(head));
  sys::ByteWriter(image).putU32(8, start);
  return image;
}

// The start offset must lie between the end of the 12-byte header and the image end inclusive. For
// a 20-byte image, 8 and 21 are refused, while 12 and 20 are accepted.
TEST_F(ScriptTest, ScriptImageChecks) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    bool ok;
  };
  std::vector<uint8_t> badMagic = ScriptImage(12, 2);
  // Index 3 is the '0' of "Sv20".
  badMagic[3] = '1';
  // The first image is 11 bytes, one short of the 12-byte header.
  const Case cases[] = {
      {"shorter_than_header", Bytes({'S', 'v', '2', '0', 0, 0, 0, 0, 12, 0, 0}), false},
      {"bad_magic", badMagic, false},
      {"start_inside_header", ScriptImage(8, 2), false},
      {"start_past_end", ScriptImage(21, 2), false},
      {"start_at_end", ScriptImage(20, 2), true},
      {"start_first_word", ScriptImage(12, 2), true},
  };
  for (const Case& c : cases) {
    adv::ScriptCode code{};
    bool ok = adv::AdvScriptCodeInstall(code, Block(c.image), static_cast<uint32_t>(c.image.size()));
    EXPECT_EQ(ok, c.ok) << c.name;
    // On success the install keeps the block as code.code, so the test frees it itself.
    if (ok) {
      EXPECT_EQ(code.pc, sys::ByteReader(c.image).u32(8)) << c.name;
      EXPECT_EQ(code.labelBase, adv::LabelBase);
      TevMemoryFree(code.code);
    } else {
      EXPECT_EQ(code.code, nullptr) << c.name;
    }
  }
}

// 15 bytes is one short of the 16-byte table header that the text offsets below start after.
TEST_F(ScriptTest, TableShorterThanItsHeaderIsRefused) {
  std::vector<uint8_t> table(15, 0);
  EXPECT_FALSE(adv::AdvScriptTableInstall(ctx_->tables, adv::TableMemList, Block(table), 15));
  EXPECT_EQ(ctx_->tables.buffer[adv::TableMemList], nullptr);
}

// Only whole 4-byte words are scrambled, so lengths 0 and 3 are left unchanged. For 17 bytes, byte
// 16 stays as it was. iota starts at 1, so the words are never all zero.
TEST(Descrambler, ScrambleIsUndoneAndTailsStay) {
  for (size_t length : {0u, 3u, 4u, 17u, 64u}) {
    std::vector<uint8_t> plain(length);
    std::iota(plain.begin(), plain.end(), 1);
    std::vector<uint8_t> bytes = plain;
    adv::ScrambleBuffer(bytes.data(), bytes.size());
    if (length >= 4) {
      EXPECT_NE(bytes, plain) << length;
    }
    for (size_t i = length / 4 * 4; i < length; ++i) EXPECT_EQ(bytes[i], plain[i]) << length;
    adv::UnscrambleBuffer(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, plain) << length;
  }
}

TEST(Descrambler, RotationDependsOnTheWordIndex) {
  // Equal words scramble differently at different positions (rotation by (4 + i) mod 8).
  std::vector<uint8_t> bytes(36, 0x5A);
  adv::ScrambleBuffer(bytes.data(), bytes.size());
  // Words 0 and 1 rotate by 4 and 5.
  EXPECT_NE(bytes[0], bytes[4]);
  EXPECT_EQ(bytes[0], bytes[32]);  // words 0 and 8 rotate alike
  // Word 4 rotates by 0: only the masks apply.
  uint32_t masks = adv::ScrambleMaskFirst ^ adv::ScrambleMaskSecond;
  // Word 4 starts at byte 16.
  EXPECT_EQ(sys::ByteReader(bytes).u32(16), 0x5A5A5A5Au ^ masks);
}

// The file names are given out of sorted order. Together with the pushed file("mid") and the empty
// record, they make File.dat records 0 to 4: "", ALPHA, BG01, MID, ZETA.PNG. AccessTest relies on
// these record numbers.
const char* const TableSource = R"(
    .file "zeta.png"
    .file "Alpha"
    .file "BG01"
    .text 0 "hello"
    .text 1 "二番目"
    .mem 5, 6, 7
    push "third"
    push file("mid")
  a:
  b:
    nop
)";

TEST_F(ScriptTest, ScrambledAndPlainTablesReadTheSame) {
  Load(TableSource, false);
  // Copied before the second Load installs new buffers in place of these.
  std::vector<uint8_t> plain[adv::TableFileCount];
  for (int i = 0; i < adv::TableFileCount; ++i)
    plain[i].assign(ctx_->tables.buffer[i], ctx_->tables.buffer[i] + ctx_->tables.size[i]);
  Load(TableSource, true);
  for (int i = 0; i < adv::TableFileCount; ++i) {
    EXPECT_EQ(files_.tables[i][0], '$');
    std::vector<uint8_t> read(ctx_->tables.buffer[i], ctx_->tables.buffer[i] + ctx_->tables.size[i]);
    // After install, byte 0 (the '$' scramble mark in the stored file) is the only byte allowed to
    // differ.
    read[0] = plain[i][0];
    EXPECT_EQ(read, plain[i]) << adv::TableFileNames[i];
  }
}

TEST_F(ScriptTest, PlainTableIsUsedAsRead) {
  // A body whose length is not a multiple of 4, unscrambled: nothing changes.
  std::vector<uint8_t> table(16 + 7);
  std::iota(table.begin(), table.end(), 1);
  ASSERT_TRUE(adv::AdvScriptTableInstall(ctx_->tables, adv::TableMemList, Block(table), 23));
  EXPECT_TRUE(std::equal(table.begin(), table.end(), ctx_->tables.buffer[adv::TableMemList]));
  // Scrambled, the last 3 bytes stay as stored.
  table[0] = '$';
  ASSERT_TRUE(adv::AdvScriptTableInstall(ctx_->tables, adv::TableMemList, Block(table), 23));
  EXPECT_TRUE(std::equal(table.begin() + 20, table.end(), ctx_->tables.buffer[adv::TableMemList] + 20));
}

// Labels count back from the end of Point.dat. "first" follows one 4-byte nop, so it is at code
// offset 4, and "second" follows three nops, so it is at 12.
TEST_F(ScriptTest, LabelOneIsTheLastWordOfPointDat) {
  Load("nop\nfirst:\n nop\n nop\nsecond:\n nop");
  const uint8_t* point = ctx_->tables.buffer[adv::TablePointList];
  uint32_t size = ctx_->tables.size[adv::TablePointList];
  EXPECT_EQ(adv::AdvLabelOffset(ctx_->tables, 1), sys::ByteReader(point, size).u32(size - 4));
  EXPECT_EQ(adv::AdvLabelOffset(ctx_->tables, 1), 4u);
  EXPECT_EQ(adv::AdvLabelOffset(ctx_->tables, 2), 12u);
  // Label 3 would read the word 12 bytes from the end of the 24-byte file. That is an out-of-range
  // request: it gives 0 and a debug line.
  DebugOutputCapture capture;
  EXPECT_EQ(adv::AdvLabelOffset(ctx_->tables, 3), 0u);  // would be the header
  EXPECT_NE(capture.text().find("label out of range"), std::string::npos);
}

// AdvGetTextOperand with a buffer of the given size.
std::vector<char> TextOperand(const adv::ScriptTables& tables, uint32_t value, uint32_t size) {
  // Pre-filled with 'x' so that any byte the call leaves unwritten shows up.
  std::vector<char> out(size, 'x');
  adv::AdvGetTextOperand(out.data(), tables, value, size);
  return out;
}

// The output is a 4-byte record id followed by text, with a terminator inside the given size. The
// "hello" record takes 4 + 5 + 1 = 10 bytes, so the second record sits at offset 26. A size of 8
// leaves room for three text bytes: "hel" fits, but for CP932 text only 二 fits, because half a
// character is dropped.
TEST_F(ScriptTest, TextOperands) {
  Load(TableSource);
  std::strcpy(ctx_->strings.registers[4], "from a register");
  struct Case {
    const char* name;
    uint32_t value;
    uint32_t size;
    uint32_t id;
    std::string text;
  };
  const Case cases[] = {
      {"record", 16, 64, 0, "hello"},
      {"second_record", 16 + 10, 64, 1, sys::cp932("二番目")},
      {"record_cut_to_size", 16, 8, 0, "hel"},
      {"record_cut_inside_a_character", 16 + 10, 8, 1, sys::cp932("二")},  // 番's lead byte goes
      {"record_cut_after_a_character", 16 + 10, 9, 1, sys::cp932("二番")},
      {"string_register", adv::StringRef(4), 64, 0, "from a register"},
      {"string_register_cut", adv::StringRef(4), 9, 0, "from"},
      {"empty_file_value", adv::EmptyFileNameValue, 64, 0, ""},
      {"empty_text", adv::EmptyTextValue, 64, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<char> out = TextOperand(ctx_->tables, c.value, c.size);
    EXPECT_EQ(sys::ByteReader(out.data(), out.size()).u32(0), c.id) << c.name;
    EXPECT_EQ(std::string(out.data() + 4), c.text) << c.name;
    // In every case the last byte is a terminator, whatever the size.
    EXPECT_EQ(out.back(), '\0') << c.name;
  }
  // An empty value zeroes the whole buffer, id and padding included.
  std::vector<char> empty = TextOperand(ctx_->tables, adv::EmptyTextValue, 32);
  EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](char c) { return c == 0; }));
}

TEST_F(ScriptTest, TextOperandCutAtTheEndOfTheFile) {
  Load(".text \"last\"");
  uint32_t size = ctx_->tables.size[adv::TableTextList];
  // A record with no terminator before the end of the file.
  ctx_->tables.buffer[adv::TableTextList][size - 1] = 'X';
  std::vector<char> out = TextOperand(ctx_->tables, 16, 4096);
  EXPECT_EQ(std::string(out.data() + 4), "lastX");
}

TEST_F(ScriptTest, TextOffsetOutsideTextDatGivesAnEmptyText) {
  Load(TableSource);
  uint32_t size = ctx_->tables.size[adv::TableTextList];
  // Offsets 0 and 15 fall inside the header, and size - 3 leaves fewer bytes than a 4-byte id. The
  // others are at or past the end.
  for (uint32_t value : {0u, 15u, size - 3, size, 0x0FFFFFF0u}) {
    DebugOutputCapture capture;
    std::vector<char> out = TextOperand(ctx_->tables, value, 64);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return c == 0; })) << value;
    EXPECT_NE(capture.text().find("text offset out of range"), std::string::npos) << value;
  }
}

TEST_F(ScriptTest, FileListIsSortedUpperCaseAndSearchable) {
  Load(TableSource);
  // Record 0 is the assembler's empty record.
  const char* expected[] = {"", "ALPHA", "BG01", "MID", "ZETA.PNG"};
  for (int r = 0; r < 5; ++r) {
    char name[32];
    adv::AdvGetFileOperand(name, ctx_->tables, static_cast<uint32_t>(r), 0);
    EXPECT_STREQ(name, expected[r]);
    // The lookup gives the record index, and it is case-sensitive: "bg01" is not found below, so
    // names must be upper-cased before searching.
    EXPECT_EQ(adv::AdvFileListFind(ctx_->tables, name), r);
  }
  char absent[32] = "BG02";
  EXPECT_EQ(adv::AdvFileListFind(ctx_->tables, absent), -1);
  char lower[32] = "bg01";
  EXPECT_EQ(adv::AdvFileListFind(ctx_->tables, lower), -1);
  // A File.dat without a whole record finds nothing.
  std::vector<uint8_t> partial(16 + 31, 'A');
  adv::ScriptTables tables{};
  tables.buffer[adv::TableFileList] = partial.data();
  tables.size[adv::TableFileList] = static_cast<uint32_t>(partial.size());
  char thirtyTwo[32];
  std::memset(thirtyTwo, 'A', 32);
  EXPECT_EQ(adv::AdvFileListFind(tables, thirtyTwo), -1);
}

TEST_F(ScriptTest, FileListFindsEveryNameOfALargeList) {
  std::string source;
  // 7919 shares no factor with 1000, so the 300 numbers are distinct and arrive unsorted.
  for (int i = 0; i < 300; ++i) source += ".file \"F" + std::to_string(i * 7919 % 1000) + "\"\n";
  // Names with bytes above 0x7F. Finding each record at its own index requires the search to order
  // those bytes as the list does.
  source += ".file \"\\x82\\xA0\"\n.file \"\\xFFZ\"\n";
  Load(source);
  uint32_t records = adv::FileListRecordCount(ctx_->tables.size[adv::TableFileList]);
  for (uint32_t r = 0; r < records; ++r) {
    char name[32];
    adv::AdvGetFileOperand(name, ctx_->tables, r, 0);
    EXPECT_EQ(adv::AdvFileListFind(ctx_->tables, name), static_cast<int32_t>(r));
  }
}

// Points the block at fixture-owned bitmaps. The access bitmap uses 2 bits per record, so its 16
// bits cover records 0 to 7, and the read flags use 1 bit per id, covering ids 0 to 15.
class AccessTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    Load(TableSource);
    data_->accessBitmap = bitmap_;
    data_->accessBitmapLength = sizeof(bitmap_);
    data_->readFlagBitmap = readFlags_;
    data_->readFlagBitmapLength = sizeof(readFlags_);
  }
  uint8_t bitmap_[2] = {};
  uint8_t readFlags_[2] = {};
};

TEST_F(AccessTest, MarkSetsSeenAndNewOnce) {
  struct Case {
    uint32_t before;
    uint32_t after;
  };
  // Mark sets both bits only when bit 0 is clear: 0 and 2 become 3, a record already at 3 stays 3,
  // and 1 stays 1. Records 4 and 6 must be untouched.
  for (Case c : {Case{0, 3}, Case{1, 1}, Case{2, 3}, Case{3, 3}}) {
    adv::AdvAccessClear(5);
    // Record 5 occupies bits 2 and 3 of byte 1.
    bitmap_[1] = static_cast<uint8_t>(bitmap_[1] | c.before << 2);
    adv::AdvAccessMark(5);
    EXPECT_EQ(adv::AdvAccessState(5), c.after) << c.before;
    EXPECT_EQ(adv::AdvAccessState(4), 0u);
    EXPECT_EQ(adv::AdvAccessState(6), 0u);
  }
  // Only the last case's state remains, because each clear empties record 5 first.
  EXPECT_EQ(bitmap_[1], 3 << 2);
}

// 8 is the first record past the 16-bit bitmap. Neither it nor 0xFFFFFFFF writes anything.
TEST_F(AccessTest, RecordOutsideTheBitmapIsLeftAlone) {
  DebugOutputCapture capture;
  adv::AdvAccessMark(8);
  adv::AdvAccessMark(0xFFFFFFFF);
  adv::AdvAccessClear(8);
  EXPECT_EQ(adv::AdvAccessState(8), 0u);
  EXPECT_EQ(bitmap_[0], 0);
  EXPECT_EQ(bitmap_[1], 0);
  EXPECT_NE(capture.text().find("access record out of range 8"), std::string::npos);
}

TEST_F(AccessTest, FileOperandOfARecordMarksIt) {
  char name[32];
  adv::AdvGetFileOperand(name, ctx_->tables, 2, 1);
  EXPECT_STREQ(name, "BG01");
  EXPECT_EQ(adv::AdvAccessState(2), 3u);
  adv::AdvGetFileOperand(name, ctx_->tables, 3, 0);
  EXPECT_EQ(adv::AdvAccessState(3), 0u);
  DebugOutputCapture capture;
  std::memset(name, 'x', sizeof(name));
  // Record 5 fits the 8-record bitmap but not File.dat's five records, so the name is zero-filled
  // and nothing is marked.
  adv::AdvGetFileOperand(name, ctx_->tables, 5, 1);
  EXPECT_TRUE(std::all_of(name, name + 32, [](char c) { return c == 0; }));
  EXPECT_NE(capture.text().find("file record out of range 5"), std::string::npos);
  EXPECT_EQ(bitmap_[1], 0);  // record 5 is not marked
}

TEST_F(AccessTest, FileOperandFromAStringRegister) {
  struct Case {
    const char* name;
    std::string text;
    int32_t mark;
    std::string expected;
    int32_t record;      // marked File.dat record, or -1
    bool listed;         // added to the access list with state 3
  };
  // The text is upper-cased unless it starts with "http". A CP932 lead byte keeps its following
  // byte as it is (0x61 stays lowercase), even at the end. A name found in File.dat marks that
  // record; a name not found is listed with state 3; a mark of 0 does neither. Names are cut to 31
  // bytes.
  const Case cases[] = {
      {"found_upper_cased", "bg01", 1, "BG01", 2, false},
      {"not_found_listed", "other.ogg", 1, "OTHER.OGG", -1, true},
      {"not_marked", "alpha", 0, "ALPHA", -1, false},
      {"http_unchanged", "http://example/a", 1, "http://example/a", -1, false},
      {"second_byte_kept", "\x82\x61x", 1, "\x82\x61X", -1, true},
      {"lead_byte_before_end", "ab\x82", 1, "AB\x82", -1, true},
      {"cut_to_31", std::string(40, 'q'), 0, std::string(31, 'Q'), -1, false},
  };
  for (const Case& c : cases) {
    std::memset(bitmap_, 0, sizeof(bitmap_));
    std::strcpy(ctx_->strings.registers[2], c.text.c_str());
    char name[32];
    adv::AdvGetFileOperand(name, ctx_->tables, adv::StringRef(2), c.mark);
    // strnlen bounds the read in case no terminator was written.
    EXPECT_EQ(std::string(name, strnlen(name, 32)), c.expected) << c.name;
    for (uint32_t r = 0; r < 5; ++r)
      EXPECT_EQ(adv::AdvAccessState(r), static_cast<int32_t>(r) == c.record ? 3u : 0u) << c.name << " " << r;
    adv::AccessEntry* entry = adv::AdvAccessFind(c.expected.c_str());
    EXPECT_EQ(entry != nullptr, c.listed) << c.name;
    if (entry) {
      EXPECT_EQ(entry->state, 3) << c.name;
    }
  }
  // The list is not emptied between cases. The next values are not names, and the count must stay
  // unchanged.
  int32_t listed = TevListGetDataCount(data_->accessList, 0);
  char name[32];
  for (uint32_t value : {adv::EmptyFileNameValue, adv::EmptyTextValue, adv::StringRef(16), 0xFFFFFFFFu}) {
    adv::AdvGetFileOperand(name, ctx_->tables, value, 1);
    EXPECT_EQ(name[0], 0) << value;
  }
  EXPECT_EQ(TevListGetDataCount(data_->accessList, 0), listed);
}

TEST_F(AccessTest, ReadFlags) {
  EXPECT_EQ(adv::AdvReadFlagTest(9), 0);
  // Id 9 is bit 1 of byte 1.
  adv::AdvReadFlagSet(9);
  EXPECT_EQ(adv::AdvReadFlagTest(9), 1);
  EXPECT_EQ(readFlags_[1], 1 << 1);
  DebugOutputCapture capture;
  // 16 is past the 16-bit read-flag bitmap, so setting it writes nothing.
  adv::AdvReadFlagSet(16);
  EXPECT_EQ(adv::AdvReadFlagTest(16), 0);
  EXPECT_EQ(adv::AdvReadFlagTest(0xFFFFFFFF), 0);
  EXPECT_NE(capture.text().find("read flag id out of range 16"), std::string::npos);
}

TEST_F(AccessTest, AccessListEntries) {
  std::string name32(32, 'N');
  std::string name33(33, 'N');
  // A 33-byte name is refused. A 32-byte name fills the whole field with no terminator.
  EXPECT_EQ(adv::AdvAccessAdd(name33.c_str(), 1), 0);
  EXPECT_EQ(adv::AdvAccessAdd(name32.c_str(), 1), 1);
  EXPECT_EQ(adv::AdvAccessAdd("SHORT", 2), 1);
  // A 32-byte name without terminator matches over its 32 bytes only.
  adv::AccessEntry* entry = adv::AdvAccessFind((name32 + "tail").c_str());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->state, 1);
  EXPECT_EQ(std::memcmp(entry->name, name32.data(), 32), 0);
  // Find needs the whole name to match, so neither a longer nor a shorter name finds "SHORT".
  EXPECT_EQ(adv::AdvAccessFind("SHORTER"), nullptr);
  EXPECT_EQ(adv::AdvAccessFind("SHOR"), nullptr);
  // Newest first.
  auto* first = reinterpret_cast<adv::AccessEntry*>(TevListGetData(data_->accessList, 0, 0));
  EXPECT_STREQ(first->name, "SHORT");
  // Ensure adds nothing when the name is already listed, so the count stays at 2.
  adv::AdvAccessEntryEnsure("SHORT");
  EXPECT_EQ(TevListGetDataCount(data_->accessList, 0), 2);
  adv::AdvAccessEntryReset("SHORT");
  EXPECT_EQ(adv::AdvAccessFind("SHORT")->state, 0);
  // Free releases the list and clears the block's pointer to it.
  adv::AdvAccessFree();
  EXPECT_EQ(data_->accessList, nullptr);
}

TEST_F(ScriptTest, LoadWithoutScriptFileIsAScriptLoadError) {
  DebugOutputCapture capture;
  // Without a file layer the script read fails. The failure clears pc from 99 to 0 and leaves no
  // code block.
  ctx_->code.pc = 99;
  EXPECT_EQ(adv::AdvScriptLoad(ctx_), adv::ScriptLoadFailed);
  EXPECT_NE(capture.text().find("script load error"), std::string::npos);
  EXPECT_EQ(ctx_->code.code, nullptr);
  EXPECT_EQ(ctx_->code.pc, 0u);
}

std::vector<uint8_t> GraphicFile(size_t size, bool scrambled) {
  // One byte beyond the size given to install, which stays zero. Buckets start at byte 16 and take
  // 8 bytes per byte value: a count byte, then a u32 offset at +4.
  std::vector<uint8_t> file(size + 1, 0);
  // Bucket 'A': 2 records from offset 132.
  size_t bucket = 16 + 'A' * 8;
  file[bucket] = 2;
  sys::ByteWriter(file).putU32(bucket + 4, 132);
  if (scrambled) {
    file[0] = '$';
    // The 16-byte header stays plain; only its first byte carries the '$' mark.
    adv::ScrambleBuffer(file.data() + 16, size - 16);
  }
  return file;
}

TEST(GraphicTable, InstallsBucketsAndRecordArea) {
  for (bool scrambled : {false, true}) {
    std::vector<uint8_t> file = GraphicFile(adv::GraphicTableHeadSize + 3 * adv::GraphicRecordSize, scrambled);
    auto* block = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(file.size()), 1));
    std::memcpy(block, file.data(), file.size());
    // The block is handed to the install and is not freed by the test; AdvGraphicTableFree clears
    // the table.
    ASSERT_EQ(adv::AdvGraphicTableInstall(block, static_cast<uint32_t>(file.size() - 1)), 1);
    const adv::GraphicTable& table = adv::AdvGraphicTableGet();
    EXPECT_EQ(table.buckets[uint8_t{'A'}].count, 2);
    EXPECT_EQ(table.buckets[uint8_t{'A'}].offset, 132u);
    EXPECT_EQ(table.buckets[uint8_t{'B'}].count, 0);
    // The record area is what follows the head: here, three records.
    EXPECT_EQ(table.recordAreaSize, 3 * adv::GraphicRecordSize);
    EXPECT_EQ(table.loaded, 1);
    adv::AdvGraphicTableFree();
    EXPECT_EQ(adv::AdvGraphicTableGet().loaded, 0);
  }
}

TEST(GraphicTable, ShorterThanItsHeadIsRefused) {
  DebugOutputCapture capture;
  std::vector<uint8_t> file = GraphicFile(adv::GraphicTableHeadSize - 1, false);
  auto* block = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(file.size()), 1));
  std::memcpy(block, file.data(), file.size());
  // One byte short of the head: the install refuses it and the table stays unloaded.
  EXPECT_EQ(adv::AdvGraphicTableInstall(block, static_cast<uint32_t>(file.size() - 1)), 0);
  EXPECT_EQ(adv::AdvGraphicTableGet().loaded, 0);
  EXPECT_NE(capture.text().find("shorter than its header"), std::string::npos);
}

}  // namespace
