// The demo game as a player runs it: lumaro in a process of its own, its
// window on an X server (Xvfb), and the window's pixels read back from the
// server and compared with the demo's first picture. This covers the whole
// way a frame takes to the screen: the frame render, the hand-over to the
// UI thread and the window's presenter. And the message boxes, on a desktop
// where SDL cannot show one and on one whose X core fonts have no Japanese
// (where SDL's box would show its text as Latin letters): each is the
// system layer's own window, its text as that window draws it, owned by the
// game window once there is one, and answered by keys and clicks. And the
// player-name box, a window inside the game window's, with names longer than
// it is wide.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/picture_compare.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/game_folder.h"
#include "support/process.h"
#include "sys/font_face.h"
#include "sys/text_codec.h"
#include "text_canvas.h"

// Xlib last: its macros (None, Bool, Status ...) would break the headers above.
#include "e2e/xvfb_server.h"
#include "e2e/cutting_x_proxy.h"
#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

using namespace pictures;
using testing_support::EndProgram;
using testing_support::ProgramRun;
using testing_support::WaitProgram;

using xvfb::GrabPixels;

// A viewable top-level window: its name (UTF-8) and size.
struct ShownWindow {
  Window window = 0;
  std::string name;
  int width = 0;
  int height = 0;
};

using xvfb::WindowName;

// The viewable windows below parent: its children, and where a window
// manager framed them, the named windows inside the frames (a frame has no
// name of its own).
void AddShownWindows(Display* display, Window parent, int depth, std::vector<ShownWindow>* shown) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    std::string name = WindowName(display, children[i]);
    if (name.empty() && depth < 3) AddShownWindows(display, children[i], depth + 1, shown);
    if (depth == 0 || !name.empty()) shown->push_back({children[i], std::move(name), attributes.width, attributes.height});
  }
  if (children) XFree(children);
}

std::vector<ShownWindow> ShownWindows(Display* display) {
  std::vector<ShownWindow> shown;
  AddShownWindows(display, DefaultRootWindow(display), 0, &shown);
  return shown;
}

// The pixels of the first viewable top-level window of the given size, or an
// empty picture.
Pixels GrabWindow(Display* display, int width, int height) {
  for (const ShownWindow& shown : ShownWindows(display))
    if (shown.width == width && shown.height == height) return GrabPixels(display, shown.window, width, height);
  return {};
}

// True while the window is there and viewable.
bool IsShown(Display* display, Window window) {
  for (const ShownWindow& shown : ShownWindows(display))
    if (shown.window == window) return true;
  return false;
}

// The first viewable window named name that is not the game's window.
ShownWindow FindBox(Display* display, const std::string& name) {
  for (const ShownWindow& shown : ShownWindows(display))
    if (shown.name == name && !(shown.width == demo::BackgroundWidth && shown.height == demo::BackgroundHeight))
      return shown;
  return {};
}

constexpr auto Patience = std::chrono::seconds(300);

// Polls until found() holds or the patience runs out.
template <typename Found>
bool WaitFor(Found found, std::chrono::seconds patience = Patience) {
  for (auto deadline = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < deadline;) {
    if (found()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return found();
}

bool IsInk(uint32_t pixel) { return (pixel & 0x80) == 0 && (pixel & 0x8000) == 0 && (pixel & 0x800000) == 0; }

// Where a box's text starts: at its margin, or past the icon (a 32-pixel
// square at the margin) when its style has one. The icon is looked for on
// its second row, in the middle, above the first line's glyphs.
int BoxTextLeft(const Pixels& shot, int width) {
  constexpr int Margin = 12, Icon = 32;
  const size_t probe = size_t(Margin + 1) * width + Margin + Icon / 2;
  const bool icon = shot.size() > probe && shot[probe] != 0xFFF0F0F0u;
  return icon ? Margin + Icon + Margin : Margin;
}

// What a screenshot of a message box shows: the rows of text above the
// buttons (each a band of dark pixels; an empty line leaves a gap) and the
// buttons (the light grey boxes at the bottom).
struct BoxPicture {
  struct Band {
    int top, bottom, left, right;  // [top, bottom) x [left, right)
  };
  std::vector<Band> lines;
  std::vector<Band> buttons;  // only left and right are set
  int buttonsTop = 0;
  int textLeft = 0;  // where the lines start
};

BoxPicture ReadBox(const Pixels& shot, int width, int height) {
  constexpr uint32_t ButtonFace = 0xFFE0E0E0u;
  BoxPicture box;
  if (shot.size() != size_t(width) * size_t(height)) return box;  // the window went
  box.textLeft = BoxTextLeft(shot, width);
  const auto at = [&](int x, int y) { return shot[size_t(y) * width + x]; };
  // The buttons: the first row with their face, a few rows down to pass
  // their frames and above their labels.
  for (int y = 0; y < height && !box.buttonsTop; ++y)
    for (int x = 0; x < width; ++x)
      if (at(x, y) == ButtonFace) {
        box.buttonsTop = y;
        break;
      }
  if (!box.buttonsTop) return box;
  for (int x = 0, row = box.buttonsTop + 2; x < width;) {
    if (at(x, row) != ButtonFace) {
      ++x;
      continue;
    }
    const int left = x;
    while (x < width && at(x, row) == ButtonFace) ++x;
    box.buttons.push_back({0, 0, left, x});
  }
  for (int y = 0; y < box.buttonsTop - 2; ++y) {
    int left = width, right = 0;
    for (int x = 0; x < width; ++x)
      if (IsInk(at(x, y))) {
        left = std::min(left, x);
        right = x + 1;
      }
    if (right == 0) continue;
    if (!box.lines.empty() && box.lines.back().bottom == y) {
      BoxPicture::Band& band = box.lines.back();
      band.bottom = y + 1;
      band.left = std::min(band.left, left);
      band.right = std::max(band.right, right);
    } else {
      box.lines.push_back({y, y + 1, left, right});
    }
  }
  return box;
}

// The box's picture once it is drawn (a window is viewable a moment before
// its first picture reaches the server): its buttons and lines.
BoxPicture ReadDrawnBox(Display* display, const ShownWindow& box, size_t buttons, size_t lines) {
  BoxPicture picture;
  WaitFor([&] {
    picture = ReadBox(GrabPixels(display, box.window, box.width, box.height), box.width, box.height);
    return picture.buttons.size() == buttons && picture.lines.size() == lines;
  });
  return picture;
}

// The advance of a line of UTF-8 text in the dialogs' face: where its last
// character ends.
int TextAdvance(const std::string& utf8) {
  sys::FontFaceRequest request;
  request.family = "sans-serif";
  request.cellHeight = 16;
  std::unique_ptr<sys::FontFace> face = sys::FontFace::open(request);
  if (!face) return -1;
  std::vector<uint8_t> scratch(64 * 64 * 4);
  int advance = 0;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length && i + k < utf8.size(); ++k) code = code << 6 | (utf8[i + k] & 0x3F);
    i += length;
    sys::GlyphImage glyph;
    face->renderGlyph(code, &glyph, scratch.data(), scratch.size());
    advance += glyph.advance;
  }
  return advance;
}

// The line's ink starts where the box's text does and ends within the last
// character's cell.
void ExpectLine(const BoxPicture& picture, size_t line, const std::string& utf8) {
  const BoxPicture::Band& band = picture.lines[line];
  const int left = picture.textLeft, advance = TextAdvance(utf8);
  EXPECT_GE(band.left, left) << utf8;
  EXPECT_LE(band.left, left + 4) << utf8;
  EXPECT_LE(band.right, left + advance) << utf8;
  EXPECT_GT(band.right, left + advance - 16) << utf8;
}

// Sends the window a press (an XButtonEvent or XKeyEvent with its own
// fields set) and then its release.
template <typename Press>
void PressAndRelease(Display* display, Window window, Press press, int pressType, int releaseType) {
  press.display = display;
  press.window = window;
  press.root = DefaultRootWindow(display);
  press.time = CurrentTime;
  press.same_screen = True;
  for (const int type : {pressType, releaseType}) {
    press.type = type;
    XEvent event{};
    std::memcpy(&event, &press, sizeof(press));
    const long mask = type == ButtonPress     ? ButtonPressMask
                      : type == ButtonRelease ? ButtonReleaseMask
                      : type == KeyPress      ? KeyPressMask
                                              : KeyReleaseMask;
    XSendEvent(display, window, True, mask, &event);
  }
  XSync(display, False);
}

// A left click at (x, y): the pointer moves there first, so SDL knows where
// the click is.
void Click(Display* display, Window window, int x, int y) {
  XWarpPointer(display, 0, window, 0, 0, 0, 0, x, y);
  XSync(display, False);
  XButtonEvent press{};
  press.x = x;
  press.y = y;
  press.button = Button1;
  PressAndRelease(display, window, press, ButtonPress, ButtonRelease);
}

void PressKey(Display* display, Window window, KeySym key) {
  XKeyEvent press{};
  press.keycode = XKeysymToKeycode(display, key);
  PressAndRelease(display, window, press, KeyPress, KeyRelease);
}

// The window that has the keyboard's focus (0 or PointerRoot: none).
Window Focused(Display* display) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus;
}

// A window that went away between a look and an event sent to it is no
// failure of the test's.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// The window a window is transient for (its owner), or 0.
Window OwnerOf(Display* display, Window window) {
  Window owner = 0;
  return XGetTransientForHint(display, window, &owner) ? owner : 0;
}

// True when the window belongs to no other window (SDL names the root window
// as the owner of a window that has none).
bool IsUnowned(Display* display, Window window) {
  const Window owner = OwnerOf(display, window);
  return owner == 0 || owner == DefaultRootWindow(display);
}

// The game's window: the viewable one of the demo's picture size, or 0.
Window GameWindow(Display* display) {
  for (const ShownWindow& shown : ShownWindows(display))
    if (shown.width == demo::BackgroundWidth && shown.height == demo::BackgroundHeight) return shown.window;
  return 0;
}

// The viewable windows inside window (its children): the player-name box
// stands in the game window.
std::vector<ShownWindow> ShownChildren(Display* display, Window window) {
  std::vector<ShownWindow> shown;
  Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  if (!window || !XQueryTree(display, window, &root, &up, &children, &count)) return shown;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
      shown.push_back({children[i], "", attributes.width, attributes.height});
  }
  if (children) XFree(children);
  return shown;
}

// The message-box form of the system layer's own window: its lines of text
// start at the margin (past the icon when there is one), one row each, on
// its background.
constexpr int BoxMargin = 12;
constexpr int BoxRow = 22;
constexpr int BoxCell = 16;
constexpr uint32_t BoxBackground = 0xFFF0F0F0u;
constexpr uint32_t BoxInk = 0xFF000000u;

// Where a screenshot of a box as wide as width first differs from the own
// window's drawing of its lines of text (UTF-8): each row as the system
// layer's canvas draws that line in the dialogs' face. "" when they match.
std::string BoxTextDifference(const Pixels& shot, int width, int height, const std::vector<std::string>& lines) {
  if (shot.size() != size_t(width) * size_t(height)) return "no screenshot";
  std::unique_ptr<sys::FontFace> face = sys::detail::openUiFace("sans-serif", 400, BoxCell);
  if (!face) return "no face for the text";
  const int left = BoxTextLeft(shot, width);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int top = BoxMargin + int(i) * BoxRow;
    if (top + BoxRow > height) return "the box has no row for line " + std::to_string(i);
    sys::detail::Canvas canvas(width, BoxRow);
    const sys::detail::Box row{0, 0, width, BoxRow};
    canvas.fill(row, BoxBackground);
    canvas.text(face.get(), left, (BoxRow - BoxCell) / 2, sys::fromUtf8(lines[i]), BoxInk, row);
    // The row from the text's start (left of it stands the icon, if any).
    Pixels expected(size_t(width) * BoxRow, BoxBackground), actual(size_t(width) * BoxRow, BoxBackground);
    for (int y = 0; y < BoxRow; ++y)
      for (int x = left - 2; x < width; ++x) {
        expected[size_t(y) * width + x] = canvas.pixel(x, y);
        actual[size_t(y) * width + x] = shot[size_t(top + y) * width + x];
      }
    const std::string difference = Difference(actual, expected, width);
    if (!difference.empty()) return "line " + std::to_string(i) + " (" + lines[i] + "): " + difference;
  }
  return "";
}

// Waits for the box captioned caption whose text is drawn as the own window
// draws lines; the box, or one with no window and *difference saying why.
ShownWindow WaitForOwnBox(Display* display, const std::string& caption, const std::vector<std::string>& lines,
                          std::string* difference) {
  ShownWindow box;
  *difference = "the box never appeared";
  WaitFor([&] {
    box = FindBox(display, caption);
    if (box.window == 0) return false;
    *difference = BoxTextDifference(GrabPixels(display, box.window, box.width, box.height), box.width, box.height, lines);
    return difference->empty();
  });
  if (!difference->empty()) box.window = 0;
  return box;
}

// The centre of a box's button (0 first), from its screenshot.
bool ButtonCentre(Display* display, const ShownWindow& box, size_t button, int* x, int* y) {
  const BoxPicture picture = ReadBox(GrabPixels(display, box.window, box.width, box.height), box.width, box.height);
  if (button >= picture.buttons.size()) return false;
  *x = (picture.buttons[button].left + picture.buttons[button].right) / 2;
  *y = picture.buttonsTop + 12;
  return true;
}

// Clicks a box's button until the box has gone: a click that came before
// the window took the pointer is clicked again. False when it stayed.
bool ClickUntilGone(Display* display, const ShownWindow& box, size_t button) {
  int x = 0, y = 0;
  if (!ButtonCentre(display, box, button, &x, &y)) return false;
  auto clicked = std::chrono::steady_clock::time_point{};
  return WaitFor([&] {
    if (!IsShown(display, box.window)) return true;
    if (std::chrono::steady_clock::now() - clicked > std::chrono::seconds(2)) {
      Click(display, box.window, x, y);
      clicked = std::chrono::steady_clock::now();
    }
    return false;
  });
}

// Keys pressed once in a box, then waiting until it has gone. False when it
// stayed.
bool PressUntilGone(Display* display, const ShownWindow& box, const std::vector<KeySym>& keys) {
  for (KeySym key : keys) PressKey(display, box.window, key);
  return WaitFor([&] { return !IsShown(display, box.window); });
}

// How a script game is started: the demo's archives it keeps beside its
// script ("image|sound": the demo's pictures and sounds), and whether
// openbox manages the windows and the player's keys are real ones.
struct ScriptGameRun {
  std::string archives;
  bool windowManager = false;
  bool realInput = false;
};

class WindowScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    // The game folder as the build makes it, without its save folder.
    const fs::path game = fs::path(TEV_BUILD_DIR) / "game";
    fs::create_directories(folder_);
    for (const auto& entry : fs::directory_iterator(game)) {
      if (entry.path().filename() == "save") continue;
      fs::copy(entry.path(), folder_ / entry.path().filename(), fs::copy_options::recursive);
    }
  }
  void TearDown() override {
    if (manager_ > 0) {
      kill(manager_, SIGTERM);
      WaitProgram(manager_, std::chrono::seconds(5));
    }
    if (server_ > 0) {
      kill(server_, SIGTERM);
      WaitProgram(server_, std::chrono::seconds(5));
    }
  }

  // An X server of the test's own on a display number nobody uses, with
  // openbox managing its windows when asked; the connection to it, or null.
  Display* StartServer(const std::vector<std::string>& options, bool windowManager = false) {
    const xvfb::Server server = xvfb::Start(root_.path(), "1600x900x24", options, 100);
    display_ = server.name;
    server_ = server.pid;
    XSetErrorHandler(IgnoreXErrors);
    if (server.display && windowManager && (manager_ = xvfb::StartWindowManager(server, root_.path())) <= 0) {
      ADD_FAILURE() << "openbox did not manage windows";
      return nullptr;
    }
    return server.display;
  }

  // A first run without a display: it answers the first-start question
  // itself and leaves "system.dat", which is then set to window mode (the
  // offscreen desktop is no larger than the game, so that run ended in full
  // screen), as a player who chose window mode has it.
  void FirstRunHeadless() {
    pid_t first =
        testing_support::StartProgram(Lumaro({"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"}, {}), root_ / "first.log");
    ASSERT_GT(first, 0);
    ASSERT_EQ(WaitProgram(first, Patience), 0);
    ASSERT_TRUE(testing_support::SetFullScreenWord(SystemData(), false));
  }

  // lumaro on the display from the copied game folder, its output to log.
  pid_t StartOnDisplay(const fs::path& log) const { return testing_support::StartProgram(OnDisplay("/DIB"), log); }

  // lumaro on the display with the renderer's switch ("/DIB", "/DX", or ""
  // for the renderer "config.dat" names).
  ProgramRun OnDisplay(const std::string& rendererSwitch) const {
    ProgramRun run = Lumaro({"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"}, {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"});
    run.arguments.clear();
    if (!rendererSwitch.empty()) run.arguments.push_back(rendererSwitch);
    return run;
  }

  // The copied game folder with the program alone and this script as its
  // game (no archives), its save folder kept.
  void UseScript(const std::string& script) const {
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name != "lumaro" && name != "lumaro.ver" && name != "dll" && name != "save") fs::remove_all(entry.path());
    }
    ASSERT_TRUE(testing_support::AssembleGame(script, folder_ / "data"));
    ASSERT_TRUE(testing_support::WriteFile(folder_ / "data" / "archive.dat", std::string()));
  }

  // The X server ends under whatever runs on it (killed, as a crash or a
  // log-out that takes the display first ends it), the test's own
  // connection closed first.
  void EndServer(Display* display) {
    XCloseDisplay(display);
    kill(server_, SIGKILL);
    WaitProgram(server_, Patience);
    server_ = -1;
  }

  // Waits for the game to end (for patience at most), and expects it to end
  // by itself with exit code 0 (no signal, no crash); one that does not end is
  // killed.
  static void ExpectTheEndByItself(pid_t game, const fs::path& log, std::chrono::seconds patience = Patience) {
    const testing_support::ProgramEnd end = testing_support::WaitProgramEnd(game, patience);
    if (!end.ended) EndProgram(game);
    const std::string output = testing_support::ReadText(log);
    ASSERT_TRUE(end.ended) << "the game did not end\n" << output;
    EXPECT_EQ(end.signal, 0) << "the game ended by signal " << end.signal << "\n" << output;
    EXPECT_EQ(end.exitCode, 0) << output;
  }

  fs::path SystemData() const { return folder_ / "save" / "system.dat"; }
  fs::path SaveFile(const char* name) const { return folder_ / "save" / name; }

  // The first word of the system memory in "system.dat" (where the scripts
  // count their starts), -1 without one.
  int StartCount() const {
    const std::vector<uint8_t> system = testing_support::ReadFile(SystemData());
    constexpr size_t SystemMemoryOffset = 3762;
    return system.size() < SystemMemoryOffset + 4 ? -1 : int(system[SystemMemoryOffset]);
  }

  // The first-start question, in the own window with no owner (the game has
  // no window yet), answered with Return: its default, "いいえ", a window.
  // The key is sent to the box, or typed on the keyboard (realKey) once the
  // box has the focus.
  static void AnswerTheFirstStartQuestionWithReturn(Display* display, bool realKey = false) {
    std::string difference;
    const ShownWindow box = WaitForOwnBox(
        display, "Lumaro Demo", {"初起動時のウインドウモードを設定します。", "", "フルスクリーンでゲームを開始する。"},
        &difference);
    ASSERT_NE(box.window, 0u) << "the first-start question: " << difference;
    EXPECT_TRUE(IsUnowned(display, box.window));
    if (realKey) {
      ASSERT_TRUE(WaitFor([&] { return Focused(display) == box.window; })) << "the question did not take the focus";
      xvfb::RealKey(display, XK_Return);
      ASSERT_TRUE(WaitFor([&] { return !IsShown(display, box.window); })) << "the question stayed after Return";
      return;
    }
    ASSERT_TRUE(PressUntilGone(display, box, {XK_Return})) << "the question stayed after Return";
  }

  // The demo's program with this script alone, started on an X server of
  // the test's own, past the first-start question (answered for a window);
  // the connection to the server, or null (with the failure recorded).
  Display* StartScriptGame(const std::string& script, const fs::path& log, pid_t* game, const ScriptGameRun& how = {}) {
    std::vector<std::string> keep = {"lumaro", "lumaro.ver", "dll"};
    for (size_t start = 0; start < how.archives.size();) {
      const size_t end = std::min(how.archives.find('|', start), how.archives.size());
      keep.push_back(how.archives.substr(start, end - start) + ".pac");
      start = end + 1;
    }
    for (const auto& entry : fs::directory_iterator(folder_))
      if (std::find(keep.begin(), keep.end(), entry.path().filename().string()) == keep.end())
        fs::remove_all(entry.path());
    if (!testing_support::AssembleGame(script, folder_ / "data") ||
        !testing_support::WriteFile(folder_ / "data" / "archive.dat", how.archives))
      return nullptr;
    Display* display = StartServer({}, how.windowManager);
    if (!display) {
      ADD_FAILURE() << "Xvfb did not start";
      return nullptr;
    }
    *game = StartOnDisplay(log);
    if (*game <= 0) {
      ADD_FAILURE() << "lumaro did not start";
      return nullptr;
    }
    AnswerTheFirstStartQuestionWithReturn(display, how.realInput);
    return HasFatalFailure() ? nullptr : display;
  }

  // The demo goes on to its end, where it writes its favourites, and every
  // box captioned caption was shown: none was written out (log) and
  // answered for the player.
  void ExpectTheDemoEndsAnsweredByThePlayer(pid_t game, const fs::path& log, const std::string& caption) const {
    EXPECT_EQ(WaitProgram(game, Patience), 0) << "the demo did not end by itself";
    EXPECT_TRUE(fs::exists(folder_ / "save" / "favourites.txt")) << "the game ended before its last line";
    const std::string output = testing_support::ReadText(log);
    EXPECT_EQ(output.find("[" + caption + "]"), std::string::npos) << output;
  }

  // lumaro from the copied game folder in this test's own session.
  ProgramRun Lumaro(const std::vector<std::string>& environment, const std::vector<std::string>& drop) const {
    ProgramRun run;
    run.program = folder_ / "lumaro";
    run.arguments = {renderer_};
    run.environment = session_.Environment();
    run.environment.insert(run.environment.end(), environment.begin(), environment.end());
    run.dropEnvironment = drop;
    return run;
  }

  testing_support::TempFolder root_{"window_screenshot"};
  testing_support::LumaroSession session_{root_.path()};
  fs::path folder_ = root_ / "game";
  std::string display_;
  pid_t server_ = -1;
  pid_t manager_ = -1;  // openbox, when the test runs one
  std::string renderer_ = "/DIB";  // lumaro's renderer switch
};

TEST_F(WindowScreenshotTest, DemoWindowShowsTheFirstPicture) {
  const fs::path log = root_ / "run.log";
  // The run on the X server starts straight into the game in a window.
  ASSERT_NO_FATAL_FAILURE(FirstRunHeadless());

  Display* display = StartServer({});
  ASSERT_NE(display, nullptr) << "Xvfb did not start";

  pid_t game = testing_support::StartProgram(Lumaro({"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"}, {"SDL_VIDEODRIVER"}), log);
  ASSERT_GT(game, 0);
  const Pixels expected = DemoFirstPicture();
  std::string difference = "the window never appeared";
  int exitCode = -1;
  // The demo holds its picture for a while and then ends by itself.
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
       std::chrono::steady_clock::now() < deadline;) {
    Pixels shot = GrabWindow(display, demo::BackgroundWidth, demo::BackgroundHeight);
    if (!shot.empty()) {
      difference = Difference(shot, expected, demo::BackgroundWidth);
      if (difference.empty()) break;
    }
    pid_t done = waitpid(game, &exitCode, WNOHANG);
    if (done == game) {
      game = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XCloseDisplay(display);
  EXPECT_EQ(difference, "");
  if (game > 0) {
    EXPECT_EQ(WaitProgram(game, std::chrono::seconds(300)), 0) << "the demo did not end by itself";
  }
}

TEST_F(WindowScreenshotTest, BoxesSdlCannotShowComeAsWindowsThePlayerAnswers) {
  // No core fonts but the server's built-in one, and no helper program to
  // run: SDL's own box fails, as on many desktops.
  Display* display = StartServer({"-fp", "built-ins"});
  ASSERT_NE(display, nullptr) << "Xvfb did not start";
  const fs::path noPrograms = root_ / "no-programs";
  fs::create_directories(noPrograms);
  const fs::path log = root_ / "run.log";
  pid_t game = testing_support::StartProgram(
      Lumaro({"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy", "PATH=" + noPrograms.string()},
             {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"}),
      log);
  ASSERT_GT(game, 0);
  const std::string product = "Lumaro Demo";

  // The first start asks about full screen in a window of its own, the
  // caption the product's name; "いいえ" (the second button) starts the game
  // in a window.
  ShownWindow box;
  ASSERT_TRUE(WaitFor([&] { return (box = FindBox(display, product)).window != 0; }))
      << "the first-start question never appeared";
  BoxPicture picture = ReadDrawnBox(display, box, 2, 2);
  ASSERT_EQ(picture.lines.size(), 2u) << "two lines of text and an empty one between them";
  EXPECT_GT(picture.lines[1].top - picture.lines[0].bottom, 16) << "the empty line keeps its row";
  ExpectLine(picture, 0, "初起動時のウインドウモードを設定します。");
  ExpectLine(picture, 1, "フルスクリーンでゲームを開始する。");
  ASSERT_EQ(picture.buttons.size(), 2u);
  const int noX = (picture.buttons[1].left + picture.buttons[1].right) / 2, noY = picture.buttonsTop + 12;
  auto clicked = std::chrono::steady_clock::time_point{};
  EXPECT_TRUE(WaitFor([&] {
    if (FindBox(display, product).window == 0) return true;
    // A click that came before the window took the pointer is clicked again.
    if (std::chrono::steady_clock::now() - clicked > std::chrono::seconds(2)) {
      Click(display, box.window, noX, noY);
      clicked = std::chrono::steady_clock::now();
    }
    return false;
  })) << "the question stayed after the click";

  const Pixels expected = DemoFirstPicture();
  std::string difference = "the game's window never appeared at the picture's size";
  WaitFor([&] {
    Pixels shot = GrabWindow(display, demo::BackgroundWidth, demo::BackgroundHeight);
    if (!shot.empty()) difference = Difference(shot, expected, demo::BackgroundWidth);
    return difference.empty() || waitpid(game, nullptr, WNOHANG) == game;
  });
  ASSERT_EQ(difference, "");

  // The close button asks "本当に終了しますか？"; Escape does nothing there (it
  // has no Cancel), Right and Return say no, and the game goes on to its
  // end, where it writes its favourites.
  Window gameWindow = 0;
  for (const ShownWindow& shown : ShownWindows(display))
    if (shown.width == demo::BackgroundWidth && shown.height == demo::BackgroundHeight) gameWindow = shown.window;
  ASSERT_NE(gameWindow, 0u);
  xvfb::AskToClose(display, gameWindow);
  ASSERT_TRUE(WaitFor([&] { return (box = FindBox(display, product)).window != 0; }))
      << "the close question never appeared";
  picture = ReadDrawnBox(display, box, 2, 1);
  ASSERT_EQ(picture.lines.size(), 1u);
  ExpectLine(picture, 0, "本当に終了しますか？");
  EXPECT_EQ(picture.buttons.size(), 2u);
  EXPECT_TRUE(PressUntilGone(display, box, {XK_Escape, XK_Right, XK_Return}))
      << "the close question stayed after Right and Return";
  XCloseDisplay(display);
  ExpectTheDemoEndsAnsweredByThePlayer(game, log, product);
}

// An X server with the core fonts a desktop has, none of them Japanese:
// SDL's own box would come up here and report success, its text drawn as
// Latin letters. Every box is the system layer's own window instead, its
// text as that window draws it, and keys and clicks answer it.
TEST_F(WindowScreenshotTest, OnCoreFontsWithoutJapaneseEveryBoxIsTheOwnWindow) {
  Display* display = StartServer({});
  ASSERT_NE(display, nullptr) << "Xvfb did not start";
  const fs::path log = root_ / "run.log";
  pid_t game = StartOnDisplay(log);
  ASSERT_GT(game, 0);
  const std::string product = "Lumaro Demo";

  // The first-start question comes before the game has a window, so it is
  // owned by none; Return takes its default, "いいえ": a window.
  ASSERT_NO_FATAL_FAILURE(AnswerTheFirstStartQuestionWithReturn(display));
  std::string difference;
  ShownWindow box;

  const Pixels expected = DemoFirstPicture();
  difference = "the game's window never appeared at the picture's size";
  WaitFor([&] {
    Pixels shot = GrabWindow(display, demo::BackgroundWidth, demo::BackgroundHeight);
    if (!shot.empty()) difference = Difference(shot, expected, demo::BackgroundWidth);
    return difference.empty() || waitpid(game, nullptr, WNOHANG) == game;
  });
  ASSERT_EQ(difference, "");

  // The close question belongs to the game window; a click on "いいえ" keeps
  // the game going to its end, where it writes its favourites.
  const Window gameWindow = GameWindow(display);
  ASSERT_NE(gameWindow, 0u);
  xvfb::AskToClose(display, gameWindow);
  box = WaitForOwnBox(display, product, {"本当に終了しますか？"}, &difference);
  ASSERT_NE(box.window, 0u) << "the close question: " << difference;
  EXPECT_EQ(OwnerOf(display, box.window), gameWindow);
  EXPECT_TRUE(ClickUntilGone(display, box, 1)) << "the close question stayed after the click";
  XCloseDisplay(display);
  ExpectTheDemoEndsAnsweredByThePlayer(game, log, product);
}

// The question after a script change, whose default deletes the saves: it
// is the own window, owned by the game window although no frame has been
// drawn yet; Escape and the close button do nothing there (it has no
// Cancel), and "いいえ", by keys or by a click, keeps every file of the save
// folder as it was.
TEST_F(WindowScreenshotTest, TheScriptChangeQuestionAnsweredNoKeepsEverySaveFile) {
  ASSERT_NO_FATAL_FAILURE(FirstRunHeadless());
  std::vector<uint8_t> system = testing_support::ReadFile(SystemData());
  system[2] ^= 1;  // the build stamp of the script that wrote it
  ASSERT_TRUE(testing_support::WriteFile(SystemData(), system));
  const fs::path save = folder_ / "save";
  ASSERT_TRUE(testing_support::WriteFile(save / "save001.dat", std::string("a player's save")));
  ASSERT_TRUE(testing_support::WriteFile(save / "save001.jpg", std::string("its thumbnail")));
  const auto files = [&] {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> all;
    for (const auto& entry : fs::directory_iterator(save))
      all.emplace_back(entry.path().filename().string(), testing_support::ReadFile(entry.path()));
    std::sort(all.begin(), all.end());
    return all;
  };
  const auto before = files();

  Display* display = StartServer({});
  ASSERT_NE(display, nullptr) << "Xvfb did not start";
  const struct {
    const char* how;
    std::function<bool(const ShownWindow&)> answerNo;
  } cases[] = {
      {"Escape and the close button, then Right and Return",
       [&](const ShownWindow& box) {
         PressKey(display, box.window, XK_Escape);
         xvfb::AskToClose(display, box.window);
         return PressUntilGone(display, box, {XK_Right, XK_Return});
       }},
      {"Right and Return", [&](const ShownWindow& box) { return PressUntilGone(display, box, {XK_Right, XK_Return}); }},
      {"a click on the second button", [&](const ShownWindow& box) { return ClickUntilGone(display, box, 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const fs::path log = root_ / "stamp.log";
    pid_t game = StartOnDisplay(log);
    ASSERT_GT(game, 0);
    std::string difference;
    const ShownWindow box = WaitForOwnBox(
        display, "検証結果", {"スクリプトファイルが更新されています。", "システムデータ/セーブデータを削除しますか？"},
        &difference);
    EXPECT_NE(box.window, 0u) << difference;
    if (box.window == 0) {
      // Nobody can answer a box that is not the own window: the run ends here.
      EndProgram(game);
      break;
    }
    const Window gameWindow = GameWindow(display);
    EXPECT_NE(gameWindow, 0u);
    EXPECT_EQ(OwnerOf(display, box.window), gameWindow);
    EXPECT_TRUE(c.answerNo(box)) << "the question stayed";
    const int exitCode = WaitProgram(game, Patience);
    if (exitCode == -1) kill(game, SIGKILL);
    EXPECT_EQ(exitCode, 0) << testing_support::ReadText(log);
    EXPECT_TRUE(files() == before) << "the save folder changed";
  }
  XCloseDisplay(display);
}

// Player names of as many full-width characters as the box shows and more,
// up to the 32 bytes a name holds, on a real X server: each box opens, its
// caret stands inside it after the name's last character, and a message box
// of the script's, owned by the game window, holds the script there until it
// is answered.
TEST_F(WindowScreenshotTest, PlayerNamesLongerThanTheBoxScrollInIt) {
  constexpr int Width = 200, Height = 30, FontSize = 24;
  const int lengths[] = {11, 12, 16};
  std::string script = "    .textcount 30\n";
  for (const int length : lengths) {
    std::string name;
    for (int i = 0; i < length; ++i) name += "名";
    script += "    player_name_set_begin(" + std::to_string(FontSize) + ", " + std::to_string(Height) + ", " +
              std::to_string(Width) + ", 100, 50, 16, \"" + name + "\")\n";
    script += "    messagebox(\"" + std::to_string(length) + "\")\n";
    script += "    player_name_set_end()\n";
  }
  script += "    end\n";
  const fs::path log = root_ / "run.log";
  pid_t game = -1;
  Display* display = StartScriptGame(script, log, &game);
  ASSERT_NE(display, nullptr);
  std::string difference;
  ShownWindow box;

  Window last = 0;
  for (const int length : lengths) {
    SCOPED_TRACE(std::to_string(length) + " characters");
    // The box of this name: a window of the box's size that the last one was not.
    ShownWindow field;
    std::string seen = "the name's box never appeared";
    WaitFor([&] {
      for (const ShownWindow& shown : ShownChildren(display, GameWindow(display)))
        if (shown.width == Width && shown.height == Height && shown.window != last) field = shown;
      if (field.window == 0) return waitpid(game, nullptr, WNOHANG) == game;
      // The caret: the one column black over the whole cell; the name's last
      // character: ink just left of it.
      const Pixels shot = GrabPixels(display, field.window, Width, Height);
      if (shot.size() != size_t(Width) * Height) return false;
      const int top = (Height - FontSize) / 2;
      std::vector<int> caret;
      int inkRight = -1;
      for (int x = 0; x < Width; ++x) {
        bool full = true, ink = false;
        for (int y = top; y < top + FontSize; ++y) {
          const uint32_t pixel = shot[size_t(y) * Width + x] & 0xFFFFFF;
          full = full && pixel == 0;
          ink = ink || pixel < 0x404040;
        }
        if (full) caret.push_back(x);
        else if (ink) inkRight = x;
      }
      if (caret.size() != 1) {
        seen = std::to_string(caret.size()) + " caret columns";
        return false;
      }
      if (caret[0] <= 0 || caret[0] >= Width - 1 || inkRight < caret[0] - FontSize || inkRight >= caret[0]) {
        seen = "the caret at " + std::to_string(caret[0]) + ", the ink ending at " + std::to_string(inkRight);
        return false;
      }
      seen.clear();
      return true;
    });
    ASSERT_EQ(seen, "") << testing_support::ReadText(log);
    last = field.window;
    box = WaitForOwnBox(display, "messagebox", {std::to_string(length)}, &difference);
    ASSERT_NE(box.window, 0u) << "the script's message box: " << difference;
    const Window owner = OwnerOf(display, box.window);
    EXPECT_TRUE(owner != 0 && IsShown(display, owner) && WindowName(display, owner) == "Lumaro Demo")
        << "the message box belongs to the game window";
    ASSERT_TRUE(PressUntilGone(display, box, {XK_Return}));
  }
  XCloseDisplay(display);
  const int exitCode = WaitProgram(game, Patience);
  EXPECT_EQ(exitCode, 0) << testing_support::ReadText(log);
}

// After a script's message box, answered by a real click on its OK button,
// the game hears the player again, on a display without a window manager
// and with one: the box has the keyboard's focus while it is shown and the
// game window has it back after it; a click made where the pointer stands
// (on a button of the game's title, which the box's OK covered) makes the
// script jump to the button's label; after a second box a key, and after a
// third a click, make a message go on. Every key and click is real input,
// made once: the game must hear each one.
class InputAfterABoxTest : public WindowScreenshotTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InputAfterABoxTest, TheNextClickAndKeyReachTheGame) {
  const bool windowManager = GetParam();
  if (windowManager && access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "openbox is not installed";
  // The demo's menu button in the middle of the picture, a little low, where
  // the OK button of a box centred on the game window comes (with a window
  // manager's frame too); each message shows at once and waits for a click
  // or a key. Files in the game's folder tell how far the script came.
  // The run that shows the button starts the buttons' 100 ms dead time, in
  // which no button reacts; the script waits it out before the first box,
  // so the click right after the box meets buttons that listen. Without the
  // wait that click depends on the test's speed: a test answers the box and
  // clicks within 100 ms of the run when the machine is quiet (a player,
  // who has to read the box, never does).
  constexpr int ButtonX = (demo::BackgroundWidth - demo::ButtonWidth) / 2;
  constexpr int ButtonY = demo::BackgroundHeight / 2 - 10;
  const std::string script = R"(
    .equ NO_SOUND 0x0FFFFFFF
    .equ MENU 0
    .equ BUTTON_PUSH 1
    btn_init(file("SE01"), NO_SOUND, MENU)
    btn_set_ex()" + std::to_string(demo::ButtonHeight) + ", " + std::to_string(demo::ButtonWidth) + ", 0, 0, " +
                             std::to_string(ButtonY) + ", " + std::to_string(ButtonX) + R"(, BUTTON_PUSH, 0, 0, clicked, file("BTN1"), 0, MENU)
    run(0, 0, 0)
    wait(0, 200)
    messagebox("first")
    text_file_save("waiting", "waiting.txt")
    wait(0, -1)
    btn_release(-1, MENU)
    btn_uninit(MENU)
    text_init(0, 550, 120, 110, 1040, 596, 120, 28)
    messagebox("second")
    text(-1, "A key goes on.", empty, empty)
    text_file_save("key", "key.txt")
    messagebox("third")
    text(-1, "A click goes on.", empty, empty)
    text_file_save("click", "click.txt")
    end
ended:
    run(0, 0, 0)
    jmp ended
clicked:
    text_file_save("jumped", "jumped.txt")
    wait_clear()
    ret
)";
  const fs::path log = root_ / "run.log";
  pid_t game = -1;
  Display* display = StartScriptGame(script, log, &game, {"image|sound", windowManager, true});
  ASSERT_NE(display, nullptr);
  XAutoRepeatOff(display);

  // The message window's text area, in the game window's pixels.
  constexpr int TextLeft = 120, TextTop = 596, TextRight = 1160, TextBottom = 706;
  Window gameWindow = 0;
  const auto textArea = [&] {
    const Pixels shot = GrabPixels(display, gameWindow, demo::BackgroundWidth, demo::BackgroundHeight);
    Pixels area;
    if (shot.empty()) return area;
    for (int y = TextTop; y < TextBottom; ++y)
      area.insert(area.end(), shot.begin() + y * demo::BackgroundWidth + TextLeft,
                  shot.begin() + y * demo::BackgroundWidth + TextRight);
    return area;
  };
  Pixels before;  // the text area while the last box was shown
  const auto messageShown = [&] {
    const Pixels now = textArea();
    return !now.empty() && now != before;
  };
  // A marker file the script writes, within tens of seconds.
  constexpr auto Marker = std::chrono::seconds(60);
  const auto written = [&](const char* name) { return WaitFor([&] { return fs::exists(folder_ / name); }, Marker); };
  // The box with this text: it has the focus; a click on its OK answers it
  // and gives the focus back to the game window. "" when all went so.
  const auto answer = [&](const std::string& text) -> std::string {
    std::string difference;
    const ShownWindow box = WaitForOwnBox(display, "messagebox", {text}, &difference);
    if (box.window == 0) return "the box " + text + ": " + difference;
    gameWindow = OwnerOf(display, box.window);
    if (gameWindow == 0) return "the box " + text + " has no owner";
    if (!WaitFor([&] { return Focused(display) == box.window; }, Marker)) return "the box " + text + " has no focus";
    before = textArea();
    int x = 0, y = 0;
    if (!ButtonCentre(display, box, 0, &x, &y)) return "the box " + text + " shows no button";
    xvfb::RealClick(display, box.window, x, y);
    if (!WaitFor([&] { return !IsShown(display, box.window); }, Marker)) return "the box " + text + " stayed";
    if (!WaitFor([&] { return Focused(display) == gameWindow; }, Marker))
      return "the game window did not get the focus back from the box " + text;
    return "";
  };
  const std::string failure = [&]() -> std::string {
    if (std::string failed = answer("first"); !failed.empty()) return failed;
    // The pointer stands on the game's button, where the box's OK was.
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display, gameWindow, &root, &child, &rootX, &rootY, &x, &y, &mask) || x < ButtonX ||
        x >= ButtonX + demo::ButtonWidth || y < ButtonY || y >= ButtonY + demo::ButtonHeight)
      return "the pointer is not on the game's button but at " + std::to_string(x) + ", " + std::to_string(y);
    // One click where the pointer stands, once the script waits on its
    // buttons.
    if (!written("waiting.txt")) return "the script did not go on after the box";
    xvfb::RealClickInPlace(display);
    if (!written("jumped.txt")) return "the click after the box did not make the script jump";
    if (std::string failed = answer("second"); !failed.empty()) return failed;
    if (!WaitFor(messageShown, Marker)) return "the first message did not show";
    // The game reads which keys are down once a frame: Return is held until
    // the script went on (it does not repeat meanwhile).
    xvfb::RealKeyPress(display, XK_Return, true);
    const bool keyHeard = written("key.txt");
    xvfb::RealKeyPress(display, XK_Return, false);
    if (!keyHeard) return "the key after the box did not make the message go on";
    if (std::string failed = answer("third"); !failed.empty()) return failed;
    if (!WaitFor(messageShown, Marker)) return "the second message did not show";
    xvfb::RealClickInPlace(display);
    if (!written("click.txt")) return "the click after the box did not make the message go on";
    return "";
  }();
  XCloseDisplay(display);
  EXPECT_EQ(failure, "") << testing_support::ReadText(log);
  if (!failure.empty()) kill(game, SIGKILL);
  EXPECT_EQ(WaitProgram(game, Patience), failure.empty() ? 0 : -1) << testing_support::ReadText(log);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, InputAfterABoxTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithOpenbox" : "WithoutWindowManager";
                         });

// A rectangle of a window, [left, right) x [top, bottom).
struct Area {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Where a window stands in another's pixels (both on the screen).
Area AreaIn(Display* display, const ShownWindow& window, Window in) {
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display, window.window, in, 0, 0, &x, &y, &child)) return {};
  return {x, y, x + window.width, y + window.height};
}

// Where a shot of the game window first parts from the expected picture by
// more than tolerance inside area but outside except; "" when nowhere.
std::string AreaDifference(const Pixels& shot, const Pixels& expected, const Area& area, const Area& except,
                           int tolerance) {
  constexpr int Width = demo::BackgroundWidth, Height = demo::BackgroundHeight;
  if (shot.size() != size_t(Width) * Height) return "no screenshot of the game window";
  int compared = 0;
  for (int y = std::max(area.top, 0); y < std::min(area.bottom, Height); ++y)
    for (int x = std::max(area.left, 0); x < std::min(area.right, Width); ++x) {
      if (except.Contains(x, y)) continue;
      ++compared;
      const uint32_t actual = shot[size_t(y) * Width + x], wanted = expected[size_t(y) * Width + x];
      for (int shift = 0; shift < 24; shift += 8) {
        const int difference = int((actual >> shift) & 0xFF) - int((wanted >> shift) & 0xFF);
        if (difference > tolerance || difference < -tolerance) {
          char text[96];
          std::snprintf(text, sizeof(text), "(%d, %d): 0x%08X, expected 0x%08X", x, y, actual, wanted);
          return text;
        }
      }
    }
  return compared > 0 ? "" : "nothing to compare";
}

// Two message boxes of a script's in a row, on an X server without a window
// manager (nothing keeps what a window covers), on each renderer: the game
// draws its picture once and then waits in the boxes. Once the first box is
// answered and the second, smaller one shows, the part of the game window
// the first box covered, outside the second, shows the game's picture again,
// not the first box's pixels. The first box's text, in code page 932 as the
// script has it, breaks its rows by the Japanese rules: each of its lines
// fills the widest box's row up to a mark that may not begin a row, or just
// past one that may not end a row.
class BoxesInARowTest : public WindowScreenshotTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BoxesInARowTest, TheGamePictureComesBackWhereTheFirstBoxWas) {
  renderer_ = GetParam();
  // Mesa's GL draws the same picture a few steps apart at most.
  const int tolerance = renderer_ == "/DX" ? 8 : 0;
  std::unique_ptr<sys::FontFace> face = sys::detail::openUiFace("sans-serif", 400, BoxCell);
  ASSERT_NE(face, nullptr) << "no face for the boxes' text";
  const auto width = [&](const std::string& utf8) { return sys::detail::textWidth(face.get(), sys::fromUtf8(utf8)); };
  // The widest box's text: 640 pixels less its margins (the screen is wider).
  constexpr int Limit = 640 - 2 * BoxMargin;
  const auto fill = [&](const char* letter, int room) {
    std::string text;
    while (width(text + letter) <= room) text += letter;
    return text;
  };
  // Three bytes of UTF-8 make each letter and mark below.
  const std::string stops = fill("あ", Limit), opening = fill("あ", Limit - width("「")), halfWidth = fill("ｺ", Limit);
  ASSERT_GT(width(stops + "。"), Limit);
  ASSERT_GT(width(halfWidth + "ｯ"), Limit);
  const std::string text = stops + "。次へ\n" + opening + "「はい」\n" + halfWidth + "ｯﾄ";
  const std::vector<std::string> rows = {stops.substr(0, stops.size() - 3),         stops.substr(stops.size() - 3) + "。次へ",
                                         opening,                                  "「はい」",
                                         halfWidth.substr(0, halfWidth.size() - 3), halfWidth.substr(halfWidth.size() - 3) + "ｯﾄ"};
  std::string literal;
  for (const char c : text) literal += c == '\n' ? std::string("\\n") : std::string(1, c);
  const std::string script = R"(
    .textcount 30
    .file "BG"
    sp_set_ex(0, 0xFFFF, 0xFFFF, 0, file("BG"))
    run(0, 0, 0)
    messagebox(")" + literal + R"(")
    messagebox("次")
    end
)";
  const fs::path log = root_ / "run.log";
  pid_t game = -1;
  Display* display = StartScriptGame(script, log, &game, {"image"});
  ASSERT_NE(display, nullptr);
  const Pixels background = Draw(demo::BackgroundWidth, demo::BackgroundHeight, demo::BackgroundPixel);
  const Pixels expected = Compose(demo::BackgroundWidth, demo::BackgroundHeight,
                                  {{&background, demo::BackgroundWidth, demo::BackgroundHeight, 0, 0}});

  const std::string failure = [&]() -> std::string {
    std::string difference;
    const ShownWindow first = WaitForOwnBox(display, "messagebox", rows, &difference);
    if (first.window == 0) return "the first box: " + difference;
    const Window gameWindow = OwnerOf(display, first.window);
    if (gameWindow == 0) return "the first box has no owner";
    const Area firstArea = AreaIn(display, first, gameWindow);
    const Area everywhere{0, 0, demo::BackgroundWidth, demo::BackgroundHeight};
    const auto shot = [&] { return GrabPixels(display, gameWindow, demo::BackgroundWidth, demo::BackgroundHeight); };
    // The game's picture stands round the first box.
    WaitFor([&] { return (difference = AreaDifference(shot(), expected, everywhere, firstArea, tolerance)).empty(); },
            std::chrono::seconds(60));
    if (!difference.empty()) return "the game's picture round the first box: " + difference;
    if (!PressUntilGone(display, first, {XK_Return})) return "the first box stayed after Return";
    const ShownWindow second = WaitForOwnBox(display, "messagebox", {"次"}, &difference);
    if (second.window == 0) return "the second box: " + difference;
    const Area secondArea = AreaIn(display, second, gameWindow);
    if (secondArea.left <= firstArea.left || secondArea.bottom >= firstArea.bottom)
      return "the second box is not inside the first one's place";
    WaitFor([&] { return (difference = AreaDifference(shot(), expected, firstArea, secondArea, tolerance)).empty(); },
            std::chrono::seconds(60));
    if (!difference.empty()) return "where the first box was, beside the second: " + difference;
    if (!PressUntilGone(display, second, {XK_Return})) return "the second box stayed after Return";
    return "";
  }();
  XCloseDisplay(display);
  EXPECT_EQ(failure, "") << testing_support::ReadText(log);
  if (!failure.empty()) kill(game, SIGKILL);
  EXPECT_EQ(WaitProgram(game, Patience), failure.empty() ? 0 : -1) << testing_support::ReadText(log);
}

INSTANTIATE_TEST_SUITE_P(Renderers, BoxesInARowTest, ::testing::Values("/DIB", "/DX"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param + 1); });

// A termination signal (here SIGTERM, as a log-out sends it) closes the game
// as the window's close does whatever box is open: the first-start question
// before the game has a window, a script's message box, the close question,
// the question after a script change. Each run ends with exit code 0; a game
// that ran has "system.dat" with the start count its script kept, and the
// script-change question, whose default would delete the saves, deletes
// nothing.
TEST_F(WindowScreenshotTest, ATerminationSignalClosesTheGameWhateverBoxIsOpen) {
  // The first start counts itself (and says so in "MARK.INI") and asks in a
  // message box; a later one waits frame after frame.
  ASSERT_NO_FATAL_FAILURE(UseScript(R"(
    .textcount 4
    mov r1, 0
    mov r2, sys[r1]
    add r2, 1
    mov sys[r1], r2
    write_private_profile_int(file("MARK.INI"), r2, "K", "S")
    mov r5, r2
    sub r5, 1
    jz asking, r5
waiting:
    wait_frame()
    jmp waiting
asking:
    messagebox("signal")
    jmp waiting
  )"));
  Display* display = StartServer({});
  ASSERT_NE(display, nullptr) << "Xvfb did not start";
  const std::string product = "Lumaro Demo";
  const fs::path log = root_ / "run.log";
  // Sends SIGTERM to the game and expects it to end by itself with exit code 0.
  const auto signalAndExpectTheEnd = [&](pid_t game) {
    ASSERT_EQ(kill(game, SIGTERM), 0);
    ExpectTheEndByItself(game, log);
  };
  std::string difference;

  {
    SCOPED_TRACE("the first-start question");
    pid_t game = StartOnDisplay(log);
    ASSERT_GT(game, 0);
    const ShownWindow box = WaitForOwnBox(
        display, product, {"初起動時のウインドウモードを設定します。", "", "フルスクリーンでゲームを開始する。"},
        &difference);
    ASSERT_NE(box.window, 0u) << difference;
    ASSERT_NO_FATAL_FAILURE(signalAndExpectTheEnd(game));
    EXPECT_FALSE(fs::exists(SystemData())) << "the game ran";
  }
  {
    SCOPED_TRACE("a script's message box");
    pid_t game = StartOnDisplay(log);
    ASSERT_GT(game, 0);
    ASSERT_NO_FATAL_FAILURE(AnswerTheFirstStartQuestionWithReturn(display));
    const ShownWindow box = WaitForOwnBox(display, "messagebox", {"signal"}, &difference);
    ASSERT_NE(box.window, 0u) << difference;
    ASSERT_NO_FATAL_FAILURE(signalAndExpectTheEnd(game));
    EXPECT_EQ(StartCount(), 1);
  }
  {
    SCOPED_TRACE("the close question");
    const fs::path mark = folder_ / "save" / "MARK.INI";
    fs::remove(mark);
    pid_t game = StartOnDisplay(log);
    ASSERT_GT(game, 0);
    // Asked once the script has counted this start.
    Window gameWindow = 0;
    ASSERT_TRUE(WaitFor([&] { return fs::exists(mark) && (gameWindow = GameWindow(display)) != 0; }))
        << "the script never ran in a game window";
    xvfb::AskToClose(display, gameWindow);
    const ShownWindow box = WaitForOwnBox(display, product, {"本当に終了しますか？"}, &difference);
    ASSERT_NE(box.window, 0u) << difference;
    ASSERT_NO_FATAL_FAILURE(signalAndExpectTheEnd(game));
    EXPECT_EQ(StartCount(), 2);
  }
  {
    SCOPED_TRACE("the script-change question");
    std::vector<uint8_t> system = testing_support::ReadFile(SystemData());
    ASSERT_GT(system.size(), 2u);
    system[2] ^= 1;  // the build stamp of the script that wrote it
    ASSERT_TRUE(testing_support::WriteFile(SystemData(), system));
    ASSERT_TRUE(testing_support::WriteFile(folder_ / "save" / "save001.dat", std::string("a player's save")));
    pid_t game = StartOnDisplay(log);
    ASSERT_GT(game, 0);
    const ShownWindow box = WaitForOwnBox(
        display, "検証結果", {"スクリプトファイルが更新されています。", "システムデータ/セーブデータを削除しますか？"},
        &difference);
    ASSERT_NE(box.window, 0u) << difference;
    ASSERT_NO_FATAL_FAILURE(signalAndExpectTheEnd(game));
    EXPECT_EQ(testing_support::ReadFile(SystemData()), system) << "system.dat changed";
    EXPECT_TRUE(fs::exists(folder_ / "save" / "save001.dat")) << "the saves were deleted";
  }
  XCloseDisplay(display);
}

// What a game asks while an end from outside comes.
enum class Asking {
  Nothing,
  Question,   // a Yes/No question whose Yes would write "ANSWERED.INI"
  NameEntry,  // the player-name box, open while frames go on
};

// The start of a script that counts its starts in the system memory (in r2)
// and jumps to "first" on the first one.
const char* const CountingStart = R"(
    .textcount 4
    mov r1, 0
    mov r2, sys[r1]
    add r2, 1
    mov sys[r1], r2
    mov r5, r2
    sub r5, 1
    jz first, r5
)";
// The end of such a script: "waiting" waits frame after frame, and the
// first start ends at "first".
const char* const WaitingForEver = R"(
waiting:
    wait_frame()
    jmp waiting
first:
    end
)";

// The game of the tests of an end from outside: a first start (headless)
// only counts itself in the system memory; a later one counts itself too,
// opens the player-name box when asked to, says so in "MARK.INI", asks a
// Yes/No question whose default is Yes when asked to (its Yes would write
// "ANSWERED.INI"), then waits frame after frame.
std::string EndFromOutsideScript(Asking asking) {
  std::string script = CountingStart;
  if (asking == Asking::NameEntry) script += "    player_name_set_begin(24, 30, 200, 100, 50, 16, \"名\")\n";
  script += "    write_private_profile_int(file(\"MARK.INI\"), r2, \"K\", \"S\")\n";
  if (asking == Asking::Question)
    script += R"(
    messagebox_ex(0x24, "Lumaro question", "Delete every save?") -> r3
    eq r3, 6
    jz waiting, r3
    write_private_profile_int(file("ANSWERED.INI"), r3, "K", "S")
)";
  return script + WaitingForEver;
}

// An end from outside under a game that plays (its frames drawn by the
// software renderer or by GL), that asks a Yes/No question, or that has the
// player-name box open: the X server going away, the game's window destroyed
// by another program (XDestroyWindow from a client of the test's), SIGTERM.
// The game ends by itself with exit code 0, no crash, "system.dat" holding
// this start's count from the system memory, "access.dat" written, and
// nothing left behind (no temporary file beside the save files, no temporary
// folder). SIGTERM closes it as its window's close does, so "config.dat" is
// written too; the server's end and the window's destruction end it at once,
// with the system files the script's last completed frame (or its question)
// had, and no "config.dat". The question, closed with its default (Yes) by
// a signal or left open by an end at once, is no answer: the script runs no
// further command, and what its Yes would do is never done. The end's cause
// is logged in one line.
TEST_F(WindowScreenshotTest, AnEndFromOutsideClosesTheGameWithItsFilesAndActsOnNoAnswer) {
  enum class End { ServerEnds, WindowDestroyed, Sigterm };
  struct Case {
    const char* name;
    const char* rendererSwitch;
    Asking asking;
    End end;
  };
  const Case cases[] = {
      {"software frames, the X server ends", "/DIB", Asking::Nothing, End::ServerEnds},
      {"GL frames, the X server ends", "/DX", Asking::Nothing, End::ServerEnds},
      {"a Yes/No question, the X server ends", "/DIB", Asking::Question, End::ServerEnds},
      {"a Yes/No question, SIGTERM", "/DIB", Asking::Question, End::Sigterm},
      {"software frames, the game window destroyed", "/DIB", Asking::Nothing, End::WindowDestroyed},
      {"GL frames, the game window destroyed", "/DX", Asking::Nothing, End::WindowDestroyed},
      {"a Yes/No question, the game window destroyed", "/DIB", Asking::Question, End::WindowDestroyed},
      {"GL frames, a Yes/No question, the game window destroyed", "/DX", Asking::Question, End::WindowDestroyed},
      {"the player-name box, the game window destroyed", "/DIB", Asking::NameEntry, End::WindowDestroyed},
  };
  ASSERT_NO_FATAL_FAILURE(UseScript(EndFromOutsideScript(Asking::Nothing)));
  ASSERT_NO_FATAL_FAILURE(FirstRunHeadless());
  const fs::path log = root_ / "run.log";
  const fs::path tmp = root_ / "tmp";
  fs::create_directories(tmp);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(UseScript(EndFromOutsideScript(c.asking)));
    const int count = StartCount() + 1;
    fs::remove(SaveFile("MARK.INI"));
    Display* display = StartServer({});
    ASSERT_NE(display, nullptr) << "Xvfb did not start";
    ProgramRun run = OnDisplay(c.rendererSwitch);
    run.environment.push_back("TMPDIR=" + tmp.string());
    const pid_t game = testing_support::StartProgram(run, log);
    ASSERT_GT(game, 0);
    Window gameWindow = 0;
    const bool ready = WaitFor([&] {
      if (!fs::exists(SaveFile("MARK.INI")) || (gameWindow = GameWindow(display)) == 0) return false;
      if (c.asking == Asking::Question) return FindBox(display, "Lumaro question").window != 0;
      if (c.asking == Asking::NameEntry) {
        const std::vector<ShownWindow> shown = ShownChildren(display, gameWindow);
        return std::any_of(shown.begin(), shown.end(), [](const ShownWindow& w) { return w.width == 200 && w.height == 30; });
      }
      return true;
    });
    if (!ready) {
      EndProgram(game);
      FAIL() << "the game never came to the moment\n" << testing_support::ReadText(log);
    }
    // What is written at the end only: gone before it.
    fs::remove(SaveFile("config.dat"));
    fs::remove(SaveFile("access.dat"));
    switch (c.end) {
      case End::ServerEnds: EndServer(display); break;
      case End::WindowDestroyed:
        XDestroyWindow(display, gameWindow);
        XSync(display, False);
        break;
      case End::Sigterm: ASSERT_EQ(kill(game, SIGTERM), 0); break;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectTheEndByItself(game, log));
    if (c.end != End::ServerEnds) EndServer(display);
    const std::string output = testing_support::ReadText(log);
    if (c.end == End::ServerEnds) {
      EXPECT_TRUE(std::regex_search(output, std::regex("the connection to the display :[0-9]+ was lost; the game ends "
                                                       "at once\n")))
          << output;
      EXPECT_EQ(output.find("was lost"), output.rfind("was lost")) << "the loss was logged twice\n" << output;
    }
    if (c.end == End::WindowDestroyed) {
      EXPECT_NE(output.find("destroyed by another program"), std::string::npos) << output;
      EXPECT_EQ(output.find("the game goes on"), std::string::npos) << output;
    }
    EXPECT_EQ(StartCount(), count) << output;
    if (c.end == End::Sigterm) {
      EXPECT_TRUE(fs::exists(SaveFile("config.dat")) && fs::file_size(SaveFile("config.dat")) == 36u) << output;
    } else {
      EXPECT_FALSE(fs::exists(SaveFile("config.dat"))) << output;
    }
    EXPECT_TRUE(fs::exists(SaveFile("access.dat"))) << output;
    EXPECT_FALSE(fs::exists(SaveFile("ANSWERED.INI"))) << "the script acted on an answer nobody gave\n" << output;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_ / "save"))
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path() << "\n" << output;
    for (const fs::directory_entry& entry : fs::directory_iterator(tmp))
      ADD_FAILURE() << entry.path() << " was left\n" << output;
  }
}

// The game of the tests of an end at once under a busy game: a first start
// (headless) only counts itself; a later one turns skip mode on (its frames
// then run unpaced, as fast as the machine lets them), names a file in its
// temporary folder and says so in "MARK.INI"; then every frame counts itself
// in SystemMemory word 1, keeps the file in the temporary folder (each such
// command asks for the folder) and writes its count to "COUNT.INI".
std::string CountingFramesScript() {
  return std::string(CountingStart) + R"(
    set_skip_unread(1)
    skip_set(1)
    get_temp_folder(str(0))
    strcpy(-1, str(0), str(1))
    strcat("\\kept.txt", str(1))
    write_private_profile_int(file("MARK.INI"), r2, "K", "S")
counting:
    mov r1, 1
    mov r3, sys[r1]
    add r3, 1
    mov sys[r1], r3
    text_file_save("kept", str(1))
    write_private_profile_int(file("COUNT.INI"), r3, "K", "S")
    wait_frame()
    jmp counting
first:
    end
)";
}

// The value of K in section S of an INI file the script wrote, -1 without one.
long long IniCount(const fs::path& path) {
  const std::string text = testing_support::ReadText(path);
  std::smatch found;
  if (!std::regex_search(text, found, std::regex("K=([0-9]+)"))) return -1;
  return std::stoll(found[1].str());
}

// An end at once from outside under a game that runs its frames as fast as
// it can, each of them using its temporary folder and writing "COUNT.INI":
// the game's window destroyed by another program, the game's connection
// killed by another client (XKillClient on its window, as `xdotool
// windowkill` does), a few times each, and the connection broken under the
// game's next request (a stand-in server between the game and Xvfb refuses
// its requests from then on: the game meets the broken connection in a
// write, not in a read, as it may when its connection is killed). Each time
// the end holds the game where it stands: "COUNT.INI" is at most one frame ahead of the count in
// "system.dat" (the frame under way when the end began), never behind it; no
// write fails after the end's line in the log; "config.dat" is not written;
// nothing is left beside the save files; and the game's temporary folder is
// gone, whatever the game was doing with it when the end came.
TEST_F(WindowScreenshotTest, AnEndAtOnceHoldsABusyGameWhereItStandsAndRemovesItsTemporaryFolder) {
  // Frames counted in the window before the end comes: the game is then at
  // full speed.
  constexpr long long FramesBeforeTheEnd = 100;
  enum class End { WindowDestroyed, ClientKilled, RequestsRefused };
  const struct {
    const char* name;
    End end;
    int rounds;
  } cases[] = {
      {"the game window destroyed", End::WindowDestroyed, 2},
      {"the game's connection killed", End::ClientKilled, 5},
      {"the game's requests refused", End::RequestsRefused, 1},
  };
  ASSERT_NO_FATAL_FAILURE(UseScript(CountingFramesScript()));
  ASSERT_NO_FATAL_FAILURE(FirstRunHeadless());
  const fs::path log = root_ / "run.log";
  const fs::path tmp = root_ / "tmp";
  fs::create_directories(tmp);
  Display* display = StartServer({});
  ASSERT_NE(display, nullptr) << "Xvfb did not start";
  for (const auto& c : cases) {
    for (int round = 1; round <= c.rounds; ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      fs::remove(SaveFile("MARK.INI"));
      fs::remove(SaveFile("COUNT.INI"));
      std::optional<xvfb::CuttingProxy> proxy;
      const std::string server = display_;
      if (c.end == End::RequestsRefused) {
        proxy.emplace(server, std::vector<uint8_t>{}, 800, xvfb::CuttingProxy::Cutting::RequestsRefused);
        ASSERT_FALSE(proxy->Name().empty()) << "the stand-in server found no display";
        display_ = proxy->Name();
      }
      ProgramRun run = OnDisplay("/DIB");
      display_ = server;
      run.environment.push_back("TMPDIR=" + tmp.string());
      const pid_t game = testing_support::StartProgram(run, log);
      ASSERT_GT(game, 0);
      Window gameWindow = 0;
      long long from = -1;
      const bool counting = WaitFor([&] {
        const long long now = IniCount(SaveFile("COUNT.INI"));
        if (now < 0 || (gameWindow = GameWindow(display)) == 0) return false;
        if (from < 0) from = now;
        return now >= from + FramesBeforeTheEnd;
      });
      if (!counting) {
        EndProgram(game);
        FAIL() << "the game never counted its frames in a window\n" << testing_support::ReadText(log);
      }
      // What is written at the end only: gone before it.
      fs::remove(SaveFile("config.dat"));
      fs::remove(SaveFile("access.dat"));
      if (c.end == End::WindowDestroyed)
        XDestroyWindow(display, gameWindow);
      else if (c.end == End::ClientKilled)
        XKillClient(display, gameWindow);
      else
        proxy->CutNow();
      XSync(display, False);
      ASSERT_NO_FATAL_FAILURE(ExpectTheEndByItself(game, log));
      const std::string output = testing_support::ReadText(log);
      const size_t ended = output.find("; the game ends at once\n");
      ASSERT_NE(ended, std::string::npos) << output;
      EXPECT_EQ(output.find("cannot be written", ended), std::string::npos) << "a write failed after the end\n" << output;
      const long long written = IniCount(SaveFile("COUNT.INI"));
      const long long kept = testing_support::SystemMemoryWord(SystemData(), 1);
      EXPECT_GE(written, kept) << output;
      EXPECT_LE(written, kept + 1) << "frames ran on after the end began\n" << output;
      EXPECT_FALSE(fs::exists(SaveFile("config.dat"))) << output;
      EXPECT_TRUE(fs::exists(SaveFile("access.dat"))) << output;
      for (const fs::directory_entry& entry : fs::directory_iterator(folder_ / "save"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path() << "\n" << output;
      for (const fs::directory_entry& entry : fs::directory_iterator(tmp)) {
        ADD_FAILURE() << entry.path() << " was left\n" << output;
        fs::remove_all(entry.path());
      }
    }
  }
  XCloseDisplay(display);
}

// True once the game has ended (its status left for the test to take).
bool HasEnded(pid_t game) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(game), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == game;
}

// A window manager of the test's own: it takes the root window's map
// requests, as a window manager does, on a thread of its own, notes each one
// (the window, and when it came: the moment that window's show began), and
// maps the window after the delay set for it, or never (one that has hung,
// or is still starting, never maps; a busy one maps late). Each request takes
// the next of the delays set, and those after them are never mapped.
class TestWindowManager {
 public:
  using Clock = std::chrono::steady_clock;
  struct Request {
    Window window = 0;
    Clock::time_point at;
  };
  using Delay = std::optional<std::chrono::milliseconds>;  // nullopt: never

  explicit TestWindowManager(const std::string& display) : connection_(XOpenDisplay(display.c_str())) {
    if (!connection_) return;
    XSelectInput(connection_, DefaultRootWindow(connection_), SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(connection_, False);
    thread_ = std::thread([this] { Run(); });
  }
  ~TestWindowManager() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (connection_) XCloseDisplay(connection_);
  }
  TestWindowManager(const TestWindowManager&) = delete;
  TestWindowManager& operator=(const TestWindowManager&) = delete;

  bool Running() const { return connection_ != nullptr; }
  // The delays of the next requests, in their order.
  void SetDelays(std::vector<Delay> delays) {
    std::lock_guard lock(mutex_);
    delays_.assign(delays.begin(), delays.end());
  }
  size_t Count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }
  // Request number n (0 first), once it came; nullopt when it did not come
  // within patience, or the game ended first.
  std::optional<Request> WaitForRequest(size_t n, pid_t game, std::chrono::seconds patience) const {
    std::optional<Request> request;
    WaitFor(
        [&] {
          std::lock_guard lock(mutex_);
          if (n < requests_.size()) request = requests_[n];
          return request.has_value() || HasEnded(game);
        },
        patience);
    return request;
  }

 private:
  void Run() {
    std::vector<std::pair<Window, Clock::time_point>> maps;  // due
    while (!stop_.load()) {
      pollfd readable{ConnectionNumber(connection_), POLLIN, 0};
      poll(&readable, 1, 10);
      while (XPending(connection_) > 0) {
        XEvent event{};
        XNextEvent(connection_, &event);
        // A window destroyed is not mapped (its id may come again, for
        // another window of a later run).
        if (event.type == DestroyNotify)
          std::erase_if(maps, [&](const auto& map) { return map.first == event.xdestroywindow.window; });
        if (event.type != MapRequest) continue;
        const Request request{event.xmaprequest.window, Clock::now()};
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        Delay delay;
        if (!delays_.empty()) {
          delay = delays_.front();
          delays_.pop_front();
        }
        if (delay) maps.emplace_back(request.window, request.at + *delay);
      }
      // A window destroyed meanwhile gives an error, ignored (IgnoreXErrors).
      for (auto due = maps.begin(); due != maps.end();) {
        if (Clock::now() < due->second) {
          ++due;
          continue;
        }
        XMapWindow(connection_, due->first);
        XFlush(connection_);
        due = maps.erase(due);
      }
    }
  }

  Display* connection_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;  // guarded by mutex_
  std::deque<Delay> delays_;       // guarded by mutex_
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

size_t CountOf(const std::string& text, const std::regex& line) {
  return size_t(std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator()));
}

// When the log first holds count lines that match line, polled until the
// deadline or the game's end; nullopt when it did not by then.
std::optional<std::chrono::steady_clock::time_point> WhenLogged(const fs::path& log, const std::regex& line,
                                                                size_t count, pid_t game,
                                                                std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (CountOf(testing_support::ReadText(log), line) >= count) return now;
    if (now >= deadline || HasEnded(game)) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The log's line for a window that the window manager did not show within
// the bound (any window when window is 0).
std::regex NotShownLine(Window window) {
  char id[32];
  std::snprintf(id, sizeof(id), "0x%lx", window);
  return std::regex(std::string("the window manager did not show window ") + (window ? id : "0x[0-9a-f]+") +
                    " within 3 s; it is taken as shown\n");
}

// The game of the show tests: a first start (headless) only counts itself; a
// later one counts itself, completes a frame, goes to full screen (at the end
// of the next frame: its window's border goes, and a window not yet mapped is
// shown again for it), says so in "MARK.INI", asks in a box, and then waits
// frame after frame.
std::string ShowTestScript() {
  return std::string(CountingStart) + R"(
    wait_frame()
    set_window_mode(1)
    wait_frame()
    write_private_profile_int(file("MARK.INI"), r2, "K", "S")
    messagebox("signal")
)" + WaitingForEver;
}

// The game of the restore tests: a first start (headless) only counts
// itself; a later one waits for its window to be active (shown, with the
// keyboard) and says so in "READY.INI", then for it to be minimised (by
// another program), and then goes to full screen, which first restores the
// window: SDL shows it again. Then it says so in "MARK.INI" and waits frame
// after frame.
std::string RestoreTestScript() {
  return std::string(CountingStart) + R"(
activating:
    wait_frame()
    is_active() -> r7
    jz activating, r7
    write_private_profile_int(file("READY.INI"), r2, "K", "S")
minimising:
    wait_frame()
    is_active() -> r7
    jz minimised, r7
    jmp minimising
minimised:
    set_window_mode(1)
    wait_frame()
    write_private_profile_int(file("MARK.INI"), r2, "K", "S")
)" + WaitingForEver;
}

// A show without a map ends no earlier than the bound (three seconds) and
// well before 24 seconds, timed from its map request; with some slack below
// the bound, as the bound runs from the show's start and the test's manager
// sees the request a little later (later still on a busy machine).
constexpr auto ShowBoundAtLeast = std::chrono::seconds(2);
constexpr auto ShowBoundAtMost = std::chrono::seconds(15);
// The game window's first show under a window manager that does not map
// it: its map request, once the game has taken the show as shown at the
// bound. None when not so (the game is ended and the failure says why).
std::optional<TestWindowManager::Request> FirstShowTakenAsShown(const TestWindowManager& manager, pid_t game,
                                                                const fs::path& log) {
  const auto request = manager.WaitForRequest(0, game, Patience);
  const char* why = !request ? "the game window's show never began"
                    : !WhenLogged(log, NotShownLine(request->window), 1, game, request->at + ShowBoundAtMost)
                        ? "the game window's show was not taken as shown within 15 s"
                        : nullptr;
  if (!why) return request;
  EndProgram(game);
  ADD_FAILURE() << why << "\n" << testing_support::ReadText(log);
  return std::nullopt;
}

// A signal sent this soon after a show's map request came well inside its
// bound: the show must not last to the bound.
constexpr auto WellInsideTheShowBound = std::chrono::seconds(1);
// The close that a signal asks for, from the signal to the game's end: its
// files written, on a busy machine.
const std::chrono::seconds SignalledEnd = testing_support::HangLimit(std::chrono::seconds(60));

// Under a window manager that never maps a window (one that has hung, or is
// still starting), no show waits for ever, and none outlasts a termination
// signal. Each show is timed from its map request. SIGTERM right after a map
// request ends that show at once (no log line for it) and the game as at any
// other moment: at the first-start question's show (the start ends with exit
// code 0 and nothing written), and at the game window's restore for the
// switch to full screen (a window manager that showed the window, which
// another program then minimised; the game ends with its files, and the
// script runs no further command). A window never mapped is taken as shown
// no earlier than the bound of three seconds and well before 24, the log
// says so, naming it, and the script runs on; as the window manager has not
// answered since, the later shows (the game window's for the switch, the
// script's box) do not wait for it again: the log holds that one line, and
// SIGTERM at the box ends the game with its files.
TEST_F(WindowScreenshotTest, AWindowManagerThatNeverMapsHoldsTheGameOnlyForAWhileAndNeverAgainstASignal) {
  using Delay = TestWindowManager::Delay;
  enum class Signalled { FirstStartQuestion, Restore, BoxAfterTheBound };
  const struct {
    const char* name;
    Signalled signalled;
  } cases[] = {
      {"the first-start question", Signalled::FirstStartQuestion},
      {"the game window's restore for the switch to full screen", Signalled::Restore},
      {"a script's box, after the game window's show passed the bound", Signalled::BoxAfterTheBound},
  };
  const fs::path log = root_ / "run.log";
  Display* display = StartServer({});
  ASSERT_NE(display, nullptr) << "Xvfb did not start";
  TestWindowManager manager(display_);
  ASSERT_TRUE(manager.Running());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool firstStart = c.signalled == Signalled::FirstStartQuestion;
    const bool restore = c.signalled == Signalled::Restore;
    ASSERT_NO_FATAL_FAILURE(UseScript(restore ? RestoreTestScript() : ShowTestScript()));
    int count = 0;
    fs::remove(SystemData());
    if (!firstStart) {
      ASSERT_NO_FATAL_FAILURE(FirstRunHeadless());
      count = StartCount() + 1;
    }
    for (const char* name : {"MARK.INI", "READY.INI", "config.dat", "access.dat"}) fs::remove(SaveFile(name));
    manager.SetDelays(restore ? std::vector<Delay>{std::chrono::milliseconds(0)} : std::vector<Delay>{});
    const size_t first = manager.Count();
    const pid_t game = StartOnDisplay(log);
    ASSERT_GT(game, 0);
    const auto giveUp = [&](const std::string& why) {
      EndProgram(game);
      FAIL() << why << "\n" << testing_support::ReadText(log);
    };
    size_t signalledShow = 0;
    if (restore) {
      const auto shown = manager.WaitForRequest(first, game, Patience);
      if (!shown) return giveUp("the game window's show never began");
      if (!testing_support::WaitForFile(SaveFile("READY.INI"), game, Patience))
        return giveUp("the game window never became active");
      XUnmapWindow(display, shown->window);
      XSync(display, False);
      signalledShow = 1;
    } else if (c.signalled == Signalled::BoxAfterTheBound) {
      const auto request = manager.WaitForRequest(first, game, Patience);
      if (!request) return giveUp("the game window's show never began");
      const auto shown = WhenLogged(log, NotShownLine(request->window), 1, game, request->at + ShowBoundAtMost);
      if (!shown) return giveUp("the game window's show was not taken as shown within 15 s");
      EXPECT_GE(*shown - request->at, ShowBoundAtLeast) << "the show was taken as shown before the bound\n"
                                                        << testing_support::ReadText(log);
      // The switch's show, then the box's.
      signalledShow = 2;
    }
    const auto request = manager.WaitForRequest(first + signalledShow, game, Patience);
    if (!request) return giveUp("the signalled show never began");
    ASSERT_EQ(kill(game, SIGTERM), 0);
    const auto signalled = TestWindowManager::Clock::now();
    const bool early = signalled - request->at < WellInsideTheShowBound;
    ASSERT_NO_FATAL_FAILURE(ExpectTheEndByItself(game, log, SignalledEnd));
    const std::string output = testing_support::ReadText(log);
    const size_t linesBefore = c.signalled == Signalled::BoxAfterTheBound ? 1 : 0;
    if (early || linesBefore > 0) {
      EXPECT_EQ(CountOf(output, NotShownLine(0)), linesBefore) << "a show waited for the window manager\n" << output;
    }
    if (firstStart) {
      EXPECT_FALSE(fs::exists(SystemData())) << output;
      EXPECT_FALSE(fs::exists(SaveFile("config.dat"))) << output;
      continue;
    }
    EXPECT_EQ(StartCount(), count) << output;
    EXPECT_TRUE(fs::exists(SaveFile("config.dat")) && fs::file_size(SaveFile("config.dat")) == 36u) << output;
    EXPECT_TRUE(fs::exists(SaveFile("access.dat"))) << output;
    EXPECT_EQ(fs::exists(SaveFile("MARK.INI")), !restore) << "the script ran on after the signal\n" << output;
  }
  XCloseDisplay(display);
}

// The game of the mode-switch tests: a first start (headless) only counts
// itself; a later one switches between full screen and window mode, back
// and forth, and counts the rounds in "ROUND.INI", for ever.
std::string SwitchingScript() {
  return std::string(CountingStart) + R"(
    mov r6, 0
switching:
    set_window_mode(1)
    wait_frame()
    set_window_mode(0)
    wait_frame()
    add r6, 1
    write_private_profile_int(file("ROUND.INI"), r6, "K", "S")
    jmp switching
first:
    end
  )";
}

// Under a window manager that does not answer (one that never maps a
// window, one still starting that maps each one 20 s after its request, and
// openbox stopped), a game that switches between full screen and window
// mode goes on switching and running frames: only its window's first show
// waits for the window manager, for the bound (the log's one line), and no
// later show or restore waits again. A termination signal then ends it with
// its files, and the destruction of its window by another program ends it
// at once; exit code 0 either way.
TEST_F(WindowScreenshotTest, ModeSwitchesGoOnUnderAWindowManagerThatDoesNotAnswer) {
  using Delay = TestWindowManager::Delay;
  // Rounds of two switches each done before the end is asked for: well past
  // the third switch.
  constexpr long long Rounds = 4;
  const std::chrono::seconds switching = testing_support::HangLimit(std::chrono::seconds(60));
  enum class Manager { NeverMaps, MapsLate, OpenboxStopped };
  enum class End { Sigterm, WindowDestroyed };
  const struct {
    const char* name;
    Manager manager;
    End end;
  } cases[] = {
      {"a window manager that never maps, then SIGTERM", Manager::NeverMaps, End::Sigterm},
      {"a window manager that maps 20 s late, then the window destroyed", Manager::MapsLate, End::WindowDestroyed},
      {"openbox stopped, then SIGTERM", Manager::OpenboxStopped, End::Sigterm},
  };
  ASSERT_NO_FATAL_FAILURE(UseScript(SwitchingScript()));
  const fs::path log = root_ / "run.log";
  Display* display = StartServer({});
  ASSERT_NE(display, nullptr) << "Xvfb did not start";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(SystemData());
    ASSERT_NO_FATAL_FAILURE(FirstRunHeadless());
    const int count = StartCount() + 1;
    const std::vector<uint8_t> config = testing_support::ReadFile(SaveFile("config.dat"));
    ASSERT_FALSE(config.empty());
    for (const char* name : {"ROUND.INI", "access.dat"}) fs::remove(SaveFile(name));
    std::optional<TestWindowManager> manager;
    if (c.manager == Manager::OpenboxStopped) {
      manager_ = xvfb::StartWindowManager({server_, display_, display}, root_.path());
      ASSERT_GT(manager_, 0) << "openbox did not manage windows";
      ASSERT_TRUE(xvfb::StopWindowManagerIdle(display, manager_, Patience));
    } else {
      manager.emplace(display_);
      ASSERT_TRUE(manager->Running());
      if (c.manager == Manager::MapsLate) manager->SetDelays(std::vector<Delay>(64, std::chrono::seconds(20)));
    }
    const pid_t game = StartOnDisplay(log);
    ASSERT_GT(game, 0);
    // From the first show's bound on, the window manager is taken as silent:
    // the switches after it wait for nothing, where one wait of the bound's
    // each would take 2 x Rounds x 3 s.
    const auto silent = WhenLogged(log, NotShownLine(0), 1, game, std::chrono::steady_clock::now() + switching);
    bool switched = false;
    for (const auto deadline = std::chrono::steady_clock::now() + switching;
         !switched && std::chrono::steady_clock::now() < deadline && !HasEnded(game);) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      switched = IniCount(SaveFile("ROUND.INI")) >= Rounds;
    }
    // A switch that waited for the window manager again would wait the
    // whole bound of 3 s: 2 x Rounds x 3 s for them all, where they take
    // a second or two (more on a busy machine).
    if (switched && silent && !testing_support::UnderThreadSanitizer()) {
      EXPECT_LT(std::chrono::steady_clock::now() - *silent, std::chrono::seconds(2 * Rounds * 3 * 5 / 6))
          << "the switches waited for the window manager taken as silent\n"
          << testing_support::ReadText(log);
    }
    if (!switched) {
      EndProgram(game);
      if (manager_ > 0) kill(manager_, SIGCONT);
      FAIL() << "the game did not switch " << 2 * Rounds << " times within " << switching.count() << " s\n"
             << testing_support::ReadText(log);
    }
    if (c.end == End::Sigterm) {
      ASSERT_EQ(kill(game, SIGTERM), 0);
    } else {
      // The game window's, the first map request.
      const auto request = manager->WaitForRequest(0, game, Patience);
      ASSERT_TRUE(request.has_value());
      XDestroyWindow(display, request->window);
      XSync(display, False);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectTheEndByItself(game, log, SignalledEnd));
    const std::string output = testing_support::ReadText(log);
    EXPECT_EQ(CountOf(output, NotShownLine(0)), 1u) << output;
    EXPECT_EQ(StartCount(), count) << output;
    EXPECT_TRUE(fs::exists(SaveFile("access.dat"))) << output;
    if (c.end == End::WindowDestroyed) {
      EXPECT_TRUE(std::regex_search(output, std::regex("destroyed by another program[^\n]*; the game ends at once\n")))
          << output;
      EXPECT_EQ(testing_support::ReadFile(SaveFile("config.dat")), config) << "config.dat was written\n" << output;
    }
    if (manager_ > 0) {
      kill(manager_, SIGCONT);
      kill(manager_, SIGTERM);
      WaitProgram(manager_, Patience);
      manager_ = -1;
    }
  }
  XCloseDisplay(display);
}

// A window manager that never maps the game window and then marks it
// maximised (as it does when a pager or a taskbar asks it to): the game
// restores the window for its mode toggle, which shows it again and would
// wait for a map that never comes; the restore waits for nothing from a
// window manager taken as silent, and SIGTERM ends the game with its files
// well within ten seconds.
TEST_F(WindowScreenshotTest, AWindowMarkedMaximisedUnderAWindowManagerThatNeverMapsEndsOnASignal) {
  // The start counted in a completed frame, "MARK.INI" says so.
  ASSERT_NO_FATAL_FAILURE(UseScript(std::string(CountingStart) + R"(
    wait_frame()
    write_private_profile_int(file("MARK.INI"), r2, "K", "S")
)" + WaitingForEver));
  ASSERT_NO_FATAL_FAILURE(FirstRunHeadless());
  const int count = StartCount() + 1;
  const fs::path log = root_ / "run.log";
  Display* display = StartServer({});
  ASSERT_NE(display, nullptr) << "Xvfb did not start";
  TestWindowManager manager(display_);
  ASSERT_TRUE(manager.Running());
  const pid_t game = StartOnDisplay(log);
  ASSERT_GT(game, 0);
  const auto giveUp = [&](const std::string& why) {
    EndProgram(game);
    FAIL() << why << "\n" << testing_support::ReadText(log);
  };
  const auto request = FirstShowTakenAsShown(manager, game, log);
  if (!request) return;
  if (!testing_support::WaitForFile(SaveFile("MARK.INI"), game, Patience))
    return giveUp("the game completed no frame");
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  const long maximised[2] = {static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                             static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False))};
  XChangeProperty(display, request->window, state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(maximised), 2);
  XSync(display, False);
  // The game's answer: the restore, which shows the window again (a map
  // request the window manager never answers).
  if (!manager.WaitForRequest(1, game, Patience)) return giveUp("the game did not restore its window");
  // The window's thread goes on meanwhile (it does not wait for the map that
  // never comes): the close button's question comes up.
  xvfb::AskToClose(display, request->window);
  if (!manager.WaitForRequest(2, game, testing_support::HangLimit(std::chrono::seconds(20))))
    return giveUp("the game did not answer its close button after the restore");
  ASSERT_EQ(kill(game, SIGTERM), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectTheEndByItself(game, log, testing_support::HangLimit(std::chrono::seconds(10))));
  EXPECT_EQ(StartCount(), count) << testing_support::ReadText(log);
  XCloseDisplay(display);
}

// A window manager still starting: it maps the game window's first show
// five seconds after its request, then never again. That show is taken as
// shown at the bound (the log's first line); the map that comes later shows
// that the window manager answers again, so the script's box (once the test
// has seen the map) waits for it as a first show does, and is taken as shown
// at the bound too (the second line). SIGTERM then ends the game with its
// files.
TEST_F(WindowScreenshotTest, AWindowManagerThatAnswersAgainIsWaitedForAgain) {
  using Delay = TestWindowManager::Delay;
  ASSERT_NO_FATAL_FAILURE(UseScript(std::string(CountingStart) + R"(
going:
    wait_frame()
    file_exist("GO.TXT") -> r7
    jz going, r7
    messagebox("again")
)" + WaitingForEver));
  ASSERT_NO_FATAL_FAILURE(FirstRunHeadless());
  const int count = StartCount() + 1;
  const fs::path log = root_ / "run.log";
  Display* display = StartServer({});
  ASSERT_NE(display, nullptr) << "Xvfb did not start";
  TestWindowManager manager(display_);
  ASSERT_TRUE(manager.Running());
  manager.SetDelays({Delay(std::chrono::seconds(5))});
  const pid_t game = StartOnDisplay(log);
  ASSERT_GT(game, 0);
  const auto giveUp = [&](const std::string& why) {
    EndProgram(game);
    FAIL() << why << "\n" << testing_support::ReadText(log);
  };
  const auto request = FirstShowTakenAsShown(manager, game, log);
  if (!request) return;
  if (!WaitFor([&] { return IsShown(display, request->window) || HasEnded(game); }) || HasEnded(game))
    return giveUp("the window manager's late map never came");
  ASSERT_TRUE(testing_support::WriteFile(folder_ / "GO.TXT", std::string("go")));
  const auto box = manager.WaitForRequest(1, game, Patience);
  if (!box) return giveUp("the box's show never began");
  if (!WhenLogged(log, NotShownLine(box->window), 1, game, box->at + ShowBoundAtMost))
    return giveUp("the box's show did not wait for the window manager that answered again");
  ASSERT_EQ(kill(game, SIGTERM), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectTheEndByItself(game, log, SignalledEnd));
  const std::string output = testing_support::ReadText(log);
  EXPECT_EQ(CountOf(output, NotShownLine(0)), 2u) << output;
  EXPECT_EQ(StartCount(), count) << output;
  XCloseDisplay(display);
}

// The game's end at once, as another program's destruction of its window
// brings it: within this time of the destruction (its system files written,
// on a busy machine).
const std::chrono::seconds AtOnce = testing_support::HangLimit(std::chrono::seconds(20));

// Under a window manager that maps late (five seconds after the request, as
// a busy one does), another program destroys the window a second into its
// show: the game ends at once, with exit code 0, and the log names the
// window as its DestroyNotify does ("the game's window 0x… was destroyed by
// another program", no X error: the destruction is noticed as it comes, not
// from the show's bound). Destroyed the moment its map is requested, before
// the show's watch on it is in place (the watch's connection held until
// then), the destruction is noticed from the watch's first request, whose
// BadWindow the log names. Before the game's first frame has completed (the
// first-start question's show, the game window's first show) nothing is
// written; in the game window's restore for the switch to full screen (a
// window the window manager showed and another program then minimised, so
// that the switch shows it again) "system.dat" and "access.dat" hold what
// the frame completed before it had. "config.dat" is not written
// ("config.dat" with its defaults is written at a start without one, after
// the first-start question), and the script runs no further command.
TEST_F(WindowScreenshotTest, AWindowDestroyedWhileItsShowWaitsForTheWindowManagerEndsTheGameAtOnce) {
  using Delay = TestWindowManager::Delay;
  const Delay late = std::chrono::milliseconds(5000);
  enum class Show { FirstStartQuestion, GameWindow, Restore };
  const struct {
    const char* name;
    Show show;
    bool beforeTheWatch;  // destroyed as its map is requested, the watch's connection held
  } cases[] = {
      {"the first-start question", Show::FirstStartQuestion, false},
      {"the game window's first show", Show::GameWindow, false},
      {"the game window's restore for the switch to full screen", Show::Restore, false},
      {"the game window's restore, before its watch is in place", Show::Restore, true},
  };
  const fs::path log = root_ / "run.log";
  Display* display = StartServer({});
  ASSERT_NE(display, nullptr) << "Xvfb did not start";
  TestWindowManager manager(display_);
  ASSERT_TRUE(manager.Running());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool restore = c.show == Show::Restore;
    ASSERT_NO_FATAL_FAILURE(UseScript(restore ? RestoreTestScript() : ShowTestScript()));
    std::vector<uint8_t> system, config;
    int count = 0;
    fs::remove(SystemData());
    fs::remove(SaveFile("config.dat"));
    if (c.show != Show::FirstStartQuestion) {
      ASSERT_NO_FATAL_FAILURE(FirstRunHeadless());
      system = testing_support::ReadFile(SystemData());
      config = testing_support::ReadFile(SaveFile("config.dat"));
      ASSERT_FALSE(config.empty());
      count = StartCount() + 1;
    }
    for (const char* name : {"MARK.INI", "READY.INI", "access.dat"}) fs::remove(SaveFile(name));
    manager.SetDelays(restore ? std::vector<Delay>{std::chrono::milliseconds(0), late} : std::vector<Delay>{late});
    const size_t first = manager.Count();
    // The game's connections go through a stand-in server, which holds the
    // restore watch's connection when asked.
    std::optional<xvfb::CuttingProxy> proxy;
    const std::string server = display_;
    if (c.beforeTheWatch) {
      proxy.emplace(server, std::vector<uint8_t>{}, 800);
      ASSERT_FALSE(proxy->Name().empty()) << "the stand-in server found no display";
      display_ = proxy->Name();
    }
    const pid_t game = StartOnDisplay(log);
    display_ = server;
    ASSERT_GT(game, 0);
    const auto giveUp = [&](const std::string& why) {
      EndProgram(game);
      FAIL() << why << "\n" << testing_support::ReadText(log);
    };
    if (restore) {
      const auto shown = manager.WaitForRequest(first, game, Patience);
      if (!shown) return giveUp("the game window's show never began");
      if (!testing_support::WaitForFile(SaveFile("READY.INI"), game, Patience))
        return giveUp("the game window never became active");
      if (proxy) proxy->HoldNewConnections();
      XUnmapWindow(display, shown->window);
      XSync(display, False);
    }
    const auto request = manager.WaitForRequest(first + (restore ? 1 : 0), game, Patience);
    if (!request) return giveUp("the show never began");
    if (c.beforeTheWatch) {
      XDestroyWindow(display, request->window);
      XSync(display, False);
      if (!WaitFor([&] { return proxy->HeldCount() > 0 || HasEnded(game); }))
        return giveUp("the restore's watch never connected");
      proxy->ReleaseHeld();
    } else {
      std::this_thread::sleep_until(request->at + std::chrono::seconds(1));
      XDestroyWindow(display, request->window);
      XSync(display, False);
    }
    const testing_support::ProgramEnd end = testing_support::WaitProgramEnd(game, AtOnce);
    if (!end.ended) EndProgram(game);
    const std::string output = testing_support::ReadText(log);
    ASSERT_TRUE(end.ended) << "the game did not end within " << AtOnce.count() << " s of its window's destruction\n"
                           << output;
    EXPECT_EQ(end.signal, 0) << output;
    EXPECT_EQ(end.exitCode, 0) << output;
    char window[32];
    std::snprintf(window, sizeof(window), "0x%lx", request->window);
    const std::string destroyed = std::string("the game's window ") + window + " was destroyed by another program";
    const std::regex line(c.beforeTheWatch ? destroyed + " \\(X error BadWindow [^\n]*" + window +
                                                 "\\); the game ends at once\n"
                                           : destroyed + "; the game ends at once\n");
    EXPECT_TRUE(std::regex_search(output, line)) << output;
    // (A window not mapped refuses the focus: BadMatch, which goes on.)
    EXPECT_FALSE(std::regex_search(output, std::regex("BadWindow[^\n]*the game goes on"))) << output;
    EXPECT_FALSE(fs::exists(SaveFile("MARK.INI"))) << "the script ran on\n" << output;
    if (c.show == Show::FirstStartQuestion) {
      EXPECT_FALSE(fs::exists(SystemData())) << output;
      EXPECT_FALSE(fs::exists(SaveFile("config.dat"))) << output;
      continue;
    }
    EXPECT_EQ(testing_support::ReadFile(SaveFile("config.dat")), config) << "config.dat was written\n" << output;
    if (!restore) {
      EXPECT_EQ(testing_support::ReadFile(SystemData()), system) << "system.dat was written\n" << output;
      EXPECT_FALSE(fs::exists(SaveFile("access.dat"))) << output;
    } else {
      EXPECT_EQ(StartCount(), count) << output;
      EXPECT_TRUE(fs::exists(SaveFile("access.dat"))) << output;
    }
  }
  XCloseDisplay(display);
}

// The X server going away under a box of the start, before the game runs:
// the first-start question (the game has no window yet) and the renderer's
// box (the GPU renderer that "config.dat" names, on a server whose GL is a
// software rasteriser: the game says it falls back to the software renderer).
// The start ends by itself with exit code 0, no crash, and nothing of the
// game's is written: no "system.dat" after the question, the one there
// unchanged after the renderer's box.
TEST_F(WindowScreenshotTest, TheXServerEndingUnderAStartUpBoxEndsTheStartWithNothingWritten) {
  ASSERT_NO_FATAL_FAILURE(UseScript(EndFromOutsideScript(Asking::Nothing)));
  const fs::path log = root_ / "run.log";
  {
    SCOPED_TRACE("the first-start question");
    Display* display = StartServer({});
    ASSERT_NE(display, nullptr) << "Xvfb did not start";
    const pid_t game = testing_support::StartProgram(OnDisplay("/DIB"), log);
    ASSERT_GT(game, 0);
    ASSERT_TRUE(WaitFor([&] { return FindBox(display, "Lumaro Demo").window != 0; })) << testing_support::ReadText(log);
    EndServer(display);
    ASSERT_NO_FATAL_FAILURE(ExpectTheEndByItself(game, log));
    EXPECT_FALSE(fs::exists(SystemData())) << "the game ran";
  }
  {
    SCOPED_TRACE("the renderer's box");
    ASSERT_NO_FATAL_FAILURE(FirstRunHeadless());
    const std::vector<uint8_t> system = testing_support::ReadFile(SystemData());
    Display* display = StartServer({});
    ASSERT_NE(display, nullptr) << "Xvfb did not start";
    const pid_t game = testing_support::StartProgram(OnDisplay(""), log);
    ASSERT_GT(game, 0);
    ASSERT_TRUE(WaitFor([&] { return FindBox(display, "警告").window != 0; })) << testing_support::ReadText(log);
    EndServer(display);
    ASSERT_NO_FATAL_FAILURE(ExpectTheEndByItself(game, log));
    EXPECT_EQ(testing_support::ReadFile(SystemData()), system) << "system.dat changed";
  }
}

// The X server going away while a box of the start takes the keyboard focus
// (the first-start question, the renderer's box): the box is given the
// focus, SDL then asks the server for the modifier map (and reads the answer
// unchecked), and the connection breaks on that very request (a stand-in
// server between the game and Xvfb cuts it there). The start ends by itself
// with exit code 0 and no crash.
TEST_F(WindowScreenshotTest, TheXServerEndingWhileAStartUpBoxTakesTheFocusEndsTheStartWithoutACrash) {
  struct Case {
    const char* name;
    bool firstStart;             // else a start after a first run: the renderer's box
    const char* rendererSwitch;  // "": the renderer "config.dat" names
  };
  const Case cases[] = {
      {"the first-start question", true, "/DIB"},
      {"the renderer's box", false, ""},
  };
  ASSERT_NO_FATAL_FAILURE(UseScript(EndFromOutsideScript(Asking::Nothing)));
  const fs::path log = root_ / "run.log";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.firstStart) fs::remove(SystemData());
    else ASSERT_NO_FATAL_FAILURE(FirstRunHeadless());
    Display* display = StartServer({});
    ASSERT_NE(display, nullptr) << "Xvfb did not start";
    const std::string server = display_;
    {
      xvfb::CuttingProxy proxy(server, {X_SetInputFocus, X_GetModifierMapping}, 800);
      ASSERT_FALSE(proxy.Name().empty()) << "the stand-in server found no display";
      display_ = proxy.Name();
      const pid_t game = testing_support::StartProgram(OnDisplay(c.rendererSwitch), log);
      display_ = server;
      ASSERT_GT(game, 0);
      ASSERT_NO_FATAL_FAILURE(ExpectTheEndByItself(game, log));
      EXPECT_TRUE(proxy.Cut()) << "no box took the focus\n" << testing_support::ReadText(log);
    }
    EXPECT_NE(testing_support::ReadText(log).find("was lost; the game ends at once"), std::string::npos)
        << testing_support::ReadText(log);
    XCloseDisplay(display);
    kill(server_, SIGTERM);
    WaitProgram(server_, Patience);
    server_ = -1;
  }
}

// A window's class (WM_CLASS) as "instance/class"; "" without one.
std::string ClassOf(Display* display, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return "";
  std::string both = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return both;
}

// A window's icon (the first picture of _NET_WM_ICON) as 0xAARRGGBB pixels,
// with its size; empty without one.
Pixels IconOf(Display* display, Window window, int* width, int* height) {
  *width = *height = 0;
  Pixels pixels;
  const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 32 && count >= 2) {
    // Xlib hands 32-bit items over as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    if (items[0] * items[1] <= count - 2) {
      *width = int(items[0]);
      *height = int(items[1]);
      for (unsigned long i = 0; i < items[0] * items[1]; ++i) pixels.push_back(uint32_t(items[2 + i]));
    }
  }
  if (data) XFree(data);
  return pixels;
}

// Where a window stands on the screen and its size, as "WxH+X+Y".
std::string GeometryOf(Display* display, Window window) {
  XWindowAttributes attributes;
  Window child = 0;
  int x = 0, y = 0;
  if (!XGetWindowAttributes(display, window, &attributes) ||
      !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
    return "gone";
  return std::to_string(attributes.width) + "x" + std::to_string(attributes.height) + "+" + std::to_string(x) + "+" +
         std::to_string(y);
}

// What a desktop knows a game's windows by: the product's name as their
// class (converted from the game's code page 932 to UTF-8), and the
// program's icon from the picture beside it, on the first-start question
// (made before the engine starts) and on the game window alike. The demo
// has its icon (the build writes it); a game whose folder has none, named in
// Japanese, has windows without one, and its log says so once.
TEST_F(WindowScreenshotTest, TheDesktopKnowsTheGamesWindowsByTheProductNameAndTheProgramsIcon) {
  struct Case {
    const char* name;
    const char* product;  // UTF-8
    bool icon;
  };
  const Case cases[] = {
      {"the demo", "Lumaro Demo", true},
      {"a game named in Japanese without an icon", "夜明けの物語", false},
  };
  Pixels demoIcon;
  for (int y = 0; y < demo::IconSide; ++y)
    for (int x = 0; x < demo::IconSide; ++x) demoIcon.push_back(demo::IconPixel(x, y));
  Display* display = StartServer({});
  ASSERT_NE(display, nullptr) << "Xvfb did not start";
  const fs::path log = root_ / "run.log";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.icon) {
      // Waits for ever from the first start on, so that its window stays to
      // be looked at.
      ASSERT_NO_FATAL_FAILURE(UseScript(std::string("    .textcount 4\n") + WaitingForEver));
      ASSERT_TRUE(testing_support::WriteFile(
          folder_ / "lumaro.ver", std::string("Translation=041104B0\r\n[041104B0]\r\nCompanyName=Lumaro Tests\r\n") +
                                      "ProductName=" + c.product + "\r\nOriginalFilename=lumaro\r\n"));
      fs::remove_all(folder_ / "save");
    }
    ASSERT_EQ(fs::exists(folder_ / "lumaro.png"), c.icon);
    const pid_t game = StartOnDisplay(log);
    ASSERT_GT(game, 0);
    const auto expectClassAndIcon = [&](const char* what, Window window) {
      SCOPED_TRACE(what);
      EXPECT_EQ(ClassOf(display, window), std::string(c.product) + "/" + c.product);
      int width = 0, height = 0;
      const Pixels icon = IconOf(display, window, &width, &height);
      if (c.icon) {
        EXPECT_EQ(width, demo::IconSide);
        EXPECT_EQ(height, demo::IconSide);
        EXPECT_TRUE(icon == demoIcon) << "the icon is not the demo's picture";
      } else {
        EXPECT_TRUE(icon.empty()) << width << " x " << height;
      }
    };
    ShownWindow box;
    Window gameWindow = 0;
    if (WaitFor([&] { return (box = FindBox(display, c.product)).window != 0; })) {
      expectClassAndIcon("the first-start question", box.window);
      if (PressUntilGone(display, box, {XK_Return}))
        WaitFor([&] { return (gameWindow = GameWindow(display)) != 0 || waitpid(game, nullptr, WNOHANG) == game; });
    }
    if (gameWindow != 0) expectClassAndIcon("the game window", gameWindow);
    kill(game, SIGTERM);
    EXPECT_NE(gameWindow, 0u) << "the question or the game window was not shown";
    ASSERT_NO_FATAL_FAILURE(ExpectTheEndByItself(game, log));
    EXPECT_EQ(testing_support::Occurrences(testing_support::ReadText(log),
                                           ": there is no icon file; the game's windows have no icon\n"),
              c.icon ? 0u : 1u)
        << testing_support::ReadText(log);
  }
  XCloseDisplay(display);
}

// The window-mode toggle reaches the script as message 0, and the demo's
// handler switches the mode: Alt+Enter, typed on the keyboard into the game
// window once it is active, takes the game to full screen over the whole
// monitor and back to its window where it stood. The script is the demo's
// handler (as demo/script.asm has it, and the guide shows it) under a game
// that waits frame after frame.
TEST_F(WindowScreenshotTest, AltEnterSwitchesTheWindowModeThroughTheDemosMessageHandler) {
  const std::string demo = testing_support::ReadText(fs::path(TEV_SOURCE_DIR) / "demo" / "script.asm");
  ASSERT_NE(demo.find("\nmain:\n    set_title_text(\"Lumaro demo\")\n    create_message(on_message)\n"),
            std::string::npos)
      << "the demo names no message handler as it starts";
  const size_t begin = demo.find("\non_message:\n");
  ASSERT_NE(begin, std::string::npos) << "the demo has no message handler";
  const std::string handler = demo.substr(begin + 1, demo.find("\n\n", begin) - begin);
  EXPECT_NE(testing_support::ReadText(fs::path(TEV_SOURCE_DIR) / "docs" / "making-a-game.md").find(handler),
            std::string::npos)
      << "the guide does not show the demo's handler:\n" << handler;
  const std::string script = R"(
    create_message(on_message)
activating:
    wait_frame()
    is_active() -> r7
    jz activating, r7
    write_private_profile_int(file("READY.INI"), r7, "K", "S")
waiting:
    wait_frame()
    jmp waiting
)" + handler;

  const fs::path log = root_ / "run.log";
  pid_t game = -1;
  Display* display = StartScriptGame(script, log, &game, {"", false, true});
  ASSERT_NE(display, nullptr);
  Window gameWindow = 0;
  ASSERT_TRUE(WaitFor([&] { return (gameWindow = GameWindow(display)) != 0; })) << testing_support::ReadText(log);
  const std::string window = GeometryOf(display, gameWindow);
  // The keys go where the keyboard's focus is: the game window's, with no
  // window manager to give it.
  const auto focus = [&] {
    return WaitFor([&] {
      if (Focused(display) == gameWindow) return true;
      XSetInputFocus(display, gameWindow, RevertToParent, CurrentTime);
      XSync(display, False);
      return false;
    });
  };
  const auto altEnter = [&] {
    xvfb::RealKeyPress(display, XK_Alt_L, true);
    xvfb::RealKey(display, XK_Return);
    xvfb::RealKeyPress(display, XK_Alt_L, false);
  };
  ASSERT_TRUE(focus()) << "the game window did not take the keyboard";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(SaveFile("READY.INI")); })) << "the game never became active";
  // A switch takes a frame and the window's change: well under a second.
  const std::chrono::seconds switched = testing_support::HangLimit(std::chrono::seconds(30));
  altEnter();
  const std::string fullScreen = "1600x900+0+0";
  EXPECT_TRUE(WaitFor([&] { return GeometryOf(display, gameWindow) == fullScreen; }, switched))
      << "Alt+Enter left the window at " << GeometryOf(display, gameWindow) << "\n" << testing_support::ReadText(log);
  ASSERT_TRUE(focus()) << "the game window lost the keyboard";
  altEnter();
  EXPECT_TRUE(WaitFor([&] { return GeometryOf(display, gameWindow) == window; }, switched))
      << "Alt+Enter in full screen left the window at " << GeometryOf(display, gameWindow) << ", not " << window;
  XCloseDisplay(display);
  kill(game, SIGTERM);
  ASSERT_NO_FATAL_FAILURE(ExpectTheEndByItself(game, log));
}

}  // namespace

