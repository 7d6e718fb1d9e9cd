// The renderers' creation words, the output-rectangle computation and the
// source-rectangle clipping they share, the render-mode table, and the
// active renderer's image store. Each renderer's creation lives with it
// (gl/gpu_renderer.cpp, dib_renderer.cpp).
#include "media/render/render_device.h"

#include <algorithm>
#include <cstring>

#include "core/engine_state.h"
#include "core/error_report.h"
#include "core/utility.h"
#include "media/render/render_mode.h"
#include "sys/debug_output.h"
#include "sys/not_available.h"

namespace tev {

// Left and top are not clamped against the image size, so a source starting at or beyond the image
// edge yields right <= left and returns false. For example, source {-5, 0, 50, 40} on a 30x30
// image at x = 100 gives rect {0, 0, 30, 30} with x = 105.
RendererCreateParams RendererCreateParamsFrom(const TevSystemParameters& params, sys::Window* window) {
  const uint32_t flags = params.engineFlags;
  RendererCreateParams create{};
  create.hwnd = window;
  create.clientWidth = params.clientWidth;
  create.clientHeight = params.clientHeight;
  create.virtualWidth = params.virtualWidth;
  create.virtualHeight = params.virtualHeight;
  create.rendererBits = ((flags & EngineFlagSmoothScaling) ? RendererBitSmoothScaling : 0u) |
                        (params.frameSync == 1 ? RendererBitWaitRetrace : 0u) |
                        ((flags & EngineFlagShaderEffects) ? RendererBitShaderEffects : 0u);
  create.adapter = params.adapter;
  // The aspect table maps 0..3 onto themselves (other values pass unchanged
  // and are refused by the output-rectangle computation).
  create.aspectValue = params.aspectMode;
  // The highest of bits 0x800, 0x400 and 0x200 picks the present filter (3, 2, 1), so flags 0xA00
  // give 3. With none of them set, smooth scaling picks 2, and otherwise it is 0.
  if (flags & 0x800) {
    create.presentFilter = 3;
  } else if (flags & 0x400) {
    create.presentFilter = 2;
  } else if (flags & 0x200) {
    create.presentFilter = 1;
  } else {
    create.presentFilter = (flags & EngineFlagSmoothScaling) ? 2 : 0;
  }
  // Same precedence for the sprite filter: bit 0x4000 beats 0x2000, and with neither set smooth
  // scaling decides between 2 and 0.
  if (flags & 0x4000) {
    create.spriteFilter = 2;
  } else if (flags & 0x2000) {
    create.spriteFilter = 1;
  } else {
    create.spriteFilter = (flags & EngineFlagSmoothScaling) ? 2 : 0;
  }
  // Any "/DX" on the command line lets a software rasteriser count as the GPU device.
  create.acceptSoftwareRasteriser = CommandLineAsksForGpu(params.commandLine) ? 1 : 0;
  return create;
}

// Scans each '/' in turn and compares only the next two characters, so "/DXFOO" also matches while
// "/dx" does not. A null command line counts as no request.
bool CommandLineAsksForGpu(const char* commandLine) {
  if (!commandLine) return false;
  for (const char* slash = std::strchr(commandLine, '/'); slash; slash = std::strchr(slash + 1, '/'))
    if (std::strncmp(slash + 1, "DX", 2) == 0) return true;
  return false;
}

bool ComputeAspectRect(const RendererGeometry& geometry, TevRect* out) {
  // In window mode the aspect value and virtual size are not checked, so the client area is
  // returned even for an invalid aspect.
  if (geometry.windowed) {
    *out = {0, 0, geometry.clientWidth, geometry.clientHeight};
    return true;
  }
  const int32_t monitorWidth = geometry.monitorRect.right - geometry.monitorRect.left;
  const int32_t monitorHeight = geometry.monitorRect.bottom - geometry.monitorRect.top;
  const int32_t w = geometry.virtualWidth;
  const int32_t h = geometry.virtualHeight;
  const int32_t aspect = geometry.aspectValue;
  // An out-of-range aspect fails silently here; only a non-positive virtual size is logged, and
  // that only in full screen.
  if (aspect < 0 || aspect > 3) return false;
  // The fits below divide by the virtual size's units.
  if (w <= 0 || h <= 0) {
    LogError("SetAspectRect: virtual size %dx%d refused (both sides must be positive)", w, h);
    return false;
  }
  switch (aspect) {
    case 0: *out = {0, 0, monitorWidth, monitorHeight}; return true;
    case 2: {
      const int32_t left = (monitorWidth - w) >> 1;
      const int32_t top = (monitorHeight - h) >> 1;
      *out = {left, top, left + w, top + h};
      return true;
    }
    default: break;
  }
  // Fit in whole units of the picture's aspect, each step in single precision.
  const int32_t g = ComputeGcd(w, h);
  const float unitWidth = static_cast<float>(w / g);
  const float unitHeight = static_cast<float>(h / g);
  const float acrossUnits = static_cast<float>(monitorWidth - w) / unitWidth;
  const int32_t height1 = h + TruncToInt32(acrossUnits * unitHeight);
  const int32_t width1 = w + TruncToInt32(acrossUnits * unitWidth);
  const float downUnits = static_cast<float>(monitorHeight - h) / unitHeight;
  const int32_t height2 = h + TruncToInt32(downUnits * unitHeight);
  const int32_t width2 = w + TruncToInt32(downUnits * unitWidth);
  // Aspect 1 keeps the fit that stays inside the monitor, aspect 3 the one that covers it. For
  // 640x480 on 1920x1200: g = 160 and the units are 4x3. Across gives 1920x1440 and down gives
  // 1600x1200. Aspect 1 yields {160, 0, 1760, 1200}, while aspect 3 yields {0, -120, 1920, 1320}
  // (top shifted by arithmetic shift).
  const bool fullHeight = aspect == 1 ? height1 > monitorHeight : height1 < monitorHeight;
  const int32_t width = fullHeight ? width2 : width1;
  const int32_t height = fullHeight ? height2 : height1;
  const int32_t left = (monitorWidth - width) >> 1;
  const int32_t top = (monitorHeight - height) >> 1;
  *out = {left, top, left + width, top + height};
  return true;
}

bool ClipSourceRect(const TevRect& source, int32_t imageWidth, int32_t imageHeight, int64_t x, int64_t y,
                    ClippedSource* out) {
  int32_t left = source.left;
  int32_t top = source.top;
  const int32_t right = std::min(source.right, imageWidth);
  const int32_t bottom = std::min(source.bottom, imageHeight);
  if (left < 0) {
    x -= left;
    left = 0;
  }
  if (top < 0) {
    y -= top;
    top = 0;
  }
  if (right <= left || bottom <= top) return false;
  *out = {{left, top, right, bottom}, x, y};
  return true;
}

// The debugger line is written only for an aspect value outside 0..3. A refused virtual size is
// logged by ComputeAspectRect itself, and outputRect keeps its old value either way.
void RenderDevice::SetAspectRect() {
  if (!ComputeAspectRect(geometry, &geometry.outputRect) && (geometry.aspectValue < 0 || geometry.aspectValue > 3))
    sys::debugOutput("SetAspectRect : Invalid Prameter");
}

// Modes 3 and 5 map to the same state; 0, 1 and any unknown mode fall to ordinary source-alpha
// blending.
BlendState GpuBlendStateOf(int32_t renderMode) {
  switch (renderMode) {
    case 2: return {BlendOp::Add, BlendFactor::SourceAlpha, BlendFactor::One};
    case 3: return {BlendOp::Add, BlendFactor::Zero, BlendFactor::SourceColor};
    case 4: return {BlendOp::Add, BlendFactor::Zero, BlendFactor::DestinationColor};
    case 5: return {BlendOp::Add, BlendFactor::Zero, BlendFactor::SourceColor};
    case 6: return {BlendOp::Add, BlendFactor::InverseDestinationColor, BlendFactor::One};
    case 7: return {BlendOp::Minimum, BlendFactor::One, BlendFactor::One};
    case 8: return {BlendOp::Maximum, BlendFactor::One, BlendFactor::One};
    case 9: return {BlendOp::Add, BlendFactor::One, BlendFactor::One};
    case 10: return {BlendOp::ReverseSubtract, BlendFactor::One, BlendFactor::One};
    default: return {BlendOp::Add, BlendFactor::SourceAlpha, BlendFactor::InverseSourceAlpha};  // 0, 1, others
  }
}

// The software renderer knows only additive, multiply and alpha, so every other mode draws as
// alpha.
int32_t SoftwareBlendOf(int32_t renderMode) {
  return (renderMode == DibBlendAdditive || renderMode == DibBlendMultiply) ? renderMode : DibBlendAlpha;
}

RenderDevice* ActiveRenderer() { return AsRenderDevice(TevGetCore()); }

// False both when out of memory and when no renderer has been created yet.
bool ImageStoreCreate(int32_t capacity) {
  RenderDevice* renderer = ActiveRenderer();
  return renderer && renderer->ImageStoreCreate(capacity);
}

void ImageStoreRelease() {
  if (RenderDevice* renderer = ActiveRenderer()) renderer->ImageStoreRelease();
}

}  // namespace tev
