// The engine state record's life.
#include "core/engine_state.h"

#include <new>

namespace tev {

TevSystem* g_system = nullptr;

TevSystem* SystemCreate() {
  static std::atomic<uint32_t> created{0};
  g_system = new (std::nothrow) TevSystem{};
  if (g_system) {
    // Never 0, which marks a block counted by no engine state.
    uint32_t counter = created.fetch_add(1) + 1;
    if (counter == 0) counter = created.fetch_add(1) + 1;
    g_system->memoryCounter = counter;
  }
  return g_system;
}

void SystemDestroy() {
  delete g_system;
  g_system = nullptr;
}

}  // namespace tev
