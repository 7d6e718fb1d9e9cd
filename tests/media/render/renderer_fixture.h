// A fixture with the engine state and a software renderer of a small virtual
// size (no window: presents fail, draws and captures work), its image store,
// and helpers to make images, describe sprite draws and read the back buffer.
// The parts come from the shared engine harness; every counted block must be
// freed at the end.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "media/render/dib_renderer.h"
#include "media/render/plain_sprite_draw.h"
#include "support/engine_harness.h"
#include "sys/window.h"

namespace renderer_testing {

using Pixels = std::vector<uint32_t>;

class RendererTest : public ::testing::Test {
 protected:
  using Part = testing_support::EngineHarness::Part;
  static constexpr int32_t Width = 16;
  static constexpr int32_t Height = 12;

  void SetUp() override { CreateRenderer(Width, Height); }

  void TearDown() override {
    ReleaseImages();
    engine_.Stop();
  }

  // The engine state (when not up yet) and a software renderer of that size,
  // drawing into the window when one is up.
  void CreateRenderer(int32_t width, int32_t height) {
    ASSERT_TRUE(engine_.StartState(true));
    ASSERT_TRUE(engine_.StartSoftwareRenderer(width, height));
  }

  // A software renderer drawing into a hidden window, and an active render
  // object (the frame render's set-up).
  void CreateWindowedRender() {
    ASSERT_TRUE(engine_.StartState(true));
    ASSERT_TRUE(engine_.StartWindow(Width, Height));
    CreateRenderer(Width, Height);
    ASSERT_TRUE(engine_.StartRender());
  }

  void DestroyRenderer() {
    ReleaseImages();
    engine_.StopPart(Part::Renderer);
  }

  // An image of width x height holding pixels (row by row).
  tev::SpriteImage* MakeImage(int32_t width, int32_t height, const Pixels& pixels) {
    tev::SpriteImage* image = renderer_->ImageCreate(width, height);
    EXPECT_NE(image, nullptr);
    if (!image) return nullptr;
    int32_t pitch = 0;
    uint32_t* out = renderer_->LockPixels(image, &pitch);
    EXPECT_EQ(pitch, width);
    for (size_t i = 0; i < pixels.size() && i < size_t(width) * height; ++i) out[i] = pixels[i];
    images_.push_back(image);
    return image;
  }
  tev::SpriteImage* MakeFilled(int32_t width, int32_t height, uint32_t pixel) {
    return MakeImage(width, height, Pixels(size_t(width) * height, pixel));
  }

  // A plain draw of the whole image at (x, y).
  static tev::SpriteDrawParams Sprite(tev::SpriteImage* image, float x, float y) {
    return PlainSpriteDraw(image, x, y);
  }

  uint32_t At(int32_t x, int32_t y) const {
    const tev::PixelBuffer& back = renderer_->BackBuffer();
    return back.pixels[size_t(y) * back.width + x];
  }
  Pixels BackBuffer() const {
    const tev::PixelBuffer& back = renderer_->BackBuffer();
    return Pixels(back.pixels, back.pixels + size_t(back.width) * back.height);
  }

  void ReleaseImages() {
    if (!renderer_) return;
    for (tev::SpriteImage* image : images_) {
      renderer_->ImageRelease(image->slot);
      TevMemoryFree(image);
    }
    images_.clear();
  }

  testing_support::EngineHarness engine_;
  tev::DibRenderer*& renderer_ = engine_.renderer;
  sys::Window*& window_ = engine_.window;  // set by CreateWindowedRender
  TevRender*& render_ = engine_.render;    // set by CreateWindowedRender
  std::vector<tev::SpriteImage*> images_;  // released before the renderer goes
};

}  // namespace renderer_testing
