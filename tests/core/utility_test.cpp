/*
 * Checks the small helpers in core/utility.h against tables of inputs: greatest common divisor,
 * case-insensitive file extension matching, 32-digit binary text, hex and decimal parsing that
 * also report how many characters they read, a printf-style message box whose text is cut at 2047
 * characters, and the lookup of the display rectangle that holds or lies nearest to a point.
 */
#include "core/utility.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/capture.h"
#include "sys/display.h"
#include "sys/message_box.h"

namespace {

TEST(UtilityTest, ComputeGcd) {
  struct Case {
    int32_t a, b, expected;
  } cases[] = {{1280, 720, 80}, {1920, 1080, 120}, {7, 0, 7}, {0, 5, 5}, {17, 5, 1}, {INT_MIN, -1, -1}};
  for (const auto& c : cases) EXPECT_EQ(tev::ComputeGcd(c.a, c.b), c.expected) << c.a << "," << c.b;
}

TEST(UtilityTest, MatchFileExtension) {
  struct Case {
    const char* path;
    const char* extension;
    int32_t expected;
  } cases[] = {
      {"voice.OGG", ".ogg", 1}, {"voice.ogg", ".wav", 0}, {".ogg", ".ogg", 0},  // a dot only in the first character
      {"voice", ".ogg", 0},     {"a.b.ogg", ".ogg", 1},   {"a.ogg.bak", ".ogg", 0},
      {"movie.mpg", ".mpg", 1}, {"x.og", ".ogg", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(tev::MatchFileExtension(c.path, c.extension), c.expected) << c.path;
}

TEST(UtilityTest, FormatBinary32) {
  // 32 digits and the terminator fit in the 40 bytes; the function returns the buffer, most
  // significant bit first.
  char buffer[40];
  EXPECT_STREQ(tev::FormatBinary32(buffer, 0x80000001u), "10000000000000000000000000000001");
  EXPECT_STREQ(tev::FormatBinary32(buffer, 0), "00000000000000000000000000000000");
  EXPECT_EQ(std::string(tev::FormatBinary32(buffer, 0xF0u)).size(), 32u);
}

TEST(UtilityTest, ParseHexNumber) {
  struct Case {
    const char* text;
    uint32_t value;
    int32_t count;
  } cases[] = {
      {"0xff", 255, 4},       {"ff", 255, 2},  {"x00ff", 255, 5}, {"12zz", 0x12, 2},
      {"FFFFFF>", 0xFFFFFF, 6}, {"", 0, 0},     {"zz", 0, 0},
      {"123456789", 0x23456789, 9},  // digits past 32 bits are dropped
  };
  for (const auto& c : cases) {
    int32_t count = -1;
    EXPECT_EQ(tev::ParseHexNumber(c.text, &count), c.value) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
}

TEST(UtilityTest, ParseDecimalNumber) {
  struct Case {
    const char* text;
    int32_t value;
    int32_t count;
  } cases[] = {{"-42px", -42, 2}, {"+7", 7, 1}, {"12", 12, 2}, {"x", 0, 0}, {"-", 0, 0}, {"4294967297", 1, 10}};
  for (const auto& c : cases) {
    int32_t count = -1;
    EXPECT_EQ(tev::ParseDecimalNumber(c.text, &count), c.value) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
}

TEST(UtilityTest, MessageBoxPrintfFormatsAndCutsAt2047) {
  // The answerer records each box and answers IdOk, which MessageBoxPrintf returns.
  testing_support::MessageBoxAnswerer answerer(sys::IdOk);
  EXPECT_EQ(tev::MessageBoxPrintf(nullptr, "cap", sys::MbOk, "code %d", 7), sys::IdOk);
  std::string longText(3000, 'a');
  tev::MessageBoxPrintf(nullptr, "cap", sys::MbOk, "%s", longText.c_str());
  auto boxes = answerer.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "code 7");
  EXPECT_EQ(boxes[1].text.size(), 2047u);
}

TEST(UtilityTest, MonitorRectAtPoint) {
  TevRect none = {10, 10, 0, 0};
  // Skipped where SDL video cannot start; the point lies 5 pixels inside display 0, so its bounds
  // come back.
  if (!testing_support::InitSdlVideo()) GTEST_SKIP() << "no SDL video";
  ASSERT_GE(sys::displayCount(), 1);
  sys::Rect bounds;
  ASSERT_TRUE(sys::displayBounds(0, &bounds));
  TevRect rect = {bounds.left + 5, bounds.top + 5, 0, 0};
  EXPECT_EQ(tev::GetMonitorRectAtPoint(&rect), 0);
  EXPECT_EQ(rect.left, bounds.left);
  EXPECT_EQ(rect.right, bounds.right);
  EXPECT_EQ(rect.bottom, bounds.bottom);
  // A point far outside every display still finds the nearest one.
  TevRect far = {-100000, -100000, 0, 0};
  EXPECT_EQ(tev::GetMonitorRectAtPoint(&far), 0);
  EXPECT_EQ(far.left, bounds.left);
  (void)none;
}

}  // namespace
