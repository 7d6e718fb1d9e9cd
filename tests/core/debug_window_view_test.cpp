// The debug windows on screen, under the offscreen driver: the test's thread
// is the UI thread; clicks, typing and keys go in as SDL events, and the
// drawn windows are read back through their presenters.
#include "core/debug_window_view.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TEV.h"
#include "core/debug_tool.h"
#include "core/debug_window.h"
#include "core/engine_fixture.h"
#include "sys/profile.h"
#include "sys/thread_queue.h"
#include "sys/window.h"
#include "sys/window_present.h"
#include "support/files.h"

namespace {

constexpr uint32_t White = 0xFFFFFF;

class DebugWindowViewTest : public EngineStateTest {
 protected:
  void SetUp() override {
    EngineStateTest::SetUp();
    ASSERT_TRUE(engine_.StartWindow(64, 64));
    // The report folder and setting.ini are taken from programFolder, so both land in the test's
    // temporary folder; the move test later reads setting.ini back from folder_. snprintf
    // truncates a longer path and always terminates it.
    std::snprintf(tev::g_system->programFolder, sizeof(tev::g_system->programFolder), "%s",
                  folder_.string().c_str());
    tev::g_system->params.debug = 1;
    std::filesystem::create_directories(folder_ / "_TEV_DEBUG_REPORT_");
    // Output windows large enough for their rows, away from the status window.
    std::string settings;
    for (const char* name : {"output", "memory", "other", "system"}) {
      // profileSetValue returns the whole updated text, so the result is fed back in to collect
      // all twelve keys (four sections, three keys each).
      settings = sys::profileSetValue(settings, name, "x", "400");
      settings = sys::profileSetValue(settings, name, "w", "320");
      // 320 by 240 is the client size that the first test asserts after reading the pixels back.
      settings = sys::profileSetValue(settings, name, "h", "240");
    }
    // Written before any debug window exists, so windows created later in the tests can take these
    // sizes.
    ASSERT_TRUE(testing_support::WriteFile(folder_ / "setting.ini", settings));
    tev::DebugStatusWindowCreate();
    ASSERT_NE(tev::DebugViewWindow(tev::DebugViewStatusKey), nullptr);
  }
  void TearDown() override {
    // Output windows go first, then the status window, and both go before the engine state is
    // stopped.
    tev::DebugOutputWindowRemoveAll();
    tev::DebugStatusWindowDestroy();
    EngineStateTest::TearDown();
  }

  // Handles the UI thread's messages until done() holds (at most 10 s).
  static bool PumpUntil(const std::function<bool()>& done) {
    // The deadline is real time, so a condition that never holds fails the test after 10 s instead
    // of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      sys::Message message;
      while (sys::peekMessage(&message)) sys::dispatchMessage(message);
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      // This is a bounded wait, so done() is polled again even when no message arrives, for
      // example when only the game thread changed something.
      sys::waitMessage(5);
    }
  }
  static uint32_t SdlId(int32_t key) {
    // Pushed events must carry the SDL window ID, because the driver routes each event to its
    // window by that ID.
    return SDL_GetWindowID(static_cast<SDL_Window*>(sys::windowNativeHandle(tev::DebugViewWindow(key))));
  }
  // Pushes a press and a release at client coordinates. clicks is SDL's click count, so 2 makes
  // the pair read as the second click of a double click.
  static void Click(int32_t key, int32_t x, int32_t y, int clicks = 1) {
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event event{};
      event.button.type = type;
      event.button.windowID = SdlId(key);
      event.button.button = SDL_BUTTON_LEFT;
      event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      event.button.clicks = static_cast<Uint8>(clicks);
      event.button.x = x;
      event.button.y = y;
      SDL_PushEvent(&event);
    }
  }
  static void ClickItem(int32_t id) {
    sys::Rect rect{};
    // An ASSERT failure here returns from this helper only; the caller goes on, but the test is
    // marked failed.
    ASSERT_TRUE(tev::DebugViewMenuItemRect(id, &rect)) << "menu item " << id;
    // Clicks the centre of the item. For example, left 10 and right 50 give x 30.
    Click(tev::DebugViewStatusKey, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  }
  static void Type(int32_t key, const char* text) {
    SDL_Event event{};
    event.text.type = SDL_TEXTINPUT;
    event.text.windowID = SdlId(key);
    // SDL's text buffer has a fixed size; snprintf cuts longer text and keeps it terminated.
    std::snprintf(event.text.text, sizeof(event.text.text), "%s", text);
    SDL_PushEvent(&event);
  }
  static void Press(int32_t key, SDL_Keycode code) {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
      // The event is zero-initialised, so only sym is set: scancode and modifiers stay zero.
      SDL_Event event{};
      event.key.type = type;
      event.key.windowID = SdlId(key);
      event.key.keysym.sym = code;
      SDL_PushEvent(&event);
    }
  }
  // The client area as last drawn, 0xRRGGBB.
  static std::vector<uint32_t> Pixels(int32_t key, int32_t* width, int32_t* height) {
    std::vector<uint32_t> pixels;
    // This is EXPECT rather than ASSERT, so a failed readback still returns, with an empty vector.
    EXPECT_TRUE(sys::presentReadBack(tev::DebugViewWindow(key), &pixels, width, height));
    // Drops the top byte so that each pixel compares as 0xRRGGBB against White.
    for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
    return pixels;
  }
  // Pixels of the rectangle that are not the background.
  static int Inked(const std::vector<uint32_t>& pixels, int32_t width, int32_t left, int32_t top, int32_t right,
                   int32_t bottom) {
    int count = 0;
    for (int32_t y = top; y < bottom; ++y)
      for (int32_t x = left; x < right; ++x) count += pixels[size_t(y) * width + x] != White;
    return count;
  }
  // A double click on a row of watch window 11; true once its edit runs
  // (typed text reaches SDL's queue only while text input is on).
  static bool BeginEdit(int32_t row) {
    // Clicks at x 80, 8 px below the row's top, which is inside the row. The first click counts 1
    // and the second counts 2.
    Click(11, 80, RowTop(row) + 8, 1);
    Click(11, 80, RowTop(row) + 8, 2);
    // The edit state lives in g_system->debugWindows. Waiting for it guarantees that text input is
    // on before Type pushes anything.
    return PumpUntil([row] {
      const tev::DebugWindowState& models = tev::g_system->debugWindows;
      return models.editKey == 11 && models.editRow == row;
    });
  }
  // Row r starts below the header at r times the row height, and RowTop(r + 1) - 1 is the grid
  // line under row r.
  static int32_t RowTop(int32_t row) { return tev::DebugViewHeaderHeight + row * tev::DebugViewRowHeight; }

  testing_support::TempFolder folder_{"debug_window_view"};
};

TEST_F(DebugWindowViewTest, ALinePrintedFromAnotherThreadIsDrawnInItsRowBetweenGridLines) {
  ASSERT_EQ(TevDebugWindowCreate(16, "output", 1), 1);
  // The game thread prints; only the UI thread draws.
  std::thread game([] { TevDebugPrintf(16, "", "hello world"); });
  game.join();
  // Waits for three things: the window exists, it has drawn once, and the model holds the one
  // line.
  ASSERT_TRUE(PumpUntil([] {
    auto model = tev::DebugOutputWindowGet(16);
    return tev::DebugViewWindow(16) && tev::DebugViewDrawCount(16) > 0 && model && model->rows.size() == 1;
  }));
  // A second line, so that the draw that counts is the one after both prints.
  TevDebugPrintf(16, "", "x");
  const uint32_t draws = tev::DebugViewDrawCount(16);
  ASSERT_TRUE(PumpUntil([&] { return tev::DebugViewDrawCount(16) > draws; }));
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels = Pixels(16, &width, &height);
  ASSERT_EQ(width, 320);
  ASSERT_EQ(height, 240);
  const int32_t lineY = RowTop(1) - 1;  // the grid line under row 0
  // Columns 4 to 190 exclude the grid line. The thresholds differ because "hello world" leaves far
  // more ink than "x".
  EXPECT_GT(Inked(pixels, width, 4, RowTop(0), 190, lineY), 40) << "row 0 shows no text";
  EXPECT_GT(Inked(pixels, width, 4, RowTop(1), 190, RowTop(2) - 1), 3) << "row 1 shows no text";
  EXPECT_EQ(Inked(pixels, width, 4, RowTop(2), 190, RowTop(3) - 1), 0) << "row 2 is empty";
  // The grid: a line right under each row, across the whole width; a column edge.
  EXPECT_EQ(Inked(pixels, width, 0, lineY, width, lineY + 1), width);
  // Nothing is drawn at x 250 in the row above the line, which is right of the text area.
  EXPECT_EQ(Inked(pixels, width, 250, lineY - 1, 251, lineY), 0);
  // Row 4 is empty, yet column 199 is inked for the full row height: the column edge runs through
  // rows without text too.
  EXPECT_EQ(Inked(pixels, width, 199, RowTop(4), 200, RowTop(5)), tev::DebugViewRowHeight);
}

TEST_F(DebugWindowViewTest, ADoubleClickTypingAndEnterStoreAWatchRowEscapeForgetsIt) {
  ASSERT_EQ(TevDebugWindowCreate(11, "memory", 3), 1);
  int32_t values[8] = {};
  int32_t* array = values;
  // The model reads the eight ints through array, and each row is labelled by its index, so row 5
  // is labelled "5".
  TevDebugSetData(11, &array, 8);
  ASSERT_TRUE(PumpUntil([] { return tev::DebugViewDrawCount(11) > 0; }));

  ASSERT_TRUE(BeginEdit(5));
  Type(11, "42");
  Press(11, SDLK_RETURN);
  ASSERT_TRUE(PumpUntil([&] {
    // The stored edit reaches values only when this frame runs, so it is called inside the pump on
    // this thread.
    tev::DebugWindowsFrame();  // the game thread's part
    return values[5] == 42;
  }));
  auto model = tev::DebugOutputWindowGet(11);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->rows[5].label, "5");
  EXPECT_EQ(model->rows[5].value, "42");

  // Escape leaves the row as it was; Backspace takes a character back.
  ASSERT_TRUE(BeginEdit(3));
  Type(11, "78");
  Press(11, SDLK_ESCAPE);
  ASSERT_TRUE(BeginEdit(4));
  Type(11, "-9");
  // "-9" with one Backspace leaves "-", and typing "12" then gives "-12".
  Press(11, SDLK_BACKSPACE);
  Type(11, "12");
  Press(11, SDLK_RETURN);
  ASSERT_TRUE(PumpUntil([&] {
    tev::DebugWindowsFrame();
    return values[4] == -12;
  }));
  // Escape dropped "78", so the int stays 0 and the row's text stays empty.
  EXPECT_EQ(values[3], 0);
  EXPECT_EQ(tev::DebugOutputWindowGet(11)->rows[3].value, "");
  EXPECT_EQ(values[5], 42);
}

TEST_F(DebugWindowViewTest, MenuClicksToggleTheirWindowAndThePopupHidesAndShowsAll) {
  // Key 0, the engine's own window, has an item like any other.
  constexpr int32_t key = 0;
  ASSERT_EQ(TevDebugWindowCreate(key, "system", 1), 1);
  ASSERT_EQ(TevDebugWindowCreate(17, "other", 1), 1);
  // shown reads the model's flag and hiddenOnScreen reads SDL's window flag, so each step checks
  // the model and the real window together.
  auto shown = [](int32_t key) { return tev::DebugOutputWindowGet(key)->shown; };
  auto hiddenOnScreen = [](int32_t key) {
    auto* sdl = static_cast<SDL_Window*>(sys::windowNativeHandle(tev::DebugViewWindow(key)));
    return (SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN) != 0;
  };
  ASSERT_TRUE(PumpUntil([] { return tev::DebugViewWindow(key) && tev::DebugViewWindow(17); }));

  // The menu item's id is the window's key.
  ClickItem(key);
  ASSERT_TRUE(PumpUntil([&] { return shown(key) == 0 && hiddenOnScreen(key); }));
  // Toggling one window leaves the other one as it was.
  EXPECT_EQ(shown(17), 1);
  ClickItem(key);
  ASSERT_TRUE(PumpUntil([&] { return shown(key) == 1 && !hiddenOnScreen(key); }));

  // "ウインドウ" opens its popup; "全て非表示" then hides both, "全て表示" shows both.
  const struct {
    int32_t command;
    int32_t shown;
  } popup[] = {{tev::DebugMenuHideAll, 0}, {tev::DebugMenuShowAll, 1}};
  for (const auto& step : popup) {
    ClickItem(tev::DebugViewMenuPopup);
    // Popup items have a rect only once the popup is open, so the pump waits for the rect before
    // the click.
    ASSERT_TRUE(PumpUntil([&] {
      sys::Rect rect{};
      return tev::DebugViewMenuItemRect(step.command, &rect);
    }));
    ClickItem(step.command);
    ASSERT_TRUE(PumpUntil([&] {
      // hiddenOnScreen != (shown == 1) expects a hidden window for step 0 and a visible one for
      // step 1.
      return shown(key) == step.shown && shown(17) == step.shown && hiddenOnScreen(key) != (step.shown == 1) &&
             hiddenOnScreen(17) != (step.shown == 1);
    })) << "command " << step.command;
  }
}

TEST_F(DebugWindowViewTest, APausedWindowIsNotDrawnUntilTheUpdateEnds) {
  ASSERT_EQ(TevDebugWindowCreate(16, "output", 1), 1);
  ASSERT_EQ(TevDebugWindowCreate(17, "other", 1), 1);
  TevDebugPrintf(16, "", "first");
  ASSERT_TRUE(PumpUntil([] { return tev::DebugViewDrawCount(16) > 0 && tev::DebugViewDrawCount(17) > 0; }));
  int32_t width = 0, height = 0;
  const std::vector<uint32_t> before = Pixels(16, &width, &height);

  // It returns 1, and window 16 draws nothing more until TevEndUpdate.
  ASSERT_EQ(TevBeginUpdate(16), 1);
  const uint32_t draws = tev::DebugViewDrawCount(16);
  TevDebugPrintf(16, "", "second");
  TevDebugPrintf(16, "", "third");
  // Another window's line is drawn: the view has looked at the models since.
  const uint32_t otherDraws = tev::DebugViewDrawCount(17);
  TevDebugPrintf(17, "", "elsewhere");
  // A new draw of window 17 proves that the view has run since the prints, so an unchanged count
  // for window 16 is not just a late draw.
  ASSERT_TRUE(PumpUntil([&] { return tev::DebugViewDrawCount(17) > otherDraws; }));
  EXPECT_EQ(tev::DebugViewDrawCount(16), draws);
  // The pixels are identical to those drawn before the update began.
  EXPECT_EQ(Pixels(16, &width, &height), before);

  TevEndUpdate();
  ASSERT_TRUE(PumpUntil([&] { return tev::DebugViewDrawCount(16) > draws; }));
  const std::vector<uint32_t> after = Pixels(16, &width, &height);
  // Lines fill rows from row 0 in print order, so "third" is in row 2.
  EXPECT_GT(Inked(after, width, 4, RowTop(2), 190, RowTop(3) - 1), 20) << "the third line is not drawn";
}

TEST_F(DebugWindowViewTest, ClosingHidesMovingIsKeptAndShutDownRemovesTheWindowsFirst) {
  ASSERT_EQ(TevDebugWindowCreate(16, "output", 1), 1);
  ASSERT_TRUE(PumpUntil([] { return tev::DebugViewWindow(16) != nullptr; }));
  sys::Window* window = tev::DebugViewWindow(16);

  SDL_Event close{};
  close.window.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = SdlId(16);
  SDL_PushEvent(&close);
  ASSERT_TRUE(PumpUntil([] { return tev::DebugOutputWindowGet(16)->shown == 0; }));
  // The pointer taken before the close still names a live window.
  EXPECT_TRUE(sys::windowIsAlive(window)) << "a closed window is hidden, not destroyed";

  // The window manager reports the move it made.
  ASSERT_TRUE(sys::windowMove(window, 230, 170));
  SDL_Event moved{};
  moved.window.type = SDL_WINDOWEVENT;
  moved.window.event = SDL_WINDOWEVENT_MOVED;
  moved.window.windowID = SdlId(16);
  moved.window.data1 = 230;
  moved.window.data2 = 170;
  SDL_PushEvent(&moved);
  ASSERT_TRUE(PumpUntil([] {
    auto model = tev::DebugOutputWindowGet(16);
    return model->placement.x == 230 && model->placement.y == 170;
  }));
  tev::DebugWindowSaveSettings();
  const std::string settings = (folder_ / "setting.ini").string();
  EXPECT_EQ(sys::profileReadInt(settings, "output", "x", 0), 230);
  // The default here is 1, so reading 0 can only come from the file, where the close stored the
  // window as not shown.
  EXPECT_EQ(sys::profileReadInt(settings, "output", "view", 1), 0);

  tev::DebugOutputWindowRemoveAll();
  // RemoveAll destroys the native window and clears the view's entry for key 16.
  EXPECT_FALSE(sys::windowIsAlive(window));
  EXPECT_EQ(tev::DebugViewWindow(16), nullptr);
}

TEST_F(DebugWindowViewTest, TheCameraDialogIsAWindowOfTheViewAndItsButtonsAskForResets) {
  const struct {
    int32_t button;
    int32_t requests;
  } cases[] = {{0, tev::CameraResetEye}, {1, tev::CameraResetAt}, {2, tev::CameraResetUp},
               {3, tev::CameraResetEye | tev::CameraResetAt | tev::CameraResetUp}};
  tev::DebugToolDialogSet(tev::DebugToolCamera);
  // The dialog's window is made by this call, without pumping any messages.
  tev::DebugViewSync();
  ASSERT_NE(tev::DebugViewWindow(tev::DebugViewToolKey), nullptr);
  for (const auto& step : cases) {
    // Cleared before each click, so the wait below matches only this button's requests.
    tev::g_system->debugWindows.tool.resetRequests = 0;
    sys::Rect rect{};
    ASSERT_TRUE(tev::DebugViewCameraButtonRect(step.button, &rect));
    Click(tev::DebugViewToolKey, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    ASSERT_TRUE(PumpUntil([&] { return tev::DebugToolViewGet().resetRequests == step.requests; }))
        << "button " << step.button;
  }
  ASSERT_GT(tev::DebugViewDrawCount(tev::DebugViewToolKey), 0u);
  // The tool's end closes its dialog.
  sys::Window* dialog = tev::DebugViewWindow(tev::DebugViewToolKey);
  // Setting dialog 0 ends the tool, and the next sync destroys its window.
  tev::DebugToolDialogSet(0);
  tev::DebugViewSync();
  EXPECT_EQ(tev::DebugViewWindow(tev::DebugViewToolKey), nullptr);
  EXPECT_FALSE(sys::windowIsAlive(dialog));
}

}  // namespace
