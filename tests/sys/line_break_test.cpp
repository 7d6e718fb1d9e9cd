// Japanese line breaking in the system layer's own windows: for each mark
// that may not begin a row, a line whose row is full exactly before it; for
// each that may not end one, a line whose row is full exactly after it; an
// English word or a number that moves whole; doubled dashes and leaders,
// prefixed signs and grouped numbers kept whole; a word longer than any row
// split where it stands; tabs measured to their tab stops; leading blanks
// too wide for the row; the half-width forms of code page 932; and lines
// the rules cannot break anywhere.
#include "line_break.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/line_break_marks.h"
#include "sys/text_codec.h"
#include "text_canvas.h"

namespace {

using sys::detail::textWidth;
using sys::detail::wrapLines;
using testing_support::NoEndMarks;
using testing_support::NoStartMarks;

class LineBreakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    face_ = sys::detail::openUiFace("sans-serif", 400, 16);
    if (!face_) GTEST_SKIP() << "no system font face";
  }

  // The rows of a UTF-8 line wrapped to width, in UTF-8; and every row
  // within width (when its first character fits at all), the line kept
  // whole but for spaces at the breaks.
  std::vector<std::string> Wrap(const std::string& utf8, int32_t width) {
    bool lossless = true;
    const std::string text = sys::fromUtf8(utf8, sys::CodePage::Cp932, &lossless);
    EXPECT_TRUE(lossless) << utf8;
    std::vector<std::string> rows;
    std::string joined;
    for (const std::string& row : wrapLines(face_.get(), text, width)) {
      EXPECT_LE(textWidth(face_.get(), row), std::max(width, Width(FirstCharacter(row)))) << sys::toUtf8(row);
      joined += row;
      rows.push_back(sys::toUtf8(row));
    }
    std::string unspaced;
    for (char c : text)
      if (c != ' ' && c != '\t') unspaced += c;
    std::string joinedUnspaced;
    for (char c : joined)
      if (c != ' ' && c != '\t') joinedUnspaced += c;
    EXPECT_EQ(sys::toUtf8(joinedUnspaced), sys::toUtf8(unspaced)) << "characters were lost or added";
    return rows;
  }

  int32_t Width(const std::string& utf8) { return textWidth(face_.get(), sys::fromUtf8(utf8)); }

  static std::string FirstCharacter(const std::string& system) {
    if (system.empty()) return "";
    const auto lead = static_cast<uint8_t>(system[0]);
    const bool twoBytes = ((lead >= 0x81 && lead <= 0x9F) || lead >= 0xE0) && system.size() > 1;
    return sys::toUtf8(system.substr(0, twoBytes ? 2 : 1));
  }

  static std::string Repeat(const std::string& s, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += s;
    return out;
  }

  std::unique_ptr<sys::FontFace> face_;
};

// The row is full right before the mark: the mark does not begin the next
// row; the character before it goes down with it.
TEST_F(LineBreakTest, AMarkThatMayNotBeginARowTakesTheCharacterBeforeItDown) {
  for (const char* mark : NoStartMarks) {
    SCOPED_TRACE(mark);
    for (const std::string& letter : {std::string("あ"), std::string("ｱ")}) {
      const std::string full = Repeat(letter, 10);
      const int32_t width = Width(full);
      ASSERT_GT(Width(full + mark), width);
      const std::vector<std::string> rows = Wrap(full + mark + "いう", width);
      EXPECT_EQ(rows, (std::vector<std::string>{Repeat(letter, 9), letter + mark + "いう"}));
    }
  }
  // Two marks in a row go down together with the character before them.
  const int32_t width = Width(Repeat("あ", 9) + "。");
  EXPECT_EQ(Wrap(Repeat("あ", 9) + "。」と言った。", width),
            (std::vector<std::string>{Repeat("あ", 8), "あ。」と言った。"}));
  EXPECT_EQ(Wrap(Repeat("あ", 9) + "……ッ！", Width(Repeat("あ", 10))),
            (std::vector<std::string>{Repeat("あ", 8), "あ……ッ！"}));
}

// The row is full right after the opening mark: the mark goes down.
TEST_F(LineBreakTest, AMarkThatMayNotEndARowGoesDown) {
  for (const char* mark : NoEndMarks) {
    SCOPED_TRACE(mark);
    const std::string full = Repeat("あ", 9) + mark;
    const std::vector<std::string> rows = Wrap(full + "いうえ", Width(full));
    EXPECT_EQ(rows, (std::vector<std::string>{Repeat("あ", 9), mark + std::string("いうえ")}));
  }
  // Several opening marks go down together.
  EXPECT_EQ(Wrap(Repeat("あ", 8) + "「（いう", Width(Repeat("あ", 10))),
            (std::vector<std::string>{Repeat("あ", 8), "「（いう"}));
}

// A run of letters, digits and ASCII signs that fits on a row moves whole; a
// longer one breaks where the row is full; spaces at a break are dropped.
TEST_F(LineBreakTest, AWordOrNumberThatFitsARowMovesWhole) {
  const std::string before = Repeat("あ", 5);
  const struct {
    const char* word;
    int fitting;  // how many of its bytes fit on the row
  } cases[] = {{"Hello", 3}, {"2024", 2}, {"Ver.1.02", 5}, {"save001.dat", 9}, {"C:\\Games", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string word = c.word;
    const int32_t width = Width(before + word.substr(0, size_t(c.fitting)));
    EXPECT_EQ(Wrap(before + word + "。", width), (std::vector<std::string>{before, word + "。"}));
  }
  // Full-width digits make one number too.
  EXPECT_EQ(Wrap(before + "１２３４円", Width(before + "１２")), (std::vector<std::string>{before, "１２３４円"}));
  // Between words, the row breaks after the space, which goes.
  EXPECT_EQ(Wrap("Press any key to continue", Width("Press any key t")),
            (std::vector<std::string>{"Press any key", "to continue"}));
  // A word longer than a row breaks where the row is full, a stop staying on.
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(Wrap(alphabet, Width("abcdefghij")), (std::vector<std::string>{"abcdefghij", "klmnopqrst", "uvwxyz"}));
  EXPECT_EQ(Wrap("abcdefghi.jklm", Width("abcdefghi")), (std::vector<std::string>{"abcdefgh", "i.jklm"}));
}

// Where the row is full inside a doubled dash or leader, the pair goes down
// whole: a dash may begin a row, so the pair goes alone; a leader may not,
// so the character before goes with it. A lone dash may begin a row.
TEST_F(LineBreakTest, DoubledDashesAndLeadersStayWhole) {
  const std::string head = Repeat("あ", 6);
  const struct {
    const char* marks;  // as written (UTF-8)
    const char* shown;  // as code page 932 gives it back
    std::vector<std::string> rows;
  } cases[] = {
      {"――", "――", {head, "――いう"}},  // U+2015, the dash of code page 932
      {"——", "――", {head, "――いう"}},  // U+2014, which code page 932 stores as the same
      {"――――", "――――", {head, "――――いう"}},
      {"……", "……", {Repeat("あ", 5), "あ……いう"}},
      {"‥‥", "‥‥", {Repeat("あ", 5), "あ‥‥いう"}},
      {"…‥", "…‥", {Repeat("あ", 5), "あ…‥いう"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marks);
    const std::string first = FirstCharacter(sys::fromUtf8(c.shown));
    EXPECT_EQ(Wrap(head + c.marks + "いう", Width(head + first)), c.rows);
  }
  EXPECT_EQ(Wrap(head + "―いう", Width(head)), (std::vector<std::string>{head, "―いう"}));
  // A realistic line, the row full between the two dashes.
  const std::string before = "記録が見つかりました。ゲームを再開するか";
  EXPECT_EQ(Wrap(before + "――それとも最初から始めますか？", Width(before + "―")),
            (std::vector<std::string>{before, "――それとも最初から始めますか？"}));
}

// A prefixed sign stays with its number, and a number with its group and
// decimal separators, full width too, moves whole as an English word does;
// a full-width comma that stands between words still ends a row.
TEST_F(LineBreakTest, SignsAndGroupedNumbersStayWithTheirNumber) {
  const struct {
    const char* before;   // fits the row
    const char* fitting;  // fits the row as well: the row is full right after it
    const char* after;
    std::vector<std::string> rows;
  } cases[] = {
      {"特別価格", "￥", "1,980（税込）", {"特別価格", "￥1,980（税込）"}},
      {"特別価格", "￥1,", "980（税込）", {"特別価格", "￥1,980（税込）"}},
      {"合計約", "１，", "２３４ＭＢです", {"合計約", "１，２３４ＭＢです"}},
      {"合計約", "１，２", "３４ＭＢです", {"合計約", "１，２３４ＭＢです"}},
      {"容量は", "３．", "５ＧＢです", {"容量は", "３．５ＧＢです"}},
      {"価格は", "＄", "１２です", {"価格は", "＄１２です"}},
      {"価格は", "£", "１２です", {"価格は", "￡１２です"}},  // code page 932 gives the full-width pound
      {"番号は", "＃", "３です", {"番号は", "＃３です"}},
      {"番号は", "№", "３です", {"番号は", "№３です"}},
      {"価格は", "$", "12です", {"価格は", "$12です"}},
      {"はい", "，", "いいえ", {"はい，", "いいえ"}},
  };
  // The rows after the first are narrower than it.
  const std::string pad = Repeat("あ", 8);
  for (const auto& c : cases) {
    const std::string text = pad + c.before + c.fitting + c.after;
    SCOPED_TRACE(text);
    std::vector<std::string> rows = c.rows;
    rows[0] = pad + rows[0];
    EXPECT_EQ(Wrap(text, Width(pad + c.before + c.fitting)), rows);
  }
}

// A word no row can hold starts where it stands and breaks where the row is
// full, instead of leaving the row it stands on empty; a stop at that place
// still does not begin a row. One that fits a row of its own goes down whole.
TEST_F(LineBreakTest, AWordNoRowCanHoldStartsWhereItStands) {
  const std::string path = "C:\\Users\\yamada\\AppData\\Roaming\\Lumaro\\slot_0001_backup_20261216.dat";
  const std::string before = "ファイル「";
  const int32_t width = Width(Repeat("あ", 30));
  // How much of word fits on a row after head, the row full where no stop
  // or bracket keeps the characters there together.
  const auto fitting = [&](const std::string& head, const std::string& word) {
    size_t count = 0;
    while (count < word.size() && Width(head + word.substr(0, count + 1)) <= width) ++count;
    EXPECT_TRUE(count > 0 && count < word.size() && std::string("([{").find(word[count - 1]) == std::string::npos &&
                std::string(".,:;!?%)]}").find(word[count]) == std::string::npos)
        << word.substr(0, count);
    return count;
  };
  ASSERT_GT(Width(path), width);
  const size_t inPath = fitting(before, path);
  const std::string rest = path.substr(inPath) + "」を開けませんでした。";
  ASSERT_LE(Width(rest), width);
  EXPECT_EQ(Wrap(before + path + "」を開けませんでした。", width),
            (std::vector<std::string>{before + path.substr(0, inPath), rest}));

  // A web address after a space starts after it.
  const std::string url = "https://www.example.co.jp/support/faq/save-data/troubleshooting/index.html";
  const std::string intro = "詳しくは ";
  ASSERT_GT(Width(url), width);
  const size_t inUrl = fitting(intro, url);
  EXPECT_EQ(Wrap(intro + url + " をご覧ください。", width),
            (std::vector<std::string>{intro + url.substr(0, inUrl), url.substr(inUrl) + " をご覧ください。"}));

  // Where the row is full right before a stop inside the word, the character
  // before the stop goes down with it.
  const std::string name = "abcdefghijklmnopqrstuvwxyz.dat";
  const std::string head = "名前「";
  const int32_t upToStop = Width(head + "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(Wrap(head + name + "」", upToStop),
            (std::vector<std::string>{head + "abcdefghijklmnopqrstuvwxy", "z.dat」"}));
  // A word that fits a row of its own goes down whole, the bracket with it.
  EXPECT_EQ(Wrap(before + "save001.dat」", Width(before + "save00")),
            (std::vector<std::string>{"ファイル", "「save001.dat」"}));
}

// A tab is blank space up to the next tab stop, counted from its row's
// start: measured so, it decides where a row is full, and it is dropped
// at a break as a space is.
TEST_F(LineBreakTest, ATabReachesItsTabStop) {
  const int32_t stop = sys::detail::tabAdvance(face_.get(), 0);
  ASSERT_GT(stop, Width("項目"));
  EXPECT_EQ(Width("項目\t"), stop);
  EXPECT_EQ(Width("項目\tユキ"), stop + Width("ユキ"));
  EXPECT_EQ(Width("\t\t値"), 2 * stop + Width("値"));
  // The second tab reaches the second stop: the row is full before 値.
  EXPECT_EQ(Wrap("項目\tユキ\t値", 2 * stop + Width("値") - 1), (std::vector<std::string>{"項目\tユキ", "値"}));
  EXPECT_EQ(Wrap("項目\tユキ\t値", 2 * stop + Width("値")), (std::vector<std::string>{"項目\tユキ\t値"}));
  // On a wrapped row the tab stops count from that row's start.
  const std::string row = Repeat("あ", 6);
  EXPECT_EQ(Wrap(row + "いう\tえ", Width(row) + Width("あ") / 2),
            (std::vector<std::string>{row, "いう\tえ"}));
}

// Blanks at a line's start too wide to leave room on the row for what must
// follow them give way: as many stay as leave room for the first
// characters the rules keep together (a character, a bracket with the
// character after it, a word that fits a row; the first letter of a word
// no row can hold); the rest are dropped. No row is wider than the row,
// and every character is still there (Wrap checks both).
TEST_F(LineBreakTest, LeadingBlanksTooWideForTheRowGiveWay) {
  const std::string tooLong = Repeat("abcdefghij", 12);
  const struct {
    const char* blank;  // the blanks are made of it
    std::string text;
    std::string run;  // what the blanks leave room for
  } cases[] = {
      {"\t", "字下げした項目の値です", "字"},
      {" ", "字下げした項目の値です", "字"},
      {" \t", "字下げした項目の値です", "字"},
      {"\t", "「設定」の値を変えました。", "「設"},
      {" ", "Configuration file", "Configuration"},
      {"\t", tooLong + "です", "a"},
      {"\t", "", ""},
      {" ", "", ""},
  };
  for (const int32_t width : {616, 572, Width(Repeat("あ", 10))}) {
    ASSERT_LE(Width("Configuration"), width);
    ASSERT_GT(Width(tooLong), width);
    for (const auto& c : cases) {
      // Blanks wider than the row, and as many as the row holds, which
      // leave it too little room for the text when they are near its end.
      std::string wider;
      while (Width(wider) <= width) wider += c.blank;
      const std::string held = wider.substr(0, wider.size() - std::string(c.blank).size());
      for (const std::string& blanks : {wider, held}) {
        SCOPED_TRACE(std::to_string(width) + " pixels, " + std::to_string(blanks.size()) + " blanks, " + c.text);
        const std::vector<std::string> rows = Wrap(blanks + c.text, width);
        size_t kept = blanks.size();
        while (kept > 0 && Width(blanks.substr(0, kept) + c.run) > width) --kept;
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0].substr(0, kept + c.run.size()), blanks.substr(0, kept) + c.run);
        if (c.text.empty()) {
          EXPECT_EQ(rows.size(), 1u);
        }
      }
    }
  }
}

// Text written in half-width katakana wraps by the same rules.
TEST_F(LineBreakTest, HalfWidthKatakanaWrapsByTheSameRules) {
  EXPECT_EQ(Wrap("ｺﾝﾆﾁﾊ｡ｹﾞｰ", Width("ｺﾝﾆﾁﾊ")), (std::vector<std::string>{"ｺﾝﾆﾁ", "ﾊ｡ｹﾞｰ"}));
  EXPECT_EQ(Wrap("ｹﾞｰﾑｹﾞｰﾑ", Width("ｹﾞｰﾑｹ")), (std::vector<std::string>{"ｹﾞｰﾑ", "ｹﾞｰﾑ"}));
  EXPECT_EQ(Wrap("ｱｲｳｴ｢ｵｶｷ｣", Width("ｱｲｳｴ｢")), (std::vector<std::string>{"ｱｲｳｴ", "｢ｵｶｷ｣"}));
}

// Where the rules allow no break on a row, it still breaks where it is full:
// every row takes one character at least, and the wrap ends.
TEST_F(LineBreakTest, ALineTheRulesCannotBreakStillBreaks) {
  const struct {
    const char* line;
    const char* row;  // as much as fits on a row
  } cases[] = {
      {"。。。。。。。。", "。。。"}, {"「「「「「「「「", "「「「"}, {"ーーーーーーーー", "ーーー"},
      {"ｯｯｯｯｯｯｯｯ", "ｯｯｯ"},           {"))))))))", ")))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<std::string> rows = Wrap(c.line, Width(c.row));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], c.row);
  }
  // A row narrower than any character takes one each.
  EXPECT_EQ(Wrap("あ。」", 1), (std::vector<std::string>{"あ", "。", "」"}));
  EXPECT_EQ(Wrap("「あ", 0), (std::vector<std::string>{"「", "あ"}));
}

}  // namespace
