// The script assembler and disassembler.
#include "script_assembler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "format/command_table.h"
#include "format/script_image.h"
#include "sys/byte_stream.h"

namespace {

using scriptasm::Assemble;
using scriptasm::AssembleResult;
using scriptasm::GameFiles;

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

const std::string SamplePath = std::string(TEV_SOURCE_DIR) + "/tests/tools/fixtures/sample.asm";

// The code words after the 12-byte header.
std::vector<uint32_t> CodeWords(const GameFiles& files) {
  std::vector<uint32_t> words;
  for (size_t at = adv::LabelBase; at + 4 <= files.script.size(); at += 4)
    words.push_back(sys::ByteReader(files.script).u32(at));
  return words;
}

TEST(Assembler, DisassemblyAssemblesToTheSameFiles) {
  std::string source = ReadText(SamplePath);
  for (bool scramble : {false, true}) {
    scriptasm::AssembleOptions options;
    options.scramble = scramble;
    AssembleResult first = Assemble(source, options);
    ASSERT_TRUE(first.ok) << first.errors;
    std::string text = scriptasm::Disassemble(first.files);
    AssembleResult second = Assemble(text, {}, "disassembly");
    ASSERT_TRUE(second.ok) << second.errors << text;
    EXPECT_EQ(second.files.script, first.files.script) << text;
    for (int i = 0; i < adv::TableFileCount; ++i)
      EXPECT_EQ(second.files.tables[i], first.files.tables[i]) << adv::TableFileNames[i] << "\n" << text;
  }
}

TEST(Assembler, BuildTimeAssemblyMatches) {
  GameFiles built;
  std::string error;
  ASSERT_TRUE(scriptasm::ReadGameFiles(std::string(TEV_BUILD_DIR) + "/tests/fixtures/sample", &built, &error))
      << error;
  AssembleResult memory = Assemble(ReadText(SamplePath));
  ASSERT_TRUE(memory.ok) << memory.errors;
  EXPECT_EQ(built.script, memory.files.script);
  for (int i = 0; i < adv::TableFileCount; ++i) EXPECT_EQ(built.tables[i], memory.files.tables[i]);
}

TEST(Assembler, HeaderAndLabels) {
  AssembleResult result = Assemble(".stamp 77\n.start go\n nop\ngo:\n nop\nlast:\n");
  ASSERT_TRUE(result.ok) << result.errors;
  const std::vector<uint8_t>& script = result.files.script;
  EXPECT_EQ(std::string(script.begin(), script.begin() + 4), "Sv20");
  EXPECT_EQ(sys::ByteReader(script).u32(4), 77u);
  EXPECT_EQ(sys::ByteReader(script).u32(8), adv::LabelBase + 4);
  const std::vector<uint8_t>& point = result.files.tables[adv::TablePointList];
  uint32_t offset = 0;
  ASSERT_TRUE(adv::PointListLabel(point.data(), point.size(), 1, &offset));
  EXPECT_EQ(offset, 4u);
  ASSERT_TRUE(adv::PointListLabel(point.data(), point.size(), 2, &offset));
  EXPECT_EQ(offset, 8u);
  EXPECT_EQ(point.size(), 16u + 8u);
}

TEST(Assembler, OperandEncoding) {
  struct Case {
    const char* source;
    std::vector<uint32_t> words;
  };
  const Case cases[] = {
      {"mov r1, 5", {0x010001, 0x40000001, 5}},
      {"add user[r2], sys[r3]", {0x010002, 0x10000002, 0x20000003}},
      {"sub stack[63], local[7]", {0x010003, 0x3000003F, 0x80000007}},
      {"mov temp[r4], temp[r4 + 4095]", {0x010001, 0x50000004, 0x5FFF0004}},
      {".mem 0, 0\n mov mem[r5 + 1], memi[r6]", {0x010001, 0x60010005, 0x70000006}},
      {"mov framebase, -1", {0x010001, 0x90000000, 0xFFFFFFFF}},
      {"mov r1, -0x60000000", {0x010001, 0x40000001, 0xA0000000}},
      {"mov r1, raw(0x12345678)", {0x010001, 0x40000001, 0x12345678}},
      // Constants that are not immediates come from Mem.dat through r254.
      {".mem 9\n mov r1, 0x60000000", {0x010001, 0x40000001, 0x600100FE}},
      {"mov r1, str(2)", {0x010001, 0x40000001, 0x600000FE}},
      {"push empty", {0x01001F, 0x0FFFFFFF}},
      {"jz 3, r1", {0x01000A, 3, 0x40000001}},
      {"not r7\n neg 300", {0x010014, 7, 0x01001D, 300}},
      {"call text, r2", {0x010017, 0x020002, 2}},
      {"wait(5)", {0x01001F, 5, 0x010017, 0x070000, 0}},
      {"random(1, r2) -> r9", {0x01001F, 1, 0x01001F, 0x40000002, 0x010017, 0x140000, 9}},
      {"op_nop\n nop\n ret\n gosub 0", {0x010016, 0x010016, 0x010018, 0x01000B, 0}},
  };
  for (const Case& c : cases) {
    AssembleResult result = Assemble(c.source);
    ASSERT_TRUE(result.ok) << c.source << "\n" << result.errors;
    EXPECT_EQ(CodeWords(result.files), c.words) << c.source;
  }
}

TEST(Assembler, TablesHoldTextsFilesAndWords) {
  AssembleResult result =
      Assemble(".file \"b\"\n.file \"A\"\n push file(\"b\")\n push \"x\"\n .text 9 \"y\"\n push \"z\"\n .mem 7");
  ASSERT_TRUE(result.ok) << result.errors;
  const std::vector<uint8_t>& fileList = result.files.tables[adv::TableFileList];
  // Record 0 is all zeros, so the names are records 1 and 2.
  ASSERT_EQ(fileList.size(), 16u + 96u);
  EXPECT_EQ(sys::ByteReader(fileList).u32(12), 3u);
  EXPECT_EQ(std::vector<uint8_t>(fileList.begin() + 16, fileList.begin() + 48), std::vector<uint8_t>(32, 0));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fileList.data() + 48)), "A");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fileList.data() + 80)), "B");
  const std::vector<uint8_t>& textList = result.files.tables[adv::TableTextList];
  // Records: {0, "x"} at 16, {9, "y"} at 22, {10, "z"} at 28; count = highest id + 1.
  EXPECT_EQ(sys::ByteReader(textList).u32(12), 11u);
  EXPECT_EQ(sys::ByteReader(textList).u32(22), 9u);
  EXPECT_EQ(sys::ByteReader(textList).u32(28), 10u);
  EXPECT_EQ(textList.size(), 34u);
  std::vector<uint32_t> words = CodeWords(result.files);
  EXPECT_EQ(words[1], 2u);   // file("b") is record 2
  EXPECT_EQ(words[3], 16u);  // "x" at offset 16
  EXPECT_EQ(words[5], 28u);
  const std::vector<uint8_t>& memList = result.files.tables[adv::TableMemList];
  EXPECT_EQ(memList.size(), 20u);
  EXPECT_EQ(sys::ByteReader(memList).u32(16), 7u);
}

TEST(Assembler, ReportsErrorsWithLineNumbers) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"nop\n frobnicate r1", "<source>:2: unknown instruction 'frobnicate'"},
      {"jmp nowhere", "<source>:1: unknown name 'nowhere'"},
      {"a:\na:", "<source>:2: 'a' is defined twice"},
      {"no_such_command(1)", "unknown command 'no_such_command'"},
      {"op_mov(1)", "is a core instruction, not a command"},
      {"push \"\xF0\x9F\x98\x80\"", "outside code page 932"},
      {"push \"abc", "unterminated string"},
      {"mov r1", "expected ','"},
      {"mov r1, 5 6", "unexpected '6'"},
      {"push file(\"" "abcdefghijabcdefghijabcdefghijabc" "\")", "1 to 32 bytes"},
      {"push str(16)", "string register number"},
      {"mov temp[r1 + 4096], 1", "offset outside 0 to 4095"},
      {".bogus", "unknown directive .bogus"},
      {"push \"\\x00\"", "bad \\x escape"},
  };
  for (const Case& c : cases) {
    AssembleResult result = Assemble(c.source);
    EXPECT_FALSE(result.ok) << c.source;
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << c.source << "\n" << result.errors;
  }
}

TEST(CommandTable, GroupsHoldThePartsCommands) {
  // Commands named in each group.
  const uint32_t counts[] = {0,  33, 67, 89, 21, 19, 11, 13, 47, 65, 38, 14,
                             3,  31, 26, 14, 6,  46, 140, 4, 12, 5,  3,  3};
  uint32_t seen[24] = {};
  for (const adv::CommandName& entry : adv::AllCommandNames()) {
    ASSERT_LT(adv::CommandGroupOf(entry.code), 24u);
    ++seen[adv::CommandGroupOf(entry.code)];
    EXPECT_EQ(adv::CommandCodeByName(entry.name), entry.code) << entry.name;
    EXPECT_STREQ(adv::CommandNameByCode(entry.code), entry.name);
  }
  for (int group = 0; group < 24; ++group) EXPECT_EQ(seen[group], counts[group]) << group;
  EXPECT_EQ(adv::CommandGroupSize(0x03), 92u);
  EXPECT_EQ(adv::CommandGroupSize(0x12), 145u);
  EXPECT_EQ(adv::CommandGroupSize(0x18), 0u);
  EXPECT_EQ(adv::CommandNameByCode(0x03000a), nullptr);
  EXPECT_EQ(adv::CommandCodeByName("wait"), 0x070000u);
  EXPECT_EQ(adv::CommandCodeByName("nonsense"), 0u);
}

}  // namespace
