// The sprite pixel-operation tables, written against the exported interface
// alone and run for each renderer: the software renderer in the sprite tests,
// the GPU renderer in the GL tests (skipped where no GL context can be had).
// A test program runs them by compiling sprite_pixel_ops_table.cpp and
// instantiating the suite with its renderer:
//   INSTANTIATE_TEST_SUITE_P(Software, SpritePixelOpsTableTest,
//                            ::testing::Values(SoftwarePixelOps()), PixelOpsName);
//
// Tolerance: every operation works on the image's CPU copy (the texture's
// copy under the GPU renderer) by the same kernels, so the pixels must be
// exact, alpha included. Only the soften and blur options, which the GPU
// renderer runs by its own code over its texture, may part from the
// software formulas by the renderer's stated filter tolerance per channel.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "media/render/render_device.h"
#include "media/render/renderer_conformance.h"
#include "support/engine_harness.h"
#include "support/files.h"

namespace sprite_testing {

struct PixelOpsRenderer {
  renderer_testing::RenderDeviceFactory factory;
  // Largest difference per colour channel of the soften and blur options
  // against the software formulas (0: exact, alpha included).
  int32_t filterTolerance;
};

inline PixelOpsRenderer SoftwarePixelOps() { return {renderer_testing::SoftwareRenderer(), 0}; }
inline std::string PixelOpsName(const ::testing::TestParamInfo<PixelOpsRenderer>& info) {
  return info.param.factory.name;
}
inline void PrintTo(const PixelOpsRenderer& renderer, std::ostream* out) { *out << renderer.factory.name; }

// The engine state, the renderer made by the factory and installed as the
// engine's (the GPU one with the renderer flag set), an active render
// object, the shared load buffer and a search folder for image files. Sprites
// made through Keep() are released at the end, so every counted block is
// checked freed.
class SpritePixelOpsTableTest : public ::testing::TestWithParam<PixelOpsRenderer> {
 protected:
  using Pixels = std::vector<uint32_t>;
  using Part = testing_support::EngineHarness::Part;

  void SetUp() override {
    const renderer_testing::RenderDeviceFactory& factory = GetParam().factory;
    if (factory.unavailable)
      if (const char* why = factory.unavailable()) GTEST_SKIP() << why;
    ASSERT_TRUE(engine_.StartState(true));
    tev::RendererCreateParams params{};
    params.clientWidth = params.virtualWidth = 16;
    params.clientHeight = params.virtualHeight = 12;
    renderer_ = factory.create(params);
    ASSERT_NE(renderer_, nullptr) << factory.name;
    if (renderer_->IsGpu()) {
      tev::g_system->direct3dRenderer = renderer_;
      tev::g_system->params.engineFlags |= tev::EngineFlagDirect3D;
    } else {
      tev::g_system->dibRenderer = renderer_;
    }
    ASSERT_TRUE(renderer_->ImageStoreCreate(64));
    ASSERT_TRUE(engine_.StartRender());
    render_ = engine_.render;
    ASSERT_TRUE(engine_.StartFileLayer(folder_.string()));
    ASSERT_TRUE(engine_.StartLoadBuffer());
  }

  void TearDown() override {
    if (render_) TevSpriteReleaseArray(render_, sprites_.data(), static_cast<int32_t>(sprites_.size()));
    sprites_.clear();
    engine_.StopPart(Part::Render);
    if (renderer_) {
      renderer_->AcquireOnThread();
      renderer_->ImageStoreRelease();
      tev::g_system->direct3dRenderer = nullptr;
      tev::g_system->dibRenderer = nullptr;
      tev::g_system->params.engineFlags &= ~tev::EngineFlagDirect3D;
      GetParam().factory.destroy(renderer_);
      renderer_ = nullptr;
    }
    engine_.Stop();
  }

  bool Gpu() const { return renderer_ && renderer_->IsGpu(); }

  SpriteRecord* Keep(SpriteRecord* sprite) {
    if (sprite) sprites_.push_back(sprite);
    return sprite;
  }
  // A hidden sprite of width x height holding pixels.
  SpriteRecord* Make(int32_t width, int32_t height, const Pixels& pixels) {
    SpriteRecord* sprite = Keep(TevSpriteCreate(render_, width, height, 0));
    EXPECT_NE(sprite, nullptr);
    EXPECT_EQ(TevSpriteSetBuffer(sprite, pixels.data(), width, height), 1);
    return sprite;
  }
  SpriteRecord* Filled(int32_t width, int32_t height, uint32_t pixel) {
    return Make(width, height, Pixels(size_t(width) * height, pixel));
  }
  // The sprite's pixels as its lock gives them (rows pitch apart).
  static Pixels Read(SpriteRecord* sprite) {
    int32_t pitch = 0, rows = 0;
    const uint32_t* pixels = TevSpriteLock(sprite, &pitch, &rows);
    Pixels out(pixels, pixels + size_t(pitch) * rows);
    TevSpriteUnlock(sprite);
    return out;
  }
  // The picture's width x height pixels, whatever the lock's pitch.
  static Pixels Picture(SpriteRecord* sprite, int32_t width, int32_t height) {
    int32_t pitch = 0, rows = 0;
    const uint32_t* pixels = TevSpriteLock(sprite, &pitch, &rows);
    Pixels out;
    for (int32_t y = 0; y < height && y < rows; ++y)
      out.insert(out.end(), pixels + size_t(y) * pitch, pixels + size_t(y) * pitch + width);
    TevSpriteUnlock(sprite);
    return out;
  }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(testing_support::WriteFile(folder_ / name, bytes));
  }

  testing_support::EngineHarness engine_;
  tev::RenderDevice* renderer_ = nullptr;
  TevRender* render_ = nullptr;
  testing_support::TempFolder folder_{"tev_pixel_ops"};
  std::vector<SpriteRecord*> sprites_;
};

}  // namespace sprite_testing
