// String, path and system helpers.
#include "shell/string_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/files.h"

namespace {

// One row of the AdvCopyToken table: the source, the delimiter set, the output limit in bytes with
// the terminator included, the expected copy and the expected return. In every row the return is
// the copied length plus one: "12,34" copies "12" and returns 3, and "" returns 1.
struct TokenCase {
  const char* name;
  std::string source;
  const char* delimiters;
  int32_t maximum;
  std::string copied;
  int32_t result;
};

TEST(AdvCopyToken, CopiesUpToTheDelimiter) {
  const TokenCase cases[] = {
      {"digits_comma", "12,34", ",\n", 512, "12", 3},
      {"no_delimiter", "12345", ",\n", 512, "12345", 6},
      {"empty", "", ",", 512, "", 1},
      {"delimiter_first", ",x", ",", 512, "", 1},
      {"newline", "ab\ncd", ",\n", 512, "ab", 3},
      // A trail byte equal to a delimiter does not end the token.
      {"trail_byte_is_not_a_delimiter", "\x82,\x82\x41,z", ",", 512, "\x82,\x82\x41", 5},
      // A lead byte right before the end is copied alone; the scan stops there.
      {"lead_byte_at_end", "ab\x82", ",", 512, "ab\x82", 4},
      // The output holds at most maximum bytes, terminator included.
      {"cut_at_maximum", "abcdef", ",", 4, "abc", 4},
      {"double_byte_does_not_split", "a\x82\xA0z", ",", 3, "a", 2},
  };
  for (const TokenCase& c : cases) {
    char out[16];
    // Filling the buffer with 0x7F leaves a sentinel, so the loop below can spot any byte written
    // at or past maximum. With the 512 limit that loop never runs, so only the cut rows are
    // checked.
    std::memset(out, 0x7F, sizeof(out));
    int32_t result = adv::AdvCopyToken(out, c.source.c_str(), c.delimiters, c.maximum);
    EXPECT_EQ(std::string(out), c.copied) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    for (int i = c.maximum; i < 16; ++i) EXPECT_EQ(out[i], 0x7F) << c.name << " wrote byte " << i;
  }
}

TEST(AdvGetField, TakesFieldN) {
  struct Case {
    std::string text;
    int32_t n;
    std::string field;
    int32_t result;
  };
  // AdvGetField returns the field's length plus one, so an empty field between two commas gives 1.
  // A field past the last one gives 0 and an emptied output. In "\x82,x,y" the comma after the
  // lead byte belongs to that character, so field 1 is "y".
  const Case cases[] = {
      {"a,bc,def", 0, "a", 2},
      {"a,bc,def", 1, "bc", 3},
      {"a,bc,def", 2, "def", 4},
      {"a,b", 2, "", 0},
      {"a,,b", 1, "", 1},
      // The delimiter byte as the second byte of a double-byte character.
      {"\x82,x,y", 1, "y", 2},
      {"x,\x82,,y", 1, "\x82,", 3},
      {"x,ab\x82", 1, "ab\x82", 4},
  };
  for (const Case& c : cases) {
    // Starting from "garbage" shows that a missing field clears the output rather than leaving it
    // as it was.
    char out[16] = "garbage";
    EXPECT_EQ(adv::AdvGetField(out, c.text.c_str(), c.n, ',', sizeof(out)), c.result) << c.text << " " << c.n;
    EXPECT_EQ(std::string(out), c.field) << c.text << " " << c.n;
  }
  // With a 4-byte buffer only three bytes and the terminator fit. The return is 4, the copied
  // length plus one, not the field's full length.
  char small[4];
  EXPECT_EQ(adv::AdvGetField(small, "abcdefgh", 0, ',', sizeof(small)), 4);
  EXPECT_STREQ(small, "abc");
}

TEST(AdvParseInt, SignDigitsAndWrap) {
  struct Case {
    const char* text;
    int32_t value;
    int32_t digits;
  };
  // digits counts digit bytes only, never the sign, and a bare sign reads no digits. The value is
  // taken modulo 2^32, so "2147483648" wraps to INT32_MIN and "4294967297" (2^32 + 1) gives 1.
  // Twenty nines give 10^20 - 1 mod 2^32 = 1661992959, with all 20 digits counted.
  const Case cases[] = {
      {"-42abc", -42, 2}, {"abc", 0, 0},           {"+17", 17, 2},           {"0007x", 7, 4},
      {"-", 0, 0},        {"2147483647", INT32_MAX, 10}, {"2147483648", INT32_MIN, 10},
      {"4294967297", 1, 10}, {"-2147483648", INT32_MIN, 10}, {"99999999999999999999", 1661992959, 20},
  };
  for (const Case& c : cases) {
    int32_t digits = -1;
    EXPECT_EQ(adv::AdvParseInt(c.text, &digits), c.value) << c.text;
    EXPECT_EQ(digits, c.digits) << c.text;
  }
}

TEST(AdvParseHex, RunAndValue) {
  struct Case {
    const char* text;
    uint32_t value;
    int32_t count;
  };
  // count covers the whole run, including an "0x" or "0X" prefix, and the value keeps only the low
  // 32 bits: nine digits "123456789" give 0x23456789. In "12x34" the x is counted, but the value
  // holds only the digits after it. A first byte that is no hex digit gives 0 and 0.
  const Case cases[] = {
      {"FF", 255, 2},           {"0x1f", 31, 4},          {"1f", 31, 2},      {"ff0000ffzz", 0xFF0000FF, 8},
      {"123456789", 0x23456789, 9}, {"", 0, 0},           {"g1", 0, 0},       {"12x34", 0x34, 5},
      {"0X1F", 31, 4},
  };
  for (const Case& c : cases) {
    int32_t count = -1;
    EXPECT_EQ(adv::AdvParseHex(c.text, &count), c.value) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
}

TEST(AdvLineLength, CountsTheLineEnd) {
  // The length includes the line end: two bytes for "\r\n" and one for a lone "\r" or "\n". "\n\n"
  // gives 1 because only the first line is measured.
  EXPECT_EQ(adv::AdvLineLength("hello\r\nworld"), 7);
  EXPECT_EQ(adv::AdvLineLength("hello\rworld"), 6);
  EXPECT_EQ(adv::AdvLineLength("hello\nworld"), 6);
  EXPECT_EQ(adv::AdvLineLength("hello"), 5);
  EXPECT_EQ(adv::AdvLineLength(""), 0);
  EXPECT_EQ(adv::AdvLineLength("\n\n"), 1);
}

TEST(AdvRemoveChars, RemovesBytesOfTheSet) {
  // The third argument is the length to scan and the return is the length left, 8 down to 4 here.
  // With a fourth argument of 0 nothing is removed, although the set holds the space.
  char text[260] = "a b\"c d\"";
  EXPECT_EQ(adv::AdvRemoveChars(text, " \"", 8, 2), 4);
  EXPECT_STREQ(text, "abcd");
  char keep[260] = "a b";
  EXPECT_EQ(adv::AdvRemoveChars(keep, " ", 3, 0), 3);
  EXPECT_STREQ(keep, "a b");
  // A length beyond the buffer looks at 260 bytes only.
  char full[260];
  // The buffer has no terminator and no 'y', so nothing is removed and all 260 bytes remain in the
  // count.
  std::memset(full, 'x', sizeof(full));
  EXPECT_EQ(adv::AdvRemoveChars(full, "y", 100000, 1), 260);
}

TEST(AdvPathExists, FolderFileAndNothing) {
  const testing_support::TempFolder folder("adv_path_exists");
  ASSERT_TRUE(testing_support::WriteFile(folder / "file.txt", "x"));
  // AdvPathExists answers 2 for a folder, 1 for a file and 0 for a path that does not exist.
  EXPECT_EQ(adv::AdvPathExists(folder.c_str()), 2);
  EXPECT_EQ(adv::AdvPathExists((folder / "file.txt").string().c_str()), 1);
  EXPECT_EQ(adv::AdvPathExists((folder / "missing").string().c_str()), 0);
}

TEST(AdvMonitorEnumProc, ByHandleAndByNumber) {
  const int32_t first[4] = {0, 0, 800, 600};
  const int32_t second[4] = {800, 0, 1800, 700};
  // The walk goes on (true) while the handle sought, 2, has not come up and stops (false) at the
  // match. The match keeps that monitor's rect, so the right edge is the second monitor's 1800.
  adv::MonitorSearch byHandle{2, -1, {}, adv::MonitorSearchByHandle};
  EXPECT_TRUE(adv::AdvMonitorEnumProc(1, first, &byHandle));
  EXPECT_FALSE(adv::AdvMonitorEnumProc(2, second, &byHandle));
  EXPECT_EQ(byHandle.counter, 1);  // the monitor's number, from 0
  EXPECT_EQ(byHandle.rect[2], 1800);

  // In this search the second call also stops the walk, and the match stores its handle, 2, and
  // its rect, whose left edge is 800.
  adv::MonitorSearch byNumber{0, 1, {}, 0x00010005};
  EXPECT_TRUE(adv::AdvMonitorEnumProc(1, first, &byNumber));
  EXPECT_FALSE(adv::AdvMonitorEnumProc(2, second, &byNumber));
  EXPECT_EQ(byNumber.monitor, 2);
  EXPECT_EQ(byNumber.counter, 5);
  EXPECT_EQ(byNumber.rect[0], 800);
}

}  // namespace
