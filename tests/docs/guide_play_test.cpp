// The guide's worked examples of a player's name, favourite lines and a
// settings screen (docs/making-a-game.md), each taken from the guide as it
// stands and played as a player plays it: the game program runs in this
// process on a hidden window (its start task as lumaro starts it), with the
// example game's pictures; the test types into the name box, clicks the
// plates, presses the keys and clicks lines on, following the game through
// its command log and the pictures it shows (each frame as the renderer
// hands it to the window); then it reads what the game left in the save
// folder.
#include <gtest/gtest.h>
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "demo_pictures.h"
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

// A rectangle of the game's screen.
struct Area {
  int32_t x, y, width, height;
};

// Whether a pixel shows the expected colour, within a few steps of the
// renderer's rounding.
bool LooksLike(uint32_t pixel, uint32_t expected) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int(pixel >> shift & 0xFF) - int(expected >> shift & 0xFF)) > 6) return false;
  return true;
}

// The example's plate (PLATE.pgd: three rows of the demo's moon button) at
// rest, at pixel (x, y) of its cell.
uint32_t PlatePixel(int32_t x, int32_t y) { return demo::ButtonPixel(x, y, 1); }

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
  // clickLinesOn false does nothing more. Should a step not come within a
  // minute (a picture that never shows), or the game not end, it is ended
  // instead of holding the suite. The game must log no error.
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
    auto stepStart = start;
    testing_support::RunGameProgram(run, [&](const tev::PixelBuffer& frame) {
      // The hidden window never gets the focus, which the engine's input needs.
      tev::g_system->active.store(1);
      // The steps read the frame as the game's screen.
      screen_ = &frame;
      const bool gameSized = frame.width == GameWidth && frame.height == GameHeight;
      if (gameSized && step < steps.size() && steps[step].second()) {
        ++step;
        stepStart = std::chrono::steady_clock::now();
      }
      screen_ = nullptr;
      if (step == steps.size() && clickLinesOn) readOn.Step(false);
      const auto now = std::chrono::steady_clock::now();
      const bool stepStuck =
          step < steps.size() && now - stepStart > testing_support::HangLimit(std::chrono::seconds(60));
      if (!ended && (now - start > testing_support::HangLimit(std::chrono::seconds(300)) || stepStuck)) {
        ended = true;
        TevEnd();
      }
    });
    ASSERT_EQ(step, steps.size()) << "the player got no further than \""
                                  << steps[std::min(step, steps.size() - 1)].first << "\"\n"
                                  << sys::toUtf8(log_.All());
    EXPECT_FALSE(ended);
    EXPECT_EQ(log_.CountStartingWith(adv::LogKeyError, ""), 0u) << sys::toUtf8(log_.All());
  }

  // The frame being shown, while a step looks at it.
  uint32_t At(int32_t x, int32_t y) const { return screen_->pixels[size_t(y) * screen_->width + x]; }
  std::vector<uint32_t> Copy(const Area& area) const {
    std::vector<uint32_t> pixels;
    for (int32_t y = area.y; y < area.y + area.height; ++y)
      for (int32_t x = area.x; x < area.x + area.width; ++x) pixels.push_back(At(x, y));
    return pixels;
  }
  // How many pixels of the area differ from expected(x, y), given the pixel's
  // place in the area.
  int Differing(const Area& area, const std::function<uint32_t(int32_t, int32_t)>& expected) const {
    int count = 0;
    for (int32_t y = 0; y < area.height; ++y)
      for (int32_t x = 0; x < area.width; ++x) count += !LooksLike(At(area.x + x, area.y + y), expected(x, y));
    return count;
  }
  // How many pixels of the area differ from the example's background.
  int OverBackground(const Area& area) const {
    return Differing(area, [&](int32_t x, int32_t y) { return demo::BackgroundPixel(area.x + x, area.y + y); });
  }
  // Whether the plate at area shows at rest with a label on it: most of it
  // the plate's own pixels, and some (the label's) over them.
  bool LabelledPlate(const Area& plate) const {
    const int other = Differing(plate, PlatePixel);
    return other >= 40 && other < plate.width * plate.height / 3;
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
  const tev::PixelBuffer* screen_ = nullptr;
};

// A name in ASCII is refused with only a beep: the box gets the name it
// offered back and the example says why; a name in Japanese is taken, and
// the lines show it for /n in a line and in a speaker's name. On the screen:
// the question, the OK plate with "OK" on it and, after the refusal, the
// hint; once the name is taken and the first line shows, none of their
// pixels is left.
TEST_F(GuidePlayTest, TheNameEntryRefusesAnAsciiNameAndTakesAJapaneseOne) {
  testing_support::Again ok(ClickAt(800 + 120, 320 + 30));
  const Area question{480, 250, 500, 50}, plate{800, 320, 240, 60}, hint{480, 400, 800, 50};
  const Area line{120, 596, 1040, 110};
  std::string boxAfterRefusal;
  bool questionShown = false, okLabelled = false;
  int hintShown = 0, shown = 0, leftOver = -1;
  auto drawn = [&] { return OverBackground(question) + OverBackground(plate) + OverBackground(hint); };
  Play("player_name_set_begin(",
       {
           {"see the box",
            [&] {
              // The box opens after the question and the plate faded in.
              if (Count("player_name_set_begin ") != 1) return false;
              questionShown = OverBackground(question) > 0;
              okLabelled = LabelledPlate(plate);
              return true;
            }},
           {"type Ken", TypeName("Ken")},
           {"click OK", [&] { return ok.Step(Count("[0]player_name_set_check") == 1); }},
           {"see why it was refused",
            [&] {
              if (Count("sp_text  22, Full-width characters only") == 0) return false;
              boxAfterRefusal = sys::toUtf8(adv::AdvPlayerNameBoxText());
              return true;
            }},
           {"see the hint",
            [&] {
              hintShown = OverBackground(hint);
              if (hintShown == 0) return false;
              shown = drawn();
              return true;
            }},
           {"type ケン", TypeName("ケン")},
           {"click OK again", [&] { return ok.Step(Count("[1]player_name_set_check") == 1); }},
           {"see the line with the name",
            [&] {
              if (Count("text  ケン... a good name.") != 1 || OverBackground(line) == 0) return false;
              leftOver = drawn();
              return true;
            }},
       });
  EXPECT_EQ(boxAfterRefusal, "ミラ") << "the box holds the name it offered again";
  EXPECT_EQ(Count("player_name_set_end"), 1u);
  EXPECT_EQ(Count("text  Thank you, Mira."), 1u);
  EXPECT_TRUE(questionShown);
  EXPECT_TRUE(okLabelled) << "the OK plate shows its label";
  EXPECT_GT(hintShown, 0);
  EXPECT_GT(shown, hintShown);
  EXPECT_EQ(leftOver, 0) << "pixels of the question, the plate or the hint left under the story's line";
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
// them in system.dat and the story starts in auto mode. On the screen: each
// plate shows its label, plates of different labels differ, and each value
// the player changes is drawn anew, different from before.
TEST_F(GuidePlayTest, TheSettingsScreenKeepsAutoModeTextSpeedAndVolumesInSystemDat) {
  using testing_support::Again;
  Again autoSwitch(ClickAt(960 + 120, 120 + 30)), faster(ClickAt(700 + 120, 220 + 30)),
      musicDown(ClickAt(700 + 120, 320 + 30)), voiceUp(ClickAt(960 + 120, 420 + 30)),
      back(ClickAt(960 + 120, 560 + 30));
  struct Plate {
    Area area;
    const char* label;
  };
  const Plate plates[] = {{{960, 120, 240, 60}, "On / Off"}, {{700, 220, 240, 60}, "Faster"},
                          {{960, 220, 240, 60}, "Slower"},   {{700, 320, 240, 60}, "Less"},
                          {{960, 320, 240, 60}, "More"},     {{700, 420, 240, 60}, "Less"},
                          {{960, 420, 240, 60}, "More"},     {{960, 560, 240, 60}, "Back"}};
  // Auto mode, text speed, music and voices, drawn at x 480.
  const Area values[] = {{480, 135, 200, 40}, {480, 235, 200, 40}, {480, 335, 200, 40}, {480, 435, 200, 40}};
  std::vector<std::vector<uint32_t>> plateShown, valueShown(4);
  std::vector<bool> labelled;
  // Once value `which` shows anew (drawn, and unlike what it showed before).
  auto seeAnew = [&](size_t which) {
    return [&, which] {
      const std::vector<uint32_t> now = Copy(values[which]);
      if (OverBackground(values[which]) == 0 || now == valueShown[which]) return false;
      valueShown[which] = now;
      return true;
    };
  };
  Play("text_set_time(",
       {
           {"see the values",
            [&] {
              return Count("sp_text  24, Off,") == 1 && Count("sp_text  25, 50,") == 1 &&
                     Count("sp_text  26, 50,") == 1 && Count("sp_text  27, 50,") == 1;
            }},
           {"see them on the screen, beside the plates",
            [&] {
              for (const Area& value : values)
                if (OverBackground(value) == 0) return false;
              for (size_t i = 0; i < 4; ++i) valueShown[i] = Copy(values[i]);
              for (const Plate& plate : plates) {
                plateShown.push_back(Copy(plate.area));
                labelled.push_back(LabelledPlate(plate.area));
              }
              return true;
            }},
           {"switch auto mode on", [&] { return autoSwitch.Step(Count("sp_text  24, On,") == 1); }},
           {"see On", seeAnew(0)},
           {"make the text faster", [&] { return faster.Step(Count("sp_text  25, 40,") == 1); }},
           {"see 40", seeAnew(1)},
           {"and faster", [&] { return faster.Step(Count("sp_text  25, 30,") == 1); }},
           {"see 30", seeAnew(1)},
           {"turn the music down", [&] { return musicDown.Step(Count("sp_text  26, 40,") == 1); }},
           {"see the music at 40", seeAnew(2)},
           {"turn the voices up", [&] { return voiceUp.Step(Count("sp_text  27, 60,") == 1); }},
           {"see the voices at 60", seeAnew(3)},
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

  ASSERT_EQ(plateShown.size(), std::size(plates));
  for (size_t i = 0; i < std::size(plates); ++i) {
    EXPECT_TRUE(labelled[i]) << "the plate \"" << plates[i].label << "\" shows its label";
    for (size_t j = i + 1; j < std::size(plates); ++j) {
      if (std::string(plates[i].label) == plates[j].label) continue;
      size_t differing = 0;
      for (size_t k = 0; k < plateShown[i].size(); ++k)
        differing += !LooksLike(plateShown[i][k], plateShown[j][k]);
      EXPECT_GT(differing, 20u) << "the plates \"" << plates[i].label << "\" and \"" << plates[j].label
                                << "\" look alike";
    }
  }
}

}  // namespace
