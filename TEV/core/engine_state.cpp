// The engine state record's life.
#include "engine_state.h"

#include <new>

namespace tev {

TevSystem* g_system = nullptr;

TevSystem* SystemCreate() {
  g_system = new (std::nothrow) TevSystem{};
  return g_system;
}

void SystemDestroy() {
  delete g_system;
  g_system = nullptr;
}

}  // namespace tev
