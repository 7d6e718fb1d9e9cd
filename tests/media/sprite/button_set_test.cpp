// Button sets: hit tests with disabled buttons on top, the image rows of
// normal, hovered and pressed buttons, the hover sound on entry only, and a
// click reported once its click sound has ended. The mouse and the primary
// button are written into the engine's input block, as the frame's input
// update leaves them; sound plays on the virtual audio device, which moves
// only when the test steps it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/engine_state.h"
#include "media/sound/sound.h"
#include "media/sprite/sprite_fixture.h"
#include "sys/audio_device.h"
#include "sys/lock.h"

namespace {

using sprite_testing::Bytes;
using sprite_testing::SpriteTest;

// A mono 16-bit RIFF WAVE of frames samples at 22050 Hz.
Bytes Wave(uint32_t frames) {
  Bytes file;
  auto u32 = [&](uint32_t v) {
    for (int s = 0; s < 32; s += 8) file.push_back(uint8_t(v >> s));
  };
  auto u16 = [&](uint16_t v) {
    file.push_back(uint8_t(v));
    file.push_back(uint8_t(v >> 8));
  };
  auto id = [&](const char* text) {
    for (int i = 0; i < 4; ++i) file.push_back(uint8_t(text[i]));
  };
  id("RIFF");
  u32(36 + frames * 2);
  id("WAVE");
  id("fmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(22050);
  u32(44100);
  u16(2);
  u16(16);
  id("data");
  u32(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) u16(uint16_t((i * 37) % 4000));
  return file;
}

class ButtonSetTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    setenv("TEV_AUDIO_BACKEND", "virtual", 1);
    ASSERT_TRUE(tev::SoundInit());
    Write("hover.wav", Wave(4000));
    Write("click.wav", Wave(4000));
  }
  void TearDown() override {
    if (set_) TevButtonRelease(set_);
    TevButtonMode(0);
    tev::SoundRelease();
    unsetenv("TEV_AUDIO_BACKEND");
    SpriteTest::TearDown();
  }

  // A set with both sounds; click_ is its click channel.
  void MakeSet() {
    const SoundChannelHandle hover = TevSoundLoad("hover.wav", 5, nullptr);
    click_ = TevSoundLoad("click.wav", 5, nullptr);
    ASSERT_NE(hover, 0u);
    ASSERT_NE(click_, 0u);
    set_ = TevButtonCreateEx(hover, click_);
    ASSERT_NE(set_, nullptr);
  }
  // A shown button of 10 x 5 pixels (three rows in a 10 x 15 image) at (x, y).
  SpriteRecord* Button(float x, float y, int32_t priority, uint32_t flags = TEV_BUTTON_PUSH) {
    SpriteRecord* sprite = ShownFilled(10, 15, 0xFF808080u, x, y, priority);
    TevSpriteSetOffsetRect(sprite, 10, 5);
    TevSpriteRectSetPos(sprite, 0, 0);
    EXPECT_EQ(TevButtonEntryEx(set_, sprite, flags), 1);
    return sprite;
  }
  // The input of one frame: the mouse, and the primary button pushed or held.
  void Input(int32_t x, int32_t y, bool push = false, bool held = false) {
    tev::InputState& input = tev::g_system->input;
    input.mouseX = x;
    input.mouseY = y;
    input.keyPush = push ? TEV_KEY_MOUSE_PRIMARY : 0;
    input.keyOn = held ? TEV_KEY_MOUSE_PRIMARY : 0;
    input.keyRepeat = 0;
  }
  ButtonReaction Poll() {
    ButtonReaction reaction{};
    EXPECT_EQ(TevButtonGetReaction(set_, &reaction), reaction.decided);
    return reaction;
  }
  static int32_t RowOf(SpriteRecord* sprite) {
    TevRect rect{};
    TevSpriteGetRect(sprite, &rect);
    return rect.top / 5;
  }
  // Type-5 channels playing now.
  static int32_t EffectsPlaying() {
    tev::SoundMixer* mixer = tev::SoundMixerGet();
    sys::LockGuard guard(mixer->lock);
    int32_t playing = 0;
    for (const tev::SoundChannel& channel : mixer->pools[5])
      if (channel.init && channel.buffer && sys::audioBufferIsPlaying(channel.buffer)) ++playing;
    return playing;
  }
  // Plays the virtual device until the click channel has stopped (bounded by
  // far more output than the sound holds).
  void PlayOutClick() {
    for (int i = 0; i < 200 && TevSoundPlayIs(click_); ++i) {
      ASSERT_TRUE(sys::audioVirtualStep(4410));
      sys::audioVirtualTakeMixed();
      ASSERT_TRUE(tev::SoundWaitPasses(1, 10000));
    }
    ASSERT_EQ(TevSoundPlayIs(click_), 0);
  }

  ButtonSet* set_ = nullptr;
  SoundChannelHandle click_ = 0;
};

TEST_F(ButtonSetTest, ClickIsReportedAfterItsSoundEnds) {
  MakeSet();
  SpriteRecord* button = Button(2, 2, 10);
  Input(5, 4);
  ButtonReaction reaction = Poll();
  EXPECT_EQ(reaction.hovered, button);
  EXPECT_EQ(reaction.decided, nullptr);
  EXPECT_EQ(RowOf(button), 1);

  Input(5, 4, true, false);
  reaction = Poll();
  EXPECT_EQ(reaction.decided, nullptr);
  EXPECT_EQ(reaction.pressed, button);
  EXPECT_EQ(RowOf(button), 2);
  EXPECT_EQ(TevButtonIsProcessing(set_), 1);
  EXPECT_EQ(TevSoundPlayIs(click_), 1);

  // While the click sound plays the click stays in progress.
  Input(5, 4);
  for (int i = 0; i < 3; ++i) {
    reaction = Poll();
    EXPECT_EQ(reaction.decided, nullptr);
    EXPECT_EQ(reaction.pressed, button);
  }
  PlayOutClick();
  reaction = Poll();
  EXPECT_EQ(reaction.decided, button);
  EXPECT_EQ(reaction.pressed, nullptr);
  EXPECT_EQ(TevButtonIsProcessing(set_), 0);
  // Reported for one poll only.
  EXPECT_EQ(Poll().decided, nullptr);
}

TEST_F(ButtonSetTest, DisabledButtonOnTopBlocksHoverAndClick) {
  MakeSet();
  SpriteRecord* below = Button(0, 0, 10);
  SpriteRecord* above = Button(0, 0, 5);
  ASSERT_EQ(TevButtonCtrl(set_, above, 0), 1);
  Input(3, 3, true, false);
  const ButtonReaction reaction = Poll();
  EXPECT_EQ(reaction.hovered, nullptr);
  EXPECT_EQ(reaction.pressed, nullptr);
  EXPECT_EQ(RowOf(below), 0);
  EXPECT_EQ(EffectsPlaying(), 0);
  EXPECT_EQ(TevButtonGetHitSprite(set_, 3, 3), nullptr);
  EXPECT_EQ(TevButtonHitTest(set_, 3, 3), 0);
  // Enabled again, the top one is hit; a negative point hits nothing.
  ASSERT_EQ(TevButtonCtrl(set_, above, 1), 1);
  EXPECT_EQ(TevButtonGetHitSprite(set_, 3, 3), above);
  EXPECT_EQ(TevButtonGetHitSprite(set_, -1, 3), nullptr);
}

TEST_F(ButtonSetTest, HoverSoundPlaysOnEntryOnly) {
  MakeSet();
  Button(0, 0, 10);
  Button(20, 0, 10);
  Input(3, 3);
  Poll();
  EXPECT_EQ(EffectsPlaying(), 1);
  for (int i = 0; i < 5; ++i) Poll();
  EXPECT_EQ(EffectsPlaying(), 1);
  // Onto the other button: a second hover channel joins the first.
  Input(23, 3);
  Poll();
  Poll();
  EXPECT_EQ(EffectsPlaying(), 2);
  // Off and back on: a third.
  Input(15, 3);
  Poll();
  Input(23, 3);
  Poll();
  EXPECT_EQ(EffectsPlaying(), 3);
}

TEST_F(ButtonSetTest, PendingClickSoundFollowsThePressedButtonsSilentFlag) {
  struct Case {
    bool pressedSilent;
    bool newestSilent;
    int32_t playing;
  };
  for (const Case& c : {Case{true, false, 0}, Case{false, true, 1}}) {
    SCOPED_TRACE(c.pressedSilent);
    MakeSet();
    SpriteRecord* pressed = Button(0, 0, 10, TEV_BUTTON_PUSH | (c.pressedSilent ? TEV_BUTTON_SILENT : 0));
    Button(40, 0, 10, TEV_BUTTON_PUSH | (c.newestSilent ? TEV_BUTTON_SILENT : 0));
    EXPECT_EQ(TevButtonSetReaction(set_, pressed), 0);
    Input(-1, -1);
    EXPECT_EQ(Poll().pressed, pressed);
    EXPECT_EQ(EffectsPlaying(), c.playing);
    PlayOutClick();
    EXPECT_EQ(Poll().decided, pressed);
    TevButtonRelease(set_);
    set_ = nullptr;
  }
}

TEST_F(ButtonSetTest, RowsAndFixedRows) {
  MakeSet();
  SpriteRecord* plain = Button(0, 0, 10);
  SpriteRecord* fixed = Button(20, 0, 10, TEV_BUTTON_PUSH | TEV_BUTTON_FIXED_ROW);
  EXPECT_EQ(TevButtonSetPos(set_, plain, 3), 1);
  EXPECT_EQ(TevButtonGetPos(set_, plain), 3);
  EXPECT_EQ(TevButtonGetPos(set_, nullptr), -1);
  // The image has three rows: row 3 and beyond show the last one.
  Input(3, 3);
  Poll();
  EXPECT_EQ(RowOf(plain), 2);
  Input(23, 3);
  Poll();
  EXPECT_EQ(RowOf(fixed), 0);
  EXPECT_EQ(TevButtonDelete(set_, plain), 1);
  EXPECT_EQ(TevButtonDelete(set_, plain), 0);
  EXPECT_EQ(TevButtonReset(set_, fixed), 1);
  EXPECT_EQ(TevButtonGetHitSprite(set_, 23, 3), nullptr);
}

TEST_F(ButtonSetTest, GivenPointPollPressesWithoutStoppingTheWalk) {
  MakeSet();
  SpriteRecord* left = Button(0, 0, 10);
  SpriteRecord* right = Button(20, 0, 10);
  ButtonReaction reaction{};
  EXPECT_EQ(TevButtonGetReactionEx(set_, 3, 3, 1, &reaction), nullptr);
  EXPECT_EQ(reaction.pressed, left);
  EXPECT_EQ(RowOf(left), 2);
  EXPECT_EQ(RowOf(right), 0);
  PlayOutClick();
  EXPECT_EQ(TevButtonGetReactionEx(set_, 3, 3, 0, &reaction), left);
}

TEST_F(ButtonSetTest, TouchModeClicksOnRelease) {
  MakeSet();
  SpriteRecord* button = Button(0, 0, 10);
  TevButtonMode(1);
  Input(3, 3, true, true);
  ButtonReaction reaction = Poll();
  EXPECT_EQ(reaction.pressed, nullptr);
  EXPECT_EQ(RowOf(button), 2);
  Input(3, 3, false, false);
  reaction = Poll();
  EXPECT_EQ(reaction.pressed, button);
  PlayOutClick();
  EXPECT_EQ(Poll().decided, button);
}

TEST_F(ButtonSetTest, NullSetsAndSoundsAreHarmless) {
  EXPECT_EQ(TevButtonRelease(nullptr), 0);
  EXPECT_EQ(TevButtonEntry(nullptr, nullptr), 0);
  EXPECT_EQ(TevButtonGetReaction(nullptr, nullptr), nullptr);
  EXPECT_EQ(TevButtonIsProcessing(nullptr), 0);
  // A set without sounds completes its clicks at once.
  set_ = TevButtonCreate(nullptr, nullptr);
  ASSERT_NE(set_, nullptr);
  SpriteRecord* button = Button(0, 0, 10);
  Input(3, 3, true, false);
  EXPECT_EQ(Poll().pressed, button);
  Input(3, 3);
  EXPECT_EQ(Poll().decided, button);
}

}  // namespace
