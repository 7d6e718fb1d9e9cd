// The pictures a game shows, checked pixel by pixel: the engine runs in this
// process (hidden window, the software renderer, or for the demo the GPU
// renderer as well) with the game program's start task, exactly as lumaro
// starts it, and every frame's picture is read through the renderer's frame
// hook right before it is presented.
// The games are the demo game as the build packs it and small games the
// tests assemble, whose scripts show, move, replace and clear images on
// layers and commit them with run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "demo_pictures.h"
#include "e2e/picture_compare.h"
#include "shell/program_values.h"
#include "script/script_context.h"
#include "script/script_log.h"
#include "shell/start_task.h"
#include "gl/gpu_factory.h"
#include "media/render/dib_renderer.h"
#include "media/render/gl/gpu_renderer.h"
#include "sys/display.h"
#include "sys/text_codec.h"
#include "sys/window.h"
#include "sys/window_present.h"
#include "media/image/image_fixtures.h"
#include "interface/log_lines.h"
#include "support/capture.h"
#include "support/engine_host.h"
#include "support/fake_input.h"
#include "support/files.h"
#include "support/game_folder.h"
#include "support/game_program_run.h"
#include "support/guide.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace {

using namespace pictures;

// Whether a pixel shows the expected look: the looks a test waits for lie
// far apart, and a few steps of the renderer's rounding are allowed.
bool LooksLike(uint32_t pixel, uint32_t expected) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int(pixel >> shift & 0xFF) - int(expected >> shift & 0xFF)) > 6) return false;
  return true;
}

// Moves the fake mouse to where a game pixel is shown: the game's picture
// stands letterboxed in the output rectangle of the window's client area.
void MoveMouseTo(int32_t x, int32_t y) {
  testing_support::MoveFakeMouseTo(x, y, demo::BackgroundWidth, demo::BackgroundHeight);
}

// A player's click on something that lights up under the mouse: the mouse
// goes onto it once it shows its normal (or hovered) look; the button goes
// down once the hovered look has stood a while (a press during a fade would
// be lost, as a player's is) and up once the press was taken (neither look
// shows any more), or up and down again when it was not.
class PlayerClick {
 public:
  PlayerClick(int32_t x, int32_t y, uint32_t normal, uint32_t hovered)
      : x_(x), y_(y), normal_(normal), hovered_(hovered) {}

  // One frame's picture; true once the click was taken.
  bool Step(const Pixels& frame, int32_t width) {
    const uint32_t pixel = frame[size_t(y_) * width + x_];
    const bool hovered = LooksLike(pixel, hovered_);
    ++frames_;
    switch (stage_) {
      case Stage::Appear:
        if (LooksLike(pixel, normal_) || hovered) {
          MoveMouseTo(x_, y_);
          Next(Stage::Hover);
        }
        break;
      case Stage::Hover:
        if (!hovered) frames_ = 0;
        if (frames_ == 10) {
          sys::inputFakeSetButton(sys::MouseButton::Left, true);
          Next(Stage::Taken);
        }
        break;
      case Stage::Taken:
        if (!hovered && !LooksLike(pixel, normal_)) {
          sys::inputFakeSetButton(sys::MouseButton::Left, false);
          Next(Stage::Done);
        } else if (frames_ == 30) {
          sys::inputFakeSetButton(sys::MouseButton::Left, false);
          Next(Stage::Hover);
        }
        break;
      case Stage::Done:
        break;
    }
    return stage_ == Stage::Done;
  }

 private:
  enum class Stage { Appear, Hover, Taken, Done };
  void Next(Stage stage) {
    stage_ = stage;
    frames_ = 0;
  }
  int32_t x_, y_;
  uint32_t normal_, hovered_;
  Stage stage_ = Stage::Appear;
  int frames_ = 0;  // how long the look of this stage has stood
};

class RunPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "save");
  }

  // Runs the game whose files lie in the search folders, at width x height,
  // until its script ends; keeps every picture that differs from the one
  // before it.
  // gpu: on the GPU renderer (engineFlags bit 3 and "/DX", which keeps it
  // where GL draws with the processor), else on the software one.
  void RunGame(int32_t width, int32_t height, const std::vector<fs::path>& folders, bool fullScreen = false,
               bool gpu = false) {
    testing_support::GameProgramRun run;
    run.programFolder = root_.path();
    run.productName = "Run Picture Test " + std::to_string(getpid());
    run.width = width;
    run.height = height;
    run.folders = folders;
    run.fullScreen = fullScreen;
    run.gpu = gpu;
    testing_support::RunGameProgram(run, [this](const tev::PixelBuffer& back) {
      std::lock_guard lock(mutex_);
      Pixels frame(back.pixels, back.pixels + size_t(back.width) * back.height);
      if (watch_) watch_(frame, back.width);
      if (!keepPictures_) return;
      if (!pictures_.empty() && pictures_.back() == frame) {
        // The picture asked for, once it has stood a while, is read back
        // from the window as the player sees it (on the UI thread, which
        // draws it).
        if (++samePictureFrames_ == 5 && readBack_ && frame == readBackPicture_) {
          readBack_ = false;
          TevAttachProcess(ReadBackJob, reinterpret_cast<intptr_t>(this));
        }
      } else {
        pictures_.push_back(std::move(frame));
        samePictureFrames_ = 0;
      }
    });
  }

  void WriteScript(const std::string& source) { ASSERT_TRUE(testing_support::AssembleGame(source, root_ / "data")); }
  void WriteImage(const std::string& name, const fixtures::Bytes& bytes) {
    ASSERT_TRUE(testing_support::WriteFile(root_ / "data" / name, bytes));
  }

  static void ReadBackJob(intptr_t self) {
    auto* test = reinterpret_cast<RunPictureTest*>(self);
    std::lock_guard lock(test->mutex_);
    sys::presentPending(tev::g_system->mainWindow);
    test->readBackResult_ =
        sys::presentReadBack(tev::g_system->mainWindow, &test->client_, &test->clientWidth_, &test->clientHeight_) ? 1 : 0;
    test->outputRect_ = tev::g_system->geometry.outputRect;
    sys::displayBounds(std::max(0, sys::windowDisplayIndex(tev::g_system->mainWindow)), &test->monitor_);
  }

  testing_support::TempFolder root_{"run_picture"};
  std::mutex mutex_;
  // Sees every frame's picture (and its width) before it is kept.
  std::function<void(const Pixels&, int32_t)> watch_;
  std::vector<Pixels> pictures_;
  // False for a long game that a watch follows: its pictures are not kept.
  bool keepPictures_ = true;
  int samePictureFrames_ = 0;
  bool readBack_ = false;
  Pixels readBackPicture_;  // the picture to read back from the window
  int readBackResult_ = -1;  // -1: the read back never ran
  // The client area read back from the window, and the output rectangle then.
  Pixels client_;
  int32_t clientWidth_ = 0;
  int32_t clientHeight_ = 0;
  TevRect outputRect_{};
  sys::Rect monitor_{};
};

TEST_F(RunPictureTest, DemoGameFadesInWipesToDuskAndEndsWithItsCharacterBackInTheMiddle) {
  const fs::path game = fs::path(TEV_BUILD_DIR) / "game";
  RunGame(demo::BackgroundWidth, demo::BackgroundHeight, {game / "data", game / "script", game / "image", game / "sound", game / "movie"});
  ASSERT_GE(pictures_.size(), 3u);
  // Nothing was shown before the first run: the frames before it are black.
  const Pixels first = DemoFirstPicture();
  EXPECT_EQ(pictures_.front(), Pixels(first.size(), 0xFF000000u));
  // The fade ends in the first picture, which stands until the wipe.
  size_t shown = 0;
  while (shown < pictures_.size() && pictures_[shown] != first) ++shown;
  ASSERT_LT(shown, pictures_.size()) << "the first picture never stood whole";
  EXPECT_GT(shown, 1u) << "the first picture came without a fade";
  EXPECT_EQ(Difference(pictures_.back(), DemoLastPicture(), demo::BackgroundWidth), "");
}

TEST_F(RunPictureTest, DemoMenuLightsUpUnderTheMouseAndAClickBringsTheDayBack) {
  testing_support::FakeInput input;
  const fs::path game = fs::path(TEV_BUILD_DIR) / "game";
  // A pixel of the sun button's panel, in its normal, hovered and pressed
  // look.
  const int32_t px = demo::MenuX + demo::ButtonWidth / 2;
  const int32_t py = demo::MenuY + demo::ButtonHeight / 2;
  const uint32_t looks[3] = {demo::ButtonPixel(px - demo::MenuX, py - demo::MenuY, 0),
                             demo::ButtonPixel(px - demo::MenuX, py - demo::MenuY + demo::ButtonHeight, 0),
                             demo::ButtonPixel(px - demo::MenuX, py - demo::MenuY + 2 * demo::ButtonHeight, 0)};
  constexpr int32_t SkyX = 100, SkyY = 100;
  enum Stage { WaitMenu, WaitHover, WaitPressed, WaitDay, Done };
  Stage stage = WaitMenu;
  // The player moves the mouse onto the sun once the menu stands at dusk,
  // presses the button once it lights up, lets go once it looks pressed,
  // and sees the day come back.
  watch_ = [&](const Pixels& frame, int32_t width) {
    const uint32_t button = frame[size_t(py) * width + px];
    const uint32_t sky = frame[size_t(SkyY) * width + SkyX];
    // The hidden window never gets the focus, which the engine's input needs.
    tev::g_system->active.store(1);
    switch (stage) {
      case WaitMenu:
        if (LooksLike(button, looks[0]) && LooksLike(sky, demo::DuskPixel(SkyX, SkyY))) {
          MoveMouseTo(px, py);
          stage = WaitHover;
        }
        break;
      case WaitHover:
        if (LooksLike(button, looks[1])) {
          sys::inputFakeSetButton(sys::MouseButton::Left, true);
          stage = WaitPressed;
        }
        break;
      case WaitPressed:
        // The click is taken on the press: the pressed look may stand for
        // a frame only before the menu goes and the day comes back.
        if (LooksLike(button, looks[2]) || LooksLike(sky, demo::BackgroundPixel(SkyX, SkyY))) {
          sys::inputFakeSetButton(sys::MouseButton::Left, false);
          stage = WaitDay;
        }
        break;
      case WaitDay:
        if (LooksLike(sky, demo::BackgroundPixel(SkyX, SkyY))) stage = Done;
        break;
      case Done:
        break;
    }
  };
  RunGame(demo::BackgroundWidth, demo::BackgroundHeight, {game / "data", game / "script", game / "image", game / "sound"});
  watch_ = nullptr;
  EXPECT_EQ(stage, Done) << "the menu went no further than stage " << int(stage);
  // The game went on after the click and ended as always.
  ASSERT_FALSE(pictures_.empty());
  EXPECT_EQ(Difference(pictures_.back(), DemoLastPicture(), demo::BackgroundWidth), "");
}

TEST_F(RunPictureTest, DemoMoonButtonAsksAQuestionAndTakesTheClickedAnswer) {
  testing_support::FakeInput input;
  const fs::path game = fs::path(TEV_BUILD_DIR) / "game";
  // A pixel of the moon button's panel in its normal and hovered look.
  const int32_t mx = demo::MenuX + demo::ButtonWidth / 2;
  const int32_t my = demo::MenuY2 + demo::ButtonHeight / 2;
  const uint32_t moonNormal = demo::ButtonPixel(mx - demo::MenuX, my - demo::MenuY2, 1);
  const uint32_t moonHovered = demo::ButtonPixel(mx - demo::MenuX, my - demo::MenuY2 + demo::ButtonHeight, 1);
  // A pixel of the second answer's frame: white as drawn, tinted by the
  // hover colour under the mouse (0xFFE080 times the frame's 0xF8F8F0).
  const int32_t fx = demo::ChoiceX + 1, fy = demo::ChoiceY2 + 1;
  const uint32_t frameNormal = 0xFFF8F8F0u;
  const uint32_t frameHovered = 0xFF000000u | (0xF8u * 0xFFu / 255) << 16 | (0xF8u * 0xE0u / 255) << 8 | 0xF0u * 0x80u / 255;
  constexpr int32_t SkyX = 100, SkyY = 100;
  enum Stage { WaitMenu, WaitHover, WaitPressed, WaitChoice, WaitChoiceHover, WaitAnswer, Done };
  Stage stage = WaitMenu;
  // The choice waits for a player: should a step never come, the game is
  // ended after a minute (longer under ThreadSanitizer) instead of holding
  // the suite.
  const auto start = std::chrono::steady_clock::now();
  bool ended = false;
  watch_ = [&](const Pixels& frame, int32_t width) {
    const uint32_t button = frame[size_t(my) * width + mx];
    const uint32_t answer = frame[size_t(fy) * width + fx];
    tev::g_system->active.store(1);
    switch (stage) {
      case WaitMenu:
        if (LooksLike(button, moonNormal) && LooksLike(frame[size_t(SkyY) * width + SkyX], demo::DuskPixel(SkyX, SkyY))) {
          MoveMouseTo(mx, my);
          stage = WaitHover;
        }
        break;
      case WaitHover:
        if (LooksLike(button, moonHovered)) {
          sys::inputFakeSetButton(sys::MouseButton::Left, true);
          stage = WaitPressed;
        }
        break;
      case WaitPressed:
        if (!LooksLike(button, moonHovered)) {
          sys::inputFakeSetButton(sys::MouseButton::Left, false);
          stage = WaitChoice;
        }
        break;
      case WaitChoice:
        // The question is asked first; the answers stand once it has gone
        // on (the second one may come up hovered: the mouse still stands
        // where the moon button was).
        if (LooksLike(answer, frameNormal) || LooksLike(answer, frameHovered)) {
          MoveMouseTo(demo::ChoiceX + demo::ChoiceWidth / 2, demo::ChoiceY2 + demo::ChoiceHeight / 2);
          stage = WaitChoiceHover;
        }
        break;
      case WaitChoiceHover:
        if (LooksLike(answer, frameHovered)) {
          sys::inputFakeSetButton(sys::MouseButton::Left, true);
          stage = WaitAnswer;
        }
        break;
      case WaitAnswer:
        if (!LooksLike(answer, frameHovered) && !LooksLike(answer, frameNormal)) {
          sys::inputFakeSetButton(sys::MouseButton::Left, false);
          stage = Done;
        }
        break;
      case Done:
        break;
    }
    if (stage != Done && !ended && std::chrono::steady_clock::now() - start > testing_support::HangLimit(std::chrono::seconds(60))) {
      ended = true;
      TevEnd();
    }
  };
  RunGame(demo::BackgroundWidth, demo::BackgroundHeight, {game / "data", game / "script", game / "image", game / "sound"});
  watch_ = nullptr;
  EXPECT_EQ(stage, Done) << "the question went no further than stage " << int(stage);
  // The game went on after the answer and ended as always.
  ASSERT_FALSE(pictures_.empty());
  EXPECT_EQ(Difference(pictures_.back(), DemoLastPicture(), demo::BackgroundWidth), "");
}

// The wheel turned by notches (positive away from the player), as the window
// system reports it to the game's window.
void TurnWheel(int32_t notches) {
  const auto delta = static_cast<uint16_t>(static_cast<int16_t>(notches * 120));
  sys::postMessage(tev::g_system->mainWindow, sys::MsgMouseWheel, uintptr_t{delta} << 16, 0);
}

// Whether a pixel of the rectangle is light: text drawn in white over the
// dark veil.
bool LightIn(const Pixels& frame, int32_t width, int32_t x0, int32_t y0, int32_t w, int32_t h) {
  for (int32_t y = y0; y < y0 + h; ++y)
    for (int32_t x = x0; x < x0 + w; ++x) {
      const uint32_t pixel = frame[size_t(y) * width + x];
      if ((pixel >> 16 & 0xFF) > 0xC0 && (pixel >> 8 & 0xFF) > 0xC0 && (pixel & 0xFF) > 0xC0) return true;
    }
  return false;
}

// The lines a game that works writes to its log, as the guide's table of log
// lines marks them ("Expected: ...").
std::vector<std::string> GuideExpectedLogLines() {
  std::vector<std::string> lines;
  for (const std::vector<std::string>& row :
       testing_support::GuideTable(testing_support::GuideText(), "## Reading the log"))
    if (row.size() == 2 && row[1].rfind("Expected", 0) == 0) lines.push_back(testing_support::CodeSpan(row[0]));
  return lines;
}

// The example game of the guide (docs/example, made by the build with the
// tools as the guide gives them) played by a player with the mouse and the
// keyboard: Start on the title, the lines read on with clicks, the first
// answer of the choice; at the evening line the wheel up opens the backlog
// and the wheel down closes it, a right click opens the save screen and a
// click on the second slot saves there; the story ends back at the title,
// whose Load shows the slot with its thumbnail, date and text; a click on it
// goes on at the saved line, where the Up key opens the backlog and a right
// click closes it; the story ends at the title again, and Quit ends the game.
// Its log holds no line the guide does not call expected.
TEST_F(RunPictureTest, GuideExampleGameOpensItsBacklogSavesLoadsAndEndsAtItsTitle) {
  testing_support::FakeInput input;
  LogLines log;
  testing_support::DebugOutputCapture output;
  const fs::path game = fs::path(TEV_BUILD_DIR) / "example";
  const std::string eveningLine = "The evening comes. Turn the wheel up to read again.";
  // Pixels of the buttons (made of the demo's button pictures: Start of the
  // sun's, the others of the moon's) at rest and under the mouse, and of
  // the first answer's plate (right of its text), tinted by the hover colour
  // 0xFFE080 under the mouse.
  const int32_t bx = 150, by = 30, plateCx = 225, plateCy = 30;
  const uint32_t sunNormal = demo::ButtonPixel(bx, by, 0);
  const uint32_t sunHovered = demo::ButtonPixel(bx, by + demo::ButtonHeight, 0);
  const uint32_t moonNormal = demo::ButtonPixel(bx, by, 1);
  const uint32_t moonHovered = demo::ButtonPixel(bx, by + demo::ButtonHeight, 1);
  const uint32_t plateNormal = demo::ButtonPixel(plateCx, plateCy, 1);
  const uint32_t hoverRow = demo::ButtonPixel(plateCx, plateCy + demo::ButtonHeight, 1);
  const uint32_t plateHovered = 0xFF000000u | ((hoverRow >> 16 & 0xFF) * 0xFFu / 255) << 16 |
                                ((hoverRow >> 8 & 0xFF) * 0xE0u / 255) << 8 | (hoverRow & 0xFF) * 0x80u / 255;
  // The title's buttons at (520, 330), (520, 410) and (520, 490); the first
  // answer at (400, 240); the second slot's plate at (160, 320), its
  // thumbnail at (420, 320), its date at (570, 320) and its text below.
  PlayerClick startClick(520 + bx, 330 + by, sunNormal, sunHovered);
  PlayerClick answerClick(400 + plateCx, 240 + plateCy, plateNormal, plateHovered);
  PlayerClick saveSlotClick(160 + bx, 320 + by, moonNormal, moonHovered);
  PlayerClick loadClick(520 + bx, 410 + by, moonNormal, moonHovered);
  PlayerClick loadSlotClick(160 + bx, 320 + by, moonNormal, moonHovered);
  PlayerClick quitClick(520 + bx, 490 + by, moonNormal, moonHovered);
  // Clicks on the message window read the lines on (a line still revealing
  // shows whole first); the right button, the Up key and the wheel (up:
  // away from the player) as the window system reports them.
  testing_support::Again reader([](bool down) {
    if (down) MoveMouseTo(640, 660);
    sys::inputFakeSetButton(sys::MouseButton::Left, down);
  });
  testing_support::Again rightButton([](bool down) { sys::inputFakeSetButton(sys::MouseButton::Right, down); });
  testing_support::Again upKey([](bool down) { sys::inputFakeSetKey(sys::VkUp, down); });
  testing_support::Again wheelUp([](bool down) {
    if (down) TurnWheel(1);
  });
  testing_support::Again wheelDown([](bool down) {
    if (down) TurnWheel(-1);
  });
  // The sky above the scene at dusk, and under the backlog's veil.
  constexpr int32_t SkyX = 100, SkyY = 100;
  const uint32_t sky = demo::DuskPixel(SkyX, SkyY);
  const uint32_t veiled = Over(sky, demo::VeilPixel(SkyX, SkyY));
  const fs::path savePath = root_ / "save" / "save001.dat";
  constexpr size_t ThumbnailAt = 4132;
  constexpr int32_t ThumbnailWidth = 128, ThumbnailHeight = 72;
  bool thumbnailShown = false, dateShown = false, textShown = false;
  auto count = [&](const std::string& prefix) { return log.CountStartingWith(adv::LogKeyCommand, prefix); };

  using Step = std::function<bool(const Pixels&, int32_t)>;
  const std::vector<std::pair<const char*, Step>> steps = {
      {"click Start", [&](const Pixels& f, int32_t w) { return startClick.Step(f, w); }},
      {"read on to the choice", [&](const Pixels&, int32_t) { return reader.Step(count("select[1] ") == 1); }},
      {"take the first answer", [&](const Pixels& f, int32_t w) { return answerClick.Step(f, w); }},
      {"see the evening line", [&](const Pixels&, int32_t) { return count("text  " + eveningLine) == 1; }},
      {"turn the wheel up", [&](const Pixels&, int32_t) { return wheelUp.Step(count("history_begin") == 1); }},
      {"see the backlog over its veil",
       [&](const Pixels& f, int32_t w) { return LooksLike(f[size_t(SkyY) * w + SkyX], veiled); }},
      {"turn the wheel down", [&](const Pixels&, int32_t) { return wheelDown.Step(count("history_end") == 1); }},
      {"see the backlog closed",
       [&](const Pixels& f, int32_t w) { return LooksLike(f[size_t(SkyY) * w + SkyX], sky); }},
      {"right-click for the save screen",
       [&](const Pixels&, int32_t) { return rightButton.Step(count("sp_text  31, Save where?") == 1); }},
      {"click the second slot", [&](const Pixels& f, int32_t w) { return saveSlotClick.Step(f, w); }},
      {"see the save made", [&](const Pixels&, int32_t) { return count("save  ") == 1; }},
      {"read on to the end", [&](const Pixels&, int32_t) { return reader.Step(count("bgm_stop") == 1); }},
      {"see the title again", [&](const Pixels&, int32_t) { return count("sp_text  22, Load") == 2; }},
      {"click Load", [&](const Pixels& f, int32_t w) { return loadClick.Step(f, w); }},
      {"see the load screen", [&](const Pixels&, int32_t) { return count("sp_text  31, Load which?") == 1; }},
      {"see the slot's thumbnail, date and text",
       [&](const Pixels& f, int32_t w) {
         // The thumbnail as the file holds it, drawn over the veil (opaque,
         // within the renderer's rounding); white text beside it.
         const std::vector<uint8_t> save = testing_support::ReadFile(savePath);
         if (save.size() < ThumbnailAt + 4 * ThumbnailWidth * ThumbnailHeight) return false;
         thumbnailShown = true;
         for (int32_t y = 0; y < ThumbnailHeight && thumbnailShown; ++y)
           for (int32_t x = 0; x < ThumbnailWidth && thumbnailShown; ++x) {
             uint32_t pixel;
             std::memcpy(&pixel, &save[ThumbnailAt + 4 * (size_t(y) * ThumbnailWidth + x)], 4);
             thumbnailShown = LooksLike(f[size_t(320 + y) * w + 420 + x], pixel);
           }
         dateShown = LightIn(f, w, 570, 320, 200, 24);
         textShown = LightIn(f, w, 570, 346, 600, 48);
         return thumbnailShown && dateShown && textShown;
       }},
      {"click the slot", [&](const Pixels& f, int32_t w) { return loadSlotClick.Step(f, w); }},
      {"see the saved line again",
       [&](const Pixels&, int32_t) { return count("load ") == 1 && count("text  " + eveningLine) == 2; }},
      {"press Up", [&](const Pixels&, int32_t) { return upKey.Step(count("history_begin") == 2); }},
      {"see the backlog again",
       [&](const Pixels& f, int32_t w) { return LooksLike(f[size_t(SkyY) * w + SkyX], veiled); }},
      {"right-click it away", [&](const Pixels&, int32_t) { return rightButton.Step(count("history_end") == 2); }},
      {"read on to the end again", [&](const Pixels&, int32_t) { return reader.Step(count("bgm_stop") == 2); }},
      {"see the title once more", [&](const Pixels&, int32_t) { return count("sp_text  23, Quit") == 3; }},
      {"click Quit", [&](const Pixels& f, int32_t w) { return quitClick.Step(f, w); }},
  };
  // The wipe to the evening goes through the rule mask Mask00 (packed with
  // the pictures), which opens the bottom right first: for a while the day
  // stands at the top left and the dusk at the right.
  constexpr int32_t DayX = 10, DayY = 10, DuskX = 1200, DuskY = 400;
  bool wipedThroughTheMask = false;
  size_t step = 0;
  const auto start = std::chrono::steady_clock::now();
  bool ended = false;
  keepPictures_ = false;
  watch_ = [&](const Pixels& frame, int32_t width) {
    // The hidden window never gets the focus, which the engine's input needs.
    tev::g_system->active.store(1);
    if (step < steps.size() && steps[step].second(frame, width)) ++step;
    if (LooksLike(frame[size_t(DayY) * width + DayX], demo::BackgroundPixel(DayX, DayY)) &&
        LooksLike(frame[size_t(DuskY) * width + DuskX], demo::DuskPixel(DuskX, DuskY)))
      wipedThroughTheMask = true;
    // Should a step never come, the game is ended instead of holding the
    // suite; the bound is far above a run under the thread sanitizer on a
    // busy machine.
    if (step < steps.size() && !ended &&
        std::chrono::steady_clock::now() - start > testing_support::HangLimit(std::chrono::seconds(300))) {
      ended = true;
      TevEnd();
    }
  };
  RunGame(demo::BackgroundWidth, demo::BackgroundHeight,
          {game / "data", game / "script", game / "image", game / "sound"});
  watch_ = nullptr;
  ASSERT_EQ(step, steps.size()) << "the player got no further than \"" << steps[std::min(step, steps.size() - 1)].first
                                << "\"\n"
                                << log.All();
  EXPECT_FALSE(ended) << "the game ended by Quit";
  EXPECT_TRUE(wipedThroughTheMask);

  // The answer (the day: 1) is in system memory word 0; slot 1 holds the
  // evening line's snapshot, with its line as its text.
  const std::vector<uint8_t> system = testing_support::ReadFile(root_ / "save" / "system.dat");
  constexpr size_t MemoryOffset = 3762;
  ASSERT_GE(system.size(), MemoryOffset + 4);
  EXPECT_EQ(system[MemoryOffset], 1);
  const std::vector<uint8_t> save = testing_support::ReadFile(savePath);
  ASSERT_GT(save.size(), 8 + eveningLine.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&save[8])), eveningLine);
  EXPECT_TRUE(thumbnailShown && dateShown && textShown);

  // Its log: only the lines the guide calls expected.
  const std::vector<std::string> expected = GuideExpectedLogLines();
  ASSERT_FALSE(expected.empty()) << "the guide's table of log lines marks none as expected";
  const std::string text = output.text();
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = sys::toUtf8(text.substr(at, end - at));
    EXPECT_NE(std::find(expected.begin(), expected.end(), line), expected.end())
        << "the example's log has a line the guide does not expect: " << line;
    at = end + 1;
  }
}

// A slot screen's dates and times: each drawn on the layer and at the place
// its call gives, in the form its mode asks for (the mode is the first
// argument pushed, so the last one the command takes).
TEST_F(RunPictureTest, SaveDatesAndTimesAreDrawnWhereAndAsTheirCallsAsk) {
  constexpr int32_t Width = 320, Height = 160;
  WriteScript(R"(
      save_set_font_size(16)
      save_set_font_color(0x000000, 0xFFFFFF)
      save_point(0)
      save(0, 3)
      save_get_date(0, 10, 8, 3, 5)
      save_get_date(1, 40, 8, 3, 6)
      save_get_time(0, 70, 8, 3, 7)
      save_get_time(1, 100, 8, 3, 8)
      run(0, 0, 0)
      run(0, 0, 0)
      end
  )");
  RunGame(Width, Height, {root_ / "data"});
  ASSERT_FALSE(pictures_.empty());
  const Pixels& last = pictures_.back();
  // The rightmost light pixel of the rows from top to top + 24; -1 for none.
  auto rightEdge = [&](int32_t top) {
    int32_t right = -1;
    for (int32_t y = top; y < top + 24; ++y)
      for (int32_t x = 0; x < Width; ++x)
        if (LightIn(last, Width, x, y, 1, 1)) right = std::max(right, x);
    return right;
  };
  for (int32_t top : {2, 32, 62, 92}) EXPECT_FALSE(LightIn(last, Width, 0, top, 8, 24)) << "left of x 8, row " << top;
  // "2025/01/31" and the same with the weekday; "13:05:09" and "13:05".
  const int32_t date = rightEdge(10), dateWithDay = rightEdge(40), time = rightEdge(70), shortTime = rightEdge(100);
  EXPECT_GT(date, 8);
  EXPECT_GT(dateWithDay, date);
  EXPECT_GT(shortTime, 8);
  EXPECT_GT(time, shortTime);
}

// The alpha (1 to 255) with which the software renderer blends over onto
// under to give pixel, else -1.
int32_t BlendAlpha(uint32_t pixel, uint32_t under, uint32_t over) {
  for (uint32_t alpha = 1; alpha <= 255; ++alpha)
    if (Over(under, over, alpha << 24 | 0xFFFFFFu) == pixel) return int32_t(alpha);
  return -1;
}

TEST_F(RunPictureTest, FadeBlendsTheOldPictureIntoTheNewOneAndTheScriptWaitsForIt) {
  constexpr int32_t Width = 64, Height = 48;
  WriteScript(R"(
      sp_set_ex(0, 0, 0, 0, file("#FFFF0000"))
      run(0, 0, 0)
      run(0, 0, 0)
      sp_set_ex(0, 0, 0, 0, file("#FF0000FF"))
      run(1, 500, 0)
      sp_set_ex(0, 0, 0, 1, file("#FF00FF00"))
      run(0, 0, 0)
      run(0, 0, 0)
      end
  )");
  RunGame(Width, Height, {root_ / "data"});
  const uint32_t red = Over(0xFF000000u, 0xFFFF0000u);
  const uint32_t blue = Over(0xFF000000u, 0xFF0000FFu);
  const uint32_t green = Over(blue, 0xFF00FF00u);  // layer 1 over the blue layer 0
  // Black, red, the blends from red to blue with a falling alpha, blue, then green.
  std::vector<uint32_t> seen;
  for (const Pixels& picture : pictures_) {
    for (uint32_t pixel : picture) ASSERT_EQ(pixel, picture[0]) << "one colour at a time";
    seen.push_back(picture[0]);
  }
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen[0], 0xFF000000u);
  EXPECT_EQ(seen[1], red);
  EXPECT_EQ(seen[seen.size() - 2], blue);
  EXPECT_EQ(seen.back(), green);
  // The captured picture (red as drawn) over the new one.
  int32_t lastAlpha = 256;
  for (size_t i = 2; i + 2 < seen.size(); ++i) {
    const int32_t alpha = BlendAlpha(seen[i], blue, red);
    ASSERT_GT(alpha, 0) << "picture " << i << std::hex << " 0x" << seen[i];
    EXPECT_LT(alpha, lastAlpha) << "picture " << i;
    lastAlpha = alpha;
  }
}

// Started in full screen, the window covers the monitor and the picture sits
// in the middle at the game's aspect, the bars black.
TEST_F(RunPictureTest, DemoStartedFullScreenIsLetterboxed) {
  const fs::path game = fs::path(TEV_BUILD_DIR) / "game";
  const Pixels expected = DemoFirstPicture();
  readBack_ = true;
  readBackPicture_ = expected;
  RunGame(demo::BackgroundWidth, demo::BackgroundHeight, {game / "data", game / "script", game / "image", game / "sound", game / "movie"}, true);
  ASSERT_FALSE(pictures_.empty());
  EXPECT_EQ(Difference(pictures_.back(), DemoLastPicture(), demo::BackgroundWidth), "");
  ASSERT_FALSE(client_.empty()) << "the picture was never read back from the window (" << readBackResult_ << ")";
  const sys::Rect monitor = monitor_;
  EXPECT_EQ(clientWidth_, monitor.right - monitor.left);
  EXPECT_EQ(clientHeight_, monitor.bottom - monitor.top);
  const TevRect out = outputRect_;
  const int32_t outWidth = out.right - out.left;
  const int32_t outHeight = out.bottom - out.top;
  ASSERT_GT(outWidth, 0);
  ASSERT_GT(outHeight, 0);
  // The game's aspect, centred, touching two opposite edges.
  EXPECT_NEAR(double(outWidth) / outHeight, double(demo::BackgroundWidth) / demo::BackgroundHeight, 0.01);
  EXPECT_TRUE((out.left == 0 && out.right == clientWidth_) || (out.top == 0 && out.bottom == clientHeight_));
  EXPECT_LE(std::abs(out.left - (clientWidth_ - out.right)), 1);
  EXPECT_LE(std::abs(out.top - (clientHeight_ - out.bottom)), 1);
  int bars = 0;
  int inside = 0;
  for (int32_t y = 0; y < clientHeight_; y += 7) {
    for (int32_t x = 0; x < clientWidth_; x += 7) {
      const uint32_t shown = client_[size_t(y) * clientWidth_ + x] & 0xFFFFFF;
      if (x < out.left || x >= out.right || y < out.top || y >= out.bottom) {
        EXPECT_EQ(shown, 0u) << "bar at " << x << "," << y;
        ++bars;
        continue;
      }
      // Scaled smoothly: each channel lies between the lowest and highest of
      // the picture's pixels around the spot it comes from.
      const int32_t px = int32_t(int64_t(x - out.left) * demo::BackgroundWidth / outWidth);
      const int32_t py = int32_t(int64_t(y - out.top) * demo::BackgroundHeight / outHeight);
      bool near = true;
      for (int shift = 0; shift <= 16; shift += 8) {
        int low = 255;
        int high = 0;
        for (int32_t dy = -2; dy <= 2; ++dy)
          for (int32_t dx = -2; dx <= 2; ++dx) {
            const int32_t sx = std::clamp(px + dx, 0, demo::BackgroundWidth - 1);
            const int32_t sy = std::clamp(py + dy, 0, demo::BackgroundHeight - 1);
            const int value = int(expected[size_t(sy) * demo::BackgroundWidth + sx] >> shift & 0xFF);
            low = std::min(low, value);
            high = std::max(high, value);
          }
        const int channel = int(shown >> shift & 0xFF);
        near &= channel >= low - 2 && channel <= high + 2;
      }
      EXPECT_TRUE(near) << "picture at " << x << "," << y << ": " << std::hex << shown;
      if (!near) return;
      ++inside;
    }
  }
  EXPECT_GT(inside, 0);
  EXPECT_GT(bars + inside, 0);
}

TEST_F(RunPictureTest, DemoGameShowsTheSamePicturesOnTheGpuRenderer) {
  if (const char* why = gl_testing::GlUnavailable()) GTEST_SKIP() << why;
  const fs::path game = fs::path(TEV_BUILD_DIR) / "game";
  RunGame(demo::BackgroundWidth, demo::BackgroundHeight, {game / "data", game / "script", game / "image"}, false,
          true);
  ASSERT_GE(pictures_.size(), 3u);
  EXPECT_EQ(pictures_.front(), Pixels(pictures_.front().size(), 0xFF000000u));
  // The GPU blends exactly where the software renderer truncates: within 4.
  const Pixels first = DemoFirstPicture();
  const bool firstShown = std::any_of(pictures_.begin(), pictures_.end(), [&](const Pixels& picture) {
    return DifferenceBeyond(picture, first, demo::BackgroundWidth, 4).empty();
  });
  EXPECT_TRUE(firstShown) << "the first picture never stood whole";
  EXPECT_EQ(DifferenceBeyond(pictures_.back(), DemoLastPicture(), demo::BackgroundWidth, 4), "");
}

TEST_F(RunPictureTest, ScriptShowsMovesReplacesAndClearsImages) {
  constexpr int32_t Width = 160, Height = 120;
  // A background of stripes, a figure with a transparent outline, and a
  // second figure of another size.
  Pixels background(size_t(Width) * Height);
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x)
      background[size_t(y) * Width + x] = 0xFF000000u | uint32_t(x) << 16 | uint32_t(y * 2) << 8 | 0x40;
  Pixels one(20 * 30, 0xFFE0C020u);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 20; ++x)
      if (x < 2 || x >= 18 || y < 2) one[size_t(y) * 20 + x] = 0;
  const Pixels two(16 * 24, 0xFF2040E0u);
  WriteImage("bg.pgd", [&] {
    fixtures::Bytes bytes;
    for (uint32_t pixel : background)
      for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(pixel >> shift));
    fixtures::Bytes file = fixtures::MakeGe(Width, Height, 0, bytes);
    fixtures::PutU32(file, 4, 0);  // placed at (0, 0)
    fixtures::PutU32(file, 8, 0);
    return file;
  }());
  WriteImage("one.png", fixtures::EncodePng(one, 20, 30));
  WriteImage("two.png", fixtures::EncodePng(two, 16, 24));
  WriteScript(R"(
      sp_set_ex(0, 0xFFFF, 0xFFFF, 0, file("BG"))
      sp_set(2, 10, 5, file("ONE"))
      run(0, 0, 0)
      sp_set(0, 4, 5, file("ONE"))
      run(0, 0, 0)
      sp_set(0, 4, 5, file("TWO"))
      run(0, 0, 0)
      sp_cls(5)
      run(0, 0, 0)
      run(0, 0, 0)
      end
  )");
  RunGame(Width, Height, {root_ / "data"});

  // Slot 10 of the grid is x = 10 * 8 - 10; slot 4 is x = 4 * 8 - w / 2.
  const std::vector<Pixels> expected = {
      Pixels(size_t(Width) * Height, 0xFF000000u),
      Compose(Width, Height, {{&background, Width, Height, 0, 0}, {&one, 20, 30, 70, Height - 30}}),
      Compose(Width, Height, {{&background, Width, Height, 0, 0}, {&one, 20, 30, 22, 0}}),
      Compose(Width, Height, {{&background, Width, Height, 0, 0}, {&two, 16, 24, 24, 0}}),
      Compose(Width, Height, {{&background, Width, Height, 0, 0}}),
  };
  ASSERT_EQ(pictures_.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(Difference(pictures_[i], expected[i], Width), "") << "picture " << i;
}

}  // namespace
