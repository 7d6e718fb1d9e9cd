// The software renderer: creation and destruction, images and their loading,
// sprite draws with fx effects, cross-fades, capture, colour maps, JPEG
// saving, presenting, and the display-mode switch with its focus watchdog.
//
// The watchdog acts only while the renderer has switched the display mode for
// full screen. Full screen is a borderless window over the monitor here and
// nothing but the activation path enters a display mode, so it stays idle.
#include "media/render/dib_renderer.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "TEV.h"
#include "core/error_report.h"
#include "media/image/bmp_tga.h"
#include "media/image/ge_image.h"
#include "media/image/image_codec.h"
#include "media/image/image_encode.h"
#include "media/image/image_kind.h"
#include "media/pixels/pixel_kernels.h"
#include "media/render/render_mode.h"
#include "media/pixels/simd_level.h"
#include "sys/byte_stream.h"
#include "sys/debug_output.h"
#include "sys/display.h"
#include "sys/file.h"
#include "sys/thread_queue.h"
#include "sys/window.h"
#include "sys/window_present.h"

namespace tev {
namespace {

// The encoder's quality when a picture is saved without parameters.
constexpr int JpegDefaultQuality = 75;
// How often the watchdog looks at the window (ms).
constexpr uint32_t WatchdogPeriodMs = 10;
// Draws that wait at most; one more composes those first.
constexpr size_t QueueCapacity = 256;
// The back buffer's share of a band of rows: with the sources' rows beside
// it, well inside a core's second-level cache.
constexpr size_t BandBytes = size_t{256} << 10;

void ReleaseSlotPixels(ImageSlot& slot) {
  PixelBufferRelease(&slot.pixels);
  slot.width = 0;
  slot.height = 0;
}

SpriteImage* NewSpriteImage(ImageSlot* slot) {
  auto* image = static_cast<SpriteImage*>(TevMemoryAlloc(sizeof(SpriteImage), 0));
  if (image) *image = {slot->width, slot->height, slot};
  return image;
}

DibDrawParams DrawParamsOf(const SpriteDrawParams& params) {
  return {TruncToInt32(params.x),
          TruncToInt32(params.y),
          params.scaleX,
          params.scaleY,
          TruncToInt32(params.rotateZ),
          params.color,
          {params.srcLeft, params.srcTop, params.srcRight, params.srcBottom}};
}

}  // namespace

DibRenderer::DibRenderer(const RendererCreateParams& params) : store_(ReleaseSlotPixels) {
  hwnd = params.hwnd;
  rendererBits = params.rendererBits;
  geometry.windowed = 1;
  geometry.clientWidth = params.clientWidth;
  geometry.clientHeight = params.clientHeight;
  geometry.virtualWidth = params.virtualWidth;
  geometry.virtualHeight = params.virtualHeight;
  geometry.aspectValue = params.aspectValue;
  sys::Rect window;
  if (params.fullScreen) {
    geometry.windowed = 0;
    geometry.windowRect = params.windowRect;
    geometry.monitorRect = params.monitorRect;
    monitorIndex = params.monitorIndex;
  } else if (sys::windowGetRect(hwnd, &window)) {
    geometry.windowRect = {window.left, window.top, window.right - window.left, window.bottom - window.top};
  }
}

DibRenderer* DibRenderer::Create(const RendererCreateParams& params) {
  if (params.virtualWidth <= 0 || params.virtualHeight <= 0) {
    LogError("software renderer: virtual size %dx%d refused (both sides must be positive)", params.virtualWidth,
             params.virtualHeight);
    return nullptr;
  }
  auto* renderer = new (std::nothrow) DibRenderer(params);
  if (!renderer) return nullptr;
  renderer->SetAspectRect();
  if (!renderer->CreateSurface()) {
    delete renderer;
    return nullptr;
  }
  renderer->CreateEffectSurfaces();
  SelectPixelKernels();
  // The window's surface, which every picture is written into, is made by
  // the UI thread as its message loop starts (while the game thread runs its
  // first frame), so the first picture finds it.
  sys::presentPrepare(renderer->hwnd);
  return renderer;
}

bool DibRenderer::CreateSurface() {
  surface.width = geometry.virtualWidth;
  surface.height = geometry.virtualHeight;
  surface.blendMode = DibBlendCopy;
  surface.stretchUp = 1;
  surface.stretchDown = 1;
  surface.stretchMode = 1;
  if (!PixelBufferCreate(&surface.backBuffer, surface.width, surface.height)) return false;
  surface.target = surface.backBuffer.pixels;
  surface.workBuffer = static_cast<uint32_t*>(TevMemoryAlloc(static_cast<int32_t>(WorkBufferPixels * 4), 0));
  scratch_ = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(DecodeScratchBytes), 0));
  if (!surface.workBuffer || !scratch_) return false;
  queue_.reserve(QueueCapacity);
  sys::DisplayMode desktop{};
  if (sys::displayDesktopMode(std::max(0, sys::windowDisplayIndex(hwnd)), &desktop)) displayBits = desktop.bitsPerPixel;
  return watchdog_.start([this] { Watchdog(); });
}

void DibRenderer::CreateEffectSurfaces() {
  if (!PixelBufferCreate(&effectBuffer, EffectBufferSide, EffectBufferSide))
    LogError("software renderer: no cross-fade buffer; cross-fades draw nothing");
  static const char* const Errors[2] = {"fx effect : D3DXCreateTexture Error[1]",
                                        "fx effect : D3DXCreateTexture Error[2]"};
  for (int i = 0; i < 2; ++i) {
    if (!PixelBufferCreate(&effectSurfaces[i], surface.width, surface.height)) sys::debugOutput(Errors[i]);
  }
}

DibRenderer::~DibRenderer() {
  // The watchdog ends before anything it reads goes. While it may be waiting
  // for this (UI) thread to carry out a window call, those calls are served.
  watchdogStop_.set();
  if (watchdog_.started()) {
    while (!watchdog_.wait(1)) sys::serviceSentCalls();
  }
  store_.Release();
  for (PixelBuffer& effectSurface : effectSurfaces) PixelBufferRelease(&effectSurface);
  PixelBufferRelease(&effectBuffer);
  PixelBufferRelease(&surface.backBuffer);
  if (surface.workBuffer) TevMemoryFree(surface.workBuffer);
  if (scratch_) TevMemoryFree(scratch_);
  surface.workBuffer = nullptr;
  surface.target = nullptr;
  scratch_ = nullptr;
}

bool DibRenderer::ImageStoreCreate(int32_t capacity) { return store_.Create(capacity); }
void DibRenderer::ImageStoreRelease() {
  Compose();
  store_.Release();
}

ImageSlot* DibRenderer::SlotOf(const SpriteImage* image) const { return image ? store_.Find(image->slot) : nullptr; }

SpriteImage* DibRenderer::ImageCreate(int32_t width, int32_t height) {
  ImageSlot* slot = store_.Allocate("");
  if (!slot) return nullptr;
  if (!PixelBufferCreate(&slot->pixels, width, height)) {
    store_.ReleaseSlot(slot);
    return nullptr;
  }
  slot->width = width;
  slot->height = height;
  SpriteImage* image = NewSpriteImage(slot);
  if (!image) store_.ReleaseSlot(slot);
  return image;
}

bool DibRenderer::LoadInto(ImageSlot& slot, const uint8_t* file, uint32_t size) {
  const std::span<const uint8_t> bytes(file, file ? size : 0);
  switch (DetectImageKind(bytes)) {
    case ImageKind::Ge: {
      std::lock_guard lock(scratchMutex_);
      if (!GeDecodeImage(bytes, std::span<uint8_t>(scratch_, DecodeScratchBytes), &slot.pixels)) return false;
      break;
    }
    case ImageKind::Png:
      if (!DecodePng(bytes, &slot.pixels)) return false;
      break;
    case ImageKind::Jpeg:
      if (!DecodeJpeg(bytes, &slot.pixels)) return false;
      break;
    default:
      // BMP and TGA (and anything else). A file the reader refuses still
      // gives an image, without pixels, of the size its header states; it
      // draws nothing.
      if (ReadBmpTga(&slot.pixels, bytes)) break;
      const sys::ByteReader header(bytes);
      if (header.u16(0) == 0x4D42) {  // "BM"
        if (header.fits(0, 26)) {
          slot.width = header.i32(18);
          slot.height = header.i32(22);
        }
      } else if (header.fits(0, 16)) {
        slot.width = header.u16(12);
        slot.height = header.u16(14);
      }
      return true;
  }
  // A decoded image takes its pixels' size (a top-down BMP states a negative
  // height in its header).
  slot.width = slot.pixels.width;
  slot.height = slot.pixels.height;
  return true;
}

SpriteImage* DibRenderer::LoadMemory(const char* name, const uint8_t* file, uint32_t size) {
  ImageSlot* slot = store_.Allocate(name);
  if (!slot || !LoadInto(*slot, file, size)) {
    if (slot) store_.ReleaseSlot(slot);
    sys::debugOutput("error LoadMemory \n");
    return nullptr;
  }
  SpriteImage* image = NewSpriteImage(slot);
  if (!image) {
    store_.ReleaseSlot(slot);
    sys::debugOutput("error LoadMemory : memory allocate \n");
  }
  return image;
}

int32_t DibRenderer::ImageRelease(void* slot) {
  Compose();
  return store_.ReleaseSlot(slot);
}

uint32_t* DibRenderer::LockPixels(SpriteImage* image, int32_t* pitch) {
  // The caller may change the pixels: draws of the image made before go first.
  Compose();
  ImageSlot* slot = SlotOf(image);
  if (!slot || !slot->pixels.pixels) return nullptr;
  if (pitch) *pitch = slot->pixels.width;
  return slot->pixels.pixels;
}

bool DibRenderer::EffectSurfacesReady() const {
  for (const PixelBuffer& effectSurface : effectSurfaces) {
    if (!effectSurface.pixels || effectSurface.width != surface.width || effectSurface.height != surface.height)
      return false;
  }
  return true;
}

int32_t DibRenderer::DrawSprite(const SpriteDrawParams& params) {
  if (!params.image) return 0;
  ImageSlot* slot = SlotOf(params.image);
  if (!slot) return 0;
  const int32_t blend = SoftwareBlendOf(params.renderMode);
  const DibDrawParams draw = DrawParamsOf(params);
  // Without both effect surfaces an fx sprite is drawn plainly.
  const bool plainly = !params.fx || !EffectSurfacesReady();
  if (plainly && draw.rotation == 0 && draw.scaleX == 1.0f && draw.scaleY == 1.0f) {
    std::lock_guard lock(composeMutex_);
    if (queued_) {
      DibPlacement placement;
      if (DibPlace(slot->pixels, draw, surface.width, surface.height, &placement)) {
        if (queue_.size() == QueueCapacity) ComposeLocked();
        queue_.push_back({placement, blend, draw.color});
      }
      surface.blendMode = DibBlendAlpha;
      return 1;
    }
  }
  Compose();
  surface.blendMode = blend;
  surface.source = &slot->pixels;
  if (plainly) {
    DibBlit(surface, draw);
  } else {
    // The sprite goes alone into the first effect surface ...
    PixelBuffer& sprite = effectSurfaces[0];
    PixelBuffer& wave = effectSurfaces[1];
    surface.target = sprite.pixels;
    std::fill_n(sprite.pixels, size_t(sprite.width) * size_t(sprite.height), 0u);
    surface.blendMode = DibBlendCopy;
    DibBlit(surface, draw);
    surface.target = surface.backBuffer.pixels;
    surface.blendMode = blend;
    // ... and, distorted by the wave into the second, onto the picture. The
    // second is not cleared: pixels the wave does not reach keep what the
    // surface held (a cleared surface would show black seams).
    if (params.fx->effectId == FxEffectIdRaster && params.fx->values) {
      const auto& values = *static_cast<const RasterValues*>(params.fx->values);
      WaveDistort(wave.pixels, wave.width, wave.height, sprite.pixels, sprite.width, sprite.height, values.phase,
                  values.undulateX, values.undulateY);
      surface.source = &wave;
      DibBlit(surface, {0, 0, 1.0f, 1.0f, 0, params.color, {0, 0, geometry.virtualWidth, geometry.virtualHeight}});
    }
  }
  surface.blendMode = DibBlendAlpha;
  surface.source = nullptr;
  return 1;
}

int32_t DibRenderer::DrawTransition(const TransitionDrawParams& params) {
  const SpriteDrawParams& appearing = params.appearing;
  const SpriteDrawParams& disappearing = params.disappearing;
  if (!appearing.image || !disappearing.image) {
    if (appearing.image || disappearing.image) DrawSprite(appearing.image ? appearing : disappearing);
    return 1;
  }
  if (appearing.image->height != disappearing.image->height) return 0;
  const ImageSlot* slotA = SlotOf(appearing.image);
  const ImageSlot* slotB = SlotOf(disappearing.image);
  if (!slotA || !slotB || !slotA->pixels.pixels || !slotB->pixels.pixels || !effectBuffer.pixels) return 1;
  const PixelBuffer& imageA = slotA->pixels;
  const PixelBuffer& imageB = slotB->pixels;

  // The appearing pixels come from its source rectangle, clipped to its image
  // (a clipped left or top edge moves the placement with it).
  ClippedSource clipped;
  if (!ClipSourceRect({appearing.srcLeft, appearing.srcTop, appearing.srcRight, appearing.srcBottom}, imageA.width,
                      imageA.height, TruncToInt32(appearing.x), TruncToInt32(appearing.y), &clipped))
    return 1;
  int64_t x = clipped.x;
  const int64_t y = clipped.y;
  const int64_t left = clipped.rect.left;
  const int64_t top = clipped.rect.top;
  const int32_t widthA = clipped.rect.right - clipped.rect.left;
  const int32_t heightA = clipped.rect.bottom - clipped.rect.top;
  const int32_t widthB = imageB.width;
  const int32_t heightB = imageB.height;

  // The narrower picture is centred in the wider one.
  int32_t columnA = 0;
  int32_t columnB = 0;
  int32_t compositeWidth = widthA;
  int32_t compositeHeight = heightA;
  if (widthB < widthA) {
    columnB = (widthA - widthB) >> 1;
  } else {
    compositeWidth = widthB;
    compositeHeight = heightB;
    columnA = (widthB - widthA) >> 1;
    x -= columnA;
  }
  // The composite is cut to the effect buffer.
  compositeWidth = std::min(compositeWidth, EffectBufferSide);
  compositeHeight = std::min(compositeHeight, EffectBufferSide);

  const uint32_t c = static_cast<uint32_t>(TruncToInt32(params.progress * 255.0f)) & 0xFF;
  const uint32_t alphaA = appearing.color >> 24;
  const uint32_t alphaB = disappearing.color >> 24;
  for (int32_t row = 0; row < compositeHeight; ++row) {
    uint32_t* out = effectBuffer.pixels + size_t(row) * EffectBufferSide;
    const uint32_t* rowA = row < heightA ? imageA.pixels + (top + row) * imageA.width + left : nullptr;
    const uint32_t* rowB = row < heightB ? imageB.pixels + size_t(row) * size_t(widthB) : nullptr;
    for (int32_t column = 0; column < compositeWidth; ++column) {
      const int32_t atA = column - columnA;
      const int32_t atB = column - columnB;
      const uint32_t f = (rowA && atA >= 0 && atA < widthA) ? rowA[atA] : 0;
      const uint32_t g = (rowB && atB >= 0 && atB < widthB) ? rowB[atB] : 0;
      const uint32_t fa = f >> 24;
      const uint32_t ga = g >> 24;
      uint32_t result = 0;
      if (fa == 0 && ga == 0) {
        result = 0;
      } else if (fa == 0 || ga == 0) {
        const uint32_t visible = fa ? f : g;
        result = (visible & 0xFFFFFFu) | ((fa * c + ga * (255 - c)) >> 8) << 24;
      } else {
        for (int shift = 0; shift < 24; shift += 8)
          result |= ((((f >> shift) & 0xFF) * c + ((g >> shift) & 0xFF) * (255 - c)) >> 8) << shift;
        result |= std::min<uint32_t>(255, alphaA * fa / 256 + alphaB * ga / 256) << 24;
      }
      out[column] = result;
    }
  }

  Compose();
  const PixelBuffer composite{EffectBufferSide, EffectBufferSide, effectBuffer.pixels, effectBuffer.byteSize};
  surface.source = &composite;
  surface.blendMode = DibBlendAlpha;
  DibBlit(surface, {TruncToInt32(double(x)),
                    TruncToInt32(double(y)),
                    appearing.scaleX,
                    appearing.scaleY,
                    TruncToInt32(appearing.rotateZ),
                    appearing.color | 0xFF000000u,
                    {0, 0, compositeWidth, compositeHeight}});
  surface.source = nullptr;
  return 1;
}

int32_t DibRenderer::CaptureBackBuffer(uint32_t* destination, int32_t width, int32_t height) {
  if (!destination || width <= 0 || height <= 0 || !surface.backBuffer.pixels) return 0;
  Compose();
  CopyRect32(destination, width, height, width, surface.backBuffer.pixels, 0, 0, surface.width, surface.height,
             surface.width);
  return 1;
}

int32_t DibRenderer::DrawScreenFx(int32_t effectId, const void* values) {
  if (effectId != FxEffectIdRaster || !values || !effectSurfaces[1].pixels ||
      effectSurfaces[1].width != surface.width || effectSurfaces[1].height != surface.height)
    return 1;
  Compose();
  const auto& raster = *static_cast<const RasterValues*>(values);
  // Not cleared first: pixels the wave does not reach keep what was there.
  PixelBuffer& wave = effectSurfaces[1];
  WaveDistort(wave.pixels, wave.width, wave.height, surface.backBuffer.pixels, surface.width, surface.height,
              raster.phase, raster.undulateX, raster.undulateY);
  surface.source = &wave;
  surface.blendMode = DibBlendAlpha;
  DibBlit(surface, {0, 0, 1.0f, 1.0f, 0, 0xFFFFFFFFu, {0, 0, surface.width, surface.height}});
  surface.source = nullptr;
  return 1;
}

int32_t DibRenderer::ColorMap(SpriteImage* image, const uint8_t* table) {
  Compose();
  ImageSlot* slot = SlotOf(image);
  if (slot && slot->pixels.pixels && table)
    ColorMapLookup(slot->pixels.pixels, slot->pixels.width, slot->pixels.height, table);
  return 1;
}

int32_t DibRenderer::SaveJpeg(SpriteImage* image, const char* fileName) {
  // The result is 1 either way; a failure is logged.
  ImageSlot* slot = SlotOf(image);
  std::vector<uint8_t> file;
  if (!slot || !fileName) {
    LogError("SaveJpeg: no image or no file name");
  } else if (!EncodeJpeg(slot->pixels, JpegDefaultQuality, &file)) {
    LogError("SaveJpeg: %s not written (the picture could not be encoded)", fileName);
  } else if (!sys::writeFileAtomic(fileName, file.data(), file.size())) {
    LogError("SaveJpeg: %s not written (the file could not be written)", fileName);
  }
  return 1;
}

void DibRenderer::FrameClear(uint32_t colour) {
  if (!surface.backBuffer.pixels) return;
  std::lock_guard lock(composeMutex_);
  if (!queued_) {
    std::fill_n(surface.backBuffer.pixels, size_t(surface.width) * size_t(surface.height), colour);
    return;
  }
  // The clear covers every pixel, so draws still waiting would leave no trace.
  queue_.clear();
  clearWaiting_ = true;
  clearColour_ = colour;
}

void DibRenderer::FrameEnd() { Compose(); }

const PixelBuffer& DibRenderer::BackBuffer() {
  Compose();
  return surface.backBuffer;
}

void DibRenderer::SetQueuedComposition(bool on) {
  std::lock_guard lock(composeMutex_);
  ComposeLocked();
  queued_ = on;
}

void DibRenderer::Compose() {
  std::lock_guard lock(composeMutex_);
  ComposeLocked();
}

void DibRenderer::ComposeLocked() {
  if (!clearWaiting_ && queue_.empty()) return;
  uint32_t* back = surface.backBuffer.pixels;
  const int32_t width = surface.width;
  const int32_t height = surface.height;
  // A first draw over the whole picture onto a clear whose colour channels
  // are 0 makes every pixel from its source alone.
  const auto coversAll = [&](const QueuedDraw& draw) {
    const DibPlacement& at = draw.placement;
    return draw.blendMode == DibBlendAlpha && at.x == 0 && at.y == 0 && at.width == width && at.height == height;
  };
  const bool overClear = clearWaiting_ && (clearColour_ & 0x00FFFFFFu) == 0 && !queue_.empty() && coversAll(queue_[0]);
  const size_t first = overClear ? 1 : 0;
  const int32_t bandRows = static_cast<int32_t>(std::max<size_t>(1, BandBytes / (size_t(width) * 4)));
  for (int32_t top = 0; back && top < height; top += bandRows) {
    const int32_t bottom = std::min(height, top + bandRows);
    if (overClear) {
      const QueuedDraw& draw = queue_[0];
      for (int32_t row = top; row < bottom; ++row)
        BlendRowAlphaOverClear(back + size_t(row) * size_t(width), draw.placement.pixels + row * draw.placement.stride,
                               width, draw.colour, clearColour_);
    } else if (clearWaiting_) {
      std::fill_n(back + size_t(top) * size_t(width), size_t(bottom - top) * size_t(width), clearColour_);
    }
    for (size_t i = first; i < queue_.size(); ++i) {
      const QueuedDraw& draw = queue_[i];
      const DibPlacement& at = draw.placement;
      const int32_t from = std::max(top, at.y);
      const int32_t to = std::min(bottom, at.y + at.height);
      if (from >= to) continue;
      const BlendRowFunction blend = BlendRowOf(draw.blendMode);
      for (int32_t row = from; row < to; ++row)
        blend(back + size_t(row) * size_t(width) + size_t(at.x), at.pixels + (row - at.y) * at.stride, at.width,
              draw.colour);
    }
  }
  clearWaiting_ = false;
  queue_.clear();
}

PresentResult DibRenderer::Present(const TevRect* destination) {
  TevRect rect{0, 0, geometry.clientWidth, geometry.clientHeight};
  sys::Rect client;
  if (destination) {
    rect = *destination;
  } else if (sys::windowGetRect(hwnd, &client)) {
    rect = {0, 0, client.right - client.left, client.bottom - client.top};
  }
  // Halftone or colour-on-colour by whether the picture grows or shrinks; the
  // same size keeps the mode of the last present.
  const int64_t destinationSum = int64_t{rect.right} - rect.left + int64_t{rect.bottom} - rect.top;
  const int64_t surfaceSum = int64_t{surface.width} + surface.height;
  if (destinationSum > surfaceSum) {
    surface.stretchMode = surface.stretchUp == 2 ? 2 : 1;
  } else if (destinationSum < surfaceSum) {
    surface.stretchMode = surface.stretchDown == 2 ? 2 : 1;
  }
  Compose();
  if (frameHook_) frameHook_(surface.backBuffer);
  switch (sys::presentFrame(hwnd, surface.backBuffer.pixels, surface.width, surface.height, surface.width,
                            {rect.left, rect.top, rect.right, rect.bottom},
                            surface.stretchMode == 2 ? sys::PresentScale::Linear : sys::PresentScale::Nearest)) {
    case sys::PresentStatus::Handed: return PresentResult::Ok;
    case sys::PresentStatus::Retry: return PresentResult::Retry;
    default: return PresentResult::Failed;
  }
}

PresentResult DibRenderer::PresentFrame() {
  const bool smooth = (rendererBits & RendererBitSmoothScaling) != 0;
  if (smooth) {
    surface.stretchUp = 2;
    surface.stretchDown = 2;
  }
  const PresentResult result = Present(geometry.windowed ? nullptr : &geometry.outputRect);
  switch (result) {
    case PresentResult::Ok: presentRetrying = false; break;
    case PresentResult::Retry:
      // A passing failure does not stop the picture: the next frame presents
      // again. One line for the whole run of failures.
      if (!presentRetrying) sys::debugOutput("Present : Error");
      presentRetrying = true;
      return result;
    default:
      // Drawing stops until the window is shown, restored or activated again.
      hidden.store(1);
      sys::debugOutput("Present : Error");
      return result;
  }
  // Halftoning stays on after a failed present; the next frame sets it again.
  if (smooth) {
    surface.stretchUp = 1;
    surface.stretchDown = 1;
  }
  return result;
}

int32_t DibRenderer::SetDisplayMode(int32_t width, int32_t height, bool enter) {
  const int display = sys::windowDisplayIndex(hwnd);
  if (display < 0) return 0;
  for (int index = 0, count = sys::displayModeCount(display); index < count; ++index) {
    sys::DisplayMode mode{};
    if (!sys::displayModeGet(display, index, &mode)) continue;
    if (mode.width != width || mode.height != height || mode.bitsPerPixel != displayBits) continue;
    sys::Rect desktop;
    sys::desktopBounds(&desktop);
    desktopWidth.store(desktop.right - desktop.left);
    desktopHeight.store(desktop.bottom - desktop.top);
    if (!(enter ? sys::windowEnterDisplayMode(hwnd, mode) : sys::windowLeaveDisplayMode(hwnd))) return 0;
    displayModeSet.store(enter ? 1 : 0);
    return 1;
  }
  return 0;
}

void DibRenderer::Watchdog() {
  while (!watchdogStop_.wait(WatchdogPeriodMs)) {
    if (!displayModeSet.load() || sys::windowHasFocus(hwnd)) continue;
    sys::windowMinimize(hwnd);
    SetDisplayMode(desktopWidth.load(), desktopHeight.load(), false);
    minimised.store(1);
  }
}

void DibRenderer::OnWindowBack() { hidden.store(minimised.load() ? OnActivate() : 0); }

int32_t DibRenderer::OnActivate() {
  sys::presentBlack(hwnd);
  if (!minimised.load()) return 0;
  if (!sys::windowHasFocus(hwnd)) return 1;
  sys::windowRestore(hwnd);
  SetDisplayMode(desktopWidth.load(), desktopHeight.load(), true);
  minimised.store(0);
  return 0;
}

RenderDevice* DibRendererCreate(const RendererCreateParams& params) { return DibRenderer::Create(params); }

void DibRendererDestroy(RenderDevice* renderer) { delete renderer; }

}  // namespace tev
