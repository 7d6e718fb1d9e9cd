// A fixture for sprite tests through the exported interface: a software
// renderer drawing into a hidden window, an active render object, the shared
// load buffer and a search folder for image files. Sprites made through
// Keep() are released at the end, so every counted block is checked freed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/memory.h"
#include "media/image/image_fixtures.h"
#include "media/render/renderer_fixture.h"
#include "media/sprite/sprite.h"
#include "support/files.h"
#include "sys/window.h"

namespace sprite_testing {

using fixtures::Bytes;
using renderer_testing::Pixels;

// Pixels (0xAARRGGBB) as the raw bytes of a GE image of method 0.
inline Bytes RawPixels(const Pixels& pixels) {
  Bytes bytes;
  for (uint32_t pixel : pixels)
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(pixel >> shift));
  return bytes;
}

// The software alpha blend of a source pixel over a destination pixel with
// the colour multiplier k, and of an opaque source onto black.
inline uint32_t Over(uint32_t destination, uint32_t source, uint32_t k = 0xFFFFFFFFu) {
  const uint32_t m = (source >> 24) * (k >> 24) / 256;
  uint32_t result = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t d = (destination >> shift) & 0xFF, s = (source >> shift) & 0xFF, c = (k >> shift) & 0xFF;
    result |= ((d * (256 - m) + (s * c / 256) * m) / 256) << shift;
  }
  return result;
}
inline uint32_t OnBlack(uint32_t source, uint32_t k = 0xFFFFFFFFu) { return Over(0xFF000000u, source, k); }

class SpriteTest : public renderer_testing::RendererTest {
 protected:
  void SetUp() override {
    CreateWindowedRender();
    ASSERT_TRUE(engine_.StartFileLayer(folder_.string()));
    ASSERT_TRUE(engine_.StartLoadBuffer());
  }
  void TearDown() override {
    TevSpriteReleaseArray(render_, sprites_.data(), static_cast<int32_t>(sprites_.size()));
    RendererTest::TearDown();
  }

  // Keeps a sprite to be released at the end; returns it.
  SpriteRecord* Keep(SpriteRecord* sprite) {
    if (sprite) sprites_.push_back(sprite);
    return sprite;
  }
  // Releases a kept sprite now.
  int32_t Release(SpriteRecord* sprite) {
    sprites_.erase(std::remove(sprites_.begin(), sprites_.end(), sprite), sprites_.end());
    return TevSpriteRelease(render_, sprite);
  }
  // A shown sprite of width x height holding pixels, at (x, y).
  SpriteRecord* Shown(int32_t width, int32_t height, const Pixels& pixels, float x, float y, int32_t priority = 0) {
    SpriteRecord* sprite = Keep(TevSpriteCreate(render_, width, height, priority));
    EXPECT_NE(sprite, nullptr);
    if (!sprite) return nullptr;
    int32_t pitch = 0, rows = 0;
    uint32_t* out = TevSpriteLock(sprite, &pitch, &rows);
    for (int32_t y0 = 0; y0 < rows; ++y0)
      for (int32_t x0 = 0; x0 < width; ++x0) out[size_t(y0) * pitch + x0] = pixels[size_t(y0) * width + x0];
    TevSpriteUnlock(sprite);
    TevSpriteSetPos(sprite, x, y, 0);
    TevSpriteViewCtrl(sprite, 1);
    return sprite;
  }
  SpriteRecord* ShownFilled(int32_t width, int32_t height, uint32_t pixel, float x, float y, int32_t priority = 0) {
    return Shown(width, height, Pixels(size_t(width) * height, pixel), x, y, priority);
  }

  // One frame through the frame render; the back buffer it drew.
  Pixels Frame() {
    EXPECT_EQ(tev::RenderFrame(), 1);
    return BackBuffer();
  }
  // The back buffer of a frame that draws only the given draw directly.
  Pixels Direct(const tev::SpriteDrawParams& params) {
    renderer_->FrameClear(0xFF000000u);
    renderer_->DrawSprite(params);
    return BackBuffer();
  }

  void Write(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(testing_support::WriteFile(folder_ / name, bytes));
  }

  testing_support::TempFolder folder_{"tev_sprite"};
  std::vector<SpriteRecord*> sprites_;
};

}  // namespace sprite_testing
