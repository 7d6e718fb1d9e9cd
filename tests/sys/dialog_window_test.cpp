// Dialogs and message boxes on screen under the offscreen driver, driven by
// synthetic SDL events as a player would drive them, and the beep's tone in
// the mixer.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/line_break_marks.h"
#include "sys/audio_device.h"
#include "sys/dialog.h"
#include "sys/edit_box.h"
#include "sys/message_box.h"
#include "sys/text_codec.h"
#include "sys/thread_queue.h"
#include "sys/window.h"
#include "text_canvas.h"

namespace {

constexpr auto Patience = std::chrono::seconds(20);

// The UI thread's loop until done() holds; false when it did not in time.
bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + Patience;
  while (std::chrono::steady_clock::now() < deadline) {
    sys::Message message;
    while (sys::peekMessage(&message)) sys::dispatchMessage(message);
    if (done()) return true;
    sys::waitMessage(5);
  }
  return done();
}

// The SDL window with this title (UTF-8), or null.
SDL_Window* FindWindow(const std::string& title) {
  for (Uint32 id = 1; id < 256; ++id)
    if (SDL_Window* window = SDL_GetWindowFromID(id))
      if (title == SDL_GetWindowTitle(window)) return window;
  return nullptr;
}

void PushText(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  SDL_strlcpy(event.text.text, utf8, sizeof(event.text.text));
  SDL_PushEvent(&event);
}

void PushKey(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.sym = key;
  event.key.keysym.mod = mod;
  SDL_PushEvent(&event);
  event.type = SDL_KEYUP;
  event.key.state = SDL_RELEASED;
  SDL_PushEvent(&event);
}

void PushClick(SDL_Window* window, int x, int y) {
  SDL_Event event{};
  event.type = SDL_MOUSEBUTTONDOWN;
  event.button.windowID = SDL_GetWindowID(window);
  event.button.button = SDL_BUTTON_LEFT;
  event.button.state = SDL_PRESSED;
  event.button.clicks = 1;
  event.button.x = x;
  event.button.y = y;
  SDL_PushEvent(&event);
  event.type = SDL_MOUSEBUTTONUP;
  event.button.state = SDL_RELEASED;
  SDL_PushEvent(&event);
}

void PushClose(SDL_Window* window) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  event.window.windowID = SDL_GetWindowID(window);
  SDL_PushEvent(&event);
}

// The buttons sit at the bottom right: Cancel last, OK before it.
void ClickButton(SDL_Window* window, bool ok) {
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  PushClick(window, ok ? width - 12 - 96 - 8 - 48 : width - 12 - 48, height - 12 - 14);
}

// A message box's buttons stand in a row that ends at the right margin.
void ClickBoxButton(SDL_Window* window, int button, int count) {
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  const int left = width - 12 - count * 96 - (count - 1) * 8;
  PushClick(window, left + button * (96 + 8) + 48, height - 12 - 14);
}

std::atomic<int> g_gameCloses{0};

intptr_t GameProcedure(sys::Window*, uint32_t message, uintptr_t, intptr_t) {
  if (message == sys::MsgClose) ++g_gameCloses;
  return 0;
}

// A game window on the test's thread (the UI thread), and dialogs and boxes
// shown although the offscreen driver is headless.
class DialogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sys::isHeadless());
    sys::dialogShowWhenHeadless(true);
    ASSERT_TRUE(sys::videoInit());
    sys::WindowDesc desc;
    desc.title = "game";
    desc.clientWidth = 640;
    desc.clientHeight = 480;
    desc.procedure = GameProcedure;
    game_ = sys::windowCreate(desc);
    ASSERT_NE(game_, nullptr);
  }
  void TearDown() override {
    sys::dialogShowWhenHeadless(false);
    sys::videoQuit();
  }

  // Runs the dialog on another thread (as the script thread does) while this
  // thread's loop drives it; player acts once the dialog's window is up.
  sys::DialogOutcome RunFromScriptThread(const sys::DialogSpec& spec, const std::function<void(SDL_Window*)>& player) {
    sys::DialogOutcome outcome;
    AskFromScriptThread(sys::toUtf8(spec.caption), [&] { outcome = sys::dialogRun(game_, spec); }, player);
    return outcome;
  }

  // The same for a message box owned by the game window.
  int BoxFromScriptThread(const std::string& caption, const std::string& textUtf8, uint32_t style,
                          const std::function<void(SDL_Window*)>& player) {
    int result = 0;
    AskFromScriptThread(caption, [&] { result = sys::messageBox(game_, sys::fromUtf8(textUtf8), caption, style); },
                        player);
    return result;
  }

  // Runs ask on another thread while this thread's loop drives the window
  // titled caption (UTF-8); player acts once the window is up.
  void AskFromScriptThread(const std::string& caption, const std::function<void()>& ask,
                           const std::function<void(SDL_Window*)>& player) {
    std::atomic<bool> finished{false};
    std::thread script([&] {
      ask();
      finished.store(true);
    });
    SDL_Window* dialog = nullptr;
    const bool shown = PumpUntil([&] { return finished.load() || (dialog = FindWindow(caption)); });
    EXPECT_TRUE(shown && dialog) << "the dialog's window never came";
    if (dialog) player(dialog);
    EXPECT_TRUE(PumpUntil([&] { return finished.load(); })) << "the dialog never closed";
    if (!finished.load()) {
      PushKey(SDLK_ESCAPE);  // a dialog's cancel
      PushKey(SDLK_RETURN);  // a box's focused button
    }
    script.join();
    EXPECT_EQ(FindWindow(caption), nullptr);
  }

  sys::Window* game_ = nullptr;
};

sys::DialogSpec OneField(const char* caption, const std::string& text) {
  sys::DialogSpec spec;
  spec.caption = caption;
  spec.lines = {sys::fromUtf8("文字を入力してください。")};
  spec.fields = {{"", text, false, 20}};
  return spec;
}

TEST_F(DialogWindowTest, TypedTextComesBackWithOk) {
  const sys::DialogOutcome outcome = RunFromScriptThread(OneField("typing", "ab"), [](SDL_Window*) {
    PushText("名前");
    PushKey(SDLK_BACKSPACE);  // takes one whole double-byte character
    PushText("x");
    PushKey(SDLK_RETURN);
  });
  EXPECT_TRUE(outcome.ok);
  ASSERT_EQ(outcome.fields.size(), 1u);
  EXPECT_EQ(outcome.fields[0], "ab" + sys::fromUtf8("名") + "x");
}

TEST_F(DialogWindowTest, ButtonsEscapeAndTheCloseButtonEndTheDialog) {
  const struct {
    const char* how;
    std::function<void(SDL_Window*)> act;
    bool ok;
  } cases[] = {
      {"escape", [](SDL_Window*) { PushKey(SDLK_ESCAPE); }, false},
      {"close button", [](SDL_Window* window) { PushClose(window); }, false},
      {"cancel clicked", [](SDL_Window* window) { ClickButton(window, false); }, false},
      {"ok clicked", [](SDL_Window* window) { ClickButton(window, true); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const sys::DialogOutcome outcome = RunFromScriptThread(OneField(c.how, "kept"), [&](SDL_Window* window) {
      PushText("!");
      c.act(window);
    });
    EXPECT_EQ(outcome.ok, c.ok);
    ASSERT_EQ(outcome.fields.size(), 1u);
    EXPECT_EQ(outcome.fields[0], "kept!");
  }
}

TEST_F(DialogWindowTest, OkThatOnChangeDisabledCannotBePressed) {
  sys::DialogSpec spec = OneField("counted", "");
  std::vector<std::string> statuses;
  spec.onChange = [&](const std::vector<std::string>& fields, std::string* status, bool* okEnabled) {
    *status = std::to_string(fields[0].size()) + "/3";
    *okEnabled = !fields[0].empty() && fields[0].size() <= 3;
    statuses.push_back(*status);
  };
  const sys::DialogOutcome outcome = RunFromScriptThread(spec, [](SDL_Window* window) {
    PushKey(SDLK_RETURN);  // empty: OK is off
    PushText("abcd");
    PushKey(SDLK_RETURN);  // over: OK is off
    ClickButton(window, true);
    PushKey(SDLK_BACKSPACE);
    PushKey(SDLK_RETURN);
  });
  EXPECT_TRUE(outcome.ok);
  ASSERT_EQ(outcome.fields.size(), 1u);
  EXPECT_EQ(outcome.fields[0], "abc");
  EXPECT_EQ(statuses.back(), "3/3");
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "4/3"), statuses.end());
}

// A text longer than its field is wide: the line scrolls and the caret, a
// column black over a whole cell, stays inside the window.
TEST_F(DialogWindowTest, ALongTextScrollsInItsFieldAndKeepsTheCaretInSight) {
  sys::DialogSpec spec = OneField("long text", "");
  spec.fields[0].limit = 200;
  std::string typed;
  for (int i = 0; i < 40; ++i) typed += "名";
  std::vector<int> carets;
  const sys::DialogOutcome outcome = RunFromScriptThread(spec, [&](SDL_Window* window) {
    for (int i = 0; i < 40; ++i) PushText("名");
    PumpUntil([&] {
      carets.clear();
      SDL_Surface* surface = SDL_GetWindowSurface(window);
      if (!surface || surface->format->BytesPerPixel != 4) return false;
      const auto black = [&](int x, int y) {
        return (static_cast<const uint32_t*>(surface->pixels)[size_t(y) * surface->pitch / 4 + x] & 0xFFFFFF) == 0;
      };
      // The caret's column is black for exactly a cell (a button's frame is
      // black for longer, a glyph's stem for less).
      for (int x = 0; x < surface->w; ++x)
        for (int y = 0, run = 0; y <= surface->h; ++y) {
          if (y < surface->h && black(x, y)) {
            ++run;
            continue;
          }
          if (run == 16) carets.push_back(x);
          run = 0;
        }
      return carets.size() == 1 && carets[0] > surface->w / 2;
    });
    PushKey(SDLK_RETURN);
  });
  EXPECT_TRUE(outcome.ok);
  ASSERT_EQ(outcome.fields.size(), 1u);
  EXPECT_EQ(outcome.fields[0], sys::fromUtf8(typed));
  ASSERT_EQ(carets.size(), 1u) << "one caret";
  EXPECT_LT(carets[0], 440 - 12) << "inside the field";
}

TEST_F(DialogWindowTest, FieldsTabsLineBreaksAndTheDropDownList) {
  sys::DialogSpec spec;
  spec.caption = "stand";
  spec.fields = {{"name", "", false, 64}, {"line", "", true, 1023}};
  spec.choices = {"Aki", "Ben", "Cho"};
  const sys::DialogOutcome outcome = RunFromScriptThread(spec, [](SDL_Window* window) {
    PushKey(SDLK_DOWN);
    PushKey(SDLK_DOWN);  // the second choice
    PushKey(SDLK_TAB);
    PushText("a");
    PushKey(SDLK_RETURN);  // a line break in the line field
    PushText("b");
    ClickButton(window, true);
  });
  EXPECT_TRUE(outcome.ok);
  ASSERT_EQ(outcome.fields.size(), 2u);
  EXPECT_EQ(outcome.fields[0], "Ben");
  EXPECT_EQ(outcome.fields[1], "a\r\nb");
}

TEST_F(DialogWindowTest, OnTheUiThreadADialogRunsItsOwnLoop) {
  // The events wait in SDL's queue until the dialog's loop takes them.
  PushText("xyz");
  PushKey(SDLK_RETURN);
  const sys::DialogOutcome outcome = sys::dialogRun(game_, OneField("nested", ""));
  EXPECT_TRUE(outcome.ok);
  ASSERT_EQ(outcome.fields.size(), 1u);
  EXPECT_EQ(outcome.fields[0], "xyz");
}

TEST_F(DialogWindowTest, EditBoxTakesTypedTextFromAnyWindow) {
  sys::EditBoxDesc desc;
  desc.rect = {100, 100, 300, 130};
  desc.fontHeight = 20;
  desc.fontFamily = "sans-serif";
  desc.limit = 5;
  desc.text = "a";
  std::string changed;
  desc.onChange = [&](const std::string& text) { changed = text; };
  sys::EditBox* box = sys::editBoxCreate(desc);
  ASSERT_NE(box, nullptr);
  PushText("花子b");  // 5 bytes in code page 932 with the "a": the "b" would pass the limit
  PushKey(SDLK_BACKSPACE);
  PushText("c");
  const std::string expected = "a" + sys::fromUtf8("花") + "c";
  EXPECT_TRUE(PumpUntil([&] { return changed == expected; })) << changed;
  EXPECT_EQ(sys::editBoxText(box), expected);
  sys::editBoxSetText(box, "set from a thread");  // cut at 5
  EXPECT_EQ(sys::editBoxText(box), "set f");
  sys::editBoxPlace(box, {0, 0, 100, 20}, 12);
  sys::editBoxDestroy(box);
  PumpUntil([] { return true; });  // the redraw asked for a box that is gone
}

TEST_F(DialogWindowTest, MessageBoxButtonsAnswerKeysAndClicksAsTheStyleSays) {
  const struct {
    const char* how;
    uint32_t style;
    std::function<void(SDL_Window*)> act;
    int expected;
  } cases[] = {
      {"return takes the default", sys::MbYesNo | sys::MbDefButton2 | sys::MbTopmost,
       [](SDL_Window*) { PushKey(SDLK_RETURN); }, sys::IdNo},
      {"no escape on yes and no", sys::MbYesNo | sys::MbDefButton2,
       [](SDL_Window* w) {
         PushKey(SDLK_ESCAPE);
         PushClose(w);
         PushKey(SDLK_LEFT);
         PushKey(SDLK_RETURN);
       },
       sys::IdYes},
      {"the close button cancels", sys::MbRetryCancel | sys::MbTopmost, [](SDL_Window* w) { PushClose(w); },
       sys::IdCancel},
      {"escape cancels", sys::MbYesNoCancel, [](SDL_Window*) { PushKey(SDLK_ESCAPE); }, sys::IdCancel},
      {"escape on OK alone", sys::MbOk, [](SDL_Window*) { PushKey(SDLK_ESCAPE); }, sys::IdOk},
      {"the close button on OK alone", sys::MbOk, [](SDL_Window* w) { PushClose(w); }, sys::IdOk},
      {"escape cancels try again and continue", sys::MbCancelTryContinue, [](SDL_Window*) { PushKey(SDLK_ESCAPE); },
       sys::IdCancel},
      {"a click on continue", sys::MbCancelTryContinue, [](SDL_Window* w) { ClickBoxButton(w, 2, 3); },
       sys::IdContinue},
      {"tab goes round", sys::MbYesNoCancel | sys::MbDefButton3,
       [](SDL_Window*) {
         PushKey(SDLK_TAB);
         PushKey(SDLK_RETURN);
       },
       sys::IdYes},
      {"shift tab goes back round", sys::MbYesNoCancel,
       [](SDL_Window*) {
         PushKey(SDLK_TAB, KMOD_LSHIFT);
         PushKey(SDLK_RETURN);
       },
       sys::IdCancel},
      {"arrows step", sys::MbAbortRetryIgnore,
       [](SDL_Window*) {
         PushKey(SDLK_RIGHT);
         PushKey(SDLK_DOWN);
         PushKey(SDLK_LEFT);
         PushKey(SDLK_RETURN);
       },
       sys::IdRetry},
      {"no escape without cancel", sys::MbAbortRetryIgnore,
       [](SDL_Window* w) {
         PushKey(SDLK_ESCAPE);
         PushClose(w);
         PushKey(SDLK_UP);
         PushKey(SDLK_RETURN);
       },
       sys::IdIgnore},
      {"a click on the second of three", sys::MbYesNoCancel, [](SDL_Window* w) { ClickBoxButton(w, 1, 3); },
       sys::IdNo},
      {"a click on the first of two", sys::MbOkCancel | sys::MbDefButton2,
       [](SDL_Window* w) { ClickBoxButton(w, 0, 2); }, sys::IdOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const int result = BoxFromScriptThread(c.how, "本当に終了しますか？", c.style, [&](SDL_Window* window) {
      EXPECT_EQ((SDL_GetWindowFlags(window) & SDL_WINDOW_ALWAYS_ON_TOP) != 0, (c.style & sys::MbTopmost) != 0);
      c.act(window);
    });
    EXPECT_EQ(result, c.expected);
  }
}

TEST_F(DialogWindowTest, MessageBoxGrowsWithItsLinesAndWrapsALongOne) {
  const auto sizeOf = [&](const char* caption, const std::string& text) {
    int width = 0, height = 0;
    BoxFromScriptThread(caption, text, sys::MbOk, [&](SDL_Window* window) {
      SDL_GetWindowSize(window, &width, &height);
      PushKey(SDLK_RETURN);
    });
    return std::pair{width, height};
  };
  const auto [oneWidth, oneHeight] = sizeOf("one line", "初起動時のウインドウモードを設定します。");
  const auto [threeWidth, threeHeight] =
      sizeOf("three lines", "初起動時のウインドウモードを設定します。\n\nフルスクリーンでゲームを開始する。");
  std::string longLine;
  for (int i = 0; i < 8; ++i) longLine += "フォルダー名が長すぎます。";
  const auto [longWidth, longHeight] = sizeOf("long line", longLine);
  EXPECT_EQ(threeWidth, oneWidth);
  EXPECT_EQ(threeHeight - oneHeight, 2 * 22);  // a row for each line, the empty one too
  EXPECT_GT(longWidth, oneWidth);
  EXPECT_LE(longWidth, 640);              // the widest a box grows
  EXPECT_GE(longHeight - oneHeight, 22);  // wrapped onto more rows
}

// Where a box's rows first differ from the rows expected (UTF-8), each drawn
// as the box draws its text: from the margin, one row each, in the dialogs'
// face on the box's background. "" when they match.
std::string BoxRowsDifference(SDL_Window* window, sys::FontFace* face, const std::vector<std::string>& rows) {
  constexpr int Margin = 12, Row = 22, Cell = 16;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface) return "the box has no picture";
  const int width = surface->w;
  if (Margin + int(rows.size()) * Row > surface->h) return "the box is too low for the rows";
  std::vector<uint32_t> shown(size_t(width) * surface->h);
  if (SDL_ConvertPixels(width, surface->h, surface->format->format, surface->pixels, surface->pitch,
                        SDL_PIXELFORMAT_ARGB8888, shown.data(), width * 4) != 0)
    return "the box's picture cannot be read";
  for (size_t i = 0; i < rows.size(); ++i) {
    sys::detail::Canvas canvas(width, Row);
    const sys::detail::Box all{0, 0, width, Row};
    canvas.fill(all, 0xFFF0F0F0);
    canvas.text(face, Margin, (Row - Cell) / 2, sys::fromUtf8(rows[i]), 0xFF000000, all);
    for (int y = 0; y < Row; ++y)
      for (int x = 0; x < width; ++x)
        if ((shown[size_t(Margin + int(i) * Row + y) * width + x] & 0xFFFFFF) != (canvas.pixel(x, y) & 0xFFFFFF))
          return "row " + std::to_string(i) + " (" + rows[i] + ") differs at " + std::to_string(x) + ", " +
                 std::to_string(y);
  }
  return "";
}

// A box's text breaks by the rules of Japanese typesetting. For each mark
// that may not begin a row, a line of the text fills the widest box's first
// row up to the mark: the character before the mark goes down with it. For
// each mark that may not end a row, the row is full right after it: the mark
// goes down. An English word the row's end falls in moves down whole.
TEST_F(DialogWindowTest, MessageBoxRowsBreakByTheJapaneseRules) {
  const std::unique_ptr<sys::FontFace> face = sys::detail::openUiFace("sans-serif", 400, 16);
  if (!face) GTEST_SKIP() << "no system font face";
  const auto width = [&](const std::string& utf8) { return sys::detail::textWidth(face.get(), sys::fromUtf8(utf8)); };
  // The text's width in the widest box: 640 pixels, or the usable screen less
  // a frame's room on each side, less the box's margins.
  SDL_Rect area{};
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &area), 0);
  const int limit = std::min(640, area.w - 64) - 24;
  ASSERT_GT(limit, 200);
  // As many full-width and then half-width letters as fit in room.
  const auto fill = [&](int room) {
    std::string text;
    for (const char* letter : {"あ", "ｱ"})
      while (width(text + letter) <= room) text += letter;
    return text;
  };
  struct Line {
    std::string text;
    std::vector<std::string> rows;
  };
  std::vector<Line> lines;
  for (const char* mark : testing_support::NoStartMarks) {
    const std::string full = fill(limit);
    ASSERT_GT(width(full + mark), limit) << mark;
    const size_t last = full.size() - 3;  // "あ" and "ｱ" alike are three bytes of UTF-8
    lines.push_back({full + mark + "いう", {full.substr(0, last), full.substr(last) + mark + "いう"}});
  }
  for (const char* mark : testing_support::NoEndMarks) {
    const std::string head = fill(limit - width(mark));
    ASSERT_GT(width(head + mark + "い"), limit) << mark;
    lines.push_back({head + mark + "いうえ", {head, mark + std::string("いうえ")}});
  }
  const std::string head = fill(limit - width("Hel"));
  lines.push_back({head + "Hello" + "です", {head, "Helloです"}});
  // Boxes of ten lines: twenty rows, all shown.
  for (size_t first = 0; first < lines.size(); first += 10) {
    std::string text;
    std::vector<std::string> rows;
    for (size_t i = first; i < lines.size() && i < first + 10; ++i) {
      text += (text.empty() ? "" : "\n") + lines[i].text;
      rows.insert(rows.end(), lines[i].rows.begin(), lines[i].rows.end());
    }
    const std::string caption = "rows from line " + std::to_string(first);
    SCOPED_TRACE(caption);
    std::string difference = "never compared";
    BoxFromScriptThread(caption, text, sys::MbOk, [&](SDL_Window* box) {
      PumpUntil([&] { return (difference = BoxRowsDifference(box, face.get(), rows)).empty(); });
      PushKey(SDLK_RETURN);
    });
    EXPECT_EQ(difference, "");
  }
}

TEST_F(DialogWindowTest, OnTheUiThreadABoxRunsItsOwnLoopAndKeepsItsOwnerOpen) {
  g_gameCloses = 0;
  // The owner's close button, pressed while the box is open, does nothing.
  PushClose(static_cast<SDL_Window*>(sys::windowNativeHandle(game_)));
  PushKey(SDLK_RIGHT);
  PushKey(SDLK_RETURN);
  EXPECT_EQ(sys::messageBox(game_, sys::fromUtf8("本当に終了しますか？"), "nested box", sys::MbYesNo), sys::IdNo);
  PumpUntil([] { return true; });
  EXPECT_EQ(g_gameCloses.load(), 0);
  // Without a box it reaches the window.
  PushClose(static_cast<SDL_Window*>(sys::windowNativeHandle(game_)));
  EXPECT_TRUE(PumpUntil([] { return g_gameCloses.load() == 1; }));
}

// A box asked for without an owner, from the script thread, belongs to the
// main window: it is centred on it, kept out of the task bar, and the main
// window's close button does nothing while it is open. Without a main
// window it stands alone.
TEST_F(DialogWindowTest, ABoxWithoutAnOwnerBelongsToTheMainWindow) {
  const struct {
    const char* caption;
    bool main;
  } cases[] = {{"owned by the main window", true}, {"standing alone", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    sys::windowSetMain(c.main ? game_ : nullptr);
    EXPECT_EQ(sys::windowMain(), c.main ? game_ : nullptr);
    g_gameCloses = 0;
    int result = 0;
    AskFromScriptThread(
        c.caption,
        [&] { result = sys::messageBox(nullptr, sys::fromUtf8("本当に終了しますか？"), c.caption, sys::MbYesNo); },
        [&](SDL_Window* box) {
          EXPECT_EQ((SDL_GetWindowFlags(box) & SDL_WINDOW_SKIP_TASKBAR) != 0, c.main);
          int width = 0, height = 0, x = 0, y = 0;
          SDL_GetWindowSize(box, &width, &height);
          SDL_GetWindowPosition(box, &x, &y);
          sys::Rect game{};
          ASSERT_TRUE(sys::windowGetRect(game_, &game));
          if (c.main) {
            EXPECT_EQ(x, (game.left + game.right - width) / 2);
            EXPECT_EQ(y, (game.top + game.bottom - height) / 2);
          }
          PushClose(static_cast<SDL_Window*>(sys::windowNativeHandle(game_)));
          PushKey(SDLK_RIGHT);
          PushKey(SDLK_RETURN);
        });
    EXPECT_EQ(result, sys::IdNo);
    PumpUntil([] { return true; });
    EXPECT_EQ(g_gameCloses.load(), c.main ? 0 : 1) << "the main window's close button";
  }
  // A main window that goes is forgotten.
  sys::windowSetMain(game_);
  sys::windowDestroy(game_);
  EXPECT_EQ(sys::windowMain(), nullptr);
}

TEST(BeepTest, TheToneIsMixedAndThenForgotten) {
  const int before = sys::beepCount();
  sys::beep();  // no device: counted, nothing played
  EXPECT_EQ(sys::beepCount(), before + 1);
  ASSERT_TRUE(sys::audioDeviceOpen("virtual"));
  sys::beep();
  ASSERT_TRUE(sys::audioVirtualStep(sys::AudioDeviceRate / 4));
  std::vector<int16_t> mixed = sys::audioVirtualTakeMixed();
  int peak = 0;
  for (int16_t sample : mixed) peak = std::max(peak, std::abs(int{sample}));
  EXPECT_GT(peak, 1000);
  ASSERT_TRUE(sys::audioVirtualStep(sys::AudioDeviceRate / 10));
  mixed = sys::audioVirtualTakeMixed();
  EXPECT_TRUE(std::all_of(mixed.begin(), mixed.end(), [](int16_t s) { return s == 0; }));
  EXPECT_FALSE(sys::audioPlayTone(10, 100, 0));  // below hearing: refused
  sys::audioDeviceClose();
}

}  // namespace
