// The string registers and string commands, called from assembled scripts.
// Arguments are written in push order (the destination of most commands
// last). Every case works in register 0, which its script takes with
// string() into r1; a case's script may leave a number in r2.
#include "interface/string_commands.h"

#include <cstring>
#include <string>

#include "script/script_fixture.h"

namespace {

class StringCommandTest : public ScriptTest {
 protected:
  // Builds a string of exactly the given byte count from register n, so embedded NULs and the
  // terminator are compared instead of stopping at the first NUL; for "ab", Register(0, 3) gives
  // "ab\0".
  std::string Register(int n, size_t bytes) const { return std::string(ctx_->strings.registers[n], bytes); }
};

// One parameterised case: a script run after register 0 is taken into r1, the bytes register 0
// must hold afterwards, and the value expected in r2.
struct StringCase {
  const char* name;
  const char* script;  // after "string(0) -> r1"; " | " separates statements
  // Kept as std::string so that "ab\0def"s keeps its embedded NUL; the test checks text.size() + 1
  // bytes, so the terminator is checked too.
  std::string text;    // register 0's first bytes; a NUL must follow them
  int32_t r2;          // r2 afterwards (0 when the case leaves it alone)
};

// Makes gtest print only the case name for a failing parameter, not the bytes of the struct.
void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class StringCaseTest : public StringCommandTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(StringCaseTest, LeavesItsText) {
  const StringCase& c = GetParam();
  std::string script = c.script;
  // Turns each " | " into a newline so a case can be written on one line; a newline cannot form "
  // | " again, so the loop ends once no separator is left.
  for (size_t at; (at = script.find(" | ")) != std::string::npos;) script.replace(at, 3, "\n");
  // The prefix takes register 0 into r1, so every case's destination is register 0.
  Load("string(0) -> r1\n" + script);
  Run();
  // Bytes after the terminator are not checked: "7%" compares the three bytes '7', '%' and NUL.
  EXPECT_EQ(Register(0, c.text.size() + 1), c.text + std::string(1, '\0'));
  EXPECT_EQ(Reg(2), c.r2);
}

using namespace std::string_literals;

// Expectations follow the push order: in strcpy_short_source_pads, "abcdef" is copied whole, then
// a count of 3 writes 'a', 'b' and one padding NUL over the first three bytes, leaving "ab\0def".
// In strgetcf(2, 1, r1) the first argument is the count and the second the start, so "x12y" yields
// the number 12, while "x1ay" yields 0. substr(3, 2, "abcdefg") takes 3 bytes from index 2 to give
// "cde".
const StringCase StringCases[] = {
    // wsprint: values are pushed value 8 first, so value 1 is the eighth argument.
    {"wsprint_number_and_percent", R"(wsprint(0, 0, 0, 0, 0, 0, 0, 7, "%d%%", r1))", "7%", 0},
    {"wsprint_line_end", R"(wsprint(0, 0, 0, 0, 0, 0, 0, 0, "a%nb", r1))", "a\r\nb", 0},
    {"wsprint_quote", R"(wsprint(0, 0, 0, 0, 0, 0, 0, 0, "%'x%'", r1))", "\"x\"", 0},
    {"wsprint_zero_padded_hex", R"(wsprint(0, 0, 0, 0, 0, 0, 0, 255, "%04X", r1))", "00FF", 0},
    {"wsprint_width_precision_hex", R"(wsprint(0, 0, 0, 0, 0, 0, 0, 10, "[%6.3x]", r1))", "[   00a]", 0},
    {"wsprint_negative_and_left", R"(wsprint(0, 0, 0, 0, 0, 0, -42, 5, "%-3d|%d", r1))", "5  |-42", 0},
    {"wsprint_character", R"(wsprint(0, 0, 0, 0, 0, 0, 0, 65, "%c", r1))", "A", 0},
    {"wsprint_text_value", R"(wsprint(0, 0, 0, 0, 0, 0, 0, "abc", "<%s>", r1))", "<abc>", 0},
    // Conversions other than d, D, x, X and c are copied as text, but take
    // their value; a ninth value reads as 0.
    {"wsprint_unknown_conversion", R"(wsprint(0, 0, 0, 0, 0, 0, 3, 9, "%e %d", r1))", "%e %d", 0},
    {"wsprint_floating_is_text", R"(wsprint(0, 0, 0, 0, 0, 0, 3, 9, "%5.2g%d", r1))", "%5.2g%d", 0},
    {"wsprint_ninth_value_is_zero", R"(wsprint(8, 7, 6, 5, 4, 3, 2, 1, "%d%d%d%d%d%d%d%d%d", r1))", "123456780", 0},
    // strcpy pads a short source with NULs up to count and adds none of its own.
    {"strcpy_short_source_pads", R"(strcpy(-1, "abcdef", r1) | strcpy(3, "ab", r1))", "ab\0def"s, 0},
    {"strcpy_long_source_keeps_tail", R"(strcpy(-1, "abcdef", r1) | strcpy(3, "wxyz", r1))", "wxydef", 0},
    {"strcpy_whole", R"(strcpy(-1, "hello", r1) | strlen(r1) -> r2)", "hello", 5},
    {"strcpy_large_count_capped", R"(strcpy(100000, "ab", r1) | strlen(r1) -> r2)", "ab", 2},
    {"strcat_appends", R"(strcpy(-1, "ab", r1) | strcat("cd", r1))", "abcd", 0},
    {"strcatf_upper_cases_register", R"(string(0) -> r3 | strcpy(-1, "mix.Ogg", r3) | strcatf(r3, r1))", "MIX.OGG", 0},
    {"strcatf_keeps_http", R"(string(0) -> r3 | strcpy(-1, "http://a", r3) | strcatf(r3, r1))", "http://a", 0},
    {"strgetcf_digits", R"(strcpy(-1, "x12y", r1) | strgetcf(2, 1, r1) -> r2)", "x12y", 12},
    {"strgetcf_digit_and_letter", R"(strcpy(-1, "x1ay", r1) | mov r2, 5 | strgetcf(2, 1, r1) -> r2)", "x1ay", 0},
    {"strgetcf_one_byte", R"(strcpy(-1, "AB", r1) | strgetcf(0, 1, r1) -> r2)", "AB", 'B'},
    {"strgetcf_start_outside", R"(strcpy(-1, "12", r1) | mov r2, 5 | strgetcf(0, 9999, r1) -> r2)", "12", 0},
    {"strgetcf_count_past_end", R"(strcpy(-1, "12", r1) | mov r2, 5 | strgetcf(3, 0, r1) -> r2)", "12", 0},
    {"str_indexof_to_end", R"(strcpy(-1, "abcabc", r1) | str_indexof(-1, 1, "abc", r1) -> r2)", "abcabc", 3},
    {"str_indexof_window_too_short", R"(strcpy(-1, "abcabc", r1) | str_indexof(4, 1, "abc", r1) -> r2)", "abcabc", -1},
    {"str_indexof_length_zero", R"(strcpy(-1, "abc", r1) | str_indexof(0, 1, "b", r1) -> r2)", "abc", -1},
    {"str_indexof_length_zero_empty", R"(strcpy(-1, "abc", r1) | str_indexof(0, 1, empty, r1) -> r2)", "abc", 1},
    {"str_indexof_start_past_end", R"(strcpy(-1, "abc", r1) | str_indexof(-1, 9, "a", r1) -> r2)", "abc", -1},
    {"stricmp_ignores_case", R"(stricmp("HeLLo", "hEllO") -> r2)", "", 0},
    {"stricmp_differs", R"(stricmp("Hello", "Help") -> r2)", "", 1},
    {"stristr_finds", R"(strcpy(-1, "hello", r1) | stristr(file("ll"), r1) -> r2)", "hello", 1},
    {"stristr_misses", R"(strcpy(-1, "hello", r1) | mov r2, 5 | stristr(file("lx"), r1) -> r2)", "hello", 0},
    {"strreplace_shorter_leaves_rest", R"(strcpy(-1, "one TWO", r1) | strreplace(file("X"), file("TWO"), r1))",
     "one XWO", 0},
    {"strreplace_longer_runs_on", R"(strcpy(-1, "aB", r1) | strreplace(file("BCDE"), file("B"), r1))", "aBCDE", 0},
    {"strreplace_not_found", R"(strcpy(-1, "aB", r1) | strreplace(file("Q"), file("Z"), r1))", "aB", 0},
    {"strslim_drops_lt_and_next", R"(strcpy(-1, "a<b>c", r1) | strslim(r1) -> r2)", "a>c", 1},
    {"strcut_two_byte_chars", R"(strcpy(-1, "\x82\xa0\x82\xa2\x82\xa4", r1) | strcut(2, r1) -> r2)",
     "\x82\xa0\x82\xa2", 3},
    // A cut that would fall inside a double-byte character moves back to its
    // start; half-width katakana are single bytes.
    {"strcut_keeps_no_half_character", R"(strcpy(-1, "aあいう", r1) | strcut(1, r1) -> r2)", "a", 4},
    {"strcut_backs_off_one_byte", R"(strcpy(-1, "aaaあい", r1) | strcut(2, r1) -> r2)", "aaa", 5},
    {"strcut_after_half_width_katakana", R"(strcpy(-1, "aｱあ", r1) | strcut(1, r1) -> r2)", "a\xb1", 2},
    {"substr_middle", R"(substr(3, 2, "abcdefg", r1))", "cde", 0},
    {"substr_to_end", R"(substr(-1, 4, "abcdefg", r1))", "efg", 0},
    {"substr_start_outside", R"(strcpy(-1, "keep", r1) | substr(2, 50, "abc", r1))", "", 0},
    {"substr_negative_start", R"(strcpy(-1, "keep", r1) | substr(2, -1, "abc", r1))", "", 0},
    {"get_char_signed", R"(strcpy(-1, "\x82z", r1) | get_char(0, 0, r1) -> r2)", "\x82z", -126},
    {"get_char_at_length", R"(strcpy(-1, "ab", r1) | mov r2, 9 | get_char(0, 2, r1) -> r2)", "ab", 0},
    {"get_char_past_length", R"(strcpy(-1, "ab", r1) | mov r2, 9 | get_char(0, 3, r1) -> r2)", "ab", 9},
    {"get_str_char_outside", R"(get_str_char(2048, "ab") -> r2)", "", -1},
    {"cat_str_char", R"(strcpy(-1, "ab", r1) | cat_str_char(99, r1) -> r2)", "abc", 0},
    {"cat_str_char_not_register", R"(cat_str_char(99, empty) -> r2)", "", -1},
    {"is_string", R"(is_string(r1) -> r2)", "", 1},
    // The assembler refuses a text literal as the destination; a register
    // holding one reaches the command.
    {"wsprint_to_text_changes_nothing",
     R"(strcpy(-1, "ab", r1) | mov r3, "t" | wsprint(0, 0, 0, 0, 0, 0, 0, 0, "x", r3))", "ab", 0},
};

// Each instance is named by its case name, so every name must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StringCaseTest, ::testing::ValuesIn(StringCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StringCommandTest, RingHandsOutEveryRegisterInTurnAndClearsIt) {
  // Ten 'x' bytes at the start of each register show whether string() clears a register when it
  // hands it out.
  for (auto& reg : ctx_->strings.registers) std::memset(reg, 'x', 10);
  std::string source;
  // Seventeen calls, one more than the sixteen registers the loop below checks, so the last call
  // has to wrap around.
  for (int i = 0; i < 17; ++i) source += "string(0) -> r" + std::to_string(i + 1) + "\n";
  Load(source);
  Run();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(static_cast<uint32_t>(Reg(i + 1)), adv::StringRef(i)) << i;
    EXPECT_EQ(ctx_->strings.registers[i][0], '\0') << i;
  }
  // The seventeenth call gets register 0 again, and the ring position then stands at 1, just past
  // the register it handed out.
  EXPECT_EQ(static_cast<uint32_t>(Reg(17)), adv::StringRef(0));
  EXPECT_EQ(ctx_->strings.ringPosition, 1u);
}

// From position 0, a step of -1 wraps to register 15 and clears it, and the active number becomes
// 15; a step of 0 leaves 0 in r3 rather than a reference; from 15, a step of 18 reaches 33, which
// wraps to register 1.
TEST_F(StringCommandTest, AddNoMovesTheRingBothWays) {
  std::memset(ctx_->strings.registers[15], 'x', 10);
  Load(R"(
    string_add_no(-1) -> r1
    get_active_string_add_no() -> r2
    string_add_no(0) -> r3
    string_add_no(18) -> r4
  )");
  Run();
  EXPECT_EQ(static_cast<uint32_t>(Reg(1)), adv::StringRef(15));
  EXPECT_EQ(ctx_->strings.registers[15][0], '\0');
  EXPECT_EQ(Reg(2), 15);
  EXPECT_EQ(Reg(3), 0);
  EXPECT_EQ(static_cast<uint32_t>(Reg(4)), adv::StringRef(1));
}

// Every way of growing a register stops at its 2046 bytes and keeps its NUL.
TEST_F(StringCommandTest, ResultsAreCutAtTheRegisterSize) {
  const std::string a1000(1000, 'A');
  const std::string b1000(1000, 'B');
  // r1 (register 0) gets 3000 A's and then a 'B'. r3 (register 1) gets r1 twice through "%s%s".
  // Then r3 is refilled with 2000 B's and "AAAA", and strreplace puts r6's 1000 A's in place of
  // r7's "AAAA", which makes 3000 bytes. Last, r7 (register 3) gets a width far beyond the
  // register.
  Load("string(0) -> r1\n"
       "strcpy(-1, \"" + a1000 + "\", r1)\n"
       "strcat(\"" + a1000 + "\", r1)\n"
       "strcat(\"" + a1000 + "\", r1)\n"
       "cat_str_char(66, r1)\n"
       "strlen(r1) -> r2\n"
       "string(0) -> r3\n"
       "wsprint(0, 0, 0, 0, 0, 0, r1, r1, \"%s%s\", r3)\n"
       "strlen(r3) -> r4\n"
       "string(0) -> r6\n"
       "strcpy(-1, \"" + a1000 + "\", r6)\n"
       "string(0) -> r7\n"
       "strcpy(-1, \"AAAA\", r7)\n"
       "strcpy(-1, \"" + b1000 + "\", r3)\n"
       "strcat(\"" + b1000 + "\", r3)\n"
       "strcat(\"AAAA\", r3)\n"
       "strreplace(r6, r7, r3)\n"
       "strlen(r3) -> r5\n"
       "wsprint(0, 0, 0, 0, 0, 0, 0, 1, \"%99999999999d\", r7)\n"
       "strlen(r7) -> r8\n");
  Run();
  // 3000 A's are cut to 2046, and the 'B' appended by cat_str_char finds no room, so the length
  // stays 2046.
  EXPECT_EQ(Reg(2), 2046);
  // Two copies of a full register come to 4092 bytes; wsprint stops at 2046.
  EXPECT_EQ(Reg(4), 2046);
  EXPECT_EQ(Reg(5), 2046);
  EXPECT_EQ(Reg(8), 2046);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ctx_->strings.registers[i][2046], '\0') << i;
  // Register 1 holds the 2000 B's and then the inserted A's, so the last kept byte (index 2045) is
  // an 'A'.
  EXPECT_EQ(ctx_->strings.registers[1][2045], 'A');
  EXPECT_EQ(ctx_->strings.registers[3][2045], ' ');  // the width is capped, the text cut
}

// Every command reads a register operand whole: a full register (2046
// characters, ending "UVW789") as the source of the string commands. r3 is
// register 1, the destination; cases with a number leave it in r2.
TEST_F(StringCommandTest, FullRegistersAreReadWhole) {
  // 2046 characters, which fill a register: 'U' is at index 2040 and '9' at index 2045, the index
  // the character reads below use.
  const std::string full = std::string(2040, 'A') + "UVW789";
  struct Case {
    const char* name;
    std::string script;
    int32_t r2;
    std::string destination;  // register 1's text afterwards
  };
  const Case cases[] = {
      {"substr_to_the_end", "substr(-1, 2040, r1, r3)", 0, "UVW789"},
      {"substr_counted", "substr(3, 2042, r1, r3)", 0, "W78"},
      {"strcpy", "strcpy(-1, r1, r3)", 0, full},
      {"strcpyf", "strcpyf(-1, r1, r3)", 0, full},
      {"strcat", "strcat(r1, r3)", 0, full},
      {"strcatf", "strcatf(r1, r3)", 0, full},
      {"wsprint_text", R"(wsprint(0, 0, 0, 0, 0, 0, 0, r1, "%s", r3))", 0, full},
      {"wsprint_file", R"(wsprint(0, 0, 0, 0, 0, 0, 0, r1, "%f", r3))", 0, full},
      {"strlen", "strlen(r1) -> r2", 2046, ""},
      {"strlenf", "strlenf(r1) -> r2", 2046, ""},
      {"strgetcf", "strgetcf(3, 2043, r1) -> r2", 789, ""},
      {"get_str_char", "get_str_char(2045, r1) -> r2", '9', ""},
      {"get_char", "get_char(0, 2045, r1) -> r2", '9', ""},
      {"str_indexof", R"(str_indexof(-1, 0, "W789", r1) -> r2)", 2042, ""},
      {"stricmp_last_character",
       "strcpy(-1, r1, r3)\n strreplace(file(\"8\"), file(\"9\"), r3)\n stricmp(r3, r1) -> r2", 1,
       std::string(2040, 'A') + "UVW788"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting the ring makes r1 register 0 and r3 register 1 on every load; otherwise each
    // case's string() calls would go on around the ring.
    ctx_->strings.ringPosition = 0;
    Load("string(0) -> r1\n strcpy(-1, \"" + full + "\", r1)\n string(0) -> r3\n mov r2, 0\n" + c.script);
    Run();
    // The source register must come through every command unchanged.
    ASSERT_EQ(std::string(ctx_->strings.registers[0]), full);
    EXPECT_EQ(Reg(2), c.r2);
    // Read as a C string; an empty destination means register 1 stays as string() cleared it.
    EXPECT_EQ(std::string(ctx_->strings.registers[1]), c.destination);
  }
}

// The formatter returns false for anything that is not an integer conversion, here %s, a spec with
// no conversion letter, and the h length. Some traced cases: in "%08.3d" the precision of 3 turns
// 7 into "007", and the zero flag is ignored, so a width of 8 pads with spaces. "%.0d" of 0 prints
// nothing. "%X" of -1 prints all 32 bits.
TEST(WsprintFormatterTest, IntegerConversionsMatchTheirRules) {
  struct Case {
    const char* spec;
    int32_t value;
    const char* out;  // null: not an integer conversion
  };
  const Case cases[] = {
      {"%d", -2147483647 - 1, "-2147483648"}, {"%+d", 5, "+5"},   {"% d", 5, " 5"},
      {"%#x", 255, "0xff"},                   {"%X", -1, "FFFFFFFF"}, {"%08.3d", 7, "     007"},
      {"%.0d", 0, ""},                        {"%ld", 12, "12"},  {"%D", 3, "3"},
      {"%-3c", 66, "B  "},                 {"%s", 1, nullptr}, {"%5", 1, nullptr},
      {"%hd", 1, nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    const bool formatted = adv::AdvFormatInteger(c.spec, c.value, &out);
    // The call must succeed exactly for the cases that have an expected text.
    EXPECT_EQ(formatted, c.out != nullptr) << c.spec;
    // Output text is checked only for the cases that format.
    if (c.out) {
      EXPECT_EQ(out, c.out) << c.spec;
    }
  }
}

}  // namespace
