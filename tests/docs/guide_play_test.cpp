// The guide's worked examples of a player's name, favourite lines and a
// settings screen (docs/making-a-game.md), each taken from the guide as it
// stands and played as a player plays it: the game program runs in this
// process on a hidden window (its start task as lumaro starts it), with the
// example game's pictures; the test types into the name box, clicks the
// plates, presses the keys and clicks lines on, following the game through
// its command log; then it reads what the game left in the save folder.
#include <gtest/gtest.h>
#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "interface/log_lines.h"
#include "interface/player_name.h"
#include "shell/system_files.h"
#include "support/fake_input.h"
#include "support/files.h"
#include "support/game_folder.h"
#include "support/game_program_run.h"
#include "support/guide.h"
#include "support/process.h"
#include "sys/byte_stream.h"
#include "sys/text_codec.h"
#include "sys/window.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t GameWidth = 1280, GameHeight = 720;

// The guide's script snippet that holds marker.
std::string GuideSnippet(const std::string& marker) {
  for (const std::string& snippet : testing_support::GuideSnippets(testing_support::GuideText(), "asm"))
    if (snippet.find(marker) != std::string::npos) return snippet;
  return "";
}

void PushText(const std::string& utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  SDL_strlcpy(event.text.text, utf8.c_str(), sizeof(event.text.text));
  SDL_PushEvent(&event);
}

void PushBackspace() {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.sym = SDLK_BACKSPACE;
  SDL_PushEvent(&event);
  event.type = SDL_KEYUP;
  event.key.state = SDL_RELEASED;
  SDL_PushEvent(&event);
}

// A click of the left button at pixel (x, y) of the game.
std::function<void(bool)> ClickAt(int32_t x, int32_t y) {
  return [x, y](bool down) {
    if (down) testing_support::MoveFakeMouseTo(x, y, GameWidth, GameHeight);
    sys::inputFakeSetButton(sys::MouseButton::Left, down);
  };
}

class GuidePlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.path() / "save");
    // The example game's pictures as the build made them by the guide's
    // steps, and the demo's click sound.
    const fs::path build(TEV_BUILD_DIR);
    for (const char* name : {"BG.png", "PLATE.pgd"})
      fs::copy_file(build / "docs" / "example" / "image" / name, data() / name);
    fs::copy_file(build / "demo" / "sound" / "SE01.wav", data() / "SE01.wav");
  }

  fs::path data() const {
    fs::create_directories(root_.path() / "data");
    return root_.path() / "data";
  }

  // Plays the guide's snippet holding marker, a player's steps in order
  // (each a name and what it does in a frame, true once it is done); after
  // the last the player clicks the lines on until the game ends, or with
  // clickLinesOn false does nothing more. Should a step never come, or the
  // game not end, it is ended instead of holding the suite.
  void Play(const std::string& marker, const std::vector<std::pair<const char*, std::function<bool()>>>& steps,
            bool clickLinesOn = true) {
    const std::string snippet = GuideSnippet(marker);
    ASSERT_FALSE(snippet.empty()) << "the guide's snippet with " << marker;
    ASSERT_TRUE(testing_support::AssembleGame(snippet, data()));
    testing_support::FakeInput input;
    testing_support::GameProgramRun run;
    run.programFolder = root_.path();
    run.productName = "Guide Play Test " + std::to_string(getpid());
    run.folders = {data()};
    size_t step = 0;
    bool ended = false;
    testing_support::Again readOn(ClickAt(640, 660));
    const auto start = std::chrono::steady_clock::now();
    testing_support::RunGameProgram(run, [&](const tev::PixelBuffer&) {
      // The hidden window never gets the focus, which the engine's input needs.
      tev::g_system->active.store(1);
      if (step < steps.size() && steps[step].second()) ++step;
      if (step == steps.size() && clickLinesOn) readOn.Step(false);
      if (!ended &&
          std::chrono::steady_clock::now() - start > testing_support::HangLimit(std::chrono::seconds(300))) {
        ended = true;
        TevEnd();
      }
    });
    ASSERT_EQ(step, steps.size()) << "the player got no further than \""
                                  << steps[std::min(step, steps.size() - 1)].first << "\"\n"
                                  << sys::toUtf8(log_.All());
    EXPECT_FALSE(ended);
  }

  size_t Count(const std::string& utf8Prefix) const {
    return log_.CountStartingWith(adv::LogKeyCommand, sys::fromUtf8(utf8Prefix));
  }

  // Types text into the player-name box as a player does: the box's text
  // taken away with Backspace, then the new text (as the input method hands
  // it over); again every half second until the box holds it (the box may
  // not be on the screen yet).
  std::function<bool()> TypeName(const std::string& utf8) {
    auto frames = std::make_shared<int>(0);
    return [utf8, frames] {
      if (adv::AdvPlayerNameBoxText() == sys::fromUtf8(utf8)) return true;
      if ((*frames)++ % 30 == 0) {
        for (int i = 0; i < 16; ++i) PushBackspace();
        PushText(utf8);
      }
      return false;
    };
  }

  testing_support::TempFolder root_{"guide_play"};
  LogLines log_;
};

// A name in ASCII is refused with only a beep: the box gets the name it
// offered back and the example says why; a name in Japanese is taken, and
// the lines show it for /n in a line and in a speaker's name.
TEST_F(GuidePlayTest, TheNameEntryRefusesAnAsciiNameAndTakesAJapaneseOne) {
  testing_support::Again ok(ClickAt(800 + 120, 320 + 30));
  std::string boxAfterRefusal;
  Play("player_name_set_begin(",
       {
           {"see the box", [&] { return Count("player_name_set_begin ") == 1; }},
           {"type Ken", TypeName("Ken")},
           {"click OK", [&] { return ok.Step(Count("[0]player_name_set_check") == 1); }},
           {"see why it was refused",
            [&] {
              if (Count("sp_text  22, Full-width characters only") == 0) return false;
              boxAfterRefusal = sys::toUtf8(adv::AdvPlayerNameBoxText());
              return true;
            }},
           {"type ケン", TypeName("ケン")},
           {"click OK again", [&] { return ok.Step(Count("[1]player_name_set_check") == 1); }},
           {"see the line with the name", [&] { return Count("text  ケン... a good name.") == 1; }},
       });
  EXPECT_EQ(boxAfterRefusal, "ミラ") << "the box holds the name it offered again";
  EXPECT_EQ(Count("player_name_set_end"), 1u);
  EXPECT_EQ(Count("text  Thank you, Mira."), 1u);
}

// F2 while a line waits keeps the line on the screen, with its speaker and
// voice, among the favourites; the file in the save folder is Shift-JIS with
// CR LF, one line a favourite.
TEST_F(GuidePlayTest, F2KeepsTheLineOnTheScreenInTheFavouritesFile) {
  testing_support::Again f2([](bool down) { sys::inputFakeSetKey(sys::VkF1 + 1, down); });
  testing_support::Again reader(ClickAt(640, 660));
  Play("favadd(",
       {
           {"see the first line", [&] { return Count("text  雪が降ってきたね。") == 1; }},
           {"press F2", [&] { return f2.Step(Count("favadd [") == 1); }},
           {"read on", [&] { return reader.Step(Count("text  F2 keeps a line") == 1); }},
           {"press F2 again", [&] { return f2.Step(Count("favadd [") == 2); }},
       });
  // The player reads on at the second line, and the game ends.
  EXPECT_EQ(testing_support::ReadText(root_.path() / "save" / "favourites.txt"),
            sys::fromUtf8("000000,0,\"ミラ\",\"MIRA001\",\"雪が降ってきたね。\"\r\n"
                          "000001,0,\"ミラ\",\"MIRA002\",\"F2 keeps a line among the favourites.\"\r\n"));
}

// The settings screen: auto mode on, the text twice faster, the music
// quieter and the voices louder, each shown anew as it changes; Back keeps
// them in system.dat and the story starts in auto mode.
TEST_F(GuidePlayTest, TheSettingsScreenKeepsAutoModeTextSpeedAndVolumesInSystemDat) {
  using testing_support::Again;
  Again autoSwitch(ClickAt(960 + 120, 120 + 30)), faster(ClickAt(700 + 120, 220 + 30)),
      musicDown(ClickAt(700 + 120, 320 + 30)), voiceUp(ClickAt(960 + 120, 420 + 30)),
      back(ClickAt(960 + 120, 560 + 30));
  Play("text_set_time(",
       {
           {"see the values",
            [&] {
              return Count("sp_text  24, Off,") == 1 && Count("sp_text  25, 50,") == 1 &&
                     Count("sp_text  26, 50,") == 1 && Count("sp_text  27, 50,") == 1;
            }},
           {"switch auto mode on", [&] { return autoSwitch.Step(Count("sp_text  24, On,") == 1); }},
           {"make the text faster", [&] { return faster.Step(Count("sp_text  25, 40,") == 1); }},
           {"and faster", [&] { return faster.Step(Count("sp_text  25, 30,") == 1); }},
           {"turn the music down", [&] { return musicDown.Step(Count("sp_text  26, 40,") == 1); }},
           {"turn the voices up", [&] { return voiceUp.Step(Count("sp_text  27, 60,") == 1); }},
           {"go back", [&] { return back.Step(Count("text  The settings are kept") == 1); }},
       },
       false);
  // With no click the lines went on by themselves to the end: auto mode, as
  // the player chose.
  EXPECT_EQ(Count("text  The next start finds them again."), 1u);
  const std::vector<uint8_t> system = testing_support::ReadFile(root_.path() / "save" / "system.dat");
  ASSERT_GE(system.size(), adv::SystemFileMemoryOffset + 4u);
  const sys::ByteReader read(system);
  EXPECT_EQ(read.i32(adv::SystemFileSettingsOffset + offsetof(adv::SettingsBlock, textSpeed)), 30);
  EXPECT_EQ(read.i32(adv::SystemFileSoundOffset + 4), 4000) << "the music";
  EXPECT_EQ(read.i32(adv::SystemFileSoundOffset + 12), 6000) << "the voices";
  EXPECT_EQ(read.i32(adv::SystemFileMemoryOffset), 1) << "sys[0]: auto mode";
}

}  // namespace
