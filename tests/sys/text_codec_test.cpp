#include "sys/text_codec.h"

#include <gtest/gtest.h>

namespace {

struct CodecCase {
  const char* name;
  sys::CodePage codePage;
  std::string bytes;
  std::string utf8;
};

class TextCodecRoundTrip : public ::testing::TestWithParam<CodecCase> {};

TEST_P(TextCodecRoundTrip, ConvertsBothWays) {
  const CodecCase& c = GetParam();
  EXPECT_EQ(sys::toUtf8(c.bytes, c.codePage), c.utf8);
  bool lossless = false;
  EXPECT_EQ(sys::fromUtf8(c.utf8, c.codePage, &lossless), c.bytes);
  EXPECT_TRUE(lossless);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextCodecRoundTrip,
    ::testing::Values(
        CodecCase{"Ascii", sys::CodePage::Cp932, "save\\Script.src", "save\\Script.src"},
        CodecCase{"Hiragana", sys::CodePage::Cp932, "\x82\xa0\x82\xa2", "あい"},
        // 0x5C as a trail byte belongs to the character (ソ), not a backslash.
        CodecCase{"TrailBackslash", sys::CodePage::Cp932, "\x83\x5c", "ソ"},
        CodecCase{"HalfWidthKana", sys::CodePage::Cp932, "\xb1", "ｱ"},
        CodecCase{"WaveDash", sys::CodePage::Cp932, "\x81\x60", "～"},
        // Single bytes that iconv rejects but the Windows table maps.
        CodecCase{"SingleBytes932", sys::CodePage::Cp932, "\x80\xa0\xfd\xfe\xff",
                  "\xc2\x80\xef\xa3\xb0\xef\xa3\xb1\xef\xa3\xb2\xef\xa3\xb3"},
        CodecCase{"Chinese936", sys::CodePage::Cp936, "\xc4\xe3\xba\xc3", "你好"},
        CodecCase{"Euro936", sys::CodePage::Cp936, "\x80", "€"},
        CodecCase{"SingleByte936", sys::CodePage::Cp936, "\xff", "\xef\xa3\xb5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextCodecTest, TruncatedLeadByteBecomesReplacement) {
  EXPECT_EQ(sys::toUtf8("a\x82"), "a\xef\xbf\xbd");
}

// A lead byte and a trail byte the table leaves unassigned are one unknown
// character: the trail byte, a backslash among them, never stands alone. A
// lead byte before a byte that cannot trail stands alone.
TEST(TextCodecTest, UnassignedPairsStayOneCharacter) {
  const struct {
    const char* bytes;
    const char* utf8;
  } cases[] = {
      {"\x85\x5c", "\xef\xbf\xbd"},
      {"a\xeb\x5c" "b", "a\xef\xbf\xbd" "b"},
      {"\xfc\x5c\\", "\xef\xbf\xbd\\"},
      {"\x85/", "\xef\xbf\xbd/"},
      {"\x81\x7f", "\xef\xbf\xbd\x7f"},
  };
  for (const auto& c : cases) EXPECT_EQ(sys::toUtf8(c.bytes), c.utf8) << c.bytes;
}

TEST(TextCodecTest, UnmappableCharacterBecomesQuestionMark) {
  bool lossless = true;
  EXPECT_EQ(sys::fromUtf8("a\xf0\x9f\x98\x80z", sys::CodePage::Cp932, &lossless), "a?z");
  EXPECT_FALSE(lossless);
}

// The last code point of each encoded length and the first of the next.
TEST(TextCodecTest, AppendUtf8EncodesEachLengthAtItsBounds) {
  const struct {
    char32_t codePoint;
    const char* utf8;
  } cases[] = {{0x7F, "\x7f"},
               {0x80, "\xc2\x80"},
               {0x7FF, "\xdf\xbf"},
               {0x800, "\xe0\xa0\x80"},
               {0xFFFF, "\xef\xbf\xbf"},
               {0x10000, "\xf0\x90\x80\x80"},
               {0x10FFFF, "\xf4\x8f\xbf\xbf"}};
  for (const auto& c : cases) {
    std::string out = "a";
    sys::appendUtf8(out, c.codePoint);
    EXPECT_EQ(out, std::string("a") + c.utf8) << std::hex << static_cast<uint32_t>(c.codePoint);
  }
}

TEST(TextCodecTest, Cp932LiteralsAreInterned) {
  const char* first = sys::cp932("警告");
  EXPECT_STREQ(first, "\x8c\x78\x8d\x90");
  EXPECT_EQ(sys::cp932("警告"), first);
  const char* ascii = "initialize error";
  EXPECT_EQ(sys::cp932(ascii), ascii);
}

}  // namespace
