// The full-screen transition (see screen_transition.h): its start, its reset,
// the capture image, the effect switch and the steps of its types.
//
// Every step draws the captured picture over the new one through the
// renderer's DrawScreenCapture and reaches the capture's pixels through
// LockPixels, so the GPU renderer only has to provide those operations.
//
// Limits: a rule mask is read whole into the shared load buffer, so a mask
// file larger than it ends the wipe at once (as a missing mask does); a mask
// of another size than the capture works over the area both share. The
// mosaic keeps two copies of the capture in the load buffer; a capture too
// large for that is drawn without the mosaic.
//
// Game thread: TevEffectEx in the task pass, the steps in the frame render,
// both under RenderLock.
#include "media/transition/screen_transition.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "TEV.h"
#include "core/engine_state.h"
#include "core/error_report.h"
#include "core/memory.h"
#include "media/pixels/pixel_kernels.h"
#include "media/pixels/sine_table.h"
#include "media/render/render_device.h"
#include "sys/error.h"
#include "sys/file.h"

namespace tev {
namespace {

// The GPU renderer's copy of its render target can fail for a passing
// reason; it is tried this often before the transition runs with whatever
// the capture holds.
constexpr int32_t GpuCaptureTries = 10;
// The extensions a rule mask is looked for with, in this order.
constexpr const char* MaskExtensions[] = {".bmp", ".png", ".pgd", ".tga"};

SpriteImage* CaptureImage(RenderDevice* renderer, const ScreenEffectState& state) {
  return renderer->IsGpu() ? state.captureD3D : state.captureDib;
}

// Copies the back buffer (the last picture drawn) into the capture image.
void CaptureCurrentPicture(RenderDevice* renderer, SpriteImage* capture) {
  int32_t pitch = 0;
  uint32_t* pixels = renderer->LockPixels(capture, &pitch);
  if (!pixels) return;
  const int32_t tries = renderer->IsGpu() ? GpuCaptureTries : 1;
  for (int32_t i = 0; i < tries && !renderer->CaptureBackBuffer(pixels, pitch, capture->height); ++i) {
  }
  renderer->UnlockPixels(capture);
}

// The part of the capture a step draws: the rectangle kept in the state,
// cut to the capture image (the closing box measures with the client size,
// which may exceed the capture's virtual size).
TevRect CaptureSource(const SpriteImage& capture, int32_t left, int32_t top, int32_t width, int32_t height) {
  const int32_t right = static_cast<int32_t>(std::min<int64_t>(int64_t{left} + width, capture.width));
  const int32_t bottom = static_cast<int32_t>(std::min<int64_t>(int64_t{top} + height, capture.height));
  return {left, top, right, bottom};
}

// Draws the capture at (x, y), unscaled, with the colour, in render mode 1.
void DrawCapture(RenderDevice* renderer, SpriteImage* capture, const TevRect& source, int32_t x, int32_t y,
                 uint32_t colour) {
  SpriteDrawParams params{};
  params.image = capture;
  params.x = static_cast<float>(x);
  params.y = static_cast<float>(y);
  params.scaleX = 1.0f;
  params.scaleY = 1.0f;
  params.srcLeft = source.left;
  params.srcTop = source.top;
  params.srcRight = source.right;
  params.srcBottom = source.bottom;
  params.color = colour;
  params.renderMode = 1;
  renderer->DrawScreenCapture(params);
}

void DrawWholeCapture(RenderDevice* renderer, const ScreenEffectState& state, SpriteImage* capture,
                      uint32_t colour) {
  DrawCapture(renderer, capture, CaptureSource(*capture, 0, 0, state.captureWidth, state.captureHeight), 0, 0,
              colour);
}

// One frame's time of a step.
struct StepClock {
  bool first;        // the step's first call
  uint32_t elapsed;  // ms, at most the duration
  float t;           // elapsed / duration, 1 for a duration of 0
  bool last;         // the elapsed time reached the duration
};

StepClock Tick(ScreenEffectState* state) {
  const uint32_t now = TevtimeGetTime();
  StepClock clock{};
  clock.first = state->started == 0;
  if (clock.first) {
    state->started = 1;
    state->startTime = now;
  }
  clock.elapsed = std::min(now - state->startTime, state->duration);
  if (state->skippable && ScreenEffectSkipInput()) clock.elapsed = state->duration;
  clock.t = state->duration == 0 ? 1.0f : static_cast<float>(clock.elapsed) / static_cast<float>(state->duration);
  clock.last = clock.elapsed == state->duration;
  return clock;
}

// trunc(weight x 255) as a byte.
uint32_t Level(float weight) { return static_cast<uint32_t>(TruncToInt32(weight * 255.0f)) & 0xFF; }

void SetAlpha(ScreenEffectState* state, uint32_t alpha) { state->color = (state->color & 0x00FFFFFFu) | alpha << 24; }

void ReleaseMask(ScreenEffectState* state) {
  if (!state->maskImage) return;
  if (RenderDevice* renderer = ActiveRenderer()) renderer->ImageRelease(state->maskImage->slot);
  TevMemoryFree(state->maskImage);
  state->maskImage = nullptr;
}

void ReleaseScratch(ScreenEffectState* state) {
  if (state->scratch) TevMemoryFree(state->scratch);
  state->scratch = nullptr;
  ReleaseMask(state);
}

// Pixelates the capture into cells of c pixels: down by 1/c into the load
// buffer and back up into the capture, the original kept behind it there.
// False when the capture's pixels cannot be reached or do not fit twice.
bool MosaicPixelate(RenderDevice* renderer, SpriteImage* capture, int32_t cell, uint32_t** saved) {
  const int32_t width = capture->width;
  const int32_t height = capture->height;
  const uint64_t pixelCount = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
  if (pixelCount == 0 || pixelCount * 2 * 4 > LoadBufferSize || !LoadBufferData()) return false;
  int32_t pitch = 0;
  uint32_t* pixels = renderer->LockPixels(capture, &pitch);
  if (!pixels) return false;
  auto* small = reinterpret_cast<uint32_t*>(LoadBufferData());
  uint32_t* original = small + pixelCount;
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(original + size_t(row) * width, pixels + size_t(row) * pitch, size_t(width) * 4);
  const int32_t smallWidth = width / cell;
  const int32_t smallHeight = height / cell;
  const float down = 1.0f / static_cast<float>(cell);
  const float up = static_cast<float>(cell);
  ScaleNearest(small, smallWidth, smallHeight, original, width, height, down, down);
  ScaleNearest(pixels, pitch, height, small, smallWidth, smallHeight, up, up);
  renderer->UnlockPixels(capture);
  *saved = original;
  return true;
}

void MosaicRestore(RenderDevice* renderer, SpriteImage* capture, const uint32_t* saved) {
  int32_t pitch = 0;
  uint32_t* pixels = renderer->LockPixels(capture, &pitch);
  if (!pixels) return;
  for (int32_t row = 0; row < capture->height; ++row)
    std::memcpy(pixels + size_t(row) * pitch, saved + size_t(row) * capture->width, size_t(capture->width) * 4);
  renderer->UnlockPixels(capture);
}

// Loads rule mask number n ("Mask\Mask%02d" with the first extension the
// file layer finds) into a renderer image; null when there is none or it
// cannot be read or decoded.
SpriteImage* LoadRuleMask(RenderDevice* renderer, int32_t number) {
  char name[32];
  std::snprintf(name, sizeof(name), "Mask\\Mask%02d", number);
  for (const char* extension : MaskExtensions) {
    char fileName[40];
    std::snprintf(fileName, sizeof(fileName), "%s%s", name, extension);
    TevFileInfo info{};
    sys::File file(TevFileCreateEx(fileName, sys::GenericRead, sys::FileShareRead, sys::OpenExisting,
                                   sys::FileFlagSequentialScan, &info));
    if (!file) continue;
    LoadBufferGuard guard;
    uint8_t* buffer = LoadBufferData();
    if (!buffer || !LoadBufferFits(info.size, fileName)) return nullptr;
    if (!sys::fileReadExact(file.handle(), buffer, info.size)) {
      LogError("screen transition: %s could not be read whole (%u bytes)", fileName, info.size);
      return nullptr;
    }
    return renderer->LoadMemory(name, buffer, info.size);
  }
  return nullptr;
}

}  // namespace

int32_t ScreenEffectMosaicCell(float t) {
  const int32_t i = TruncToInt32(256.0f * t);
  const uint32_t level = static_cast<uint32_t>(TruncToInt32((1.0f - EngineSineFloat(i)) * 255.0f)) & 0xFF;
  return static_cast<int32_t>((256 - level) >> 1) + 1;
}

bool ScreenEffectSkipInput() {
  // The input block as the frame's input update left it.
  return g_system && (g_system->input.keyPush & ScreenEffectSkipKeys) != 0;
}

int32_t ScreenEffectFade(ScreenEffectState* state) {
  const StepClock clock = Tick(state);
  RenderDevice* renderer = ActiveRenderer();
  SpriteImage* capture = renderer ? CaptureImage(renderer, *state) : nullptr;
  SetAlpha(state, Level(1.0f - clock.t));
  if (capture) DrawWholeCapture(renderer, *state, capture, state->color);
  return clock.last ? 1 : 0;
}

int32_t ScreenEffectSoftFade(ScreenEffectState* state) {
  RenderDevice* renderer = ActiveRenderer();
  SpriteImage* capture = renderer ? CaptureImage(renderer, *state) : nullptr;
  if (capture) {
    int32_t pitch = 0;
    if (uint32_t* pixels = renderer->LockPixels(capture, &pitch)) {
      SoftenFivePoint(pixels, pixels, capture->width, capture->height, pitch);
      renderer->UnlockPixels(capture);
    }
  }
  return ScreenEffectFade(state);
}

int32_t ScreenEffectBox(ScreenEffectState* state) {
  const StepClock clock = Tick(state);
  RenderDevice* renderer = ActiveRenderer();
  SpriteImage* capture = renderer ? CaptureImage(renderer, *state) : nullptr;
  const int32_t clientWidth = g_system->params.clientWidth;
  const int32_t clientHeight = g_system->params.clientHeight;
  const int32_t width = TruncToInt32((1.0f - clock.t) * static_cast<float>(clientWidth));
  const int32_t height =
      clientWidth != 0 ? static_cast<int32_t>(int64_t{width} * clientHeight / clientWidth) : 0;
  state->boxLeft = (clientWidth - width) >> 1;
  state->boxTop = (clientHeight - height) >> 1;
  state->captureWidth = width;
  state->captureHeight = height;
  if (capture && width > 0 && height > 0) {
    DrawCapture(renderer, capture, CaptureSource(*capture, state->boxLeft, state->boxTop, width, height),
                state->boxLeft, state->boxTop, state->color);
  }
  return clock.last ? 1 : 0;
}

int32_t ScreenEffectFlash(ScreenEffectState* state) {
  const StepClock clock = Tick(state);
  RenderDevice* renderer = ActiveRenderer();
  SpriteImage* capture = renderer ? CaptureImage(renderer, *state) : nullptr;
  if (capture && clock.first) {
    int32_t pitch = 0;
    if (uint32_t* pixels = renderer->LockPixels(capture, &pitch)) {
      for (int32_t row = 0; row < capture->height; ++row)
        std::fill_n(pixels + size_t(row) * pitch, capture->width, 0xFFFFFFFFu);
      renderer->UnlockPixels(capture);
    }
  }
  SetAlpha(state, Level(clock.t));
  if (capture) DrawWholeCapture(renderer, *state, capture, state->color);
  return clock.last ? 1 : 0;
}

int32_t ScreenEffectMosaic(ScreenEffectState* state) {
  const StepClock clock = Tick(state);
  RenderDevice* renderer = ActiveRenderer();
  SpriteImage* capture = renderer ? CaptureImage(renderer, *state) : nullptr;
  if (clock.first && !state->scratch) state->scratch = TevMemoryAlloc(4, 1);
  auto* replaced = static_cast<int32_t*>(state->scratch);
  // At half time the new picture (drawn by this frame's list) takes the
  // capture's place.
  if (replaced && *replaced == 0 && clock.elapsed > state->duration / 2) {
    if (capture) CaptureCurrentPicture(renderer, capture);
    *replaced = 1;
  }
  if (capture) {
    LoadBufferGuard guard;
    uint32_t* saved = nullptr;
    const bool pixelated = MosaicPixelate(renderer, capture, ScreenEffectMosaicCell(clock.t), &saved);
    DrawWholeCapture(renderer, *state, capture, state->color);
    if (pixelated) MosaicRestore(renderer, capture, saved);
  }
  if (!clock.last) return 0;
  if (state->scratch) TevMemoryFree(state->scratch);
  state->scratch = nullptr;
  return 1;
}

int32_t ScreenEffectMaskWipe(ScreenEffectState* state) {
  RenderDevice* renderer = ActiveRenderer();
  if (!renderer) return 1;
  if (!state->started) {
    // Without its mask the wipe is over at once.
    state->maskImage = LoadRuleMask(renderer, state->type - ScreenEffectFirstMaskType);
    if (!state->maskImage) return 1;
  }
  const StepClock clock = Tick(state);
  SpriteImage* capture = CaptureImage(renderer, *state);
  SpriteImage* mask = state->maskImage;
  if (capture && mask) {
    // The bright parts of the mask open first, with an edge 31 levels wide.
    const int32_t threshold = static_cast<int32_t>(Level(1.0f - clock.t));
    int32_t capturePitch = 0;
    int32_t maskPitch = 0;
    uint32_t* pixels = renderer->LockPixels(capture, &capturePitch);
    const uint32_t* levels = pixels ? renderer->LockPixels(mask, &maskPitch) : nullptr;
    if (levels) {
      // Only the area both images cover: a mask of another size reads and
      // writes nothing outside either.
      const int32_t width = std::min(capture->width, mask->width);
      const int32_t height = std::min(capture->height, mask->height);
      for (int32_t row = 0; row < height; ++row)
        RuleMaskAlpha(pixels + size_t(row) * capturePitch, levels + size_t(row) * maskPitch, width, 1, threshold);
      renderer->UnlockPixels(mask);
    }
    if (pixels) renderer->UnlockPixels(capture);
    DrawWholeCapture(renderer, *state, capture, 0xFFFFFFFFu);
  }
  if (!clock.last) return 0;
  ReleaseMask(state);
  return 1;
}

const ScreenEffectStep ScreenEffectSteps[ScreenEffectTypeCount] = {
    nullptr,              ScreenEffectFade,     ScreenEffectSoftFade, ScreenEffectBox,      nullptr,
    ScreenEffectFlash,    ScreenEffectMosaic,   nullptr,              nullptr,              nullptr,
    ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe,
    ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe,
    ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe,
    ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe,
    ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe,
    ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe,
    ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe,
    ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe, ScreenEffectMaskWipe,
};

void ScreenEffectReset() {
  if (!g_system) return;
  ScreenEffectState& state = g_system->screenEffect;
  ReleaseScratch(&state);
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
  ReleaseScratch(&state);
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

using namespace tev;

extern "C" {

TEVAPI int32_t TevEffectEx(int32_t type, uint32_t duration, int32_t skippable, int32_t wait) {
  if (!g_system) return 0;
  ScreenEffectState& state = g_system->screenEffect;
  if (!state.enabled || type == 0) return 1;
  // A negative type would index before the step table.
  if (type < 0 || type >= ScreenEffectTypeCount || state.running) return 0;
  RenderDevice* renderer = ActiveRenderer();
  SpriteImage* capture = renderer ? CaptureImage(renderer, state) : nullptr;
  if (!capture) {
    sys::setLastError(sys::ErrorInvalidHandle);
    return 0;
  }
  CaptureCurrentPicture(renderer, capture);
  state.type = type;
  state.step = ScreenEffectSteps[type];
  state.skippable = skippable;
  state.running = 1;
  state.duration = duration;
  TevUpdateTime();
  if (wait) state.waitTask = TevWait(-1);
  return 1;
}

TEVAPI int32_t TevEffect(int32_t type, uint32_t duration) { return TevEffectEx(type, duration, 0, 1); }

TEVAPI void TevEffectEnable(int32_t flag) {
  if (g_system) g_system->screenEffect.enabled = flag;
}

TEVAPI int32_t TevEffectEnableIs(void) { return g_system ? g_system->screenEffect.enabled : 0; }

TEVAPI int32_t TevEffectIs(void) { return ScreenEffectIsRunning() ? 1 : 0; }

}  // extern "C"
