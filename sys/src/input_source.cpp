// The input source's two tables ("sdl" and "fake") and the choice between
// them. The "sdl" table is written by the UI thread's event pump
// (window.cpp), the "fake" one by tests; readers on any thread see the
// chosen one. The choice is made by the first reader (or an explicit
// select), from TEV_INPUT_BACKEND when no name was given.
#include "sys/input_source.h"

#include <atomic>
#include <mutex>
#include <string>

#include "backend_name.h"
#include "input_internal.h"
#include "sys/debug_output.h"

namespace sys {
namespace {

struct InputTable {
  const char* name;
  std::atomic<uint64_t> keys[4]{};  // bit k of word k / 64: virtual key k is down
  std::atomic<uint32_t> buttons{0};  // bit MouseButton: down
  std::atomic<bool> swapped{false};
  std::atomic<int32_t> wheel{0};     // notches not yet taken
  std::mutex mouseMutex;
  MousePosition mouse;  // guarded by mouseMutex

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
  void SetMouse(Window* window, int32_t x, int32_t y) {
    std::lock_guard lock(mouseMutex);
    mouse = {window, x, y};
  }
  void Reset() {
    for (auto& word : keys) word.store(0);
    buttons.store(0);
    swapped.store(false);
    wheel.store(0);
    SetMouse(nullptr, 0, 0);
  }
};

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

void inputFakeSetKey(uint32_t virtualKey, bool down) { g_fake.SetKey(virtualKey, down); }
void inputFakeSetButton(MouseButton button, bool down) { g_fake.SetButton(button, down); }
void inputFakeSetButtonsSwapped(bool swapped) { g_fake.swapped.store(swapped); }
void inputFakeSetMouse(Window* window, int32_t x, int32_t y) { g_fake.SetMouse(window, x, y); }
void inputFakeTurnWheel(int32_t notches) { g_fake.wheel.fetch_add(notches); }
void inputFakeReset() { g_fake.Reset(); }

namespace detail {

void sdlInputKey(uintptr_t virtualKey, bool down) { g_sdl.SetKey(virtualKey, down); }
void sdlInputButton(MouseButton button, bool down) { g_sdl.SetButton(button, down); }
void sdlInputMouse(Window* window, int32_t x, int32_t y) { g_sdl.SetMouse(window, x, y); }

void sdlInputMouseLeft(Window* window) {
  std::lock_guard lock(g_sdl.mouseMutex);
  if (g_sdl.mouse.window == window) g_sdl.mouse.window = nullptr;
}

void sdlInputWheel(int32_t notches) { g_sdl.wheel.fetch_add(notches); }
void sdlInputReset() { g_sdl.Reset(); }

}  // namespace detail

}  // namespace sys
