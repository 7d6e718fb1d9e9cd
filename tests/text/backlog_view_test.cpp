// The backlog view: the measure, the drawn lines, scrolling and the release
// at its end.
#include <cstring>
#include <string>

#include "text/backlog.h"
#include "text_fixture.h"

namespace {

using text_testing::Kana;

// Fixture with a 96 by 96 text area at font size 24, which makes Kana(5) wrap to two lines while
// Kana(1) and Kana(2) fit on one.
class BacklogViewTest : public text_testing::TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    // If the base SetUp failed fatally, the window is left untouched.
    if (HasFatalFailure()) return;
    adv::MessageWindow& window = ctx_->messageWindow;
    window.nFontSize = 24;
    window.nTextWidth = 96;
    window.nTextHeight = 96;
  }
  void TearDown() override {
    // Releasing the view in TearDown frees its sprites even when a test stops early.
    adv::AdvHistoryViewRelease(ctx_);
    TextTest::TearDown();
  }

  void Message(const char* name, const std::string& text, const char* voice) {
    adv::HistoryLog* log = &ctx_->historyLog;
    adv::AdvHistoryAppend(log, nullptr, 4);
    adv::AdvHistoryAppend(log, name, 1);
    adv::AdvHistoryAppend(log, text.c_str(), 2);
    adv::AdvHistoryAppend(log, voice, 3);
    adv::AdvHistoryAppend(log, nullptr, 5);
  }

  adv::HistoryLog& Log() { return ctx_->historyLog; }
  // Line pitch at size 24, the unit for every height checked below.
  int32_t Pitch() const { return adv::AdvTextLinePitch(24, 0); }
};

TEST(HistoryFaceImage, FollowsTheVoiceName) {
  // "VO12_0001" gives "IC12", a lower-case "vo" prefix is accepted, "VOA_0001" gives "IC99", and a
  // name without the prefix gives the empty string.
  EXPECT_EQ(adv::AdvHistoryFaceImage("VO12_0001"), "IC12");
  EXPECT_EQ(adv::AdvHistoryFaceImage("vo3x"), "IC3x");
  EXPECT_EQ(adv::AdvHistoryFaceImage("VOA_0001"), "IC99");
  EXPECT_EQ(adv::AdvHistoryFaceImage("SE01"), "");
}

TEST_F(BacklogViewTest, OpeningMeasuresAndDrawsFromTheNewestLine) {
  Message("Ann", Kana(2), "VO01");
  Message(nullptr, Kana(5), "");  // two lines of text
  Message("Bob", Kana(1), "");
  Load(R"(
    history_init(0xff0000, 0xffffff, 10, 0, 0, 30, 0, 0, 0)
  )");
  Run();
  // history_init clears the lines: write them again.
  Message("Ann", Kana(2), "VO01");
  Message(nullptr, Kana(5), "");
  Message("Bob", Kana(1), "");
  Load(R"(
    history_begin()
    history_get_view_count() -> r1
    history_get_height() -> r2
    history_get_max_pos() -> r3
    history_get_pos() -> r4
  )");
  Run();
  const int32_t p = Pitch();
  EXPECT_EQ(Reg(1), 3);
  // Text heights p, 2p, p; names on two lines; a gap after all but the last.
  EXPECT_EQ(Reg(2), p + p + 2 * p + p + p + 2 * 10);
  // Everything fits, so the maximum scroll position and the position are both 0.
  EXPECT_EQ(Reg(3), 0);
  EXPECT_EQ(Reg(4), 0);
  // The newest line sits at the bottom: name above text.
  const adv::HistoryViewLine* newest = adv::AdvHistoryViewLine(0);
  ASSERT_NE(newest->text, nullptr);
  // The newest text's top is two pitches above the screen bottom plus the 30 given as
  // history_init's sixth argument.
  EXPECT_EQ(newest->textY, ScreenHeight - p - p + 30);
  EXPECT_EQ(TevSpriteViewIs(newest->name), 1);
  const adv::HistoryViewLine* nameless = adv::AdvHistoryViewLine(1);
  EXPECT_EQ(TevSpriteViewIs(nameless->name), 0);
  // The nameless line sits above Bob's two pitches and the 10-pixel gap, and its text is two
  // pitches tall.
  EXPECT_EQ(nameless->textY, ScreenHeight - 2 * p - 10 - 2 * p);
  EXPECT_NE(adv::AdvHistoryViewCursor(), nullptr);
}

TEST_F(BacklogViewTest, ScrollingRedrawsOnlyAnotherPositionAndEndReleasesAll) {
  for (int i = 0; i < 5; ++i) Message("Ann", Kana(1), "");
  Log().viewRect[3] = ScreenHeight;
  Load("history_begin()");
  Run();
  SpriteRecord* text = adv::AdvHistoryViewLine(0)->text;
  // Setting the position it already has keeps the same sprite, so nothing is redrawn.
  Load("history_set_pos(0)");
  Run();
  EXPECT_EQ(adv::AdvHistoryViewLine(0)->text, text);
  // Position 9 is past the five lines: nothing is drawn and the position reads back as 0.
  Load("history_set_pos(9)\nhistory_get_view_count() -> r1\nhistory_get_pos() -> r2");
  Run();
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(adv::AdvHistoryViewLine(0)->text, nullptr);
  // From position 4 only the oldest line is left, so the view holds one line.
  Load("history_set_pos(4)\nhistory_get_view_count() -> r1\nhistory_get_pos() -> r2");
  Run();
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(Reg(2), 4);
  // history_end closes the view and releases every line's sprites and the cursor.
  Load("history_end()");
  Run();
  EXPECT_EQ(Log().viewOpen, 0);
  EXPECT_EQ(Log().viewCount, 0);
  for (int n = 0; n < adv::HistoryLineCount; ++n) EXPECT_EQ(adv::AdvHistoryViewLine(n)->text, nullptr);
  EXPECT_EQ(adv::AdvHistoryViewCursor(), nullptr);
}

TEST_F(BacklogViewTest, OpeningAnEmptyBacklogKeepsThePosition) {
  // On an empty backlog begin and end leave the position at 0 and draw nothing.
  Load("history_begin()\nhistory_get_pos() -> r1\nhistory_get_view_count() -> r2\nhistory_end()");
  Run();
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(Reg(2), 0);
  // The position an earlier view left stays as it was.
  for (int i = 0; i < 5; ++i) Message("Ann", Kana(1), "");
  Log().viewRect[3] = ScreenHeight;
  // After a view set to 3, history_clear empties the lines, yet the next history_begin still
  // reports 3 with nothing drawn.
  Load("history_begin()\nhistory_set_pos(3)\nhistory_end()\nhistory_clear()\n"
       "history_begin()\nhistory_get_pos() -> r1\nhistory_get_view_count() -> r2");
  Run();
  EXPECT_EQ(Reg(1), 3);
  EXPECT_EQ(Reg(2), 0);
}

TEST_F(BacklogViewTest, ALineAboveTheViewStopsTheDrawing) {
  for (int i = 0; i < 40; ++i) Message("Ann", Kana(1), "");
  Log().lineGap = 10;
  Log().viewRect[1] = 100;
  Log().viewRect[3] = ScreenHeight;
  Load("history_begin()\nhistory_get_view_count() -> r1\nhistory_get_max_pos() -> r2");
  Run();
  // Each message takes a name line and a text line plus the gap.
  const int32_t perLine = 2 * Pitch() + 10;
  // The view from 100 down to ScreenHeight holds (ScreenHeight - 100 + 10) / perLine lines; the
  // +10 is there because the last line has no gap after it.
  EXPECT_EQ(Reg(1), (ScreenHeight - 100 + 10) / perLine);
  EXPECT_GT(Reg(2), 0);
  // The first line that would start above the view top is not drawn.
  EXPECT_EQ(adv::AdvHistoryViewLine(Reg(1))->text, nullptr);
}

TEST_F(BacklogViewTest, LinesStartAtTheViewsLeftOnlyWithTheWideRubyGap) {
  struct Case {
    int32_t rubyFlag;
    int32_t expectedX;
  };
  // With rubyFlag 1 the text starts at viewRect[0] plus textX, 30 + 5 = 35; with 0 the view's left
  // is not added and it starts at 5.
  for (const Case& c : {Case{1, 30 + 5}, Case{0, 5}}) {
    SCOPED_TRACE(c.rubyFlag);
    adv::AdvProgramValues().rubyFlag = c.rubyFlag;
    Message("Ann", Kana(1), "");
    Message(nullptr, Kana(1), "");
    Log().textX = 5;
    Log().nameX = 7;
    Log().viewRect[0] = 30;
    Log().viewRect[3] = ScreenHeight;
    Load("history_begin()");
    Run();
    EXPECT_EQ(adv::AdvHistoryViewLine(0)->textX, c.expectedX);
    SpriteInfo name{};
    TevSpriteGetInfo(adv::AdvHistoryViewLine(1)->name, &name);
    // The name starts from the same left edge plus nameX, 7 instead of 5.
    EXPECT_EQ(name.x, float(c.expectedX - 5 + 7));
    // Releasing between cases lets the next case open a fresh view.
    adv::AdvHistoryViewRelease(ctx_);
  }
  // Puts rubyFlag back to 1 for later tests.
  adv::AdvProgramValues().rubyFlag = 1;
}

}  // namespace
