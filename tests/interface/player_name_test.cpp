// The player-name box and the dialogs, headless: the box's text is typed
// through AdvPlayerNameBoxSetText, message boxes and dialogs are answered by
// responders, and every refusal is checked with its beep or box.
#include "interface/player_name.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "interface/dialog_commands.h"
#include "interface/log_lines.h"
#include "script/script_fixture.h"
#include "shell/program_values.h"
#include "sys/audio_device.h"
#include "sys/dialog.h"
#include "sys/message_box.h"
#include "sys/text_codec.h"
#include "sys/thread_queue.h"
#include "sys/window.h"

namespace {

std::string Sjis(const char* utf8) { return sys::fromUtf8(utf8); }

class PlayerNameTest : public ScriptTest {
 protected:
  void TearDown() override {
    adv::AdvPlayerNameBoxDestroy();
    ScriptTest::TearDown();
  }
  std::string Stored() const {
    const adv::PlayerNameState& s = ctx_->playerNameState;
    return std::string(s.name, static_cast<size_t>(s.length));
  }
  LogLines log_;
};

TEST_F(PlayerNameTest, ChecksNamesAndStoresTheAcceptedOne) {
  Load(R"(
    player_name_set_begin(24, 30, 200, 100, 50, 8, "太郎")
  )");
  Run();
  ASSERT_NE(ctx_->playerNameState.box, nullptr);
  EXPECT_EQ(Stored(), Sjis("太郎"));
  EXPECT_EQ(adv::AdvPlayerNameBoxText(), Sjis("太郎"));

  const struct {
    const char* typed;
    int32_t result;
  } cases[] = {
      {"花子a", 0},     // a half-width letter
      {"　　", 0},      // full-width spaces only
      {"", 0},
      {"ｱｲ", 0},        // half-width katakana are single bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    adv::AdvPlayerNameBoxSetText(Sjis(c.typed));
    const int beeps = sys::beepCount();
    Load("player_name_set_check() -> r1\n");
    Run();
    EXPECT_EQ(Reg(1), c.result);
    EXPECT_EQ(sys::beepCount(), beeps + 1);
    EXPECT_EQ(adv::AdvPlayerNameBoxText(), Sjis("太郎"));  // the stored name back
  }
  adv::AdvPlayerNameBoxSetText(Sjis("花子"));
  Load("player_name_set_check() -> r1\nis_playername() -> r2\nplayer_name_set_end()\nis_playername() -> r3\n");
  Run();
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(Reg(2), 1);
  EXPECT_EQ(Stored(), Sjis("花子"));
  EXPECT_EQ(ctx_->playerNameState.box, nullptr);
  EXPECT_TRUE(log_.Has(adv::LogKeyCommand, "player_name_set_end"));
}

// A script's character count past what 32 bits hold twice: the limit is
// held at the end of the range, and the name is kept whole.
TEST_F(PlayerNameTest, AHugeCharacterCountKeepsTheWholeName) {
  Load(R"(
    player_name_set_begin(24, 30, 200, 100, 50, 0x40000004, "太郎")
    player_name_set_end()
  )");
  Run();
  EXPECT_EQ(ctx_->playerNameState.maxBytes, INT32_MAX);
  EXPECT_EQ(Stored(), Sjis("太郎"));
}

// The name keeps at most the maximum characters and 31 bytes, cut after a
// whole character: sixteen full-width characters keep fifteen, never half of
// the sixteenth.
TEST_F(PlayerNameTest, TheStoredNameIsCutAfterAWholeCharacter) {
  const std::string sixteen = "ミラケンミラケンミラケンミラケン";
  const struct {
    int characters;
    const char* typed;
    const char* kept;
  } cases[] = {
      {16, "ミラケンミラケンミラケンミラケン", "ミラケンミラケンミラケンミラケ"},
      {3, "ミラケン", "ミラケ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.characters);
    Load("player_name_set_begin(24, 30, 200, 100, 50, " + std::to_string(c.characters) + ", \"" + sixteen + "\")\n");
    Run();
    EXPECT_EQ(Stored(), Sjis(c.kept)) << "the initial text";
    adv::AdvPlayerNameBoxSetText(Sjis(c.typed));
    Load("player_name_set_check() -> r1\nplayer_name_set_end()\n");
    Run();
    EXPECT_EQ(Reg(1), 1);
    EXPECT_EQ(Stored(), Sjis(c.kept));
  }
}

TEST_F(PlayerNameTest, CommandsWithoutABoxDoNotRun) {
  Load("player_name_set_check() -> r1\nplayer_name_set_end()\nplayer_name_reset()\n");
  Run();
  EXPECT_EQ(Reg(1), 0);
  EXPECT_TRUE(log_.Has(adv::LogKeyCommand, "player_name_set_check not run"));
  EXPECT_TRUE(log_.Has(adv::LogKeyCommand, "player_name_set_end not run"));
  EXPECT_TRUE(log_.Has(adv::LogKeyCommand, "player_name_reset not run"));
}

TEST_F(PlayerNameTest, SetDirectOf33BytesShowsTheOverflowBoxAndChangesNothing) {
  testing_support::MessageBoxAnswerer answerer(sys::IdOk);
  Load("player_name_set_direct(\"" + std::string(32, 'n') + "\")\n");
  Run();
  EXPECT_EQ(Stored(), std::string(32, 'n'));
  Load("player_name_set_direct(\"" + std::string(33, 'x') + "\")\n");
  Run();
  EXPECT_EQ(Stored(), std::string(32, 'n'));
  EXPECT_EQ(lastResult_, 0);
  ASSERT_EQ(answerer.boxes().size(), 1u);
  EXPECT_EQ(answerer.boxes()[0].text, "バッファオーバー");
  EXPECT_EQ(answerer.boxes()[0].caption, "player_name_set_direct");
}

TEST_F(PlayerNameTest, TheNameTravelsInTheSaveBlock) {
  adv::PlayerNameState state{};
  std::memcpy(state.name, "abcd", 4);
  state.length = 4;
  state.changed = 1;
  std::vector<uint8_t> buffer(adv::SaveBufferSize);
  adv::SaveState save{};
  save.stateBuffer = buffer.data();
  adv::AdvPlayerNameStateWrite(&save, &state);
  EXPECT_EQ(save.position, 40);
  EXPECT_EQ(buffer[32], 4);
  EXPECT_EQ(buffer[36], 1);
  buffer[32] = 200;  // a length no name field holds
  save.position = 0;
  save.loadedLength = 40;
  adv::PlayerNameState back{};
  ASSERT_EQ(adv::AdvPlayerNameStateRead(&save, &back), 1);
  EXPECT_EQ(std::string(back.name, 4), "abcd");
  EXPECT_EQ(back.length, 32);
  EXPECT_EQ(back.changed, 1);
}

// ---- The box on screen ----

// A game window on the test's thread (the UI thread) and the box laid over
// it, typed into through SDL's text input; the beep goes to a virtual mixer.
class PlayerNameOnScreenTest : public PlayerNameTest {
 protected:
  void SetUp() override {
    PlayerNameTest::SetUp();
    ASSERT_TRUE(engine_.StartWindow(640, 480));
    ASSERT_TRUE(sys::audioDeviceOpen("virtual"));
  }
  void TearDown() override {
    sys::dialogShowWhenHeadless(false);
    PlayerNameTest::TearDown();  // the box goes with its field, the window with the harness
    sys::audioDeviceClose();
  }

  static void Type(const char* utf8) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    SDL_strlcpy(event.text.text, utf8, sizeof(event.text.text));
    SDL_PushEvent(&event);
  }
  static void Key(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
  }
  // What the input method composes, as SDL gives it (empty: the composition
  // ends).
  static void Compose(const char* utf8) {
    SDL_Event event{};
    event.type = SDL_TEXTEDITING;
    SDL_strlcpy(event.edit.text, utf8, sizeof(event.edit.text));
    event.edit.start = static_cast<Sint32>(SDL_utf8strlen(utf8));
    SDL_PushEvent(&event);
  }
  static void Backspace(int times) {
    for (int i = 0; i < times; ++i) {
      SDL_Event event{};
      event.type = SDL_KEYDOWN;
      event.key.keysym.sym = SDLK_BACKSPACE;
      SDL_PushEvent(&event);
    }
  }
  // The UI thread's loop until the box holds text (system bytes).
  static bool TypedUntil(const std::string& text) {
    return PumpUntil([&] { return adv::AdvPlayerNameBoxText() == text; });
  }
  // The UI thread's loop until done() holds.
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      sys::Message message;
      while (sys::peekMessage(&message)) sys::dispatchMessage(message);
      if (done()) return true;
      sys::waitMessage(5);
    }
    return done();
  }
};

TEST_F(PlayerNameOnScreenTest, TakesTypedFullWidthTextAndBeepsAtAHalfWidthLetter) {
  Load(R"(
    player_name_set_begin(24, 30, 200, 100, 50, 8, "太郎")
  )");
  Run();
  ASSERT_NE(ctx_->playerNameState.box, nullptr);
  Backspace(2);
  Type("花子a");
  ASSERT_TRUE(TypedUntil(Sjis("花子a"))) << adv::AdvPlayerNameBoxText();
  sys::audioVirtualTakeMixed();
  const int beeps = sys::beepCount();
  Load("player_name_set_check() -> r1\n");
  Run();
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(sys::beepCount(), beeps + 1);
  EXPECT_EQ(adv::AdvPlayerNameBoxText(), Sjis("太郎"));
  ASSERT_TRUE(sys::audioVirtualStep(sys::AudioDeviceRate / 4));
  const std::vector<int16_t> mixed = sys::audioVirtualTakeMixed();
  int peak = 0;
  for (int16_t sample : mixed) peak = std::max(peak, std::abs(int{sample}));
  EXPECT_GT(peak, 1000) << "the beep was not mixed";

  // The field shows the stored name again, and typing goes on from there.
  Backspace(2);
  Type("花子");
  ASSERT_TRUE(TypedUntil(Sjis("花子"))) << adv::AdvPlayerNameBoxText();
  Load("player_name_set_check() -> r1\nplayer_name_set_end()\n");
  Run();
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(Stored(), Sjis("花子"));
  EXPECT_EQ(ctx_->playerNameState.box, nullptr);
}

// What the box's window shows: the columns that are black from the top of
// the caret's cell to its bottom (the caret; a glyph's stem never fills the
// whole cell), and the right-most column with any dark ink left of the last.
struct FieldPicture {
  std::vector<int> caretColumns;
  int inkRight = -1;  // -1: no ink
};

FieldPicture ReadField(SDL_Window* window, int fontHeight) {
  FieldPicture picture;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface || surface->format->BytesPerPixel != 4) return picture;
  const auto at = [&](int x, int y) {
    return static_cast<const uint32_t*>(surface->pixels)[size_t(y) * surface->pitch / 4 + x] & 0xFFFFFF;
  };
  const int top = std::max((surface->h - fontHeight) / 2, 0), bottom = std::min(top + fontHeight, surface->h);
  for (int x = 0; x < surface->w; ++x) {
    bool full = true, ink = false;
    for (int y = top; y < bottom; ++y) {
      full = full && at(x, y) == 0;
      ink = ink || at(x, y) < 0x404040;
    }
    if (full) picture.caretColumns.push_back(x);
    else if (ink) picture.inkRight = x;
  }
  return picture;
}

// The box's borderless window of the given size, or null.
SDL_Window* FindField(int width, int height) {
  for (Uint32 id = 1; id < 256; ++id)
    if (SDL_Window* window = SDL_GetWindowFromID(id)) {
      int w = 0, h = 0;
      SDL_GetWindowSize(window, &w, &h);
      if (w == width && h == height && (SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS)) return window;
    }
  return nullptr;
}

// A long initial name (as many full-width characters as the name field
// holds, and fewer) in a box of any width: the box opens, the caret stands
// inside it right after the name's last character, and the name's start is
// what scrolls out of sight.
TEST_F(PlayerNameOnScreenTest, ALongInitialNameScrollsAndTheCaretStaysInTheBox) {
  constexpr int FontSize = 24, Height = 30;
  const struct {
    int characters;
    int width;
  } cases[] = {{11, 200}, {12, 200}, {16, 200}, {12, 60}, {16, 600}, {16, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.characters << " characters, " << c.width << " pixels wide");
    std::string name;
    for (int i = 0; i < c.characters; ++i) name += "名";
    Load("player_name_set_begin(" + std::to_string(FontSize) + ", " + std::to_string(Height) + ", " +
         std::to_string(c.width) + ", 100, 50, 16, \"" + name + "\")\n");
    Run();
    ASSERT_NE(ctx_->playerNameState.box, nullptr);
    SDL_Window* field = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (field = FindField(c.width, Height)) != nullptr; }))
        << "the box never opened";
    ASSERT_TRUE(TypedUntil(Sjis(name.c_str()))) << adv::AdvPlayerNameBoxText();
    const FieldPicture picture = ReadField(field, FontSize);
    ASSERT_EQ(picture.caretColumns.size(), 1u) << "one caret";
    const int caret = picture.caretColumns[0];
    EXPECT_GT(caret, 0);
    EXPECT_LT(caret, c.width - 1) << "the caret is inside the frame";
    if (c.width > 2 * FontSize) {
      EXPECT_GE(picture.inkRight, caret - FontSize) << "the last character stands next to the caret";
      EXPECT_LT(picture.inkRight, caret);
    }
    Load("player_name_set_end()\n");
    Run();
    EXPECT_EQ(ctx_->playerNameState.box, nullptr);
  }
}

// The keys that edit the box, as SDL gives them while the input method
// composes and commits: the caret keys move by whole characters (a
// double-byte character whose second byte looks like a first one, ャ, and
// half-width katakana among them), committed text goes in at the caret, the
// keys pressed while the input method composes are its own, and the name the
// script reads is what the box shows.
TEST_F(PlayerNameOnScreenTest, TheCaretKeysEditAtTheCaretByWholeCharacters) {
  const struct {
    const char* name;
    const char* initial;
    std::vector<std::function<void()>> steps;
    const char* expected;
  } cases[] = {
      {"typed at the caret", "ミラ", {[] { Key(SDLK_LEFT); }, [] { Type("ん"); }}, "ミんラ"},
      {"home and end",
       "ミラ",
       {[] { Key(SDLK_HOME); }, [] { Type("ア"); }, [] { Key(SDLK_END); }, [] { Type("イ"); }},
       "アミライ"},
      {"delete and backspace at the caret",
       "ミラケン",
       {[] { Key(SDLK_HOME); }, [] { Key(SDLK_RIGHT); }, [] { Key(SDLK_DELETE); }, [] { Key(SDLK_END); },
        [] { Key(SDLK_LEFT); }, [] { Backspace(1); }},
       "ミン"},
      {"nothing past either end",
       "ミラ",
       {[] { Key(SDLK_HOME); }, [] { Key(SDLK_LEFT); }, [] { Backspace(1); }, [] { Type("ア"); },
        [] { Key(SDLK_END); }, [] { Key(SDLK_RIGHT); }, [] { Key(SDLK_DELETE); }, [] { Type("イ"); }},
       "アミライ"},
      {"whole characters among look-alike bytes",
       "ャｱャ",
       {[] { Key(SDLK_LEFT); }, [] { Key(SDLK_LEFT); }, [] { Type("ん"); }, [] { Key(SDLK_RIGHT); },
        [] { Backspace(1); }, [] { Key(SDLK_HOME); }, [] { Key(SDLK_DELETE); }},
       "んャ"},
      {"the keys are the input method's while it composes",
       "ミラ",
       {[] { Key(SDLK_LEFT); }, [] { Compose("か"); }, [] { Key(SDLK_LEFT); }, [] { Backspace(1); },
        [] { Key(SDLK_DELETE); }, [] { Compose(""); }, [] { Type("か"); }},
       "ミかラ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(std::string("player_name_set_begin(24, 30, 200, 100, 50, 8, \"") + c.initial + "\")\n");
    Run();
    ASSERT_NE(ctx_->playerNameState.box, nullptr);
    for (const auto& step : c.steps) step();
    ASSERT_TRUE(TypedUntil(Sjis(c.expected))) << adv::AdvPlayerNameBoxText();
    Load("player_name_set_check() -> r1\nplayer_name_set_end()\n");
    Run();
    EXPECT_EQ(Reg(1), 1);
    EXPECT_EQ(Stored(), Sjis(c.expected));
  }
}

// What is being composed is drawn at the caret, between the characters on
// either side of it, and the caret after it.
TEST_F(PlayerNameOnScreenTest, TheCompositionIsDrawnAtTheCaret) {
  constexpr int FontSize = 24, Width = 200, Height = 30;
  Load("player_name_set_begin(24, 30, 200, 100, 50, 8, \"ミラ\")\n");
  Run();
  SDL_Window* field = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (field = FindField(Width, Height)) != nullptr; }));
  Key(SDLK_LEFT);
  Compose("かな");
  // The composition's ink, and the text's dark ink (the caret left out) on
  // its left and right.
  int composingLeft = Width, composingRight = -1, inkLeft = Width, inkRight = -1;
  FieldPicture picture;
  const auto read = [&] {
    SDL_Surface* surface = SDL_GetWindowSurface(field);
    if (!surface || surface->format->BytesPerPixel != 4) return false;
    composingLeft = inkLeft = Width;
    composingRight = inkRight = -1;
    picture = ReadField(field, FontSize);
    const std::vector<int>& caret = picture.caretColumns;
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        if (std::find(caret.begin(), caret.end(), x) != caret.end()) continue;
        const uint32_t pixel = static_cast<const uint32_t*>(surface->pixels)[size_t(y) * surface->pitch / 4 + x];
        const int r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
        if (b > 0x90 && r < 0x80 && b > r + 0x40) {
          composingLeft = std::min(composingLeft, x);
          composingRight = std::max(composingRight, x);
        } else if (r < 0x40 && g < 0x40 && b < 0x40 && x > 1 && x < Width - 2) {
          inkLeft = std::min(inkLeft, x);
          inkRight = std::max(inkRight, x);
        }
      }
    return composingRight >= 0;
  };
  ASSERT_TRUE(PumpUntil(read)) << "no composition drawn";
  EXPECT_LT(inkLeft, composingLeft) << "ミ stands left of the composition";
  EXPECT_GT(inkRight, composingRight) << "ラ stands right of the composition";
  ASSERT_EQ(picture.caretColumns.size(), 1u);
  EXPECT_GT(picture.caretColumns[0], composingRight - 2) << "the caret after the composition";
  EXPECT_LT(picture.caretColumns[0], inkRight - FontSize / 2) << "and before ラ";
}

TEST_F(PlayerNameOnScreenTest, EditOnScreenRefusesOkOverTheMaximum) {
  sys::dialogShowWhenHeadless(true);
  // The keys wait in SDL's queue until the dialog's own loop takes them.
  Type("abcdefghijkl");
  SDL_Event enter{};
  enter.type = SDL_KEYDOWN;
  enter.key.keysym.sym = SDLK_RETURN;
  enter.key.keysym.mod = KMOD_LCTRL;  // the field takes line breaks: Ctrl+Return is OK
  SDL_PushEvent(&enter);  // 12/10: OK is off
  Backspace(2);
  SDL_PushEvent(&enter);
  Load("string(0) -> r1\nedit(10, \"\", \"t\", r1) -> r2\n");
  Run();
  EXPECT_EQ(Reg(2), 1);
  EXPECT_STREQ(ctx_->strings.registers[0], "abcdefghij");
}

// ---- Dialogs ----

class DialogTest : public PlayerNameTest {
 protected:
  void TearDown() override {
    sys::setDialogResponder(nullptr);
    PlayerNameTest::TearDown();
  }
};

TEST(EditCounter, CountsAndEnablesOk) {
  const struct {
    std::string text;
    int32_t maximum;
    const char* counter;
    bool ok;
  } cases[] = {
      {std::string(12, 'a'), 10, "12/10(over 2)", false},
      {"", 10, "0/10", false},
      {"ab\r\nc", 10, "4/10", true},
      {Sjis("あいう"), 6, "6/6", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counter);
    bool ok = !c.ok;
    EXPECT_EQ(adv::AdvEditCounter(c.text, c.maximum, &ok), c.counter);
    EXPECT_EQ(ok, c.ok);
  }
}

TEST_F(DialogTest, EditShowsTheCounterAndCopiesTheText) {
  std::vector<std::string> seen;
  sys::setDialogResponder([&](sys::DialogSession& session) {
    seen.push_back(session.spec().caption);
    seen.push_back(session.fieldText(0));
    session.setFieldText(0, std::string(12, 'x'));
    seen.push_back(session.status());
    EXPECT_FALSE(session.pressOk());
    session.setFieldText(0, "hello");
    EXPECT_TRUE(session.pressOk());
  });
  Load(R"(
    string(0) -> r1
    edit(10, "a\\nb", "名前", r1) -> r2
    edit(10, "", "t", 5) -> r3
  )");
  Run();
  EXPECT_EQ(Reg(2), 1);
  EXPECT_STREQ(ctx_->strings.registers[0], "hello");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], Sjis("名前"));
  EXPECT_EQ(seen[1], "a\r\nb");
  EXPECT_EQ(seen[2], "12/10(over 2)");
  EXPECT_TRUE(log_.Has(adv::LogKeyCommand, "edit hello")) << log_.All();
  EXPECT_EQ(Reg(3), 0);
  EXPECT_TRUE(log_.Has(adv::LogKeyError, "edit : " + Sjis("string型以外の型を指定しました。"))) << log_.All();
}

TEST_F(DialogTest, HeadlessDialogsAreCancelled) {
  Load("string(0) -> r1\nmov r2, 7\nedit(10, \"x\", \"t\", r1) -> r2\nstand_edit(8, 10, 2) -> r3\n");
  Run();
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(Reg(3), 0);
  EXPECT_TRUE(log_.Has(adv::LogKeyCommand, "cansel edit"));
  EXPECT_TRUE(log_.Has(adv::LogKeyCommand, "STAND EDIT CANCEL"));
}

TEST(StandEditConvert, BreaksLinesAndRefusesWhatCannotShow) {
  const struct {
    const char* name;
    std::string text;
    int32_t result;
    std::string line;
  } cases[] = {
      {"typed break", "abc\r\ndef", 1, "abc<br>def"},
      {"third line", "a\nb\nc", 0, ""},
      {"wrapped", std::string(21, 'w'), 1, std::string(20, 'w') + "<br>w"},
      {"too long", std::string(41, 'w'), 0, ""},
      {"double-byte", Sjis("あいうえおかきくけこさ"), 1, Sjis("あいうえおかきくけこ") + "<br>" + Sjis("さ")},
      {"control", "a\tb", 2, ""},
      {"percent", "50%", 3, ""},
      {"tag", "<b>", 3, ""},
      // A trail byte 0x5C ("ソ") is not a backslash.
      {"trail backslash", Sjis("ソ"), 1, Sjis("ソ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line;
    EXPECT_EQ(adv::AdvStandEditConvert(c.text, 10, 2, &line), c.result);
    if (c.result == 1) {
      EXPECT_EQ(line, c.line);
    }
  }
  EXPECT_EQ(adv::AdvStandEditUnconvert("a<br>b"), "a\r\nb");
}

TEST_F(DialogTest, StandEditKeepsTheDialogOpenOnAnError) {
  testing_support::MessageBoxAnswerer answerer(sys::IdOk);
  std::vector<std::string> choices;
  sys::setDialogResponder([&](sys::DialogSession& session) {
    choices = session.spec().choices;
    session.setFieldText(0, Sjis("ユキ"));
    session.setFieldText(1, "one\r\ntwo\r\nthree");
    EXPECT_FALSE(session.pressOk());
    session.setFieldText(1, "one\r\ntwo");
    EXPECT_TRUE(session.pressOk());
  });
  Load(R"(
    stand_edit_name_clear()
    stand_edit_name_add("ユキ")
    stand_edit_name_add("ハル")
    stand_edit(8, 10, 2) -> r1
    string(0) -> r2
    string(1) -> r3
    stand_edit_get_name(r2)
    stand_edit_get_text(r3)
  )");
  Run();
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(choices, (std::vector<std::string>{Sjis("ユキ"), Sjis("ハル")}));
  EXPECT_EQ(std::string(ctx_->strings.registers[0]), Sjis("ユキ"));
  EXPECT_STREQ(ctx_->strings.registers[1], "one<br>two");
  ASSERT_EQ(answerer.boxes().size(), 1u);
  EXPECT_EQ(answerer.boxes()[0].caption, "入力エラー");
}

TEST(FileDialogFilter, NamesTheExtensionTwice) {
  const std::string filter = adv::AdvFileDialogFilter("txt");
  const std::string expected = Sjis("txtファイル(*.txt)") + std::string(1, '\0') + "*.txt" + std::string(1, '\0') +
                               Sjis("全てのファイル(*.*)") + std::string(1, '\0') + "*.*" + std::string(2, '\0');
  EXPECT_EQ(filter, expected);
}

TEST_F(DialogTest, MessageBoxExGivesTheButtonPressed) {
  testing_support::MessageBoxAnswerer answerer(sys::IdNo);
  Load("messagebox_ex(0x24, \"終了\", \"終わりますか\") -> r1\n");
  Run();
  EXPECT_EQ(Reg(1), sys::IdNo);
  ASSERT_EQ(answerer.boxes().size(), 1u);
  EXPECT_EQ(answerer.boxes()[0].caption, "終了");
  EXPECT_EQ(answerer.boxes()[0].style, 0x24u);
}

// A text longer than a box takes (519 bytes) is cut on a whole character:
// where the cut falls between a lead byte and its trail byte the lead byte
// goes too, and the box gets no broken character at its end; a text of
// exactly 519 bytes shows whole. messagebox and messagebox_ex alike, from
// Text.dat and from a string register.
TEST_F(DialogTest, MessageBoxesCutALongTextOnAWholeCharacter) {
  constexpr size_t Limit = 519;
  // The bytes of the characters of text (system bytes) that fit in Limit.
  const auto wholeCut = [](const std::string& text) {
    size_t whole = 0;
    for (size_t at = 0; at < Limit && at < text.size();) {
      const size_t length =
          at + 1 < text.size() && sys::isDoubleByte(static_cast<uint8_t>(text[at]), static_cast<uint8_t>(text[at + 1]))
              ? 2
              : 1;
      if (at + length > Limit) break;
      at += length;
      whole = at;
    }
    return whole;
  };
  std::string report;
  for (int item = 1; report.size() < 2 * Limit; ++item)
    report += "項目" + std::to_string(item) + "の確認が終わりました。";
  // One byte more before it moves every character after it by one: of the
  // two long texts, one is cut after a character and one inside a character.
  // The third is the first as far as its cut: exactly as long as a box takes.
  const std::string reportSjis = Sjis(report.c_str());
  const std::string exact = sys::toUtf8(reportSjis.substr(0, wholeCut(reportSjis)));
  std::vector<bool> longer;
  std::vector<size_t> shown;
  for (const std::string& utf8 : {report, "!" + report, exact}) {
    const std::string text = Sjis(utf8.c_str());
    const size_t whole = wholeCut(text);
    longer.push_back(text.size() > Limit);
    shown.push_back(whole);
    const std::string expected = sys::toUtf8(text.substr(0, whole));
    for (const bool extended : {false, true})
      for (const bool fromRegister : {false, true}) {
        SCOPED_TRACE(std::to_string(text.size()) + " bytes" + (extended ? ", messagebox_ex" : ", messagebox") +
                     (fromRegister ? ", from a register" : ", from Text.dat"));
        testing_support::MessageBoxAnswerer answerer(sys::IdOk);
        const std::string operand = fromRegister ? "r2" : "\"" + utf8 + "\"";
        std::string script = fromRegister ? "string(0) -> r2\nstrcpy(-1, \"" + utf8 + "\", r2)\n" : "";
        script += extended ? "messagebox_ex(0, \"確認\", " + operand + ") -> r1\n" : "messagebox(" + operand + ")\n";
        Load(script);
        Run();
        if (extended) {
          EXPECT_EQ(Reg(1), sys::IdOk);
        }
        const std::vector<testing_support::MessageBoxAnswerer::Box> boxes = answerer.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, extended ? "確認" : "messagebox");
        EXPECT_EQ(Sjis(boxes[0].text.c_str()).size(), whole) << "the bytes shown";
        EXPECT_TRUE(boxes[0].text == expected) << "the text shown is the start of the script's";
      }
  }
  // Longer than a box takes and cut after a character; cut inside one;
  // exactly as long as a box takes.
  EXPECT_EQ(longer, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(shown, (std::vector<size_t>{Limit, Limit - 1, Limit}));
}

}  // namespace
