// Message boxes on a real X server of the test's own (Xvfb, a 640 x 480
// screen), with a window manager (openbox) and without one, answered as a
// player answers them: real pointer and key input through XTest, and the
// window manager's close request. Every style's buttons by click and
// Return, Escape and the close button, the focus going to the box and back
// to the game window (whose next click and key arrive), a text taller than
// the screen, the icons, boxes where fontconfig offers no font, and where
// long lines and lines indented wider than a row break, read off the
// widest box row by row.
#include <SDL.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "sys/message_box.h"
#include "sys/text_codec.h"
#include "sys/thread_queue.h"
#include "sys/window.h"
#include "text_canvas.h"

// Xlib last: its macros (None, Bool, Status ...) would break the headers above.
#include "e2e/xvfb_server.h"
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

constexpr auto Patience = std::chrono::seconds(30);
constexpr int ScreenWidth = 640, ScreenHeight = 480;
constexpr uint32_t ButtonFace = 0xE0E0E0;  // the face of a box's buttons (RGB)

// What the game window heard.
std::atomic<int> g_gameClicks{0};
std::atomic<int> g_gameKeys{0};

intptr_t GameProcedure(sys::Window*, uint32_t message, uintptr_t, intptr_t) {
  // A click soon after another at the same place comes as a double click.
  if (message == sys::MsgLButtonDown || message == sys::MsgLButtonDblClk) ++g_gameClicks;
  if (message == sys::MsgKeyDown) ++g_gameKeys;
  return 0;
}

// The SDL window with this title (UTF-8), or null.
SDL_Window* FindWindow(const std::string& title) {
  for (Uint32 id = 1; id < 4096; ++id)
    if (SDL_Window* window = SDL_GetWindowFromID(id))
      if (title == SDL_GetWindowTitle(window)) return window;
  return nullptr;
}

Window XWindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

// A window that went away between a look and a request about it is no
// failure of the test's.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// A box's picture: its pixels (RGB) as the server has them.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// The centres of a box's buttons, read from its picture: the faces on a row
// just above the lowest that shows any (below the labels, above the frames,
// which are thicker round the focused button).
struct Buttons {
  std::vector<int> x;
  int y = 0;
};

Buttons ButtonsOf(const Picture& picture) {
  Buttons buttons;
  const auto faces = [&](int y) {
    std::vector<int> centres;
    for (int x = 0; x < picture.width;) {
      if (picture.at(x, y) != ButtonFace) {
        ++x;
        continue;
      }
      const int left = x;
      while (x < picture.width && picture.at(x, y) == ButtonFace) ++x;
      if (x - left >= 40) centres.push_back((left + x) / 2);
    }
    return centres;
  };
  for (int y = picture.height - 1; y >= 2; --y)
    if (!faces(y).empty()) {
      buttons.x = faces(y - 2);
      buttons.y = y - 10;
      break;
    }
  return buttons;
}

// A box on screen: SDL's window and the server's.
struct ShownBox {
  SDL_Window* sdl = nullptr;
  Window x = 0;
};

// The parameter: whether a window manager runs.
class MessageBoxX11Test : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    server_ = xvfb::Start(folder_.path(), screen_, {}, 400);
    ASSERT_NE(server_.display, nullptr) << "Xvfb did not start";
    XSetErrorHandler(IgnoreXErrors);
    display_ = server_.display;
    if (GetParam()) {
      if (access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "openbox is not installed";
      manager_ = xvfb::StartWindowManager(server_, folder_.path());
      ASSERT_GT(manager_, 0) << "openbox did not manage windows";
    }
    environment_.push_back(std::make_unique<testing_support::ScopedEnvironment>("DISPLAY", server_.name));
    environment_.push_back(std::make_unique<testing_support::ScopedEnvironment>("SDL_VIDEODRIVER", "x11"));
    ASSERT_TRUE(sys::videoInit()) << SDL_GetError();
    sys::WindowDesc desc;
    desc.title = "game";
    desc.x = 60;
    desc.y = 60;
    desc.clientWidth = 400;
    desc.clientHeight = 300;
    desc.visible = true;
    desc.procedure = GameProcedure;
    game_ = sys::windowCreate(desc);
    ASSERT_NE(game_, nullptr);
    gameX_ = XWindowOf(static_cast<SDL_Window*>(sys::windowNativeHandle(game_)));
    ASSERT_NE(gameX_, 0u);
    ASSERT_TRUE(PumpUntil([&] { return Focused() == gameX_; })) << "the game window never had the focus";
  }
  void TearDown() override {
    if (sys::videoIsUp()) sys::videoQuit();
    environment_.clear();
    xvfb::EndWindowManager(manager_);
    xvfb::Stop(server_);
  }

  // The UI thread's loop (this thread's) until done() holds; false when it
  // did not in time.
  static bool PumpUntil(const std::function<bool()>& done) {
    for (auto deadline = std::chrono::steady_clock::now() + Patience; std::chrono::steady_clock::now() < deadline;) {
      sys::Message message;
      while (sys::peekMessage(&message)) sys::dispatchMessage(message);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  // The window with the keyboard's focus; with a window manager, only once
  // the manager names it as its active window too (until then it may still
  // be handling the change, and hold back a click that comes meanwhile).
  Window Focused() const {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (manager_ <= 0) return focus;
    const Atom property = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window active = 0;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), property, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data && count == 1)
      active = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return active == focus ? focus : 0;
  }

  Picture Grab(Window window) const {
    Picture picture;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return picture;
    XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return picture;
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.pixels.resize(size_t(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) picture.pixels[size_t(y) * picture.width + x] = XGetPixel(image, x, y) & 0xFFFFFF;
    XDestroyImage(image);
    return picture;
  }

  // The box's buttons once it shows count of them (a window shows a moment
  // before its first picture reaches the server).
  Buttons WaitForButtons(const ShownBox& box, size_t count) {
    Buttons buttons;
    PumpUntil([&] {
      buttons = ButtonsOf(Grab(box.x));
      return buttons.x.size() == count;
    });
    return buttons;
  }

  // Where a point of a window is on the screen.
  bool OnScreen(Window window, int x, int y, int* rootX, int* rootY) const {
    Window child = 0;
    return XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, rootX, rootY, &child);
  }

  void Click(Window window, int x, int y, unsigned button = Button1) { xvfb::RealClick(display_, window, x, y, button); }

  void ClickButton(const ShownBox& box, size_t button, size_t count) {
    const Buttons buttons = WaitForButtons(box, count);
    ASSERT_EQ(buttons.x.size(), count) << "the box's buttons";
    Click(box.x, buttons.x[button], buttons.y);
  }

  void Press(KeySym key) { xvfb::RealKey(display_, key); }

  // Shows a box owned by the game window from another thread (as the script
  // thread does) while this thread's loop drives it; player acts once the
  // box is on the screen and has the keyboard's focus. The box's answer, or
  // -1 when it was not answered in time. The focus goes back to the game
  // window as the box goes.
  int Ask(const std::string& caption, const std::string& textUtf8, uint32_t style,
          const std::function<void(const ShownBox&)>& player) {
    std::atomic<bool> finished{false};
    int result = -1;
    std::thread script([&] {
      result = sys::messageBox(game_, sys::fromUtf8(textUtf8), caption, style);
      finished.store(true);
    });
    ShownBox box;
    const bool shown = PumpUntil([&] {
      box.sdl = FindWindow(caption);
      box.x = XWindowOf(box.sdl);
      return finished.load() || (box.x != 0 && Focused() == box.x);
    });
    EXPECT_TRUE(shown && box.x != 0) << caption << ": the box never had the focus";
    if (box.x != 0 && !finished.load()) player(box);
    const bool answered = PumpUntil([&] { return finished.load(); });
    EXPECT_TRUE(answered) << caption << ": the box was not answered";
    if (!answered) {
      // Nobody will: a key straight into SDL's queue closes it, so the test goes on.
      SDL_Event event{};
      event.type = SDL_KEYDOWN;
      event.key.keysym.sym = SDLK_RETURN;
      SDL_PushEvent(&event);
      PumpUntil([&] { return finished.load(); });
    }
    script.join();
    if (answered) {
      EXPECT_TRUE(PumpUntil([&] { return Focused() == gameX_; }))
          << caption << ": the game window did not get the focus back";
      return result;
    }
    return -1;
  }

  // The screen's geometry, as Xvfb takes it.
  std::string screen_ = std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24";
  testing_support::TempFolder folder_{"message_box_x11"};
  xvfb::Server server_;
  Display* display_ = nullptr;
  pid_t manager_ = -1;
  std::vector<std::unique_ptr<testing_support::ScopedEnvironment>> environment_;
  sys::Window* game_ = nullptr;
  Window gameX_ = 0;
};

// Each style's buttons, in their order on the box, with their answers.
struct StyleButtons {
  uint32_t style;
  std::vector<int> ids;
};

const StyleButtons AllStyles[] = {
    {sys::MbOk, {sys::IdOk}},
    {sys::MbOkCancel, {sys::IdOk, sys::IdCancel}},
    {sys::MbAbortRetryIgnore, {sys::IdAbort, sys::IdRetry, sys::IdIgnore}},
    {sys::MbYesNoCancel, {sys::IdYes, sys::IdNo, sys::IdCancel}},
    {sys::MbYesNo, {sys::IdYes, sys::IdNo}},
    {sys::MbRetryCancel, {sys::IdRetry, sys::IdCancel}},
    {sys::MbCancelTryContinue, {sys::IdCancel, sys::IdTryAgain, sys::IdContinue}},
};

TEST_P(MessageBoxX11Test, EveryButtonOfEveryStyleAnswersItsClick) {
  for (const StyleButtons& style : AllStyles)
    for (size_t button = 0; button < style.ids.size(); ++button) {
      const std::string caption = "style " + std::to_string(style.style) + " button " + std::to_string(button);
      SCOPED_TRACE(caption);
      const int result = Ask(caption, "本当に終了しますか？", style.style, [&](const ShownBox& box) {
        ClickButton(box, button, style.ids.size());
      });
      EXPECT_EQ(result, style.ids[button]);
    }
}

// Return presses the focused button: the default one the style names (one
// beyond the box's buttons names the first), or one the keys moved to.
TEST_P(MessageBoxX11Test, ReturnPressesTheDefaultOrTheButtonTheKeysMovedTo) {
  const struct {
    uint32_t style;
    std::vector<KeySym> keys;  // before Return
    int expected;
  } cases[] = {
      {sys::MbOk, {}, sys::IdOk},
      {sys::MbOkCancel, {}, sys::IdOk},
      {sys::MbOkCancel | sys::MbDefButton2, {}, sys::IdCancel},
      {sys::MbAbortRetryIgnore | sys::MbDefButton3, {}, sys::IdIgnore},
      {sys::MbYesNoCancel | sys::MbDefButton2, {}, sys::IdNo},
      {sys::MbYesNo | sys::MbDefButton2, {}, sys::IdNo},
      {sys::MbYesNo | sys::MbDefButton3, {}, sys::IdYes},
      {sys::MbRetryCancel | sys::MbDefButton4, {}, sys::IdRetry},
      {sys::MbCancelTryContinue, {}, sys::IdCancel},
      {sys::MbCancelTryContinue | sys::MbDefButton2, {}, sys::IdTryAgain},
      {sys::MbCancelTryContinue | sys::MbDefButton3, {}, sys::IdContinue},
      {sys::MbCancelTryContinue, {XK_Tab, XK_Right}, sys::IdContinue},
      {sys::MbYesNoCancel, {XK_Left}, sys::IdCancel},
      {sys::MbAbortRetryIgnore | sys::MbDefButton3, {XK_Up, XK_Down, XK_Down}, sys::IdAbort},
  };
  for (const auto& c : cases) {
    const std::string caption = "style " + std::to_string(c.style) + " after " + std::to_string(c.keys.size()) + " keys";
    SCOPED_TRACE(caption);
    const int result = Ask(caption, "本当に終了しますか？", c.style, [&](const ShownBox&) {
      for (const KeySym key : c.keys) Press(key);
      Press(XK_Return);
    });
    EXPECT_EQ(result, c.expected);
  }
}

// Escape and the close button answer Cancel where the box has it and OK on
// a lone OK, and do nothing on the others (not even No), whose first button
// the mouse still presses afterwards.
TEST_P(MessageBoxX11Test, EscapeAndTheCloseButtonCancelOrDoNothing) {
  const int cancelOf[] = {sys::IdOk, sys::IdCancel, 0, sys::IdCancel, 0, sys::IdCancel, sys::IdCancel};
  for (const bool closeButton : {false, true})
    for (size_t i = 0; i < std::size(AllStyles); ++i) {
      const StyleButtons& style = AllStyles[i];
      const std::string caption =
          std::string(closeButton ? "close button" : "escape") + " on style " + std::to_string(style.style);
      SCOPED_TRACE(caption);
      const int result = Ask(caption, "本当に終了しますか？", style.style, [&](const ShownBox& box) {
        const Buttons buttons = WaitForButtons(box, style.ids.size());
        if (closeButton) {
          xvfb::AskToClose(display_, box.x);
        } else {
          Press(XK_Escape);
        }
        if (cancelOf[i] != 0) return;
        // The box stays: its first button, by the mouse.
        ASSERT_EQ(buttons.x.size(), style.ids.size());
        Click(box.x, buttons.x.front(), buttons.y);
      });
      EXPECT_EQ(result, cancelOf[i] != 0 ? cancelOf[i] : style.ids.front());
    }
}

// The box takes the keyboard's focus as it appears and gives it back to the
// game window as it goes, which hears the next click and key.
TEST_P(MessageBoxX11Test, AfterABoxTheGameWindowHearsTheNextClickAndKey) {
  for (const bool byMouse : {false, true}) {
    SCOPED_TRACE(byMouse ? "answered by a click" : "answered by a key");
    const int result = Ask(byMouse ? "clicked" : "keyed", "次へ", sys::MbOk, [&](const ShownBox& box) {
      if (byMouse)
        ClickButton(box, 0, 1);
      else
        Press(XK_Return);
    });
    EXPECT_EQ(result, sys::IdOk);
    const int clicks = g_gameClicks.load(), keys = g_gameKeys.load();
    Click(gameX_, 200, 150);
    EXPECT_TRUE(PumpUntil([&] { return g_gameClicks.load() > clicks; })) << "the click after the box";
    Press(XK_space);
    EXPECT_TRUE(PumpUntil([&] { return g_gameKeys.load() > keys; })) << "the key after the box";
  }
}

// 170 lines make a box taller than the screen: it stays on the screen, its
// buttons with it, and its text scrolls inside it by the wheel, the keys and
// the bar.
TEST_P(MessageBoxX11Test, ATextTallerThanTheScreenScrollsInABoxThatStaysOnIt) {
  std::string text;
  for (int line = 1; line <= 170; ++line) text += "行 " + std::to_string(line) + (line < 170 ? "\n" : "");
  const int result = Ask("tall", text, sys::MbOkCancel, [&](const ShownBox& box) {
    const Buttons buttons = WaitForButtons(box, 2);
    ASSERT_EQ(buttons.x.size(), 2u);
    // The box, with the frame a window manager put round it, on the screen.
    Window frame = box.x, parent = 0, root = 0, *children = nullptr;
    unsigned count = 0;
    while (XQueryTree(display_, frame, &root, &parent, &children, &count) && parent != root) frame = parent;
    if (children) XFree(children);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display_, frame, &attributes));
    EXPECT_GE(attributes.x, 0);
    EXPECT_GE(attributes.y, 0);
    EXPECT_LE(attributes.x + attributes.width, ScreenWidth);
    EXPECT_LE(attributes.y + attributes.height, ScreenHeight);
    for (const int x : buttons.x) {
      int rootX = 0, rootY = 0;
      ASSERT_TRUE(OnScreen(box.x, x, buttons.y, &rootX, &rootY));
      EXPECT_TRUE(rootX >= 0 && rootX < ScreenWidth && rootY >= 0 && rootY < ScreenHeight) << rootX << ", " << rootY;
    }
    // The text's part of the picture: above the buttons.
    const auto textPart = [&] {
      const Picture picture = Grab(box.x);
      return std::vector<uint32_t>(picture.pixels.begin(),
                                   picture.pixels.begin() + std::min<size_t>(picture.pixels.size(),
                                                                             size_t(picture.width) * (buttons.y - 20)));
    };
    const std::vector<uint32_t> top = textPart();
    const auto changesFrom = [&](const std::vector<uint32_t>& before) {
      return PumpUntil([&] { return textPart() != before; });
    };
    Click(box.x, buttons.x[0], 40, Button5);  // the wheel, a notch down
    EXPECT_TRUE(changesFrom(top)) << "the wheel scrolls";
    const std::vector<uint32_t> wheeled = textPart();
    Press(XK_End);
    EXPECT_TRUE(changesFrom(wheeled)) << "End scrolls to the last line";
    Press(XK_Home);
    EXPECT_TRUE(PumpUntil([&] { return textPart() == top; })) << "Home scrolls back to the first line";
    Press(XK_Next);
    EXPECT_TRUE(changesFrom(top)) << "Page Down scrolls";
    Press(XK_Home);
    EXPECT_TRUE(PumpUntil([&] { return textPart() == top; }));
    // A click on the bar below its thumb pages down.
    const Picture picture = Grab(box.x);
    Click(box.x, picture.width - 12 - 8, buttons.y - 40);
    EXPECT_TRUE(changesFrom(top)) << "the bar scrolls";
    // And the second button, clicked where it stands on the screen, answers.
    Click(box.x, buttons.x[1], buttons.y);
  });
  EXPECT_EQ(result, sys::IdCancel);
}

// Each icon flag draws its own small picture left of the text, in colour;
// a box without one has none.
TEST_P(MessageBoxX11Test, EachIconFlagDrawsItsIcon) {
  const uint32_t icons[] = {0, sys::MbIconError, sys::MbIconQuestion, sys::MbIconWarning, sys::MbIconInformation};
  std::vector<std::vector<uint32_t>> corners;
  for (const uint32_t icon : icons) {
    const std::string caption = "icon " + std::to_string(icon);
    SCOPED_TRACE(caption);
    std::vector<uint32_t> corner;
    Ask(caption, "アイコン", sys::MbOk | icon, [&](const ShownBox& box) {
      WaitForButtons(box, 1);
      const Picture picture = Grab(box.x);
      // The square at the box's top left where the icon stands.
      for (int y = 12; y < 44; ++y)
        for (int x = 12; x < 44; ++x) corner.push_back(picture.at(x, y));
      Press(XK_Return);
    });
    const auto coloured = std::count_if(corner.begin(), corner.end(), [](uint32_t pixel) {
      const int r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
      return std::max({r, g, b}) - std::min({r, g, b}) > 80;
    });
    if (icon == 0) {
      EXPECT_EQ(coloured, 0) << "no icon";
    } else {
      EXPECT_GT(coloured, 32 * 32 / 3) << "a coloured icon";
    }
    corners.push_back(corner);
  }
  for (size_t i = 0; i < corners.size(); ++i)
    for (size_t k = i + 1; k < corners.size(); ++k) EXPECT_NE(corners[i], corners[k]) << i << " and " << k;
}

// fontconfig without any font: the box is still the own window, its text
// drawn with the engine's font files; without them too, it shows its
// buttons, answers keys and writes its text to standard error.
TEST_P(MessageBoxX11Test, WithoutFontconfigFontsTheEngineFontFilesDrawTheBox) {
  // fontconfig's configuration as it is, kept for the end; in its place one
  // with no font folders and so no fonts.
  FcConfig* configured = FcConfigReference(nullptr);
  ASSERT_NE(configured, nullptr);
  FcConfig* empty = FcConfigCreate();
  FcConfigSetCurrent(empty);
  FcConfigDestroy(empty);
  struct Restore {
    FcConfig* configured;
    std::vector<std::string> files = sys::detail::setUiFaceFiles({});
    ~Restore() {
      FcConfigSetCurrent(configured);
      FcConfigDestroy(configured);
      sys::detail::setUiFaceFiles(files);
    }
  } restore{configured};
  sys::detail::setUiFaceFiles(restore.files);
  sys::FontFaceRequest request;
  request.family = "sans-serif";
  request.cellHeight = 16;
  ASSERT_EQ(sys::FontFace::open(request), nullptr) << "fontconfig still offers a font";

  // The line as the own window draws it with the face it can have.
  const std::unique_ptr<sys::FontFace> face = sys::detail::openUiFace("sans-serif", 400, 16);
  ASSERT_NE(face, nullptr) << "no font file of the engine's";
  const std::string line = "フォントなし";
  int result = Ask("no fontconfig", line, sys::MbYesNo, [&](const ShownBox& box) {
    WaitForButtons(box, 2);
    const Picture picture = Grab(box.x);
    sys::detail::Canvas canvas(picture.width, 22);
    const sys::detail::Box row{0, 0, picture.width, 22};
    canvas.fill(row, 0xFFF0F0F0);
    canvas.text(face.get(), 12, 3, sys::fromUtf8(line), 0xFF000000, row);
    size_t ink = 0, differ = 0;
    for (int y = 0; y < 22; ++y)
      for (int x = 0; x < picture.width; ++x) {
        const uint32_t expected = canvas.pixel(x, y) & 0xFFFFFF;
        ink += expected != 0xF0F0F0;
        differ += picture.at(x, 12 + y) != expected;
      }
    EXPECT_GT(ink, 100u) << "the line has ink";
    EXPECT_EQ(differ, 0u) << "the line as the engine's font draws it";
    ClickButton(box, 1, 2);
  });
  EXPECT_EQ(result, sys::IdNo);

  sys::detail::setUiFaceFiles({});
  ::testing::internal::CaptureStderr();
  result = Ask("no font", line, sys::MbYesNoCancel | sys::MbDefButton2, [&](const ShownBox& box) {
    EXPECT_EQ(WaitForButtons(box, 3).x.size(), 3u) << "the buttons, without labels";
    Press(XK_Right);
    Press(XK_Return);
  });
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, sys::IdCancel);
  EXPECT_NE(written.find("[no font] " + line + "\n"), std::string::npos) << written;
}

INSTANTIATE_TEST_SUITE_P(X, MessageBoxX11Test, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Openbox" : "NoWindowManager"; });

// The widest box: 640 pixels, its rows drawn from its margin (beside the
// icon, a 32-pixel icon and a margin further right), a row of 22 pixels
// each, over a row of buttons 28 pixels high.
constexpr int BoxWidth = 640, BoxMargin = 12, BoxRow = 22, BoxCell = 16, BoxButtonHeight = 28, IconRoom = 32 + 12;
constexpr uint32_t BoxBackground = 0xF0F0F0;

// The UTF-8 characters of text.
std::vector<std::string> Characters(const std::string& utf8) {
  std::vector<std::string> characters;
  for (size_t at = 0; at < utf8.size();) {
    const size_t length = std::max<size_t>(sys::utf8CharacterLength(utf8.substr(at)), 1);
    characters.push_back(utf8.substr(at, length));
    at += length;
  }
  return characters;
}

// A box's rows as a player reads them: lines of text, each wrapped into the
// rows expected, drawn as a system box draws a row, a tab blank up to the
// next multiple of eight average character widths from the row's start.
class BoxRows {
 public:
  BoxRows(sys::FontFace* face, int left) : face_(face), left_(left), limit_(BoxWidth - BoxMargin - left) {}

  int limit() const { return limit_; }

  // The row's width (UTF-8) when drawn from x.
  int Width(const std::string& row, int x = 0) const {
    const int start = x;
    const std::vector<std::string> segments = Segments(row);
    for (size_t i = 0; i < segments.size(); ++i) {
      if (i > 0) x = NextStop(x, start);
      x += sys::detail::textWidth(face_, sys::fromUtf8(segments[i]));
    }
    return x - start;
  }

  // Adds a line as it stands.
  void Add(const std::string& text, const std::vector<std::string>& rows) {
    text_ += (text_.empty() ? "" : "\n") + text;
    rows_.insert(rows_.end(), rows.begin(), rows.end());
  }

  // Adds head, as much of filler as lets the first row be full right after
  // fitting (it fits, the character after it does not), then before,
  // fitting and after; its rows are given from before on, the first row's
  // start left out.
  void AddFull(const std::string& head, const std::string& filler, const std::string& before,
               const std::string& fitting, const std::string& after, std::vector<std::string> rows) {
    const std::vector<std::string> fill = Characters(filler);
    const std::string next = Characters(after).front();
    std::string pad;
    bool found = false;
    for (size_t count = fill.size() + 1; count-- > 0 && !found;) {
      pad.clear();
      for (size_t k = 0; k < count; ++k) pad += fill[k];
      const std::string row = head + pad + before + fitting;
      found = Width(row) <= limit_ && Width(row + next) > limit_;
    }
    ASSERT_TRUE(found) << "no start of the filler fills the row up to " << before + fitting;
    rows.front() = head + pad + rows.front();
    for (const std::string& row : rows) ASSERT_LE(Width(row), limit_) << row;
    Add(head + pad + before + fitting + after, rows);
  }

  const std::string& text() const { return text_; }
  const std::vector<std::string>& rows() const { return rows_; }

  // Where the box's picture differs from the rows expected; "" when it
  // shows them and nothing more: every row at its place, the box as wide as
  // its widest row and as tall as its rows and its buttons.
  std::string Difference(const Picture& picture) const {
    int widest = 0;
    for (const std::string& row : rows_) widest = std::max(widest, Width(row));
    const int width = left_ + widest + BoxMargin;
    const int height = BoxMargin + int(rows_.size()) * BoxRow + BoxMargin + BoxButtonHeight + BoxMargin;
    if (picture.width != width || picture.height != height)
      return "the box is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) + ", not " +
             std::to_string(width) + " x " + std::to_string(height);
    for (size_t i = 0; i < rows_.size(); ++i) {
      sys::detail::Canvas canvas(picture.width, BoxRow);
      const sys::detail::Box all{0, 0, picture.width, BoxRow};
      canvas.fill(all, 0xFF000000 | BoxBackground);
      int x = left_;
      const std::vector<std::string> segments = Segments(rows_[i]);
      for (size_t k = 0; k < segments.size(); ++k) {
        if (k > 0) x = NextStop(x, left_);
        x = canvas.text(face_, x, (BoxRow - BoxCell) / 2, sys::fromUtf8(segments[k]), 0xFF000000, all);
      }
      for (int y = 0; y < BoxRow; ++y)
        for (int px = left_; px < picture.width; ++px)
          if (picture.at(px, BoxMargin + int(i) * BoxRow + y) != (canvas.pixel(px, y) & 0xFFFFFF))
            return "row " + std::to_string(i) + " (" + rows_[i] + ") differs at " + std::to_string(px) + ", " +
                   std::to_string(y);
    }
    return "";
  }

 private:
  // The tab stop after x on a row that starts at start.
  int NextStop(int x, int start) const {
    const int stop = 8 * face_->metrics().averageWidth;
    return start + ((x - start) / stop + 1) * stop;
  }

  static std::vector<std::string> Segments(const std::string& row) {
    std::vector<std::string> segments(1);
    for (const char c : row) {
      if (c == '\t') segments.emplace_back();
      else segments.back() += c;
    }
    return segments;
  }

  sys::FontFace* face_;
  int left_;
  int limit_;
  std::string text_;
  std::vector<std::string> rows_;
};

// On a screen wider than the widest box with room for a frame.
class MessageBoxRowsX11Test : public MessageBoxX11Test {
 protected:
  MessageBoxRowsX11Test() { screen_ = "1024x768x24"; }
};

// Long lines in the widest box, with an icon and without (their text 572
// and 616 pixels wide), read off the screen row by row: a doubled dash goes
// down whole; a tab is blank to its tab stop and counts so where a row is
// full; a file name or a web address too long for any row starts where it
// stands; a price's sign and a grouped number stay with their number.
TEST_P(MessageBoxRowsX11Test, LongLinesBreakAsInJapanesePrint) {
  const std::unique_ptr<sys::FontFace> face = sys::detail::openUiFace("sans-serif", 400, BoxCell);
  if (!face) GTEST_SKIP() << "no system font face";
  const std::string filler = "第三章までのセーブデータを読み込みました。前回の続きからすぐに遊ぶことができます。";
  for (const uint32_t icon : {0u, sys::MbIconWarning}) {
    const std::string caption = icon ? "rows beside an icon" : "rows";
    SCOPED_TRACE(caption);
    BoxRows box(face.get(), BoxMargin + (icon ? IconRoom : 0));
    ASSERT_EQ(box.limit(), icon ? 572 : 616);
    box.AddFull("", filler, "ゲームを再開するか", "―", "―それとも最初から始めますか？",
                {"ゲームを再開するか", "――それとも最初から始めますか？"});
    std::string letters;
    for (int i = 0; i < 60; ++i) letters += "あ";
    box.AddFull("", letters, "", "―", "―いうえお", {"", "――いうえお"});
    box.Add("設定項目\t現在の値", {"設定項目\t現在の値"});
    box.Add("画面モード\tウインドウ", {"画面モード\tウインドウ"});
    box.AddFull("説明\t", filler, "", "次", "に起動したときも同じ画面で始まります。",
                {"次", "に起動したときも同じ画面で始まります。"});
    // A word too long for any row: as much of it as fits on the row where it
    // starts, the rest on the next.
    const auto tooLong = [&](const std::string& head, const std::string& word, const std::string& tail) {
      ASSERT_GT(box.Width(word), box.limit());
      size_t fitting = 0;
      while (box.Width(head + word.substr(0, fitting + 1)) <= box.limit()) ++fitting;
      ASSERT_EQ(std::string("([{").find(word[fitting - 1]), std::string::npos);
      ASSERT_EQ(std::string(".,:;!?%)]}").find(word[fitting]), std::string::npos);
      box.Add(head + word + tail, {head + word.substr(0, fitting), word.substr(fitting) + tail});
    };
    tooLong("ファイル「", "C:\\Users\\yamada\\AppData\\Roaming\\Lumaro\\SaveData\\backup\\slot_0001_backup_20261216.dat",
            "」を開けませんでした。");
    tooLong("詳しくは公式サイト ", "https://www.example.co.jp/support/faq/savedata/troubleshooting/index.html?from=game",
            " をご覧ください。");
    box.AddFull("", filler, "期間限定の特別価格", "￥", "1,980（税込）でお届けします。",
                {"期間限定の特別価格", "￥1,980（税込）でお届けします。"});
    box.AddFull("", filler, "ダウンロードするデータは合計約", "１，", "２３４ＭＢです。",
                {"ダウンロードするデータは合計約", "１，２３４ＭＢです。"});
    std::string difference = "never compared";
    Ask(caption, box.text(), sys::MbOk | icon, [&](const ShownBox& shown) {
      PumpUntil([&] { return (difference = box.Difference(Grab(shown.x))).empty(); });
      Press(XK_Return);
    });
    EXPECT_EQ(difference, "");
  }
}

// Lines that begin with blanks wider than the box's row, beside an icon and
// without, read off the screen row by row: as many tabs or spaces stay as
// leave room for the first character, the rest give way; the first row
// holds as much of the text as then fits, the next row the rest. No row is
// wider than the box's, every character shows at its place, and the lines
// after them are where they belong.
TEST_P(MessageBoxRowsX11Test, LeadingBlanksWiderThanTheRowGiveWay) {
  const std::unique_ptr<sys::FontFace> face = sys::detail::openUiFace("sans-serif", 400, BoxCell);
  if (!face) GTEST_SKIP() << "no system font face";
  const std::string text = "字下げした項目の値です";
  const std::vector<std::string> characters = Characters(text);
  for (const uint32_t icon : {0u, sys::MbIconWarning}) {
    const std::string caption = icon ? "indented beside an icon" : "indented";
    SCOPED_TRACE(caption);
    BoxRows box(face.get(), BoxMargin + (icon ? IconRoom : 0));
    for (const std::string blank : {"\t", " "}) {
      std::string blanks;
      while (box.Width(blanks) <= box.limit()) blanks += blank;
      size_t kept = blanks.size();
      while (kept > 0 && box.Width(blanks.substr(0, kept) + characters[0]) > box.limit()) --kept;
      std::string first = blanks.substr(0, kept), rest;
      size_t fitting = 0;
      while (fitting < characters.size() && box.Width(first + characters[fitting]) <= box.limit())
        first += characters[fitting++];
      for (size_t k = fitting; k < characters.size(); ++k) rest += characters[k];
      ASSERT_GT(fitting, 0u);
      ASSERT_LT(fitting, characters.size());
      box.Add(blanks + text, {first, rest});
    }
    box.Add("設定項目\t現在の値", {"設定項目\t現在の値"});
    std::string difference = "never compared";
    Ask(caption, box.text(), sys::MbOk | icon, [&](const ShownBox& shown) {
      PumpUntil([&] { return (difference = box.Difference(Grab(shown.x))).empty(); });
      Press(XK_Return);
    });
    EXPECT_EQ(difference, "");
  }
}

INSTANTIATE_TEST_SUITE_P(X, MessageBoxRowsX11Test, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Openbox" : "NoWindowManager"; });

}  // namespace
