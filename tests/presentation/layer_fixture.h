// A fixture for the layer code on a game folder of its own: the engine state,
// a software renderer of a small virtual size drawing into a hidden window,
// the game's render object and the shared load buffer. Tests assemble scripts
// (their File.dat names the images), write image files into the folder
// "data", run whole frames of the start task and read the back buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "core/memory.h"
#include "core/render_list.h"
#include "script/command_group_table.h"
#include "shell/game_folder_fixture.h"
#include "format/script_image.h"
#include "script/script_runtime.h"
#include "shell/start_task.h"
#include "shell/system_files.h"
#include "media/render/dib_renderer.h"
#include "media/image/image_fixtures.h"
#include "presentation/graphic_table.h"
#include "presentation/layer_object.h"
#include "presentation/run_queue.h"
#include "presentation/sprite_layer.h"
#include "support/capture.h"
#include "support/game_folder.h"
#include "sys/clock.h"
#include "sys/window.h"

namespace layer_testing {

using Pixels = std::vector<uint32_t>;
using testing_support::DebugOutputCapture;

// A GE image of method 0 (raw pixels) placed at (x, y).
inline fixtures::Bytes GeImage(int32_t width, int32_t height, const Pixels& pixels, int32_t x = 0, int32_t y = 0) {
  fixtures::Bytes raw;
  for (uint32_t pixel : pixels)
    for (int shift = 0; shift < 32; shift += 8) raw.push_back(static_cast<uint8_t>(pixel >> shift));
  fixtures::Bytes file = fixtures::MakeGe(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0, raw);
  fixtures::PutU32(file, 4, static_cast<uint32_t>(x));
  fixtures::PutU32(file, 8, static_cast<uint32_t>(y));
  return file;
}

using testing_support::GraphicRecordOf;
// A "graphic.dat" image of the records.
inline std::vector<uint8_t> GraphicFile(const std::vector<adv::GraphicRecord>& records) {
  return testing_support::GraphicTableFile(records);
}

// The software renderer's draw of a pixel over opaque black with the colour
// multiplier k (its alpha blend in 8-bit steps).
inline uint32_t OnBlack(uint32_t source, uint32_t k = 0xFFFFFFFFu) {
  const uint32_t m = (source >> 24) * (k >> 24) / 256;
  uint32_t result = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t s = (source >> shift) & 0xFF, c = (k >> shift) & 0xFF;
    result |= (((s * c / 256) * m) / 256) << shift;
  }
  return result;
}

class LayerTest : public GameFolderTest {
 protected:
  static constexpr int32_t Width = 64;
  static constexpr int32_t Height = 48;

  void SetUp() override {
    GameFolderTest::SetUp();
    ASSERT_TRUE(engine_.StartLoadBuffer());
    ASSERT_TRUE(engine_.StartWindow(Width, Height));
    ASSERT_TRUE(engine_.StartSoftwareRenderer(Width, Height, 256));
    ASSERT_TRUE(engine_.StartRender());
    sys::clockInstallFake(1000);
    TevUpdateTime();
    ctx_->render = engine_.render;
    // The game thread holds RenderLock for its whole task pass.
    ASSERT_EQ(TevRenderLockEnter(), 1);
    adv::AdvScriptContextIdSet(adv::ContextMain);
    adv::AdvScriptFrameHookSet(nullptr);
    adv::AdvLayerInitAll(ctx_->spriteLayers);
  }

  void TearDown() override {
    // Deferred releases run, then every layer and object goes.
    adv::AdvRunExecute(ctx_);
    adv::AdvLayerInitAll(ctx_->spriteLayers);
    while (adv::LayerObject* object = adv::AdvLayerObjectFirst()) adv::AdvLayerObjectReleaseNow(object);
    adv::AdvRunExecute(ctx_);
    adv::AdvGraphicTableFree();
    adv::AdvCommandGroupTableInit();
    TevRenderLockLeave();
    TevRenderSetActive(nullptr);
    ctx_->render = nullptr;
    TevMemoryFree(data_->accessBitmap);
    TevMemoryFree(data_->readFlagBitmap);
    data_->accessBitmap = nullptr;
    data_->readFlagBitmap = nullptr;
    sys::clockRemoveFake();
    GameFolderTest::TearDown();
  }

  void WriteImage(const std::string& name, const fixtures::Bytes& bytes) { WriteFile(root_ / "data" / name, bytes); }
  void WriteGe(const std::string& name, int32_t width, int32_t height, uint32_t pixel, int32_t x = 0, int32_t y = 0) {
    WriteImage(name, GeImage(width, height, Pixels(size_t(width) * height, pixel), x, y));
  }

  // Assembles and installs the script, with the access bitmaps its File.dat needs.
  void Load(const std::string& source) {
    GameFolderTest::Load(source);
    adv::AdvSystemBitmapsEnsure(data_.get());
  }
  // Assembles the script and runs it up to its first yield (or its end).
  void Script(const std::string& source) {
    Load(source);
    Run();
  }

  // One frame as the engine runs it: the start task's step (the script up to
  // its next yield, then the layer steps), then the frame render.
  Pixels Frame(uint32_t advanceMs = 16) {
    sys::clockAdvance(advanceMs);
    TevUpdateTime();
    adv::AdvStartTaskUpdate(data_.get());
    EXPECT_EQ(tev::RenderFrame(), 1);
    return BackBuffer();
  }
  // Only the layer steps of a frame and the frame render (no script).
  Pixels Draw() {
    adv::AdvLayerUpdate(ctx_->spriteLayers);
    adv::AdvLayerObjectApplyAll();
    EXPECT_EQ(tev::RenderFrame(), 1);
    return BackBuffer();
  }

  Pixels BackBuffer() const {
    const tev::PixelBuffer& back = renderer_->BackBuffer();
    return Pixels(back.pixels, back.pixels + size_t(back.width) * back.height);
  }
  static uint32_t At(const Pixels& pixels, int32_t x, int32_t y) { return pixels[size_t(y) * Width + x]; }

  adv::SpriteLayer& Layer(int32_t n) { return ctx_->spriteLayers[n]; }
  SpriteRecord* SpriteOf(int32_t n) { return Layer(n).object ? Layer(n).object->hSprite : nullptr; }
  SpriteInfo InfoOf(int32_t n) {
    SpriteInfo info{};
    TevSpriteGetInfo(SpriteOf(n), &info);
    return info;
  }
  int32_t QueuedOps() const { return TevListGetDataCount(ctx_->returnList, adv::ListLayerOp); }
  const adv::PendingLayerOp* QueuedOp(int32_t n) const {
    return reinterpret_cast<const adv::PendingLayerOp*>(TevListGetData(ctx_->returnList, adv::ListLayerOp, n));
  }

  sys::Window*& window_ = engine_.window;
  tev::DibRenderer*& renderer_ = engine_.renderer;
};

}  // namespace layer_testing
