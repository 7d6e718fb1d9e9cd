// The cyclic random table: randomCount values of the standard generator, read
// in turn by TevRandomEx. Game thread (or the work-thread interpreter under
// RenderLock); no lock of its own.
#include "core/random_table.h"

#include <ctime>

#include "TEV.h"
#include "core/engine_state.h"
#include "sys/random.h"

namespace tev {

void RandomSeedFromTime() { sys::stdSrand(static_cast<uint32_t>(std::time(nullptr))); }

bool RandomTableCreate(int32_t count) {
  if (!g_system || count <= 0 || count > INT32_MAX / 4) return false;
  auto* values = static_cast<int32_t*>(TevMemoryAlloc(count * 4, 1));
  if (!values) return false;
  for (int32_t i = 0; i < count; ++i) values[i] = sys::stdRand();
  g_system->random.values = values;
  g_system->random.size = count;
  g_system->random.index = 0;
  return true;
}

void RandomTableRelease() {
  if (!g_system) return;
  TevMemoryFree(g_system->random.values);
  g_system->random.values = nullptr;
  g_system->random.size = 0;
  g_system->random.index = 0;
}

}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI int32_t TevRandomEx(void) {
  if (!g_system || !g_system->random.values || g_system->random.size <= 0) return 0;
  if (g_system->random.index < 0 || g_system->random.index >= g_system->random.size) g_system->random.index = 0;
  int32_t value = g_system->random.values[g_system->random.index];
  if (++g_system->random.index >= g_system->random.size) g_system->random.index = 0;
  return value;
}

TEVAPI int32_t TevRandom(void) {
  if (!g_system || !g_system->params.debug) return sys::stdRand();
  return TevRandomEx();
}

TEVAPI void TevRandomReset(void) {
  if (!g_system) return;
  g_system->random.index = 0;
  for (int32_t i = 0; i < g_system->random.size; ++i) g_system->random.values[i] = sys::stdRand();
}

// A negative count copies nothing (it must never be read as a huge unsigned count).
TEVAPI int32_t TevRandomGetSeed(int32_t* values, int32_t count) {
  if (!g_system || !values || count <= 0) return 0;
  int32_t copied = count < g_system->random.size ? count : g_system->random.size;
  for (int32_t i = 0; i < copied; ++i) values[i] = g_system->random.values[i];
  return copied;
}

TEVAPI int32_t TevRandomSetSeed(const int32_t* values, int32_t count) {
  if (!g_system) return -1;
  g_system->random.index = 0;
  if (!values || count <= 0) return -1;
  int32_t copied = count < g_system->random.size ? count : g_system->random.size;
  for (int32_t i = 0; i < copied; ++i) g_system->random.values[i] = values[i];
  return copied - 1;
}

}  // extern "C"
