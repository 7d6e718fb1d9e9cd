// The full-screen transition's state, its capture image and the effect
// switch. The transition types are not built yet: TevEffectEx is a
// placeholder whose transition is over at once (nothing runs, nothing waits);
// the reset, the capture image, the switch and the frame render's step
// (render_list.cpp) are real.
#include "media/transition/screen_transition.h"

#include "TEV.h"
#include "core/engine_state.h"
#include "media/render/render_device.h"
#include "sys/not_available.h"

namespace tev {

void ScreenEffectReset() {
  if (!g_system) return;
  ScreenEffectState& state = g_system->screenEffect;
  state.started = 0;
  state.running = 0;
  state.skippable = 0;
  state.boxLeft = 0;
  state.boxTop = 0;
  state.type = -1;
  state.color = 0xFFFFFFFFu;
  // The GPU renderer may need power-of-two sizes; it rounds them itself.
  state.captureWidth = g_system->params.virtualWidth;
  state.captureHeight = g_system->params.virtualHeight;
}

bool ScreenEffectCaptureCreate() {
  RenderDevice* renderer = ActiveRenderer();
  if (!g_system || !renderer) return false;
  ScreenEffectState& state = g_system->screenEffect;
  SpriteImage* image = renderer->ImageCreate(state.captureWidth, state.captureHeight);
  if (!image) return false;
  (renderer->IsGpu() ? state.captureD3D : state.captureDib) = image;
  return true;
}

void ScreenEffectCaptureRelease() {
  if (!g_system) return;
  ScreenEffectState& state = g_system->screenEffect;
  RenderDevice* renderer = ActiveRenderer();
  for (SpriteImage** image : {&state.captureDib, &state.captureD3D}) {
    if (!*image) continue;
    if (renderer) renderer->ImageRelease((*image)->slot);
    TevMemoryFree(*image);
    *image = nullptr;
  }
}

bool ScreenEffectIsRunning() { return g_system && g_system->screenEffect.running != 0; }

}  // namespace tev

namespace {

// The highest transition type (the last entry of the step table).
constexpr int32_t LastTransitionType = 49;

}  // namespace

using namespace tev;

extern "C" {

TEVAPI int32_t TevEffectEx(int32_t type, uint32_t, int32_t, int32_t) {
  if (!g_system) return 0;
  ScreenEffectState& state = g_system->screenEffect;
  if (!state.enabled || type == 0) return 1;
  // A negative type would index before the step table.
  if (type < 0 || type > LastTransitionType || state.running) return 0;
  NOT_AVAILABLE_YET("TevEffectEx");
  return 1;
}

TEVAPI void TevEffectEnable(int32_t flag) {
  if (g_system) g_system->screenEffect.enabled = flag;
}

TEVAPI int32_t TevEffectEnableIs(void) { return g_system ? g_system->screenEffect.enabled : 0; }

TEVAPI int32_t TevEffectIs(void) { return ScreenEffectIsRunning() ? 1 : 0; }

}  // extern "C"
