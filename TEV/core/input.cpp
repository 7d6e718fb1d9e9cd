// Keyboard, mouse and joystick input: the game thread's per-frame update
// (mouse into game-view pixels, keyboard and joystick polls, cancel masks),
// the getters game code reads and the setters it writes.
//
// The keys, buttons, mouse and joystick come from the input source
// (sys/input_source.h): SDL's table filled by the UI thread, or the fake one
// a test fills. The input block (InputState) belongs to the game thread; the
// UI thread's only wish, a clear on deactivation, waits in g_clearPending
// for the next update. The getters run on the game thread and in the
// work-thread interpreter under RenderLock.
#include "core/input.h"

#include <atomic>

#include "TEV.h"
#include "core/engine_state.h"
#include "sys/input_source.h"
#include "sys/thread.h"

namespace tev {
namespace {

// A TevInputClear from a thread other than the game thread, for the game
// thread's next update.
std::atomic<bool> g_clearPending{false};

// The virtual key of each bit of InputKeyMask; 0 for the mouse buttons
// (read apart) and bit 31 (no key).
constexpr uint32_t KeyTable[32] = {
    0x1B, 0x20, 0x0D, 0x11, 0x10, 0x12, 0x09, 0x26, 0x28, 0x25, 0x27,  // ESC .. RIGHT
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B,  // F1 .. F12
    0,    0,    0,                                                        // mouse buttons
    'Y',  'N',  'Z',  'X',  'C',  0};

bool OnGameThread() {
  return g_system && g_system->gameThread && g_system->gameThread->thread.id() == sys::currentThreadId();
}

void ClearMasks(InputState& input) {
  input.joyPush = input.joyOn = input.joyPull = input.joyRepeat = 0;
  input.keyOn = input.keyPush = input.keyPull = input.keyRepeat = 0;
}

bool FullScreen() { return g_system->params.fullScreen != 0; }

// The mouse in client coordinates of the main window, wherever it is: over
// the window as the system hands them over, elsewhere its place on the screen
// less the client position, so negative left of and above the client. False
// while its place is not known (it is over none of our windows on a system
// that does not tell where).
bool ClientMouse(int32_t* x, int32_t* y) {
  const sys::MousePosition mouse = sys::inputMousePosition();
  if (mouse.window && mouse.window == g_system->mainWindow) {
    *x = mouse.x;
    *y = mouse.y;
    return true;
  }
  if (!mouse.screenKnown) return false;
  *x = mouse.screenX - g_system->geometry.clientX;
  *y = mouse.screenY - g_system->geometry.clientY;
  return true;
}

// One coordinate in game-view pixels; -1 when it lies at or beyond the
// virtual size or below its negative, or the area it maps from is empty.
int32_t ToView(int32_t position, int32_t areaSize, int32_t virtualSize) {
  if (areaSize <= 0) return -1;
  const int32_t view =
      static_cast<int32_t>(static_cast<float>(position) / static_cast<float>(areaSize) * static_cast<float>(virtualSize));
  if (view >= virtualSize || view < -virtualSize) return -1;
  return view;
}

void MouseUpdate(InputState& input) {
  const TevSystemParameters& params = g_system->params;
  const TevRect& output = g_system->geometry.outputRect;
  int32_t x = 0;
  int32_t y = 0;
  int32_t viewX = -1;
  int32_t viewY = -1;
  if (ClientMouse(&x, &y)) {
    if (FullScreen()) {
      viewX = ToView(x - output.left, output.right - output.left, params.virtualWidth);
      viewY = ToView(y - output.top, output.bottom - output.top, params.virtualHeight);
    } else {
      viewX = ToView(x, params.clientWidth, params.virtualWidth);
      viewY = ToView(y, params.clientHeight, params.virtualHeight);
    }
  }
  input.mouseMoveX = viewX == -1 ? 0 : viewX - input.mouseX;
  input.mouseMoveY = viewY == -1 ? 0 : viewY - input.mouseY;
  input.mouseX = viewX;
  input.mouseY = viewY;
}

void KeyboardPoll(InputState& input) {
  uint32_t reading = 0;
  for (int bit = 0; bit < 32; ++bit)
    if (KeyTable[bit] && sys::inputKeyDown(KeyTable[bit])) reading |= 1u << bit;
  const bool swapped = sys::inputButtonsSwapped();
  if (sys::inputButtonDown(swapped ? sys::MouseButton::Right : sys::MouseButton::Left)) reading |= 1u << 23;
  if (sys::inputButtonDown(swapped ? sys::MouseButton::Left : sys::MouseButton::Right)) reading |= 1u << 24;
  if (sys::inputButtonDown(sys::MouseButton::Middle)) reading |= 1u << 25;

  // Touch: a first contact down is a primary click and C; the pen or touch
  // right button is ESC once.
  TouchState& touch = g_system->geometry.touch;
  const int32_t touchFlags = touch.flags.load();
  if (touchFlags & TouchFlagFirstDown) reading |= KeyTouchContact;
  if (touchFlags & TouchFlagRightButton) {
    reading |= 1u;
    touch.flags.fetch_and(~TouchFlagRightButton);
  }

  // The presses the window passed on since the last poll enter the state once.
  const uint32_t current = reading | (input.keyPush & KeyMouseButtons);
  input.keyPrevious = input.keyCurrent;
  input.keyCurrent = current;
  const uint32_t changed = current ^ input.keyPrevious;
  input.keyOn = current & input.keyPrevious;
  input.keyPull = input.keyPrevious & changed;
  input.keyPush = current & changed;
  input.keyRepeat = 0;

  const uint32_t now = g_system->frameClock.load();
  if (input.keyPush) {
    input.repeatCandidate = input.keyPush;
    input.repeatStart = now;
  } else if (input.repeatCandidate & input.keyOn) {
    if (now - input.repeatStart > KeyRepeatDelayMs) input.keyRepeat = input.repeatCandidate;
  } else {
    input.repeatCandidate = 0;
  }

  if (!IsCursorInView()) {
    input.keyPush &= KeyOutsideViewMask;
    input.wheel = 0;
  }
}

void JoystickPoll(InputState& input) {
  if (!JoystickFound(input).load(std::memory_order_relaxed)) return;
  sys::JoystickState state{};
  // Unplugged or unreadable: the masks keep their values this frame.
  if (!sys::joystickRead(&state)) return;
  uint32_t mask = 0;
  if (state.y < -JoystickThreshold) mask |= 1u << 0;
  if (state.y > JoystickThreshold) mask |= 1u << 1;
  if (state.x < -JoystickThreshold) mask |= 1u << 2;
  if (state.x > JoystickThreshold) mask |= 1u << 3;
  mask |= (state.buttons & ((1u << sys::JoystickButtonCount) - 1)) << 4;
  input.joyPrevious = input.joyCurrent;
  input.joyCurrent = mask;
  const uint32_t changed = mask ^ input.joyPrevious;
  input.joyPush = mask & changed;
  input.joyOn = input.joyPrevious & mask;
  input.joyPull = input.joyPrevious & changed;
}

void ApplyCancel(InputState& input) {
  if (input.keyCancel) {
    input.keyOn &= ~input.keyCancel;
    input.keyPush &= ~input.keyCancel;
    input.keyPull &= ~input.keyCancel;
    input.keyRepeat &= ~input.keyCancel;
  }
  if (input.eventCancel) {
    input.eventMask &= ~input.eventCancel;
    if (input.eventCancel & EventCancelWheel) input.wheel = 0;
  }
}

}  // namespace

bool IsCursorInView() {
  if (!g_system) return false;
  int32_t x = 0;
  int32_t y = 0;
  if (!ClientMouse(&x, &y)) return false;
  if (FullScreen()) {
    const TevRect& output = g_system->geometry.outputRect;
    return x >= output.left && x <= output.right && y >= output.top && y <= output.bottom;
  }
  return x >= 0 && x <= g_system->params.clientWidth && y >= 0 && y <= g_system->params.clientHeight;
}

void InputUpdate() {
  if (!g_system) return;
  InputState& input = g_system->input;
  InputClearPendingApply();
  if (!g_system->active.load() || g_system->minimised.load() || g_system->geometry.sizing.load()) {
    ClearMasks(input);
    input.mouseX = input.mouseY = -1;
    input.mouseMoveX = input.mouseMoveY = 0;
    input.wheel = 0;
    return;
  }
  MouseUpdate(input);
  KeyboardPoll(input);
  JoystickPoll(input);
  ApplyCancel(input);
}

void InputClear() {
  if (!g_system) return;
  const bool threadsRun = g_system->gameThread && !g_system->gameThread->thread.hasEnded();
  if (threadsRun && !OnGameThread()) {
    g_clearPending.store(true);
    return;
  }
  ClearMasks(g_system->input);
}

void InputClearPendingApply() {
  if (g_system && g_clearPending.exchange(false)) ClearMasks(g_system->input);
}

void JoystickSetup() {
  if (g_system) JoystickFound(g_system->input).store(sys::joystickOpen() ? 1 : 0, std::memory_order_relaxed);
}

void JoystickAcquire() {
  if (g_system && JoystickFound(g_system->input).load(std::memory_order_relaxed)) sys::joystickOpen();
}

void JoystickRelease() {
  sys::joystickClose();
  if (g_system) JoystickFound(g_system->input).store(0, std::memory_order_relaxed);
}

}  // namespace tev

using tev::g_system;

extern "C" {

TEVAPI uint32_t TevInputGetKeyPush(void) { return g_system ? g_system->input.keyPush : 0; }
TEVAPI uint32_t TevInputGetKeyOn(void) { return g_system ? g_system->input.keyOn : 0; }
TEVAPI uint32_t TevInputGetKeyPull(void) { return g_system ? g_system->input.keyPull : 0; }
TEVAPI uint32_t TevInputGetKeyOnEx(void) { return g_system ? g_system->input.keyRepeat : 0; }
TEVAPI uint32_t TevInputGetKeyEx(void) { return g_system ? g_system->input.eventMask : 0; }
// The block keeps the wheel step in its low 16 bits.
TEVAPI int16_t TevInputGetWheel(void) { return g_system ? static_cast<int16_t>(g_system->input.wheel & 0xFFFF) : 0; }

TEVAPI void TevInputSetKeyPush(uint32_t keys) {
  if (g_system) g_system->input.keyPush |= keys;
}
TEVAPI void TevInputSetKeyOn(uint32_t keys) {
  if (g_system) g_system->input.keyOn |= keys;
}
TEVAPI void TevInputSetKeyPull(uint32_t keys) {
  if (g_system) g_system->input.keyPull |= keys;
}

TEVAPI void TevInputKeyCancel(uint32_t keyMask, uint32_t eventMask) {
  if (!g_system) return;
  tev::InputState& input = g_system->input;
  input.keyCancel = keyMask;
  input.eventCancel = eventMask;
  // At once, and after every later poll (InputUpdate).
  input.keyOn &= ~keyMask;
  input.keyPush &= ~keyMask;
  input.keyPull &= ~keyMask;
  input.keyRepeat &= ~keyMask;
  input.eventMask &= ~eventMask;
  if (eventMask & tev::EventCancelWheel) input.wheel = 0;
}

TEVAPI void TevInputKeyRepeatClear(void) {
  if (!g_system) return;
  g_system->input.keyRepeat = 0;
  g_system->input.repeatCandidate = 0;
}

TEVAPI void TevInputClear(void) { tev::InputClear(); }

TEVAPI int32_t TevInputGetMouseX(void) { return g_system ? g_system->input.mouseX : -1; }
TEVAPI int32_t TevInputGetMouseY(void) { return g_system ? g_system->input.mouseY : -1; }
TEVAPI int32_t TevInputGetMouseMoveX(void) { return g_system ? g_system->input.mouseMoveX : 0; }
TEVAPI int32_t TevInputGetMouseMoveY(void) { return g_system ? g_system->input.mouseMoveY : 0; }

TEVAPI uint32_t TevInputGetJoyPush(void) { return g_system && JoystickFound(g_system->input).load(std::memory_order_relaxed) ? g_system->input.joyPush : 0; }
TEVAPI uint32_t TevInputGetJoyOn(void) { return g_system && JoystickFound(g_system->input).load(std::memory_order_relaxed) ? g_system->input.joyOn : 0; }
TEVAPI uint32_t TevInputGetJoyPull(void) { return g_system && JoystickFound(g_system->input).load(std::memory_order_relaxed) ? g_system->input.joyPull : 0; }
TEVAPI uint32_t TevInputGetJoyOnEx(void) {
  return g_system && JoystickFound(g_system->input).load(std::memory_order_relaxed) ? g_system->input.joyRepeat : 0;
}

}  // extern "C"
