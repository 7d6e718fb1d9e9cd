// The input source's two tables ("sdl" and "fake") and the choice between
// them. The "sdl" table is written by the UI thread's event pump
// (window.cpp), which also asks the window system where the mouse is while
// it is over none of our windows; the "fake" one is written by tests.
// Readers on any thread see the chosen one. The choice is made by the first reader (or an explicit
// select), from TEV_INPUT_BACKEND when no name was given.
#include "sys/input_source.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "backend_name.h"
#include "input_internal.h"
#include "sys/debug_output.h"
#include "sys/thread_queue.h"

namespace sys {
namespace {

struct InputTable {
  explicit InputTable(const char* tableName) : name(tableName) {}

  const char* name;
  std::atomic<uint64_t> keys[4]{};  // bit k of word k / 64: virtual key k is down
  std::atomic<uint32_t> buttons{0};  // bit MouseButton: down
  std::atomic<bool> swapped{false};
  std::atomic<int32_t> wheel{0};     // notches not yet taken
  std::mutex mouseMutex;
  MousePosition mouse;  // guarded by mouseMutex
  bool joystickAttached = false;  // fake only; guarded by mouseMutex
  JoystickState joystick{};       // fake only; guarded by mouseMutex

  void SetKey(uintptr_t key, bool down) {
    if (key > 255) return;
    const uint64_t bit = uint64_t{1} << (key % 64);
    if (down) {
      keys[key / 64].fetch_or(bit);
    } else {
      keys[key / 64].fetch_and(~bit);
    }
  }
  bool Key(uintptr_t key) const { return key <= 255 && (keys[key / 64].load() >> (key % 64) & 1) != 0; }
  void SetButton(MouseButton button, bool down) {
    const uint32_t bit = 1u << static_cast<int>(button);
    if (down) {
      buttons.fetch_or(bit);
    } else {
      buttons.fetch_and(~bit);
    }
  }
  void SetMouse(const MousePosition& position) {
    std::lock_guard lock(mouseMutex);
    mouse = position;
  }
  void Reset() {
    for (auto& word : keys) word.store(0);
    buttons.store(0);
    swapped.store(false);
    wheel.store(0);
    SetMouse({});
    std::lock_guard lock(mouseMutex);
    joystickAttached = false;
    joystick = {};
  }
};

// The mouse over the window at client (x, y), and on the screen there when
// the window is live (its client area's place is known).
MousePosition PositionOver(Window* window, int32_t x, int32_t y) {
  MousePosition position{window, x, y};
  Rect client{};
  if (window && windowGetRect(window, &client)) {
    position.screenKnown = true;
    position.screenX = client.left + x;
    position.screenY = client.top + y;
  }
  return position;
}

InputTable g_sdl{"sdl"};
InputTable g_fake{"fake"};
std::atomic<InputTable*> g_chosen{nullptr};

InputTable* TableNamed(const std::string& name) {
  if (name == g_sdl.name) return &g_sdl;
  if (name == g_fake.name) return &g_fake;
  return nullptr;
}

// The chosen table; the first reader chooses by the environment when nobody
// chose before (an unknown name there leaves "sdl").
InputTable& Chosen() {
  InputTable* chosen = g_chosen.load();
  if (chosen) return *chosen;
  InputTable* named = TableNamed(detail::backendName({}, "TEV_INPUT_BACKEND"));
  InputTable* expected = nullptr;
  g_chosen.compare_exchange_strong(expected, named ? named : &g_sdl);
  return *g_chosen.load();
}

}  // namespace

bool inputSourceSelect(std::string_view backend) {
  const std::string name = detail::backendName(backend, "TEV_INPUT_BACKEND");
  InputTable* table = TableNamed(name);
  if (!table) {
    debugOutput("input source: no back end \"" + name + "\" (there are sdl and fake)\n");
    return false;
  }
  g_chosen.store(table);
  return true;
}

std::string_view inputSourceName() { return Chosen().name; }

bool inputAsyncKeyDown(uint32_t virtualKey) {
  switch (virtualKey) {
    case 0x01: return inputButtonDown(MouseButton::Left);
    case 0x02: return inputButtonDown(MouseButton::Right);
    case 0x04: return inputButtonDown(MouseButton::Middle);
    default: return inputKeyDown(virtualKey);
  }
}

bool inputKeyDown(uint32_t virtualKey) {
  const InputTable& table = Chosen();
  switch (virtualKey) {
    case VkShift: return table.Key(VkShift) || table.Key(VkLShift) || table.Key(VkRShift);
    case VkControl: return table.Key(VkControl) || table.Key(VkLControl) || table.Key(VkRControl);
    case VkMenu: return table.Key(VkMenu) || table.Key(VkLMenu) || table.Key(VkRMenu);
    default: return table.Key(virtualKey);
  }
}

bool inputButtonDown(MouseButton button) { return (Chosen().buttons.load() >> static_cast<int>(button) & 1) != 0; }
bool inputButtonsSwapped() { return Chosen().swapped.load(); }

MousePosition inputMousePosition() {
  InputTable& table = Chosen();
  std::lock_guard lock(table.mouseMutex);
  return table.mouse;
}

int32_t inputTakeWheel() { return Chosen().wheel.exchange(0); }

bool inputWarpMouse(Window* window, int32_t x, int32_t y) {
  InputTable& table = Chosen();
  if (&table == &g_fake) {
    table.SetMouse(PositionOver(window, x, y));
    return true;
  }
  void* native = windowNativeHandle(window);
  if (!native) return false;
  const ThreadId owner = windowThread(window);
  auto warp = [=] {
    SDL_WarpMouseInWindow(static_cast<SDL_Window*>(windowNativeHandle(window)), x, y);
    return intptr_t{1};
  };
  if (owner == currentThreadId()) {
    if (windowNativeHandle(window)) warp();
  } else if (!sendCall(owner, warp, nullptr)) {
    return false;
  }
  g_sdl.SetMouse(PositionOver(window, x, y));
  return true;
}

namespace {

// The SDL joystick: opened and read by the game thread (engine set-up, the
// frame's poll, the window changes' re-acquire); SDL locks its own state.
std::mutex g_joystickMutex;
SDL_Joystick* g_joystick = nullptr;  // guarded by g_joystickMutex
bool g_joystickSubsystem = false;    // guarded by g_joystickMutex

int32_t scaleAxis(Sint16 value) {
  // -32768..32767 onto -1000..1000, the ends exactly.
  return value < 0 ? value * 1000 / 32768 : value * 1000 / 32767;
}

}  // namespace

bool joystickOpen() {
  if (&Chosen() == &g_fake) {
    std::lock_guard lock(g_fake.mouseMutex);
    return g_fake.joystickAttached;
  }
  std::lock_guard lock(g_joystickMutex);
  if (g_joystick && SDL_JoystickGetAttached(g_joystick)) return true;
  if (g_joystick) {
    SDL_JoystickClose(g_joystick);
    g_joystick = nullptr;
  }
  if (!g_joystickSubsystem) {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
    g_joystickSubsystem = true;
  }
  SDL_JoystickUpdate();
  for (int index = 0, count = SDL_NumJoysticks(); index < count && !g_joystick; ++index)
    g_joystick = SDL_JoystickOpen(index);
  return g_joystick != nullptr;
}

void joystickClose() {
  std::lock_guard lock(g_joystickMutex);
  if (g_joystick) SDL_JoystickClose(g_joystick);
  g_joystick = nullptr;
  if (g_joystickSubsystem) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  g_joystickSubsystem = false;
}

bool joystickRead(JoystickState* state) {
  if (!state) return false;
  if (&Chosen() == &g_fake) {
    std::lock_guard lock(g_fake.mouseMutex);
    if (!g_fake.joystickAttached) return false;
    *state = g_fake.joystick;
    return true;
  }
  std::lock_guard lock(g_joystickMutex);
  if (!g_joystick || !SDL_JoystickGetAttached(g_joystick)) return false;
  SDL_JoystickUpdate();
  JoystickState read{};
  read.x = scaleAxis(SDL_JoystickGetAxis(g_joystick, 0));
  read.y = scaleAxis(SDL_JoystickGetAxis(g_joystick, 1));
  const int buttons = std::min(SDL_JoystickNumButtons(g_joystick), JoystickButtonCount);
  for (int button = 0; button < buttons; ++button)
    if (SDL_JoystickGetButton(g_joystick, button)) read.buttons |= 1u << button;
  *state = read;
  return true;
}

void inputFakeSetJoystick(bool attached, const JoystickState& state) {
  std::lock_guard lock(g_fake.mouseMutex);
  g_fake.joystickAttached = attached;
  g_fake.joystick = state;
}

void inputFakeSetKey(uint32_t virtualKey, bool down) { g_fake.SetKey(virtualKey, down); }
void inputFakeSetButton(MouseButton button, bool down) { g_fake.SetButton(button, down); }
void inputFakeSetButtonsSwapped(bool swapped) { g_fake.swapped.store(swapped); }
void inputFakeSetMouse(Window* window, int32_t x, int32_t y) { g_fake.SetMouse(PositionOver(window, x, y)); }
void inputFakeSetScreenMouse(int32_t x, int32_t y) { g_fake.SetMouse({nullptr, 0, 0, true, x, y}); }
void inputFakeTurnWheel(int32_t notches) { g_fake.wheel.fetch_add(notches); }
void inputFakeReset() { g_fake.Reset(); }

namespace detail {

void sdlInputKey(uintptr_t virtualKey, bool down) { g_sdl.SetKey(virtualKey, down); }
void sdlInputButton(MouseButton button, bool down) { g_sdl.SetButton(button, down); }
void sdlInputMouse(Window* window, int32_t x, int32_t y) { g_sdl.SetMouse(PositionOver(window, x, y)); }

void sdlInputMouseLeft(Window* window) {
  std::lock_guard lock(g_sdl.mouseMutex);
  if (g_sdl.mouse.window != window) return;
  g_sdl.mouse.window = nullptr;
  // Where it went is known only where the window system tells
  // (sdlInputFollowPointer); elsewhere it is nowhere known.
  if (!globalPointerReadable()) g_sdl.mouse.screenKnown = false;
}

bool globalPointerReadable() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "x11") == 0;
}

void sdlInputFollowPointer() {
  // A look costs the window system a round trip: often enough for a frame.
  constexpr auto Interval = std::chrono::milliseconds(8);
  static std::chrono::steady_clock::time_point lastLook;  // UI thread
  {
    std::lock_guard lock(g_sdl.mouseMutex);
    if (g_sdl.mouse.window) return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - lastLook < Interval || !globalPointerReadable()) return;
  lastLook = now;
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  std::lock_guard lock(g_sdl.mouseMutex);
  // A motion over one of our windows since the look above wins.
  if (!g_sdl.mouse.window) g_sdl.mouse = {nullptr, 0, 0, true, x, y};
}

void sdlInputWheel(int32_t notches) { g_sdl.wheel.fetch_add(notches); }
void sdlInputReset() { g_sdl.Reset(); }

}  // namespace detail

}  // namespace sys
