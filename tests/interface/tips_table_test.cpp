// The tips table: the CSV reader on small texts, the kana rows and the
// Shift-JIS order, and the commands on a CSV found through the engine's file
// layer with its access file in the program folder.
#include "interface/tips_table.h"

#include <string>
#include <vector>

#include "interface/log_lines.h"
#include "script/script_fixture.h"
#include "shell/program_values.h"
#include "support/files.h"
#include "sys/text_codec.h"

namespace {

std::string Sjis(const char* utf8) { return sys::fromUtf8(utf8); }

std::vector<adv::TipsCsvRecord> Parse(const std::string& text) {
  return adv::AdvTipsCsvParse(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::vector<std::string> Fields(const adv::TipsCsvRecord& r) { return {r.strHead, r.strReading, r.strText, r.strExtra}; }

TEST(TipsCsvParse, NineFieldsMakeTwoRecords) {
  const auto records = Parse("a,b,c,d\r\ne,f,g,h\r\ni");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Fields(records[0]), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(Fields(records[1]), (std::vector<std::string>{"e", "f", "g", "h"}));
  EXPECT_EQ(records[1].nNo, 1);
}

TEST(TipsCsvParse, FieldRules) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> fields;  // of the first record
  } cases[] = {
      // Quotes do not protect a comma: the field is cut and the rest shift.
      {"quoted comma", "\"x,y\",b,c,d\r\n", {"x", "y", "b", "c"}},
      {"leading spaces and backspaces", "  a,\x08 b c,c,d", {"a", "b c", "c", "d"}},
      {"comment line and the empty line after it", "// note\r\n\r\na,b,c,d", {"a", "b", "c", "d"}},
      {"line ends group nothing", "a,b\r\nc,d\r\n", {"a", "b", "c", "d"}},
      // A double-byte character keeps its second byte even when it is a comma.
      {"double-byte trail byte", std::string("\x83,x,b,c,d"), {std::string("\x83,x"), "b", "c", "d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto records = Parse(c.text);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(Fields(records[0]), c.fields);
  }
}

TEST(TipsKana, RowsFromTheIndexTables) {
  const struct {
    const char* reading;
    int32_t row;
  } cases[] = {
      {"あ", 0}, {"が", 1}, {"ン", 9}, {"を", 9}, {"ぱ", 5}, {"ヴ", 0}, {"abc", -1}, {"", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reading);
    EXPECT_EQ(adv::AdvTipsKanaRow(Sjis(c.reading)), c.row);
  }
}

TEST(TipsKana, ShiftJisOrderTakesDoubleByteCharactersAsUnits) {
  EXPECT_LT(adv::AdvShiftJisCompare(Sjis("あ"), Sjis("い")), 0);
  EXPECT_LT(adv::AdvShiftJisCompare("ab", "abc"), 0);
  EXPECT_EQ(adv::AdvShiftJisCompare(Sjis("か"), Sjis("か")), 0);
  // A half-width katakana byte (0xB1) sorts before any double-byte character,
  // though a byte-wise comparison would put it after 0x82.
  EXPECT_LT(adv::AdvShiftJisCompare("\xB1", Sjis("あ")), 0);
}

class TipsCommandTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    saved_ = adv::AdvProgramValues();
    std::snprintf(adv::AdvProgramValues().programFolder, adv::ProgramPathSize, "%s", folder_.c_str());
    std::snprintf(adv::AdvProgramValues().saveFolder, adv::ProgramPathSize, "%s", folder_.c_str());
    const std::string csv = "// tips\r\n\r\n" + Sjis("犬,いぬ,動物,x\r\n猫,ねこ,動物,y\r\n蟻,あり,虫,z\r\n");
    ASSERT_TRUE(testing_support::WriteFile(folder_ / "tips.csv", csv));
    ASSERT_TRUE(engine_.StartState());
    ASSERT_TRUE(engine_.StartFileLayer(folder_.string()));
  }
  void TearDown() override {
    adv::AdvTipsTableClear();
    adv::AdvProgramValues() = saved_;
    ScriptTest::TearDown();
  }
  std::string Access() { return testing_support::ReadText(folder_ / "tips.acc"); }

  testing_support::TempFolder folder_{"tips_table"};
  adv::ProgramValues saved_;
  LogLines log_;
};

TEST_F(TipsCommandTest, ReadsSearchesAndGetsFields) {
  ASSERT_TRUE(testing_support::WriteFile(folder_ / "tips.acc", "1029"));  // short: the third record has none
  Load(R"(
    tips_csv_read("tips.acc", file("tips.csv")) -> r1
    tips_csv_search("猫") -> r2
    tips_csv_search("象") -> r3
    string(0) -> r4
    strcpy(-1, "読み:", r4)
    tips_csv_get(r4, 1, r2) -> r5
    tips_csv_get(0, 4, 2) -> r6
    tips_csv_get(0, 6, 1) -> r7
    tips_csv_get(0, 5, 2) -> r8
    tips_csv_get(0, 0, 3) -> r9
  )");
  Run();
  EXPECT_EQ(Reg(1), 3);
  EXPECT_EQ(Reg(2), 1);
  EXPECT_EQ(Reg(3), -1);
  EXPECT_EQ(std::string(ctx_->strings.registers[0]), Sjis("読み:ねこ"));
  EXPECT_EQ(Reg(5), 1);  // nNo
  EXPECT_EQ(Reg(6), 0);  // "あり": the a-row
  EXPECT_EQ(Reg(7), 9);
  EXPECT_EQ(Reg(8), 0);  // past the short access file
  EXPECT_EQ(Reg(9), 0);
  EXPECT_TRUE(log_.Has(adv::LogKeyError, "tips_csv_get error : 3 0 0")) << log_.All();
}

TEST_F(TipsCommandTest, SortThenSaveKeepsTheDigitsInSortedOrder) {
  Load(R"(
    tips_csv_read("tips.acc", file("tips.csv")) -> r1
    tips_acc_set(7, 0, 0) -> r2
    tips_acc_set(3, 6, 2) -> r3
    tips_acc_set(5, 2, 1) -> r4
    tips_acc_set(1, 0, 3) -> r5
    tips_csv_sort()
    tips_acc_save()
    string(0) -> r6
    tips_csv_get(r6, 0, 0) -> r7
  )");
  Run();
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(Reg(4), 0);
  EXPECT_EQ(Reg(5), -1);
  // Sorted by reading: あり (was 2), いぬ (was 0), ねこ (was 1).
  EXPECT_EQ(std::string(ctx_->strings.registers[0]), Sjis("蟻"));
  EXPECT_EQ(Reg(7), 2);
  EXPECT_EQ(Access(), "037000");
  // Read again from the unsorted CSV, the digits pair by table order.
  Load(R"(
    tips_csv_read("tips.acc", file("tips.csv")) -> r1
    tips_csv_get(0, 6, 0) -> r2
  )");
  Run();
  EXPECT_EQ(Reg(2), 3);
}

TEST_F(TipsCommandTest, RefusesMissingCsvAndOutsideAccessFiles) {
  Load(R"(
    mov r1, 9
    tips_csv_read("tips.acc", file("none.csv")) -> r1
    tips_acc_set(1, 0, 0) -> r2
    tips_csv_read("/etc/tips.acc", file("tips.csv")) -> r3
    tips_acc_save()
  )");
  Run();
  EXPECT_EQ(Reg(1), 0);
  EXPECT_TRUE(log_.Has(adv::LogKeyError, "tips_csv_read error : NONE.CSV")) << log_.All();
  EXPECT_EQ(Reg(2), 0);  // an empty table writes no result
  EXPECT_EQ(Reg(3), 3);
  EXPECT_TRUE(log_.Has(adv::LogKeyError, "tips_csv_read access file refused : /etc/tips.acc")) << log_.All();
}

TEST_F(TipsCommandTest, AnEmptyReadingStopsTheRead) {
  ASSERT_TRUE(testing_support::WriteFile(folder_ / "bad.csv", "a,,c,d\r\n"));
  Load(R"(tips_csv_read("tips.acc", file("bad.csv")) -> r1)");
  Run();
  EXPECT_EQ(Reg(1), 0);
  EXPECT_TRUE(log_.Has(adv::LogKeyError, "tips_csv error line 0 : BAD.CSV")) << log_.All();
}

TEST_F(TipsCommandTest, AppendStopsAtTheRegisterSize) {
  const std::string longText(3000, 'w');
  ASSERT_TRUE(testing_support::WriteFile(folder_ / "long.csv", "h,r," + longText + ",e"));
  Load(R"(
    tips_csv_read("tips.acc", file("long.csv")) -> r1
    string(0) -> r2
    strcpy(-1, "ab", r2)
    tips_csv_get(r2, 2, 0)
  )");
  Run();
  EXPECT_EQ(Reg(1), 1);
  const std::string text = ctx_->strings.registers[0];
  EXPECT_EQ(text.size(), 2046u);
  EXPECT_EQ(text.substr(0, 3), "abw");
}

}  // namespace
