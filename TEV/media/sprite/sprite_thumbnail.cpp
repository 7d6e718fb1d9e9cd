// Thumbnails for save data: the current picture, or a given pixel block,
// scaled down nearest-neighbour, plain or as a mosaic. Game thread inside
// RenderLock.
#include <algorithm>
#include <new>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "media/pixels/pixel_kernels.h"
#include "media/render/render_device.h"
#include "media/sprite/sprite_pixels.h"

namespace tev {

bool ThumbnailOf(uint32_t* destination, int32_t width, int32_t height, const uint32_t* source, int32_t sourceWidth,
                 int32_t sourceHeight, int32_t cell) {
  if (!destination || !source || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return false;
  if (cell <= 1) {
    // A cell below 1 (or of 1) is the plain thumbnail.
    ScaleNearest(destination, width, height, source, sourceWidth, sourceHeight, float(width) / float(sourceWidth),
                 float(height) / float(sourceHeight));
    return true;
  }
  const float mx = float(width) / (float(cell) * float(sourceWidth));
  const float my = float(height) / (float(cell) * float(sourceHeight));
  const int32_t coveredX = TruncToInt32(float(sourceWidth) * mx);
  const int32_t coveredY = TruncToInt32(float(sourceHeight) * my);
  const int32_t iw = std::max(1, coveredX);
  const int32_t ih = std::max(1, coveredY);
  std::vector<uint32_t> intermediate;
  try {
    intermediate.assign(size_t(iw) * size_t(ih), 0u);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Down by mx and my themselves: with iw / source width instead, the cells
  // would sample other source pixels whenever source width x mx is not
  // whole. A cell larger than the whole thumbnail takes the first column
  // (or row) alone.
  ScaleNearest(intermediate.data(), iw, ih, source, sourceWidth, sourceHeight, coveredX >= 1 ? mx : 1.0f,
               coveredY >= 1 ? my : 1.0f);
  ScaleNearest(destination, width, height, intermediate.data(), iw, ih, float(width) / float(iw),
               float(height) / float(ih));
  return true;
}

}  // namespace tev

using namespace tev;

namespace {

bool EngineRuns() { return g_system && g_system->running.load() != 0; }

// The back buffer at the virtual size; empty when it cannot be read.
std::vector<uint32_t> ReadBackBuffer(int32_t* width, int32_t* height) {
  RenderDevice* renderer = ActiveRenderer();
  if (!renderer) return {};
  *width = renderer->geometry.virtualWidth;
  *height = renderer->geometry.virtualHeight;
  if (*width <= 0 || *height <= 0) return {};
  std::vector<uint32_t> pixels;
  try {
    pixels.assign(size_t(*width) * size_t(*height), 0u);
  } catch (const std::bad_alloc&) {
    return {};
  }
  if (!renderer->CaptureBackBuffer(pixels.data(), *width, *height)) return {};
  return pixels;
}

int32_t ScreenThumbnail(uint32_t* destination, int32_t width, int32_t height, int32_t cell) {
  if (!EngineRuns()) return 0;
  int32_t w = 0, h = 0;
  const std::vector<uint32_t> back = ReadBackBuffer(&w, &h);
  if (back.empty()) return 0;
  return ThumbnailOf(destination, width, height, back.data(), w, h, cell) ? 1 : 0;
}

}  // namespace

extern "C" {

TEVAPI int32_t TevThumbnailCreate(uint32_t* destination, int32_t, int32_t width, int32_t height) {
  return ScreenThumbnail(destination, width, height, 1);
}

TEVAPI int32_t TevThumbnailCreateMosaic(uint32_t* destination, int32_t, int32_t width, int32_t height,
                                        int32_t cell) {
  return ScreenThumbnail(destination, width, height, cell);
}

TEVAPI int32_t TevThumbnailCreateEx(uint32_t* destination, int32_t width, int32_t height, const uint32_t* source,
                                    int32_t sourceWidth, int32_t sourceHeight) {
  if (!EngineRuns()) return 0;
  return ThumbnailOf(destination, width, height, source, sourceWidth, sourceHeight, 1) ? 1 : 0;
}

TEVAPI int32_t TevThumbnailCreateMosaicEx(uint32_t* destination, int32_t width, int32_t height,
                                          const uint32_t* source, int32_t sourceWidth, int32_t sourceHeight,
                                          int32_t cell) {
  if (!EngineRuns()) return 0;
  return ThumbnailOf(destination, width, height, source, sourceWidth, sourceHeight, cell) ? 1 : 0;
}

}  // extern "C"
