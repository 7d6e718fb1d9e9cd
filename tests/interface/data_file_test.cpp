// Data files: the parser on small texts (a table of cases), and the
// data-file commands on a file found through the engine's file layer.
#include "interface/data_file.h"

#include <string>
#include <vector>

#include "script/script_fixture.h"
#include "support/capture.h"
#include "support/files.h"

namespace {

// The fields of an image as text: numbers in decimal, strings quoted. A
// negative number has bit 31 set as a string reference has, so the script
// (here: the expected fields) says which fields are strings.
std::vector<std::string> Fields(const adv::DataFileImage& image, const std::vector<std::string>& expected) {
  std::vector<std::string> fields;
  for (uint32_t at = 0; at + 4 <= image.wordBytes; at += 4) {
    const uint8_t* w = image.bytes.data() + at;
    const uint32_t word = w[0] | w[1] << 8 | w[2] << 16 | uint32_t{w[3]} << 24;
    const size_t index = at / 4;
    const bool isString = index < expected.size() && !expected[index].empty() && expected[index][0] == '"';
    if (!isString) {
      fields.push_back(std::to_string(static_cast<int32_t>(word)));
      continue;
    }
    const size_t entry = image.wordBytes + (word & 0x7FFFFFFFu);
    if (!(word & 0x80000000u) || entry + 2 > image.bytes.size()) {
      fields.push_back("not a string: " + std::to_string(word));
      continue;
    }
    const size_t length = image.bytes[entry] | image.bytes[entry + 1] << 8;
    EXPECT_LE(entry + 2 + length, image.bytes.size());
    fields.push_back("\"" + std::string(reinterpret_cast<const char*>(image.bytes.data() + entry + 2), length) + "\"");
  }
  return fields;
}

struct ParseCase {
  const char* name;
  std::string text;
  std::vector<std::string> fields;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class DataFileParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DataFileParseTest, GivesItsFields) {
  const ParseCase& c = GetParam();
  const adv::DataFileImage image =
      adv::AdvDataFileParse(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
  EXPECT_EQ(Fields(image, c.fields), c.fields);
}

using namespace std::string_literals;

const ParseCase ParseCases[] = {
    {"numbers_string_and_comment", "1, 2\n\"abc\", -3 // note\n", {"1", "2", "\"abc\"", "-3"}},
    {"comment_takes_its_line_end", "1 // c\n2\n", {"12"}},
    {"comment_with_crlf", "1 // c\r\n2\r\n", {"12"}},
    {"quoted_comma_splits", "\"a,b\"\n", {"\"a\"", "0"}},
    {"empty_lines_vanish", "\n\n  7\r\n\r\n\n8", {"7", "8"}},
    {"lone_cr_ends_no_line", "1\r2", {"12"}},
    {"spaces_join_digits", "1 2,3", {"12", "3"}},
    {"empty_string", "\"\",5", {"\"\"", "5"}},
    {"quoted_keeps_spaces_and_slashes", "\"a  b//c\"", {"\"a  b//c\""}},
    {"unclosed_quote", "\"abc", {"\"abc\""}},
    {"empty_field_is_zero", "1,,2", {"1", "0", "2"}},
    {"text_after_digits_ignored", "12ab, x", {"12", "0"}},
    {"signs", "+5,-0,-", {"5", "0", "0"}},
    {"only_a_comment", "// nothing here", {}},
    {"empty", "", {}},
    {"nul_ends_the_text", "1,2\0,3"s, {"1", "2"}},
    // A field is at most 511 bytes: the rest of a longer one is the next field.
    // A field holds 512 bytes, its string's quotes included.
    {"string_of_510_bytes", "\"" + std::string(510, 's') + "\",7", {"\"" + std::string(510, 's') + "\"", "7"}},
    {"string_of_511_bytes_runs_on", "\"" + std::string(511, 's') + "\",7",
     {"\"" + std::string(511, 's') + "\"", "\"\"", "7"}},
    {"long_field_is_split", std::string(600, '0') + "5,7", {"0", "5", "7"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DataFileParseTest, ::testing::ValuesIn(ParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

class DataFileCommandTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_TRUE(testing_support::WriteFile(folder_ / "table.txt", "1, 2\n\"abc\", -3 // note\n"));
    ASSERT_TRUE(engine_.StartState());
    ASSERT_TRUE(engine_.StartFileLayer(folder_.string()));
    ctx_->openDataFiles = TevListCreate();
  }
  void TearDown() override {
    adv::AdvDataFileCloseAll(ctx_);
    ScriptTest::TearDown();
  }

  testing_support::TempFolder folder_{"data_file"};
};

TEST_F(DataFileCommandTest, ReadsWordsAndStrings) {
  Load(R"(
    open_file(file("table.txt")) -> r1
    read_file(0, 10, r1) -> r2
    read_file(3, 10, r1) -> r3
    string(0) -> r4
    file_string(r4, temp[r20 + 12], r1)
    read_file(1, 13, r1) -> r5
    read_file(1, 14, r1) -> r6
  )");
  Run();
  EXPECT_NE(Reg(1), 0);
  EXPECT_EQ(Reg(2), 1);  // a count of 0 succeeds
  EXPECT_EQ(Reg(3), 1);
  EXPECT_EQ(ctx_->tempMemory[10], 1);
  EXPECT_EQ(ctx_->tempMemory[11], 2);
  EXPECT_EQ(static_cast<uint32_t>(ctx_->tempMemory[12]), 0x80000000u);
  EXPECT_STREQ(ctx_->strings.registers[0], "abc");
  EXPECT_EQ(Reg(5), 1);
  EXPECT_EQ(ctx_->tempMemory[13], -3);
  EXPECT_EQ(Reg(6), 0);  // past the last word
}

TEST_F(DataFileCommandTest, PositionsOutsideTheWordsReportTheEnd) {
  Load(R"(
    open_file(file("table.txt")) -> r1
    set_file_pointer(2, 0, r1)
    read_file(1, 0, r1) -> r2
    set_file_pointer(0, 0x3FFFFFFF, r1)
    read_file(1, 0, r1) -> r3
    set_file_pointer(0, 0, r1)
    read_file(-1, 0, r1) -> r4
    read_file(1, -5, r1) -> r5
    read_file(2, 255, r1) -> r6
    set_file_pointer(1, 3, r1)
    read_file(1, 0, r1) -> r7
  )");
  Run();
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(Reg(3), 0);  // 4 x offset wraps to just below 2^32: still past the end
  EXPECT_EQ(Reg(4), 0);
  EXPECT_EQ(Reg(5), 0);
  EXPECT_EQ(Reg(6), 0);  // cell 256 is beyond what read_file writes
  EXPECT_EQ(Reg(7), 1);
  EXPECT_EQ(ctx_->tempMemory[0], -3);
}

TEST_F(DataFileCommandTest, RefusesHandlesThatAreNotOpenAndStringsOutsideTheImage) {
  Load(R"(
    open_file(file("table.txt")) -> r1
    open_file(file("missing.txt")) -> r2
    string(0) -> r4
    strcpy(-1, "keep", r4)
    file_string(r4, 0x80000010, r1)
    file_string(r4, 0x0FFFFFF0, r1)
    close_file(r1)
    read_file(0, 0, r1) -> r3
    file_string(r4, 0x80000000, r1)
    close_file(r1)
    read_file(0, 0, 12345) -> r5
  )");
  Run();
  EXPECT_NE(Reg(1), 0);
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(Reg(3), 0);
  EXPECT_EQ(Reg(5), 0);
  EXPECT_STREQ(ctx_->strings.registers[0], "keep");
  EXPECT_EQ(TevListGetDataCount(ctx_->openDataFiles, adv::DataFileListId), 0);
}

TEST_F(DataFileCommandTest, EachOpenGetsItsOwnId) {
  Load(R"(
    open_file(file("table.txt")) -> r1
    open_file(file("table.txt")) -> r2
    close_file(r1)
    read_file(1, 0, r2) -> r3
  )");
  Run();
  EXPECT_NE(Reg(1), Reg(2));
  EXPECT_EQ(Reg(3), 1);
  EXPECT_EQ(ctx_->tempMemory[0], 1);
}

// A field holds 512 bytes, a string's quotes included: quoted strings of 509
// and 510 bytes are read whole and the number after them is the next word. A
// string of 511 bytes runs past the field: its bytes fill the field, and its
// closing quote is read on as the next field (an empty string), with a line
// in the log.
TEST_F(DataFileCommandTest, QuotedStringsFillAWholeField) {
  struct Case {
    size_t length;
    bool split;
  };
  for (const Case& c : {Case{509, false}, Case{510, false}, Case{511, true}}) {
    SCOPED_TRACE(c.length);
    const std::string value(c.length, 'q');
    ASSERT_TRUE(testing_support::WriteFile(folder_ / "long.txt", "\"" + value + "\", 7\n8\n"));
    Load(R"(
      open_file(file("long.txt")) -> r1
      read_file(3, 10, r1) -> r2
      string(0) -> r5
      file_string(r5, temp[r20 + 10], r1)
      string(0) -> r6
      strcpy(-1, "none", r6)
      jz numbers, r7
      file_string(r6, temp[r20 + 11], r1)
    numbers:
      close_file(r1)
    )");
    ctx_->registers[7] = c.split ? 1 : 0;
    ctx_->strings.ringPosition = 0;
    testing_support::DebugOutputCapture capture;
    Run();
    ASSERT_NE(Reg(1), 0);
    EXPECT_EQ(Reg(2), 1);
    EXPECT_EQ(std::string(ctx_->strings.registers[0]), value);
    if (c.split) {
      EXPECT_EQ(static_cast<uint32_t>(ctx_->tempMemory[11]) & 0x80000000u, 0x80000000u);
      EXPECT_STREQ(ctx_->strings.registers[1], "");
      EXPECT_EQ(ctx_->tempMemory[12], 7);
    } else {
      EXPECT_EQ(ctx_->tempMemory[11], 7);
      EXPECT_EQ(ctx_->tempMemory[12], 8);
    }
    EXPECT_EQ(capture.text().find("longer than 512 bytes") != std::string::npos, c.split) << capture.text();
  }
}

}  // namespace
