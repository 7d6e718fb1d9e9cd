// The render device: creating and destroying the two renderers (GPU and
// software) and the image store, and the words a renderer is made from.
// There is no table of functions: callers test the renderer flag (bit 3 of
// engineFlags in the engine's copy of the start-up record) and call the
// function of the renderer in use.
#pragma once

#include <cstdint>

#include "TEV.h"

namespace sys {
class Window;
}

namespace tev {

// engineFlags bits read here.
inline constexpr uint32_t EngineFlagSmoothScaling = 0x2;
inline constexpr uint32_t EngineFlagDirect3D = 0x8;
inline constexpr uint32_t EngineFlagShaderEffects = 0x10;

// What engine initialisation hands to a renderer's constructor.
struct RendererCreateParams {
  sys::Window* hwnd;      // the main window
  int32_t clientWidth;
  int32_t clientHeight;
  int32_t virtualWidth;   // the game's picture: the coordinate space of all sprites
  int32_t virtualHeight;
  uint32_t rendererBits;  // 1 smooth scaling, 2 present waits for the retrace, 4 shader effects
  int32_t adapter;        // display adapter (GPU renderer only)
  int32_t aspectValue;    // aspectMode through the identity table 0..3
  int32_t presentFilter;  // GPU only: 0 none, 1 point, 2 linear, 3 bicubic
  int32_t spriteFilter;   // GPU only: 0 none, 1 point, 2 linear when scaled
};

// The creation words for a start-up record and a window.
RendererCreateParams RendererCreateParamsFrom(const TevSystemParameters& params, sys::Window* window);

// The GPU renderer; null when it cannot be created (the software renderer takes over).
void* D3DRendererCreate(const RendererCreateParams& params);
void D3DRendererDestroy(void* renderer);
// The software renderer; null when it cannot be created.
void* DibRendererCreate(const RendererCreateParams& params);
void DibRendererDestroy(void* renderer);

// The active renderer's image store: capacity zeroed slots; false when out of memory.
bool ImageStoreCreate(int32_t capacity);
// Releases every slot and frees the store.
void ImageStoreRelease();

}  // namespace tev
