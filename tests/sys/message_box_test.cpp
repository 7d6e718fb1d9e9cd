/*
 * Checks the message box entry point three ways: a test answerer stands in for a player and
 * records each box, the default answer is derived from the style flags alone, and a headless box
 * reports to standard error instead of showing a window.
 */
#include "sys/message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/capture.h"
#include "sys/text_codec.h"

namespace {

TEST(MessageBoxTest, ResponderAnswersWithUtf8Texts) {
  // The answerer replies IdNo and records each box; the text is passed in code page 932 and
  // recorded as UTF-8.
  testing_support::MessageBoxAnswerer answerer(sys::IdNo);
  int result = sys::messageBox(nullptr, sys::cp932("本当に終了しますか？"), "caption",
                               sys::MbYesNo | sys::MbIconQuestion);
  EXPECT_EQ(result, sys::IdNo);
  auto boxes = answerer.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "本当に終了しますか？");
  EXPECT_EQ(boxes[0].caption, "caption");
  EXPECT_EQ(boxes[0].style, sys::MbYesNo | sys::MbIconQuestion);
}

struct DefaultCase {
  uint32_t style;
  int expected;
};

TEST(MessageBoxTest, DefaultButtonFollowsStyle) {
  // A default-button flag that names a button the style lacks falls back to the first button.
  const DefaultCase cases[] = {
      {sys::MbOk, sys::IdOk},
      {sys::MbYesNo, sys::IdYes},
      {sys::MbYesNo | sys::MbDefButton2, sys::IdNo},
      {sys::MbYesNoCancel | sys::MbDefButton3, sys::IdCancel},
      {sys::MbOkCancel | sys::MbDefButton3, sys::IdOk},  // no third button: the first
      {sys::MbCancelTryContinue | sys::MbDefButton3, sys::IdContinue},
      {sys::MbYesNoCancel | sys::MbDefButton4, sys::IdYes},  // no fourth button on any box: the first
  };
  for (const auto& c : cases) EXPECT_EQ(sys::messageBoxDefaultButton(c.style), c.expected) << c.style;
}

TEST(MessageBoxTest, HeadlessBoxWritesToStandardErrorAndReturnsDefault) {
  // Overwrite is on, so any driver already set is replaced; the variable stays set for later tests
  // in this process.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_TRUE(sys::isHeadless());
  ::testing::internal::CaptureStderr();
  int result = sys::messageBox(nullptr, "text", "initialize error", sys::MbYesNo | sys::MbDefButton2);
  std::string written = ::testing::internal::GetCapturedStderr();
  // With no window to answer it, the box returns its default: MbDefButton2 on Yes/No gives No.
  EXPECT_EQ(result, sys::IdNo);
  EXPECT_EQ(written, "[initialize error] text\n");
}

}  // namespace
