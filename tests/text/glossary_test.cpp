// Glossary words: the recording inside the message layout, the start and end
// calls, and the glossary commands.
#include "text/glossary.h"

#include <cstring>
#include <string>
#include <vector>

#include "support/capture.h"
#include "text_fixture.h"

namespace {

using text_testing::Kana;

// Draws into a 128 x 256 sprite and reads the glossary table the layout fills as tagged words
// pass.
class GlossaryTest : public text_testing::TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    // A fatal failure in the base SetUp leaves no usable context, so the sprite is not created.
    if (HasFatalFailure()) return;
    sprite_ = Sprite(128, 256);
  }

  // Draws text into a width x 200 area from the pen (0, 0); areas wider than
  // the sprite are only measured.
  void Draw(const std::string& text, int32_t width) {
    int32_t penX = 0, penY = 0;
    // Font 24, white text with effect 0. Only areas at most 128 wide draw into the sprite; wider
    // ones pass nullptr and only lay the text out.
    adv::AdvTextDraw(text.c_str(), width <= 128 ? sprite_ : nullptr, &penX, &penY, width, 200, 24, 0,
                     {0x00FFFFFF, 0}, nullptr);
  }

  adv::TipsTable& Table() { return ctx_->tipsTable; }
  SpriteRecord* sprite_ = nullptr;
};

TEST_F(GlossaryTest, TwoTaggedWordsGiveTwoEntries) {
  Draw("ab<d3>" + Kana(2) + "</d>" + Kana(1) + "<d4>" + Kana(1) + "</d>", 400);
  EXPECT_EQ(Table().counter, 2);
  const adv::TipsEntry& first = Table().entries[0];
  const adv::TipsEntry& second = Table().entries[1];
  const int32_t pitch = adv::AdvTextLinePitch(24, 0);
  EXPECT_EQ(first.number, 3);
  EXPECT_EQ(first.startX, 24);
  EXPECT_EQ(first.startY, 0);
  EXPECT_EQ(first.firstEndX, 72);
  EXPECT_EQ(first.firstBottom, pitch);
  EXPECT_EQ(first.wrapped, 0);
  EXPECT_EQ(first.fontSize, 24);
  EXPECT_EQ(first.endSize, 24);
  EXPECT_EQ(std::string(first.word), Kana(2));
  EXPECT_EQ(second.number, 4);
  EXPECT_EQ(second.startX, 96);
  EXPECT_EQ(std::string(second.word), Kana(1));
  EXPECT_EQ(Table().startCallDue, 1);
  EXPECT_EQ(Table().endCallDue, 1);
  // A later draw without words clears only the start call.
  Draw(Kana(1), 400);
  EXPECT_EQ(Table().startCallDue, 0);
  EXPECT_EQ(Table().endCallDue, 1);
}

TEST_F(GlossaryTest, AWrappedWordSplitsAtTheWrap) {
  // Four characters fit a line: the word begins at x 72 and wraps after one.
  Draw(Kana(3) + "<d5>" + Kana(3) + "</d>", 96);
  // Each kana is two bytes, so firstPart holds the character before the wrap and secondPart the
  // two after it, drawn from x 0 on the next line.
  const adv::TipsEntry& entry = Table().entries[0];
  const int32_t pitch = adv::AdvTextLinePitch(24, 0);
  const std::string word = Kana(3);
  EXPECT_EQ(entry.wrapped, 1);
  EXPECT_EQ(entry.startX, 72);
  EXPECT_EQ(entry.firstEndX, 96);
  EXPECT_EQ(entry.firstBottom, pitch);
  EXPECT_EQ(entry.secondX, 0);
  EXPECT_EQ(entry.secondY, pitch);
  EXPECT_EQ(entry.secondEndX, 48);
  EXPECT_EQ(entry.secondBottom, 2 * pitch);
  EXPECT_EQ(std::string(entry.word), word);
  EXPECT_EQ(std::string(entry.firstPart), word.substr(0, 2));
  EXPECT_EQ(std::string(entry.secondPart), word.substr(2));
}

TEST_F(GlossaryTest, The32ndWordReusesEntryZero) {
  std::string text;
  // Numbers 100 to 131 go to successive entries. The 4000-wide area only measures, so no word
  // wraps.
  for (int i = 0; i < 32; ++i) text += "<d" + std::to_string(100 + i) + ">" + Kana(1) + "</d>";
  Draw(text, 4000);
  // Entries 0 to 30 take numbers 100 to 130 and slot 31 stays empty. The 32nd word (131) goes back
  // to slot 0, leaving the counter at 1.
  EXPECT_EQ(Table().entries[0].number, 131);
  EXPECT_EQ(Table().entries[30].number, 130);
  EXPECT_EQ(Table().entries[31].number, 0);
  EXPECT_EQ(Table().counter, 1);
}

TEST_F(GlossaryTest, AWordLongerThanAnEntryIsCutOnACharacter) {
  // One byte before the double-byte characters puts a lead byte at the cut.
  const std::string word = "a" + Kana(1200);
  // Records one word directly, without a layout. Begin takes the number and start position, and
  // End the byte range, end position, sizes and the colour pair to restore.
  adv::AdvTipsWordBegin(1, 0, 0);
  adv::AdvTipsWordEnd(word.c_str(), word.c_str() + word.size(), 0, 0, 26, 24, {0x00FFFFFF, 0});
  const adv::TipsEntry& entry = Table().entries[0];
  // "a" plus 1022 whole characters is 2045 bytes. The next byte would be a lone lead byte, so the
  // cut falls before it.
  EXPECT_EQ(std::strlen(entry.word), 2045u);
  EXPECT_EQ(std::string(entry.word), word.substr(0, 2045));
  EXPECT_EQ(Table().counter, 1);
}

TEST_F(GlossaryTest, TheBacklogViewRecordsNothing) {
  // With the backlog view open, a draw neither records the word nor clears the start call set just
  // before.
  ctx_->historyLog.viewOpen = 1;
  Table().startCallDue = 1;
  Draw("<d3>" + Kana(2) + "</d>", 400);
  EXPECT_EQ(Table().counter, 0);
  EXPECT_EQ(Table().entries[0].number, 0);
  EXPECT_EQ(Table().startCallDue, 1);
}

// Begin switches the font to the glossary colour and effect. End sets the pair it is passed, 0xFF
// and 0x22, not the pair in use before Begin. The masks ignore the top byte.
TEST_F(GlossaryTest, GlossaryColoursDrawTheWordAndTheEndRestoresTheDrawsPair) {
  Table().colourOn = 1;
  Table().colour = 0x00FF0000;
  Table().effectColour = 0x0000FF00;
  TevFontSetColor(0x00FFFFFF, 0x00000011);
  adv::AdvTipsWordBegin(1, 0, 0);
  uint32_t colour = 0, effect = 0;
  TevFontGetColor(&colour, &effect);
  EXPECT_EQ(colour & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(effect & 0xFFFFFF, 0x00FF00u);
  const char word[] = "w";
  adv::AdvTipsWordEnd(word, word + 1, 12, 0, 26, 24, {0x000000FF, 0x00000022});
  TevFontGetColor(&colour, &effect);
  EXPECT_EQ(colour & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(effect & 0xFFFFFF, 0x000022u);
}

TEST_F(GlossaryTest, AfterAColouredWordTheTextGoesOnInTheDrawsColours) {
  // A colour tag, then a word in the glossary colours: the text after the
  // word is drawn in the message's own colour, as after "</c>".
  Table().colourOn = 1;
  Table().colour = 0x0000FF00;
  // Three 24-pixel cells. Row 5, column 5 of each cell is sampled below.
  Draw("<c#ff0000>" + Kana(1) + "<d1>" + Kana(1) + "</d>" + Kana(1), 128);
  int32_t pitch = 0;
  const std::vector<uint32_t> pixels = Pixels(sprite_, &pitch);
  auto colourAt = [&](int32_t x) { return pixels[size_t(5) * pitch + x] & 0xFFFFFF; };
  EXPECT_EQ(colourAt(5), 0xFF0000u) << "the colour tag";
  EXPECT_EQ(colourAt(24 + 5), 0x00FF00u) << "the word";
  EXPECT_EQ(colourAt(48 + 5), 0xFFFFFFu) << "after the word";
}

TEST_F(GlossaryTest, TheStartCallRunsOnceWhileWaitingAndTheEndCallOnce) {
  // Two words, so a start call and an end call are due. Labels are offsets added to labelBase.
  Draw("<d3>" + Kana(1) + "</d><d4>" + Kana(1) + "</d>", 400);
  Table().startLabel = 0x40;
  Table().endLabel = 0x80;
  ctx_->code.labelBase = 12;
  ctx_->code.pc = 0x10;
  // The first call jumps to labelBase + startLabel, marks the table paused and pushes a return
  // entry. A second call while paused leaves the PC alone. The end call jumps to labelBase +
  // endLabel and clears the pause.
  adv::AdvTipsStartCall(ctx_);
  EXPECT_EQ(ctx_->code.pc, 12u + 0x40);
  EXPECT_EQ(Table().paused, 1);
  ASSERT_NE(ctx_->returnList->next, nullptr);
  ctx_->code.pc = 0x20;
  adv::AdvTipsStartCall(ctx_);  // the next frame of the wait
  EXPECT_EQ(ctx_->code.pc, 0x20u);
  adv::AdvTipsEndCall(ctx_);
  EXPECT_EQ(ctx_->code.pc, 12u + 0x80);
  EXPECT_EQ(Table().paused, 0);
  // Without a start label nothing is called.
  Table().startLabel = 0;
  ctx_->code.pc = 0x30;
  adv::AdvTipsStartCall(ctx_);
  EXPECT_EQ(ctx_->code.pc, 0x30u);
}

TEST_F(GlossaryTest, CommandsReadTheEntries) {
  Draw("ab<d3>" + Kana(2) + "</d><d4>" + Kana(1) + "</d>", 400);
  ctx_->messageWindow.nFontSize = 24;
  ctx_->messageWindow.nTextX = 33;
  testing_support::DebugOutputCapture capture;
  // tips_get_str(entry, string register, index) returns the entry's number and copies its word. An
  // index of 40, or param index 32, is out of range and writes 0; the mov r10, 5 shows the
  // register is overwritten. Param 13 gives the window's text x of 33, and tips_search finds the
  // word at entry 0.
  Load(R"(
    string(0) -> r1
    tips_get_index() -> r2
    tips_get_str(0, r1, 0) -> r3
    tips_get_param(1, 0) -> r4
    tips_get_param(10, 0) -> r5
    tips_get_param(13, 0) -> r6
    tips_get_param(1, 32) -> r7
    tips_get_param(99, 0) -> r8
    tips_search(r1) -> r9
    mov r10, 5
    tips_get_str(0, r1, 40) -> r10
    tips_pause() -> r11
    tips_get_flag() -> r12
  )");
  Run();
  EXPECT_EQ(Reg(2), 1);
  EXPECT_EQ(Reg(3), 3);
  EXPECT_EQ(std::string(ctx_->strings.registers[0]), Kana(2));
  EXPECT_EQ(Reg(4), 24);
  EXPECT_EQ(Reg(5), 24);
  EXPECT_EQ(Reg(6), 33);
  EXPECT_EQ(Reg(7), 0);
  EXPECT_EQ(Reg(8), 0);
  EXPECT_EQ(Reg(9), 0);
  EXPECT_EQ(Reg(10), 0);
  EXPECT_EQ(Reg(11), 0);
  EXPECT_EQ(Reg(12), 1);

  // A first operand of 3 is refused. The result is 0 and a line naming the operand is logged.
  Load("string(0) -> r1\nmov r2, 5\ntips_get_str(3, r1, 0) -> r2");
  Run();
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(lastResult_, 0);
  EXPECT_NE(capture.text().find("tips_get_str : [3]"), std::string::npos) << capture.text();
}

TEST_F(GlossaryTest, ResetStopAndInitChangeTheTable) {
  Draw("<d3>" + Kana(1) + "</d><d4>" + Kana(1) + "</d>", 400);
  // tips_stop clears only the pending start call.
  Load("tips_stop()");
  Run();
  EXPECT_EQ(Table().startCallDue, 0);
  EXPECT_EQ(Table().endCallDue, 1);
  // tips_reset zeroes the counter and entry 0 and makes the start call due again while clearing
  // the end call. Entry 1 keeps its number.
  Load("tips_reset()");
  Run();
  EXPECT_EQ(Table().counter, 0);
  EXPECT_EQ(Table().entries[0].number, 0);
  EXPECT_EQ(Table().entries[1].number, 4);
  EXPECT_EQ(Table().startCallDue, 1);
  EXPECT_EQ(Table().endCallDue, 0);
  // The first operand goes to the effect colour and the second to the word colour. A second
  // operand of -1 switches the glossary colours off.
  Load("tips_set_color(0x111, 0x222)");
  Run();
  EXPECT_EQ(Table().colourOn, 1);
  EXPECT_EQ(Table().colour, 0x222u);
  EXPECT_EQ(Table().effectColour, 0x111u);
  Load("tips_set_color(0, -1)");
  Run();
  EXPECT_EQ(Table().colourOn, 0);
  // tips_init clears every entry, including entry 1, which tips_reset left.
  Load("tips_init()");
  Run();
  EXPECT_EQ(Table().entries[1].number, 0);
}

}  // namespace
