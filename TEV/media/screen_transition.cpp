// The full-screen transition's state and its capture image. The transition
// types and their start are not built yet, so no transition runs; the reset,
// the capture image and the frame render's step (render_list.cpp) are real.
#include "screen_transition.h"

#include "TEV.h"
#include "core/engine_state.h"
#include "media/render_device.h"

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
