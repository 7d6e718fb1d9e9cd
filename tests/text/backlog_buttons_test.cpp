// The backlog view's face and line buttons: entries of script button groups
// made from the voice name and the line-button settings, their hover sound
// and labels through the groups' engine sets, the voice replay from a face
// button, their sounds, and the release at the view's end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/render_list.h"
#include "interface/button_fixture.h"
#include "media/font/font.h"
#include "script/save_buffer.h"
#include "sound_fixture.h"
#include "text/backlog.h"
#include "text/message_window.h"
#include "text/sound_state.h"
#include "text_fixture.h"

namespace {

using button_testing::Events;
using button_testing::WithIdle;

// Events of the label code.
constexpr int32_t FaceClick = 21, LineClick = 31, LineOn = 32;
// Group 2 holds the face buttons, group 3 the line buttons; both hover with
// "HOVER" and have no click sound.
constexpr int32_t FaceGroup = 2, LineGroup = 3;

// The view: 8-pixel text, names above the text (text y 8), no line gap. On
// the 64 x 48 screen the newest line's name lies at y 32, its text at y 40,
// the next line 16 pixels higher. Face buttons sit at (40, text top - 8),
// line buttons at (20, name top).
std::string ViewScript(const std::string& extra = "") {
  return WithIdle("    btn_init(empty, file(\"HOVER\"), 2)\n"
                  "    btn_init(empty, file(\"HOVER\"), 3)\n"
                  "    history_init(0xff0000, 0x808080, 0, 0, 0, 8, 0, 0, 0)\n"
                  "    history_set_face(-8, 40, 1)\n"
                  "    history_set_btn_sound(face_click, file(\"EXTRA\"), 2)\n"
                  "    history_enable_line_btn(0, 20, 1)\n"
                  "    history_set_line_btn(0, line_on, line_click, file(\"LINE\"), 3)\n" +
                      extra,
                  "face_click:\n    wait_clear(21)\n    ret\n"
                  "line_click:\n    wait_clear(31)\n    ret\n"
                  "line_on:\n    wait_clear(32)\n    ret\n");
}

class BacklogButtonTest : public button_testing::ButtonTest {
 protected:
  static constexpr int32_t FontSize = 8;

  void SetUp() override {
    ButtonTest::SetUp();
    if (HasFatalFailure()) return;
    tev::FontSettingsSetDefaults();
    WriteFile(root_ / "data" / "text8.fnt", text_testing::TestFontSet(FontSize));
    ASSERT_EQ(TevFontOrgSetLoad("text8.fnt"), 1);
    ASSERT_EQ(TevFontSetType(4), 1);
    TevFontSetFontSize(FontSize);
    TevFontSetEffect(0);
    TevFontSetColor(0x00FFFFFF, 0);
    adv::TextLayout = adv::TextLayoutSettings{};
    adv::AdvProgramValues().gameWidth = Width;
    adv::AdvProgramValues().gameHeight = Height;
    adv::MessageWindow& window = ctx_->messageWindow;
    window.nFontSize = FontSize;
    window.nTextWidth = 48;
    window.nTextHeight = 16;
    // The face images differ in size, so a test sees which one was loaded.
    WriteGe("ic12.pgd", 16, 16, 0xFFFF0000u);
    WriteGe("ic99.pgd", 12, 12, 0xFF00FF00u);
    WriteGe("line.pgd", 16, 8, 0xFF0000FFu);
    StartSound();
    adv::AdvSoundSettingsDefaults(&ctx_->soundState);
    for (const char* name : {"hover.wav", "extra.wav", "face.wav", "vo12_0001.wav", "voa_0002.wav"})
      WriteFile(root_ / "data" / name, sound_testing::Wave(44100));
  }

  void TearDown() override {
    adv::AdvHistoryViewRelease(ctx_);
    adv::AdvVoiceReset(&ctx_->soundState);
    adv::HistoryLog& log = ctx_->historyLog;
    for (uint32_t& handle : log.buttonSounds) {
      if (handle) TevSoundRelease(handle);
      handle = 0;
    }
    if (log.faceVoice) TevSoundRelease(log.faceVoice);
    log.faceVoice = 0;
    tev::FontReleaseAll();
    adv::TextLayout = adv::TextLayoutSettings{};
    ButtonTest::TearDown();
  }

  // The set-up script runs; then three messages, the newest first in the
  // view: "VO12_0001", "VOA_0002" and one without a voice.
  void OpenView(const std::string& extra = "") {
    Load(ViewScript(extra));
    ctx_->buttonSystem.dwInvalidTime = 0;
    Step();
    Message("Cat", "");
    Message("Bob", "VOA_0002");
    Message("Ann", "VO12_0001");
    ASSERT_EQ(Call(adv::Command::history_begin, {}), 1);
    ASSERT_EQ(ctx_->historyLog.viewCount, 3);
  }

  void Message(const char* name, const char* voice) {
    adv::HistoryLog* log = &ctx_->historyLog;
    adv::AdvHistoryAppend(log, nullptr, 4);
    adv::AdvHistoryAppend(log, name, 1);
    adv::AdvHistoryAppend(log, text_testing::Kana(1).c_str(), 2);
    adv::AdvHistoryAppend(log, voice, 3);
    adv::AdvHistoryAppend(log, nullptr, 5);
  }

  const adv::HistoryViewLine& Line(int32_t n) { return *adv::AdvHistoryViewLine(n); }
  static uint32_t Colour(SpriteRecord* sprite) {
    SpriteInfo info{};
    TevSpriteGetInfo(sprite, &info);
    return info.color;
  }
  static int32_t ImageWidth(SpriteRecord* sprite) {
    SpriteInfo info{};
    TevSpriteGetInfo(sprite, &info);
    return info.imageWidth;
  }
  // Channels of the mixer that play now.
  static int32_t PlayingChannels() {
    tev::SoundMixer* mixer = tev::SoundMixerGet();
    sys::LockGuard guard(mixer->lock);
    int32_t playing = 0;
    for (const auto& pool : mixer->pools)
      for (const tev::SoundChannel& channel : pool) playing += channel.play != 0;
    return playing;
  }
  // Whether the handle's channel still holds a sound.
  static bool Holds(SoundChannelHandle handle) {
    static const int PoolOfNibble[8] = {0, 0, 3, 1, 4, 5, 6, 2};
    tev::SoundMixer* mixer = tev::SoundMixerGet();
    sys::LockGuard guard(mixer->lock);
    const tev::SoundChannel& channel = mixer->pools[PoolOfNibble[handle >> 28]][handle & 0x0FFFFFFF];
    return channel.init != 0;
  }
  // The nodes of the render list after a frame has removed released ones.
  int32_t RenderNodes() {
    EXPECT_EQ(tev::RenderFrame(), 1);
    int32_t nodes = 0;
    for (TevRenderNode* node = ctx_->render->head.next; node; node = node->next) ++nodes;
    return nodes;
  }
};

TEST_F(BacklogButtonTest, FaceButtonsFollowTheVoiceName) {
  OpenView();
  // "VO12..." shows IC12, "VOA..." IC99, a line without a voice none.
  ASSERT_NE(Line(0).face, nullptr);
  EXPECT_EQ(ImageWidth(Line(0).face), 16);
  ASSERT_NE(Line(1).face, nullptr);
  EXPECT_EQ(ImageWidth(Line(1).face), 12);
  EXPECT_EQ(Line(2).face, nullptr);
  // Each is button "line" of the face group, placed, shown and in front of
  // the line's text.
  EXPECT_EQ(ButtonSprite(FaceGroup, 0), Line(0).face);
  EXPECT_EQ(ButtonSprite(FaceGroup, 1), Line(1).face);
  EXPECT_EQ(ButtonSprite(FaceGroup, 2), nullptr);
  SpriteInfo info{};
  TevSpriteGetInfo(Line(0).face, &info);
  EXPECT_EQ(info.x, 40.0f);
  EXPECT_EQ(info.y, 32.0f);
  EXPECT_EQ(info.priority, 4866);
  EXPECT_EQ(TevSpriteViewIs(Line(0).face), 1);
  TevSpriteGetInfo(Line(1).face, &info);
  EXPECT_EQ(info.y, 16.0f);
  EXPECT_EQ(info.priority, 4865);
  // The face label is the click label; the line buttons carry both of theirs.
  const adv::ButtonEntry& face = Group(FaceGroup).entries[0];
  EXPECT_EQ(face.nClick, adv::AdvLabelOffset(ctx_->tables, uint32_t(ctx_->historyLog.faceLabel)));
  EXPECT_NE(face.nClick, 0u);
  EXPECT_EQ(face.nOn, 0u);
  for (int32_t n = 0; n < 3; ++n) {
    ASSERT_NE(Line(n).lineButton, nullptr) << n;
    EXPECT_EQ(ButtonSprite(LineGroup, n), Line(n).lineButton) << n;
    EXPECT_NE(Group(LineGroup).entries[n].nClick, 0u);
    EXPECT_NE(Group(LineGroup).entries[n].nOn, 0u);
  }
}

TEST_F(BacklogButtonTest, FaceButtonsNeedTheFlagOfTheLineAndTheSetting) {
  // Lines written while the face-line flag is off get no face button, even
  // when face buttons are on when the view opens.
  Load(ViewScript("    history_set_face_line(0)\n"));
  Step();
  Message("Ann", "VO12_0001");
  ctx_->backlogButtonSettings[adv::HistoryFaceButtons] = 1;
  ASSERT_EQ(Call(adv::Command::history_begin, {}), 1);
  EXPECT_EQ(Line(0).face, nullptr);
  EXPECT_EQ(ButtonSprite(FaceGroup, 0), nullptr);
}

TEST_F(BacklogButtonTest, HoverOverALineButtonPlaysItsSoundOnceAndMakesItsJump) {
  OpenView();
  ASSERT_EQ(PlayingChannels(), 0);
  Mouse(25, 35);  // the newest line's line button
  EXPECT_EQ(Step(), (Events{LineOn}));
  EXPECT_EQ(PlayingChannels(), 1);
  // Staying over it plays nothing more.
  Idle(100);
  EXPECT_EQ(PlayingChannels(), 1);
  EXPECT_EQ(Step(Push()), Events{});  // the press
  EXPECT_EQ(Step(), (Events{LineClick}));
}

TEST_F(BacklogButtonTest, AClickOnAFaceButtonMakesTheFaceJump) {
  OpenView();
  Mouse(45, 35);
  Idle(100);
  EXPECT_EQ(Step(Push()), Events{});  // the press
  EXPECT_EQ(Step(), (Events{FaceClick}));
  EXPECT_EQ(Group(FaceGroup).nLastPush, 0);
}

TEST_F(BacklogButtonTest, AClickOnAFaceButtonIsNotALineClickOfTheView) {
  OpenView();
  // The view's input sees the click over the second line's face button:
  // only a line's text replays its voice; the face button has its label.
  Mouse(45, 20);
  SetInput(Push());
  ASSERT_EQ(Call(adv::Command::history_update, {}), 1);
  EXPECT_EQ(ctx_->soundState.voices[0].handle, 0u);
  EXPECT_EQ(Colour(Line(1).text), ctx_->historyLog.normalColour);
  EXPECT_EQ(Colour(Line(0).text), ctx_->historyLog.normalColour);
}

TEST_F(BacklogButtonTest, TheEndLeavesNoButtonAndNoSprite) {
  Load(ViewScript());
  Step();
  const int32_t before = RenderNodes();
  Message("Bob", "VOA_0002");
  Message("Ann", "VO12_0001");
  ctx_->historyLog.badgeOn = 1;
  std::strcpy(ctx_->historyLog.badgeImage, "LINE");
  ctx_->backlogButtonSettings[adv::HistoryDecoration] = 1;
  std::strcpy(ctx_->historyLog.decorationImage, "LINE");
  ASSERT_EQ(Call(adv::Command::history_begin, {}), 1);
  ASSERT_NE(Line(0).face, nullptr);
  ASSERT_NE(Line(0).badge, nullptr);
  ASSERT_NE(Line(0).decoration, nullptr);
  EXPECT_GT(RenderNodes(), before);
  ASSERT_EQ(Call(adv::Command::history_end, {}), 1);
  EXPECT_EQ(RenderNodes(), before);
  for (int32_t g : {FaceGroup, LineGroup})
    for (const adv::ButtonEntry& entry : Group(g).entries) EXPECT_EQ(entry.pObject, 0);
  EXPECT_EQ(adv::AdvLayerObjectFirst(), nullptr);
  EXPECT_EQ(Line(0).face, nullptr);
  EXPECT_EQ(Line(0).lineButton, nullptr);
}

TEST_F(BacklogButtonTest, RedrawingReplacesTheButtonsAndKeepsOthersButtons) {
  // A script button at a number the view does not use stays through redraws.
  OpenView("    btn_set(1, 0, 0, 0, file(\"LINE\"), 100, 2)\n    run_no_wait()\n");
  SpriteRecord* own = ButtonSprite(FaceGroup, 100);
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(Call(adv::Command::history_set_pos, {1}), 1);
  // Line 1 is now drawn first: its face is IC99, and no stale face remains.
  ASSERT_NE(Line(0).face, nullptr);
  EXPECT_EQ(ImageWidth(Line(0).face), 12);
  EXPECT_EQ(Line(1).face, nullptr);
  EXPECT_EQ(ButtonSprite(FaceGroup, 1), nullptr);
  ASSERT_EQ(Call(adv::Command::history_end, {}), 1);
  EXPECT_EQ(ButtonSprite(FaceGroup, 100), own);
}

TEST_F(BacklogButtonTest, TheViewsButtonsAreNotSaved) {
  OpenView();
  ASSERT_NE(ButtonSprite(FaceGroup, 0), nullptr);
  ASSERT_NE(ButtonSprite(LineGroup, 0), nullptr);
  std::vector<uint8_t> buffer(adv::SaveBufferSize);
  adv::SaveState state = adv::AdvSaveStateOver(buffer.data(), 0);
  adv::AdvButtonStateWrite(&state, &ctx_->buttonSystem);
  // Groups 0 and 1 unused; groups 2 and 3 with their sounds, roles and 128
  // free places each.
  const int32_t group = 4 + 2 * 4 + 6 * 4 + 128 * 4;
  EXPECT_EQ(state.position, 4 + 4 + 2 * group);
}

TEST_F(BacklogButtonTest, SoundsAreLoadedAndReleased) {
  OpenView("    history_set_face_sound(file(\"FACE\"))\n");
  adv::HistoryLog& log = ctx_->historyLog;
  // The face group's hover sound and the extra sound; the group has no click sound.
  EXPECT_EQ(log.buttonSounds[0], 0u);
  ASSERT_NE(log.buttonSounds[1], 0u);
  ASSERT_NE(log.buttonSounds[2], 0u);
  ASSERT_NE(log.faceVoice, 0u);
  const uint32_t hover = log.buttonSounds[1], extra = log.buttonSounds[2], face = log.faceVoice;
  EXPECT_TRUE(Holds(hover));
  EXPECT_TRUE(Holds(face));
  ASSERT_EQ(Call(adv::Command::history_set_face_sound_release, {}), 1);
  EXPECT_EQ(log.faceVoice, 0u);
  EXPECT_FALSE(Holds(face));
  EXPECT_TRUE(Holds(hover));
  ASSERT_EQ(Call(adv::Command::history_btn_sound_release, {}), 1);
  for (uint32_t handle : log.buttonSounds) EXPECT_EQ(handle, 0u);
  EXPECT_FALSE(Holds(hover));
  EXPECT_FALSE(Holds(extra));
}

}  // namespace
