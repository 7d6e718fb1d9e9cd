// A fixture with the engine state and a software renderer of a small virtual
// size (no window: presents fail, draws and captures work), its image store,
// and helpers to make images, describe sprite draws and read the back buffer.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "media/render/dib_renderer.h"
#include "sys/window.h"

namespace renderer_testing {

using Pixels = std::vector<uint32_t>;

class RendererTest : public ::testing::Test {
 protected:
  static constexpr int32_t Width = 16;
  static constexpr int32_t Height = 12;

  void SetUp() override { CreateRenderer(Width, Height, nullptr); }

  void TearDown() override {
    DestroyRenderer();
    EXPECT_EQ(TevGetAllocCount(), 0) << "every counted block is freed";
    tev::SystemDestroy();
  }

  void CreateRenderer(int32_t width, int32_t height, sys::Window* window) {
    if (!tev::g_system) {
      ASSERT_NE(tev::SystemCreate(), nullptr);
    }
    tev::RendererCreateParams params{};
    params.hwnd = window;
    params.clientWidth = width;
    params.clientHeight = height;
    params.virtualWidth = width;
    params.virtualHeight = height;
    renderer_ = tev::DibRenderer::Create(params);
    ASSERT_NE(renderer_, nullptr);
    tev::g_system->dibRenderer = renderer_;
    ASSERT_TRUE(renderer_->ImageStoreCreate(64));
  }

  // A software renderer drawing into a hidden window, and an active render
  // object (the frame render's set-up).
  void CreateWindowedRender() {
    ASSERT_TRUE(sys::videoInit());
    sys::WindowDesc desc;
    desc.clientWidth = Width;
    desc.clientHeight = Height;
    window_ = sys::windowCreate(desc);
    ASSERT_NE(window_, nullptr);
    CreateRenderer(Width, Height, window_);
    tev::g_system->clearColor = 0xFF000000u;  // as engine initialisation sets it
    render_ = TevRenderInit();
    ASSERT_NE(render_, nullptr);
    TevRenderSetActive(render_);
  }

  void DestroyRenderer() {
    if (!renderer_) return;
    ReleaseImages();
    tev::g_system->dibRenderer = nullptr;
    delete renderer_;
    renderer_ = nullptr;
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

  // A plain draw of the whole image at (x, y): scale 1, no rotation, colour
  // 0xFFFFFFFF, render mode 1.
  static tev::SpriteDrawParams Sprite(tev::SpriteImage* image, float x, float y) {
    tev::SpriteDrawParams params{};
    params.image = image;
    params.x = x;
    params.y = y;
    params.scaleX = 1.0f;
    params.scaleY = 1.0f;
    params.srcRight = image ? image->width : 0;
    params.srcBottom = image ? image->height : 0;
    params.color = 0xFFFFFFFFu;
    params.renderMode = 1;
    return params;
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
    for (tev::SpriteImage* image : images_) {
      renderer_->ImageRelease(image->slot);
      TevMemoryFree(image);
    }
    images_.clear();
  }

  tev::DibRenderer* renderer_ = nullptr;
  sys::Window* window_ = nullptr;  // set by CreateWindowedRender
  TevRender* render_ = nullptr;    // set by CreateWindowedRender
  std::vector<tev::SpriteImage*> images_;  // released before the renderer goes
};

}  // namespace renderer_testing
