// Windows through SDL on the UI thread, and the translation of SDL's events
// into window messages.
//
// The registry of live windows is read by any thread (posting, sending,
// liveness); it is changed only on the UI thread. A destroyed window's record
// is kept until video goes down, so a pointer still held by a caller (a
// procedure that destroyed its own window, a message already taken from the
// queue) never points at freed memory.
#include "sys/window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cursor_internal.h"
#include "display_connection.h"
#include "event_route.h"
#include "gl_context_internal.h"
#include "input_internal.h"
#include "sys/audio_device.h"
#include "sys/clock.h"
#include "sys/text_codec.h"
#include "sys/thread_queue.h"
#include "thread_internal.h"

namespace sys {

class Window {
 public:
  SDL_Window* sdl = nullptr;
  uint32_t sdlId = 0;
  WindowProcedure procedure = nullptr;
  void* userData = nullptr;
  ThreadId owner = 0;

  // The rest belongs to the window's thread.
  struct Timer {
    uintptr_t id;
    uint32_t period;
    uint32_t due;
  };
  std::vector<Timer> timers;
  bool touchRegistered = false;
  std::vector<SDL_FingerID> fingers;  // touch contacts down, in the order they came
  // The client size the program set last; the size event it brings opens no drag.
  int32_t setWidth = -1;
  int32_t setHeight = -1;
  // The client rectangle before the last size event (screen coordinates).
  Rect lastRect{};
  // The tracking sizes set last ({0, 0, 0, 0}: none). Setting them raises
  // the window on X11 (SDL restacks it so that window managers notice), so
  // unchanged sizes are not set again: the game sets them at every
  // activation, and would cover the windows it keeps above itself (the
  // player-name box) where no window manager holds them on top.
  int32_t tracking[4] = {0, 0, 0, 0};
  // A user's resize under way.
  bool sizing = false;
  uintptr_t sizingEdge = 0;
  Rect sizingRect{};  // the outer rectangle the procedure left

  // Where the program put the window last (or the player left it): full
  // screen or framed, the frame's corner and the client size.
  struct Placement {
    bool fullScreen = false;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Placement&) const = default;
  };
  Placement wanted;
  // The full-screen state asked of the window manager last.
  bool fullScreenAsked = false;
  // The window manager has not carried out the placement yet: the sizes and
  // places it gives meanwhile are its own (answers to the program's requests,
  // late ones after a hang), not the player's. The placement is carried out
  // once its mark is (detail::sendPlacementMark).
  bool awaiting = false;
  unsigned long placementMark = 0;
  uint32_t markedAt = 0;
  unsigned long placedConfigures = 0;  // the window's ConfigureNotify events when it was placed
  int placementsRepeated = 0;
  int32_t shiftX = 0;  // how far the last request for the frame's corner was moved to make up
  int32_t shiftY = 0;  // for where the window manager put it before
  // A move or size from outside, reported once the window manager has
  // carried out this mark (sent after it came).
  unsigned long outsideMark = 0;
  uint32_t outsideMarkedAt = 0;
  // The frame as last reported to the procedure (MsgMove).
  Rect reportedFrame{};
  // A maximise was reported, and no restore since.
  bool maximiseReported = false;
  // The place and size last reported (reportWindow), as posted: a placement
  // of the program's that comes before the procedure has them takes them
  // back (they tell of a window the program has since replaced).
  Message reportedMove{};
  Message reportedSize{};
  // The mark sent once the player let go of a drag: carried out, the window
  // manager has ended the drag and given its last size.
  unsigned long releaseMark = 0;
  uint32_t releasedAt = 0;
};

namespace {

std::atomic<ThreadId> g_uiThread{0};
std::atomic<int> g_liveWindows{0};
std::mutex g_windowsMutex;
std::vector<Window*> g_windows;                     // live windows; guarded by g_windowsMutex
std::vector<std::unique_ptr<Window>> g_allWindows;  // every record until videoQuit; guarded by g_windowsMutex
Window* g_mainWindow = nullptr;                     // windowSetMain's; guarded by g_windowsMutex

bool isLive(Window* window) {
  return std::find(g_windows.begin(), g_windows.end(), window) != g_windows.end();
}

Window* findBySdlId(uint32_t sdlId) {
  std::lock_guard lock(g_windowsMutex);
  for (Window* window : g_windows)
    if (window->sdlId == sdlId) return window;
  return nullptr;
}

intptr_t packPoint(int32_t x, int32_t y) {
  return static_cast<intptr_t>((static_cast<uint32_t>(x) & 0xFFFFu) | ((static_cast<uint32_t>(y) & 0xFFFFu) << 16));
}

void post(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  detail::postToThread(window->owner, Message{window, message, wParam, lParam});
}

// The virtual-key code of an SDL key; 0 for keys that are not translated.
// The keypad's Enter is Return, and with NumLock off its 8, 2, 4 and 6 are
// the arrows, the same keys as on the original platform.
uintptr_t virtualKeyOf(const SDL_Keysym& keysym) {
  const SDL_Keycode key = keysym.sym;
  const bool numLock = (keysym.mod & KMOD_NUM) != 0;
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + static_cast<uintptr_t>(key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + static_cast<uintptr_t>(key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return VkF1 + static_cast<uintptr_t>(key - SDLK_F1);
  switch (key) {
    case SDLK_BACKSPACE: return VkBack;
    case SDLK_TAB: return VkTab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VkReturn;
    case SDLK_ESCAPE: return VkEscape;
    case SDLK_SPACE: return VkSpace;
    case SDLK_LEFT: return VkLeft;
    case SDLK_UP: return VkUp;
    case SDLK_RIGHT: return VkRight;
    case SDLK_DOWN: return VkDown;
    case SDLK_KP_8: return numLock ? 0 : VkUp;
    case SDLK_KP_2: return numLock ? 0 : VkDown;
    case SDLK_KP_4: return numLock ? 0 : VkLeft;
    case SDLK_KP_6: return numLock ? 0 : VkRight;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VkShift;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VkControl;
    case SDLK_LALT:
    case SDLK_RALT: return VkMenu;
    default: return 0;
  }
}

// The key as it went down: a keypad digit key lets go of what it pressed
// (an arrow or nothing) even when NumLock changed while it was held. UI
// thread.
SDL_Keysym pressedAs(SDL_Keysym keysym, bool down) {
  static bool numLockAtPress[10] = {};  // SDLK_KP_1 .. SDLK_KP_9, SDLK_KP_0
  if (keysym.sym < SDLK_KP_1 || keysym.sym > SDLK_KP_0) return keysym;
  bool& numLock = numLockAtPress[keysym.sym - SDLK_KP_1];
  if (down) {
    numLock = (keysym.mod & KMOD_NUM) != 0;
  } else {
    keysym.mod = static_cast<Uint16>(numLock ? (keysym.mod | KMOD_NUM) : (keysym.mod & ~KMOD_NUM));
  }
  return keysym;
}

// The key's code in the input table, which keeps the left and right keys of
// a pair apart.
uintptr_t tableKeyOf(const SDL_Keysym& keysym) {
  switch (keysym.sym) {
    case SDLK_LSHIFT: return VkLShift;
    case SDLK_RSHIFT: return VkRShift;
    case SDLK_LCTRL: return VkLControl;
    case SDLK_RCTRL: return VkRControl;
    case SDLK_LALT: return VkLMenu;
    case SDLK_RALT: return VkRMenu;
    default: return virtualKeyOf(keysym);
  }
}

void userResized(Window* window);
// How often a placement the window manager left elsewhere is asked again.
constexpr int PlacementRepeats = 3;
bool heldBack(Window* window);
bool buttonHeld();
void noteOutsideChange(Window* window);
// The window as the X server has it now (SDL's values off X11): its client
// area, its frame, and so its placement.
struct Seen {
  Rect client;
  Rect frame;
  Window::Placement placement;
};
Seen seeWindow(Window* window);

// The code points of UTF-8 text; a malformed byte becomes U+FFFD.
std::u32string utf32Of(const char* utf8) {
  std::u32string out;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8);
  while (*s) {
    int extra = 0;
    char32_t c = *s;
    if (c >= 0xF8 || (c >= 0x80 && c < 0xC0)) {
      c = 0xFFFD;
    } else if (c >= 0xF0) {
      extra = 3;
      c &= 0x07;
    } else if (c >= 0xE0) {
      extra = 2;
      c &= 0x0F;
    } else if (c >= 0xC0) {
      extra = 1;
      c &= 0x1F;
    }
    ++s;
    for (; extra > 0; --extra, ++s) {
      if ((*s & 0xC0) != 0x80) {
        c = 0xFFFD;
        break;
      }
      c = c << 6 | (*s & 0x3F);
    }
    out.push_back(c);
  }
  return out;
}

void translateWindowEvent(Window* window, const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE: post(window, MsgClose, 0, 0); break;
    case SDL_WINDOWEVENT_SHOWN: post(window, MsgShowWindow, 1, 0); break;
    case SDL_WINDOWEVENT_HIDDEN: post(window, MsgShowWindow, 0, 0); break;
    case SDL_WINDOWEVENT_MOVED:
      if (heldBack(window)) break;
      if (!window->sizing) {
        noteOutsideChange(window);
        break;
      }
      // A drag's move (of its left or top edge) reaches the procedure at once.
      window->reportedFrame = seeWindow(window).frame;
      post(window, MsgMove, 0, packPoint(event.data1, event.data2));
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      detail::windowPresenterResized(window);
      if (heldBack(window)) break;
      if (!window->sizing) {
        noteOutsideChange(window);
        break;
      }
      post(window, MsgSize, SizeRestored, packPoint(event.data1, event.data2));
      break;
    case SDL_WINDOWEVENT_RESIZED:
      if (event.data1 == window->setWidth && event.data2 == window->setHeight) {
        window->setWidth = window->setHeight = -1;
        int x = 0, y = 0;
        SDL_GetWindowPosition(window->sdl, &x, &y);
        window->lastRect = {x, y, x + event.data1, y + event.data2};
      } else if ((SDL_GetWindowFlags(window->sdl) &
                  (SDL_WINDOW_RESIZABLE | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)) == SDL_WINDOW_RESIZABLE &&
                 (event.data1 != window->lastRect.right - window->lastRect.left ||
                  event.data2 != window->lastRect.bottom - window->lastRect.top) &&
                 (window->sizing || buttonHeld())) {
        // Only a size the player drags (a button down) opens a drag. Any
        // other (a maximise's, before its state comes; a keyboard resize;
        // another program's) is an outside change (SDL_WINDOWEVENT_SIZE_CHANGED),
        // reported once the window manager is done with it.
        userResized(window);
      }
      break;
    case SDL_WINDOWEVENT_MINIMIZED: post(window, MsgSize, SizeMinimized, 0); break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      // SDL reads the window manager's maximised state again after the
      // program asked for the restore, before the window manager carried it
      // out: one maximise, reported once.
      if (!detail::takeNewMaximise(window->sdl)) break;
      [[fallthrough]];
    case SDL_WINDOWEVENT_RESTORED: {
      int width = 0;
      int height = 0;
      SDL_GetWindowSize(window->sdl, &width, &height);
      const bool maximise = event.event == SDL_WINDOWEVENT_MAXIMIZED;
      if (!maximise && window->maximiseReported) {
        // SDL reports the restore of a maximise as the program asks for it,
        // while the window still has the maximised size: the restored size
        // is the window's own, the one the maximise left.
        width = window->wanted.width;
        height = window->wanted.height;
      }
      window->maximiseReported = maximise;
      post(window, MsgSize, maximise ? SizeMaximized : SizeRestored, packPoint(width, height));
      break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      // Sound buffers without global focus play only while the window has it.
      audioSetFocus(true);
      post(window, MsgActivateApp, 1, 0);
      post(window, MsgActivate, WaActive, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      audioSetFocus(false);
      post(window, MsgActivate, WaInactive, 0);
      post(window, MsgActivateApp, 0, 0);
      break;
    case SDL_WINDOWEVENT_LEAVE: detail::sdlInputMouseLeft(window); break;
    case SDL_WINDOWEVENT_EXPOSED:
      // Uncovered: the last picture goes up again, whether the UI thread
      // shows it (the surface's) or the thread that draws with GL does.
      detail::windowPresenterExposed(window);
      detail::glContextWindowExposed(window->sdl);
      break;
    default: break;
  }
}

void translateButton(Window* window, const SDL_MouseButtonEvent& event) {
  uint32_t down = 0;
  MouseButton button = MouseButton::Left;
  switch (event.button) {
    case SDL_BUTTON_LEFT: down = MsgLButtonDown; break;
    case SDL_BUTTON_RIGHT:
      down = MsgRButtonDown;
      button = MouseButton::Right;
      break;
    case SDL_BUTTON_MIDDLE:
      down = MsgMButtonDown;
      button = MouseButton::Middle;
      break;
    default: return;
  }
  detail::sdlInputButton(button, event.type == SDL_MOUSEBUTTONDOWN);
  // Down, Up and DblClk are consecutive numbers for each button.
  uint32_t message = down;
  if (event.type == SDL_MOUSEBUTTONUP) {
    message = down + 1;
  } else if (event.clicks >= 2 && event.clicks % 2 == 0) {
    message = down + 2;
  }
  post(window, message, event.which == SDL_TOUCH_MOUSEID ? MouseExtraTouch : 0, packPoint(event.x, event.y));
}

// Touch inputs handed to a procedure with MsgTouch, by handle.
std::mutex g_touchMutex;
std::vector<std::pair<intptr_t, std::vector<TouchInput>>> g_touchInputs;  // guarded by g_touchMutex
intptr_t g_nextTouchHandle = 1;                                          // guarded by g_touchMutex

// A finger event for a registered window: every contact down, in the order
// they came (at most TouchInputLimit), the event's own marked down, up or move.
void translateFinger(Window* window, const SDL_TouchFingerEvent& event) {
  if (!window->touchRegistered) return;
  auto& fingers = window->fingers;
  auto at = std::find(fingers.begin(), fingers.end(), event.fingerId);
  if (event.type == SDL_FINGERDOWN && at == fingers.end()) {
    fingers.push_back(event.fingerId);
    at = fingers.end() - 1;
  }
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(window->sdl, &x, &y);
  SDL_GetWindowSize(window->sdl, &width, &height);
  std::vector<TouchInput> inputs;
  SDL_Finger* finger = nullptr;
  for (auto it = fingers.begin(); it != fingers.end() && inputs.size() < size_t(TouchInputLimit); ++it) {
    float fx = event.x, fy = event.y;
    if (it != at) {
      // The other contacts where SDL last saw them.
      for (int i = 0, n = SDL_GetNumTouchFingers(event.touchId); i < n; ++i)
        if ((finger = SDL_GetTouchFinger(event.touchId, i)) && finger->id == *it) {
          fx = finger->x;
          fy = finger->y;
        }
    }
    uint32_t flags = TouchMove;
    if (it == at) flags = event.type == SDL_FINGERDOWN ? TouchDown : event.type == SDL_FINGERUP ? TouchUp : TouchMove;
    inputs.push_back({static_cast<int32_t>((x + fx * width) * 100.0f), static_cast<int32_t>((y + fy * height) * 100.0f),
                      static_cast<uint32_t>(*it), flags});
  }
  if (event.type == SDL_FINGERUP && at != fingers.end()) fingers.erase(at);
  if (inputs.empty()) return;
  const size_t count = inputs.size();
  intptr_t handle = 0;
  {
    std::lock_guard lock(g_touchMutex);
    handle = g_nextTouchHandle++;
    g_touchInputs.emplace_back(handle, std::move(inputs));
  }
  post(window, MsgTouch, count, handle);
}

// The edge a user's resize moved, from the client rectangle before and after.
uintptr_t sizingEdgeOf(const Rect& before, const Rect& after) {
  const bool left = after.left != before.left;
  const bool top = after.top != before.top;
  const bool width = (after.right - after.left) != (before.right - before.left);
  const bool height = (after.bottom - after.top) != (before.bottom - before.top);
  if (width && height) {
    if (top) return left ? SizingTopLeft : SizingTopRight;
    return left ? SizingBottomLeft : SizingBottomRight;
  }
  if (height) return top ? SizingTop : SizingBottom;
  return left ? SizingLeft : SizingRight;
}

// The client rectangle as the X server has it now (SDL's lags: a window
// manager tells of a drag's moves only as it ends).
Rect serverRect(Window* window) {
  SDL_Rect client;
  if (!detail::serverClientRect(window->sdl, &client)) {
    SDL_GetWindowPosition(window->sdl, &client.x, &client.y);
    SDL_GetWindowSize(window->sdl, &client.w, &client.h);
  }
  return {client.x, client.y, client.x + client.w, client.y + client.h};
}

// A size the player made: opens or continues the drag, and lets the
// procedure shape the rectangle.
void userResized(Window* window) {
  const Rect now = serverRect(window);
  if (!window->sizing) {
    window->sizing = true;
    window->releaseMark = 0;
    post(window, MsgEnterSizeMove, 0, 0);
  }
  const Rect& before = window->lastRect;
  if (now.left != before.left || now.top != before.top || now.right != before.right || now.bottom != before.bottom)
    window->sizingEdge = sizingEdgeOf(before, now);
  window->lastRect = now;
  Rect shaped = now;
  detail::callWindowProcedure(window, MsgSizing, window->sizingEdge, reinterpret_cast<intptr_t>(&shaped));
  window->sizingRect = shaped;
}

bool buttonHeld() {
  return (SDL_GetGlobalMouseState(nullptr, nullptr) & (SDL_BUTTON_LMASK | SDL_BUTTON_MMASK | SDL_BUTTON_RMASK)) != 0;
}

Seen seeWindow(Window* window) {
  Seen seen;
  seen.client = serverRect(window);
  const detail::FrameExtents frame = detail::frameExtents(window->sdl);
  seen.frame = {seen.client.left - frame.left, seen.client.top - frame.top, seen.client.right + frame.right,
                seen.client.bottom + frame.bottom};
  seen.placement = {window->wanted.fullScreen, seen.frame.left, seen.frame.top, seen.client.right - seen.client.left,
                    seen.client.bottom - seen.client.top};
  return seen;
}

// The window as seen becomes the one it keeps, and the procedure hears of
// its place and size.
void reportWindow(Window* window, const Seen& seen) {
  window->wanted = seen.placement;
  window->reportedFrame = seen.frame;
  window->reportedMove = {window, MsgMove, 0, packPoint(seen.client.left, seen.client.top)};
  window->reportedSize = {window, MsgSize, SizeRestored,
                          packPoint(seen.client.right - seen.client.left, seen.client.bottom - seen.client.top)};
  detail::postToThread(window->owner, window->reportedMove);
  detail::postToThread(window->owner, window->reportedSize);
}

// Takes back the last report of the window's place and size while it still
// waits in the queue: the program placed the window since (a mode switch
// made before the procedure heard of the last one), and the procedure hears
// of the new placement once it is carried out. On the original platform the
// procedure has every report of a placement before the next one begins.
void withdrawReport(Window* window) {
  if (window->reportedMove.window) detail::dropPostedMessage(window->owner, window->reportedMove);
  if (window->reportedSize.window) detail::dropPostedMessage(window->owner, window->reportedSize);
  window->reportedMove = {};
  window->reportedSize = {};
}

// Carries out the wanted placement: SDL moves a window's client to a point
// less the borders it knows, so the frame's corner goes where asked (moved
// by the window's shift where the window manager put it off before).
void applyPlacement(Window* window) {
  const Window::Placement& wanted = window->wanted;
  if (!wanted.fullScreen && window->fullScreenAsked) {
    detail::requestFullScreenState(window->sdl, false);
    window->fullScreenAsked = false;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window->sdl, &top, &left, &bottom, &right) != 0) top = left = 0;
  const int x = wanted.left + left + window->shiftX;
  const int y = wanted.top + top + window->shiftY;
  // Asked again, the window goes a pixel aside first: a window manager that
  // takes the window for where it was asked to be already (openbox, after a
  // return from full screen that left the frame elsewhere) leaves a request
  // for that place alone.
  if (window->placementsRepeated > 0) SDL_SetWindowPosition(window->sdl, x + 1, y);
  window->setWidth = wanted.width;
  window->setHeight = wanted.height;
  SDL_SetWindowSize(window->sdl, wanted.width, wanted.height);
  SDL_SetWindowPosition(window->sdl, x, y);
  if (wanted.fullScreen) {
    // Where placing alone does not cover the monitor (a window manager
    // that keeps windows clear of panels, or a compositor's), the window
    // manager's own full-screen state does. Asked again, the state is left
    // first: a window manager that took it before undoing a maximise holds
    // the state without the place.
    if (window->placementsRepeated > 0) detail::requestFullScreenState(window->sdl, false);
    detail::requestFullScreenState(window->sdl, true);
    window->fullScreenAsked = true;
  }
  int placedX = 0, placedY = 0;
  SDL_GetWindowPosition(window->sdl, &placedX, &placedY);
  window->lastRect = {placedX, placedY, placedX + wanted.width, placedY + wanted.height};
}

// Marks the requests of a placement: the window manager has carried them
// out once it has carried out the mark.
void awaitPlacement(Window* window) {
  window->placementMark = detail::sendPlacementMark(window->sdl);
  window->awaiting = window->placementMark != 0;
  window->markedAt = timeMs();
  window->placedConfigures = detail::configureNotices(window->sdl);
}

// Puts the window at placement; the window manager's answer is followed
// (followPlacement).
void place(Window* window, const Window::Placement& placement) {
  window->wanted = placement;
  window->placementsRepeated = 0;
  window->shiftX = window->shiftY = 0;
  withdrawReport(window);
  applyPlacement(window);
  awaitPlacement(window);
}

// True while the window is maximised, as SDL or the window manager has it.
bool maximised(Window* window) {
  return (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MAXIMIZED) || detail::windowManagerMaximised(window->sdl);
}

// True while the window is maximised or minimised: its place and size then
// are not the window's own.
bool outOfItsPlace(Window* window) {
  return maximised(window) || (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED);
}

// True when a move or size the window reports is not the player's window:
// a maximised window's, or one the window manager gives while it still owes
// the program's placement.
bool heldBack(Window* window) {
  if (maximised(window)) return true;
  return window->awaiting && !window->sizing;
}

// A move or size from outside (the player's drag of the title bar, the
// window manager's own, another program's): reported once the window
// manager is done with what brought it (it carried out a mark sent now), so
// that a maximise's move and size, which come before the maximised state,
// are known as the maximise's and not reported.
void noteOutsideChange(Window* window) {
  if (window->outsideMark) return;
  window->outsideMark = detail::sendPlacementMark(window->sdl);
  window->outsideMarkedAt = timeMs();
  if (window->outsideMark) return;
  reportWindow(window, seeWindow(window));
}

// True once the window manager has carried out the requests of mark. One
// that never carries out the marker's (it leaves windows it does not show
// alone) but answers the game window's is taken to have carried them out
// MarkBoundMs after the mark; one that answers nothing (stopped) is waited
// for: what it does later is its answer.
bool markCarriedOut(unsigned long mark, uint32_t markedAt, bool answersMeanwhile) {
  if (detail::placementMarkAnswered(mark)) return true;
  return timeMs() - markedAt >= MarkBoundMs && answersMeanwhile;
}

// Reports a move or size from outside once the window manager is done with
// it; not the maximised or minimised window's, nor one that the program's
// own placement or a drag took over.
void followOutsideChange(Window* window) {
  if (!window->outsideMark || !markCarriedOut(window->outsideMark, window->outsideMarkedAt, true)) return;
  if (window->awaiting || window->sizing || outOfItsPlace(window)) {
    window->outsideMark = 0;
    return;
  }
  const Seen seen = seeWindow(window);
  // News of the window that came with what was seen is handled first: what
  // was seen may be the news's (a maximise's place, before its state).
  if (detail::windowNewsQueued(window->sdl)) return;
  window->outsideMark = 0;
  reportWindow(window, seen);
}

// Follows the window manager's answer to the placement: once it has carried
// out the placement's requests, the window is where it was put, and the
// procedure hears of it. A window manager that left it elsewhere is asked
// again; one that keeps it elsewhere even then has its way.
void followPlacement(Window* window) {
  if (!window->awaiting || window->sizing) return;
  if (!markCarriedOut(window->placementMark, window->markedAt,
                      detail::configureNotices(window->sdl) != window->placedConfigures))
    return;
  // Its maximised or minimised place is not the window's; followed once it
  // is back.
  if (outOfItsPlace(window)) return;
  const Seen seen = seeWindow(window);
  if (detail::windowNewsQueued(window->sdl)) return;
  const Window::Placement& now = seen.placement;
  if (now == window->wanted) {
    window->awaiting = false;
    reportWindow(window, seen);
    return;
  }
  if (window->placementsRepeated < PlacementRepeats) {
    ++window->placementsRepeated;
    // A window manager that takes the frame's new extents after the move,
    // or reads the request otherwise, leaves the corner off: asked again,
    // the request makes up for what the last one missed by.
    window->shiftX += window->wanted.left - now.left;
    window->shiftY += window->wanted.top - now.top;
    applyPlacement(window);
    awaitPlacement(window);
    return;
  }
  window->awaiting = false;
  reportWindow(window, seen);
}

// A user's resize ends when the player has let go and the window manager
// has ended the drag (it carried out a mark sent after the release, so it
// had the release before it): the window takes the rectangle the procedure
// makes of the drag's last size.
void endSizingOnRelease(Window* window) {
  if (!window->sizing) return;
  if (buttonHeld()) {
    window->releaseMark = 0;
    return;
  }
  if (!window->releaseMark) {
    window->releaseMark = detail::sendPlacementMark(window->sdl);
    window->releasedAt = timeMs();
    if (window->releaseMark) return;
  } else if (!markCarriedOut(window->releaseMark, window->releasedAt, true)) {
    return;
  }
  window->releaseMark = 0;
  if (maximised(window)) {
    // The drag was a maximise's (a double click on the title bar): its
    // sizes are not the player's window.
    window->sizing = false;
    post(window, MsgExitSizeMove, 0, 0);
    return;
  }
  // The drag's last size, as the X server has it, shaped once more.
  userResized(window);
  window->sizing = false;
  const Rect& rect = window->sizingRect;
  const detail::FrameExtents frame = detail::frameExtents(window->sdl);
  place(window, {false, rect.left - frame.left, rect.top - frame.top, rect.right - rect.left, rect.bottom - rect.top});
  window->lastRect = rect;
  post(window, MsgExitSizeMove, 0, 0);
}

// Polled from the pump: the monitors as the X server has them, and the
// main window told when they change (MsgDisplayChange).
void watchMonitors() {
  static uint32_t lastLook = 0;
  static std::vector<SDL_Rect> known;
  const uint32_t now = timeMs();
  if (now - lastLook < MonitorPollMs) return;
  lastLook = now;
  std::vector<SDL_Rect> monitors;
  if (!detail::serverMonitors(&monitors)) return;
  const bool same = monitors.size() == known.size() &&
                    std::equal(monitors.begin(), monitors.end(), known.begin(), [](const SDL_Rect& a, const SDL_Rect& b) {
                      return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
                    });
  const bool first = known.empty();
  known = monitors;
  if (same || first) return;
  if (Window* main = windowMain(); main && main->owner == currentThreadId()) post(main, MsgDisplayChange, 0, 0);
}

void runTimers(Window* window) {
  const uint32_t now = timeMs();
  for (Window::Timer& timer : window->timers) {
    if (static_cast<int32_t>(now - timer.due) < 0) continue;
    timer.due = now + timer.period;
    post(window, MsgTimer, timer.id, 0);
  }
}

void translateEvent(const SDL_Event& event) {
  Window* window = nullptr;
  switch (event.type) {
    case SDL_WINDOWEVENT:
      if ((window = findBySdlId(event.window.windowID))) translateWindowEvent(window, event.window);
      break;
    case SDL_MOUSEMOTION:
      if ((window = findBySdlId(event.motion.windowID))) {
        detail::sdlInputMouse(window, event.motion.x, event.motion.y);
        post(window, MsgMouseMove, 0, packPoint(event.motion.x, event.motion.y));
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if ((window = findBySdlId(event.button.windowID))) translateButton(window, event.button);
      break;
    case SDL_MOUSEWHEEL:
      // Only vertical turns are wheel steps; a sideways scroll (a tilted
      // wheel, a touchpad swipe) has no message of its own and goes unheard.
      if (event.wheel.y != 0 && (window = findBySdlId(event.wheel.windowID))) {
        int32_t notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        detail::sdlInputWheel(notches);
        uintptr_t delta = static_cast<uint16_t>(static_cast<int16_t>(notches * 120));
        post(window, MsgMouseWheel, delta << 16, 0);
      }
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
      if ((window = findBySdlId(event.tfinger.windowID))) translateFinger(window, event.tfinger);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if ((window = findBySdlId(event.key.windowID))) {
        const bool down = event.type == SDL_KEYDOWN;
        const SDL_Keysym keysym = pressedAs(event.key.keysym, down);
        uintptr_t key = virtualKeyOf(keysym);
        if (key == 0) break;
        bool alt = (keysym.mod & KMOD_ALT) != 0;
        detail::sdlInputKey(tableKeyOf(keysym), down);
        uint32_t message = alt ? (down ? MsgSysKeyDown : MsgSysKeyUp) : (down ? MsgKeyDown : MsgKeyUp);
        post(window, message, key, alt ? KeyAltDown : 0);
      }
      break;
    case SDL_TEXTINPUT:
      if ((window = findBySdlId(event.text.windowID))) {
        const std::u32string typed = utf32Of(event.text.text);
        for (char32_t c : typed) post(window, MsgChar, c, 0);
      }
      break;
    default: break;
  }
}

}  // namespace

namespace detail {

void setVideoHints() {
  // SDL leaves the termination signals alone: the program that catches them
  // closes the game itself (sys/process.h), where SDL would turn them into a
  // quit event that nobody reads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A click that gives a window the focus reaches it too, as on the original
  // platform; SDL would drop a click that comes within moments of the focus,
  // and with it the first click on a message box that just appeared, or on
  // the game window just after a box gave it the focus back.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
}

void pumpWindowEvents() {
  if (g_uiThread.load(std::memory_order_acquire) != currentThreadId()) return;
  SDL_Event event;
  while (SDL_PollEvent(&event))
    if (!routeEvent(event)) translateEvent(event);
  detail::sdlInputFollowPointer();
  std::vector<Window*> windows;
  {
    std::lock_guard lock(g_windowsMutex);
    windows = g_windows;
  }
  for (Window* window : windows) {
    if (window->owner != currentThreadId()) continue;
    runTimers(window);
    endSizingOnRelease(window);
    followPlacement(window);
    followOutsideChange(window);
  }
  watchMonitors();
  cursorCollect();
  presentPendingFrames();
}

bool currentThreadOwnsWindows() {
  return g_liveWindows.load(std::memory_order_acquire) > 0 &&
         g_uiThread.load(std::memory_order_acquire) == currentThreadId();
}

intptr_t callWindowProcedure(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowProcedure procedure = nullptr;
  {
    std::lock_guard lock(g_windowsMutex);
    if (!isLive(window)) return 0;
    procedure = window->procedure;
    // A report the procedure has is no longer one to take back.
    const Message handed{window, message, wParam, lParam};
    if (window->reportedMove == handed) window->reportedMove = {};
    if (window->reportedSize == handed) window->reportedSize = {};
  }
  return procedure ? procedure(window, message, wParam, lParam) : 0;
}

}  // namespace detail

bool videoInit() {
  if (g_uiThread.load(std::memory_order_acquire) != 0) return true;
  detail::setVideoHints();
  if (!detail::videoUp()) return false;
  g_uiThread.store(currentThreadId(), std::memory_order_release);
  return true;
}

void videoQuit() {
  if (g_uiThread.load(std::memory_order_acquire) != currentThreadId()) return;
  for (;;) {
    Window* window = nullptr;
    {
      std::lock_guard lock(g_windowsMutex);
      if (g_windows.empty()) break;
      window = g_windows.back();
    }
    windowDestroy(window);
  }
  {
    std::lock_guard lock(g_windowsMutex);
    g_allWindows.clear();
  }
  detail::sdlInputReset();
  detail::cursorReset();
  g_uiThread.store(0, std::memory_order_release);
  detail::videoDown();
}

bool videoIsUp() { return g_uiThread.load(std::memory_order_acquire) != 0; }
ThreadId uiThreadId() { return g_uiThread.load(std::memory_order_acquire); }

bool uiThreadHasWindows() {
  return g_uiThread.load(std::memory_order_acquire) != 0 && g_liveWindows.load(std::memory_order_acquire) > 0;
}

void windowSetMain(Window* window) {
  std::lock_guard lock(g_windowsMutex);
  g_mainWindow = window && isLive(window) ? window : nullptr;
}

Window* windowMain() {
  std::lock_guard lock(g_windowsMutex);
  return g_mainWindow;
}

Window* windowCreate(const WindowDesc& desc) {
  if (g_uiThread.load(std::memory_order_acquire) != currentThreadId()) return nullptr;
  std::string title = toUtf8(desc.title);
  // A full-screen window has the window manager's full-screen state from
  // before it is shown.
  Uint32 flags = desc.visible && !desc.borderless ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  if (desc.borderless) {
    flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP;
  } else if (desc.resizable) {
    flags |= SDL_WINDOW_RESIZABLE;
  }
  if (desc.openGl) flags |= SDL_WINDOW_OPENGL;
  SDL_Window* sdl =
      detail::createWatchedWindow(title.c_str(), desc.x, desc.y, desc.clientWidth, desc.clientHeight, flags);
  if (!sdl) return nullptr;
  if (desc.borderless) {
    detail::requestFullScreenState(sdl, true);
    if (desc.visible) detail::showWatchedWindow(sdl);
  }
  threadQueueCreate();
  auto record = std::make_unique<Window>();
  Window* window = record.get();
  window->sdl = sdl;
  window->sdlId = SDL_GetWindowID(sdl);
  window->procedure = desc.procedure;
  window->userData = desc.userData;
  window->owner = currentThreadId();
  window->lastRect = {desc.x, desc.y, desc.x + desc.clientWidth, desc.y + desc.clientHeight};
  // Made at (x, y), the window manager puts the frame's corner there.
  window->wanted = {desc.borderless, desc.x, desc.y, desc.clientWidth, desc.clientHeight};
  window->reportedFrame = window->lastRect;
  window->fullScreenAsked = desc.borderless;
  {
    std::lock_guard lock(g_windowsMutex);
    g_allWindows.push_back(std::move(record));
    g_windows.push_back(window);
  }
  g_liveWindows.fetch_add(1, std::memory_order_acq_rel);
  detail::callWindowProcedure(window, MsgCreate, 0, reinterpret_cast<intptr_t>(desc.userData));
  return window;
}

void windowDestroy(Window* window) {
  ThreadId owner = windowThread(window);
  if (owner == 0) return;
  if (owner != currentThreadId()) {
    sendCall(owner, [window] {
      windowDestroy(window);
      return intptr_t{0};
    }, nullptr);
    return;
  }
  detail::callWindowProcedure(window, MsgDestroy, 0, 0);
  {
    std::lock_guard lock(g_windowsMutex);
    if (!isLive(window)) return;
    std::erase(g_windows, window);
    if (g_mainWindow == window) g_mainWindow = nullptr;
  }
  g_liveWindows.fetch_sub(1, std::memory_order_acq_rel);
  detail::sdlInputMouseLeft(window);
  window->timers.clear();
  detail::dropWindowMessages(owner, window);
  detail::releaseWindowPresenter(window);
  detail::destroyWatchedWindow(window->sdl);
  window->sdl = nullptr;
}

bool windowIsAlive(Window* window) {
  std::lock_guard lock(g_windowsMutex);
  return isLive(window);
}

void* windowUserData(Window* window) {
  std::lock_guard lock(g_windowsMutex);
  return isLive(window) ? window->userData : nullptr;
}

ThreadId windowThread(Window* window) {
  std::lock_guard lock(g_windowsMutex);
  return isLive(window) ? window->owner : 0;
}

void windowShow(Window* window, bool show) {
  if (!windowIsAlive(window) || windowThread(window) != currentThreadId()) return;
  if (show) {
    detail::showWatchedWindow(window->sdl);
  } else {
    SDL_HideWindow(window->sdl);
  }
}

bool windowIsMinimized(Window* window) {
  if (!windowIsAlive(window)) return false;
  return (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED) != 0;
}

bool windowGetRect(Window* window, Rect* rect) {
  if (!windowIsAlive(window) || !rect) return false;
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(window->sdl, &x, &y);
  SDL_GetWindowSize(window->sdl, &width, &height);
  *rect = {x, y, x + width, y + height};
  return true;
}

bool windowMove(Window* window, int32_t x, int32_t y) {
  if (!windowIsAlive(window) || windowThread(window) != currentThreadId()) return false;
  Window::Placement placement = window->wanted;
  placement.left = x;
  placement.top = y;
  place(window, placement);
  return true;
}

void* windowNativeHandle(Window* window) { return windowIsAlive(window) ? window->sdl : nullptr; }

int windowDisplayIndex(Window* window) {
  if (!windowIsAlive(window)) return -1;
  return SDL_GetWindowDisplayIndex(window->sdl);
}

namespace {

// Runs call on the window's thread and gives its result; false for a window
// that is gone.
bool onWindowThread(Window* window, const std::function<bool()>& call) {
  ThreadId owner = windowThread(window);
  if (owner == 0) return false;
  const auto usableCall = [&] { return windowIsAlive(window) && call(); };
  if (owner == currentThreadId()) return usableCall();
  intptr_t result = 0;
  if (!sendCall(owner, [&] { return intptr_t{usableCall()}; }, &result)) return false;
  return result != 0;
}

}  // namespace

bool windowEnterDisplayMode(Window* window, const DisplayMode& mode) {
  return onWindowThread(window, [&] {
    SDL_DisplayMode wanted{};
    wanted.w = mode.width;
    wanted.h = mode.height;
    SDL_DisplayMode closest{};
    const int display = SDL_GetWindowDisplayIndex(window->sdl);
    if (display < 0 || !SDL_GetClosestDisplayMode(display, &wanted, &closest)) return false;
    return SDL_SetWindowDisplayMode(window->sdl, &closest) == 0 &&
           SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN) == 0;
  });
}

bool windowLeaveDisplayMode(Window* window) {
  return onWindowThread(window, [&] { return SDL_SetWindowFullscreen(window->sdl, 0) == 0; });
}

bool windowMinimize(Window* window) {
  return onWindowThread(window, [&] {
    SDL_MinimizeWindow(window->sdl);
    return true;
  });
}

bool windowRestore(Window* window) {
  return onWindowThread(window, [&] {
    detail::restoreWatchedWindow(window->sdl);
    return true;
  });
}

bool windowSetTitle(Window* window, std::string_view title) {
  const std::string utf8 = toUtf8(title);
  return onWindowThread(window, [&] {
    SDL_SetWindowTitle(window->sdl, utf8.c_str());
    return true;
  });
}

std::string windowTitle(Window* window) {
  std::string title;
  onWindowThread(window, [&] {
    title = SDL_GetWindowTitle(window->sdl);
    return true;
  });
  return title;
}

bool windowHasFocus(Window* window) {
  return onWindowThread(window, [&] { return (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_INPUT_FOCUS) != 0; });
}

void windowAdjustRect(Rect* /*rect*/, uint32_t /*style*/) {}

bool windowGetFrameRect(Window* window, Rect* rect) {
  if (!rect) return false;
  return onWindowThread(window, [&] {
    *rect = window->reportedFrame;
    return true;
  });
}

bool windowPlaceBorderless(Window* window, const Rect& rect) {
  return onWindowThread(window, [&] {
    SDL_SetWindowResizable(window->sdl, SDL_FALSE);
    detail::setWatchedWindowBordered(window->sdl, false);
    place(window, {true, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top});
    SDL_SetWindowAlwaysOnTop(window->sdl, SDL_TRUE);
    return true;
  });
}

bool windowPlaceFramed(Window* window, const Rect& rect, bool resizable) {
  return onWindowThread(window, [&] {
    SDL_SetWindowAlwaysOnTop(window->sdl, SDL_FALSE);
    detail::setWatchedWindowBordered(window->sdl, true);
    SDL_SetWindowResizable(window->sdl, resizable ? SDL_TRUE : SDL_FALSE);
    place(window, {false, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top});
    return true;
  });
}

bool windowSetClientSize(Window* window, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  return onWindowThread(window, [&] {
    Window::Placement placement = window->wanted;
    placement.width = width;
    placement.height = height;
    place(window, placement);
    return true;
  });
}

bool windowSetTrackingSizes(Window* window, int32_t minWidth, int32_t minHeight, int32_t maxWidth,
                            int32_t maxHeight) {
  return onWindowThread(window, [&] {
    const int32_t sizes[4] = {std::max(1, minWidth), std::max(1, minHeight), std::max(1, maxWidth), std::max(1, maxHeight)};
    if (std::equal(sizes, sizes + 4, window->tracking)) return true;
    std::copy(sizes, sizes + 4, window->tracking);
    SDL_SetWindowMinimumSize(window->sdl, sizes[0], sizes[1]);
    SDL_SetWindowMaximumSize(window->sdl, sizes[2], sizes[3]);
    // A window manager may place the window anew for its new size hints
    // (icewm moves the frame by its borders): followed as a placement of the
    // program's, which puts it back.
    if (!window->sizing && !window->outsideMark) {
      window->placementsRepeated = 0;
      awaitPlacement(window);
    }
    return true;
  });
}

bool windowUnmaximize(Window* window) {
  return onWindowThread(window, [&] {
    detail::restoreWatchedWindow(window->sdl);
    return true;
  });
}

bool windowIsMaximized(Window* window) {
  if (!windowIsAlive(window)) return false;
  return (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MAXIMIZED) != 0;
}

bool windowSetTimer(Window* window, uintptr_t id, uint32_t periodMs) {
  if (!windowIsAlive(window) || windowThread(window) != currentThreadId()) return false;
  const uint32_t due = timeMs() + periodMs;
  for (Window::Timer& timer : window->timers) {
    if (timer.id != id) continue;
    timer.period = periodMs;
    timer.due = due;
    return true;
  }
  window->timers.push_back({id, periodMs, due});
  return true;
}

bool windowKillTimer(Window* window, uintptr_t id) {
  if (!windowIsAlive(window) || windowThread(window) != currentThreadId()) return false;
  return std::erase_if(window->timers, [id](const Window::Timer& timer) { return timer.id == id; }) > 0;
}

bool windowHasTimer(Window* window, uintptr_t id) {
  if (!windowIsAlive(window) || windowThread(window) != currentThreadId()) return false;
  return std::any_of(window->timers.begin(), window->timers.end(),
                     [id](const Window::Timer& timer) { return timer.id == id; });
}

void textInputStop() {
  if (uiThreadId() == currentThreadId()) SDL_StopTextInput();
}

void textInputStart() {
  if (uiThreadId() == currentThreadId()) SDL_StartTextInput();
}

void windowRaise(Window* window) {
  if (!windowIsAlive(window) || windowThread(window) != currentThreadId()) return;
  SDL_RaiseWindow(window->sdl);
}

void screenSaverAllow(bool allow) {
  if (uiThreadId() != currentThreadId()) return;
  if (allow) {
    SDL_EnableScreenSaver();
  } else {
    SDL_DisableScreenSaver();
  }
}

bool touchAvailable() { return videoIsUp() && SDL_GetNumTouchDevices() > 0; }

bool touchRegister(Window* window, bool registered) {
  return onWindowThread(window, [&] {
    window->touchRegistered = registered;
    window->fingers.clear();
    // SDL makes mouse input from touches only for a window that does not
    // take them itself.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, registered ? "0" : "1");
    return true;
  });
}

bool touchIsRegistered(Window* window) {
  return onWindowThread(window, [&] { return window->touchRegistered; });
}

bool touchInputTake(intptr_t handle, TouchInput* out, int count) {
  std::lock_guard lock(g_touchMutex);
  for (const auto& [key, inputs] : g_touchInputs) {
    if (key != handle) continue;
    if (out) std::copy_n(inputs.begin(), std::min<size_t>(inputs.size(), size_t(std::max(count, 0))), out);
    return true;
  }
  return false;
}

void touchInputClose(intptr_t handle) {
  std::lock_guard lock(g_touchMutex);
  std::erase_if(g_touchInputs, [handle](const auto& entry) { return entry.first == handle; });
}

bool postMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  ThreadId owner = windowThread(window);
  if (owner == 0) return false;
  return detail::postToThread(owner, Message{window, message, wParam, lParam});
}

intptr_t sendMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  ThreadId owner = windowThread(window);
  if (owner == 0) return 0;
  if (owner == currentThreadId()) return detail::callWindowProcedure(window, message, wParam, lParam);
  intptr_t result = 0;
  if (!sendCall(owner, [=] { return detail::callWindowProcedure(window, message, wParam, lParam); }, &result))
    return 0;
  return result;
}

}  // namespace sys
