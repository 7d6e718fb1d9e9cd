// The GPU renderer's own rules: the render target's size and where the
// virtual screen lies in it, the back buffer and final quad, the present
// filters, injected device loss with reset and restore, texture rounding,
// addressing and filters, the last cross-fade frame, captures, the raster
// grid (also past 16-bit indices), and the effect module present, absent or
// not asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TEV.h"
#include "core/debug_tool.h"
#include "core/engine_messages.h"
#include "core/engine_state.h"
#include "core/main_window.h"
#include "gl/gpu_factory.h"
#include "media/pixels/sine_table.h"
#include "media/render/gl/gpu_renderer.h"
#include "support/capture.h"
#include "sys/error.h"
#include "sys/text_codec.h"

namespace {

using Pixels = std::vector<uint32_t>;

class GpuRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = gl_testing::GlUnavailable()) GTEST_SKIP() << why;
    ASSERT_NE(tev::SystemCreate(), nullptr);
    tev::Direct3DRenderer::SetModuleFolder(gl_testing::BuildModuleFolder());
  }
  void TearDown() override {
    if (!tev::g_system) return;  // skipped
    Destroy();
    EXPECT_EQ(TevGetAllocCount(), 0) << "every counted block is freed";
    tev::SystemDestroy();
  }

  // A renderer for a virtual size and a client size; rendererBits and the
  // filters as given.
  tev::Direct3DRenderer* Make(int32_t virtualWidth, int32_t virtualHeight, int32_t clientWidth = 0,
                              int32_t clientHeight = 0, uint32_t rendererBits = tev::RendererBitShaderEffects,
                              int32_t presentFilter = 2, int32_t spriteFilter = 2) {
    Destroy();
    tev::RendererCreateParams params{};
    params.virtualWidth = virtualWidth;
    params.virtualHeight = virtualHeight;
    params.clientWidth = clientWidth ? clientWidth : virtualWidth;
    params.clientHeight = clientHeight ? clientHeight : virtualHeight;
    params.rendererBits = rendererBits;
    params.presentFilter = presentFilter;
    params.spriteFilter = spriteFilter;
    params.acceptSoftwareRasteriser = 1;  // asked for explicitly, as "/DX" does
    window_ = gl_testing::MakeGlWindow(params.clientWidth, params.clientHeight);
    if (!window_) return nullptr;
    params.hwnd = window_;
    renderer_ = static_cast<tev::Direct3DRenderer*>(tev::D3DRendererCreate(params));
    if (!renderer_) return nullptr;
    tev::g_system->direct3dRenderer = renderer_;
    EXPECT_TRUE(renderer_->ImageStoreCreate(16));
    return renderer_;
  }

  void Destroy() {
    if (renderer_) {
      renderer_->AcquireOnThread();
      for (tev::SpriteImage* image : images_) {
        renderer_->ImageRelease(image->slot);
        TevMemoryFree(image);
      }
      images_.clear();
      renderer_->ImageStoreRelease();
      tev::g_system->direct3dRenderer = nullptr;
      tev::D3DRendererDestroy(renderer_);
      renderer_ = nullptr;
    }
    if (window_) sys::windowDestroy(window_);
    window_ = nullptr;
  }

  tev::SpriteImage* Image(int32_t width, int32_t height, const Pixels& pixels) {
    tev::SpriteImage* image = renderer_->ImageCreate(width, height);
    EXPECT_NE(image, nullptr);
    if (!image) return nullptr;
    int32_t pitch = 0;
    uint32_t* out = renderer_->LockPixels(image, &pitch);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) out[size_t(y) * pitch + x] = pixels[size_t(y) * width + x];
    renderer_->UnlockPixels(image);
    images_.push_back(image);
    return image;
  }

  static tev::SpriteDrawParams Sprite(tev::SpriteImage* image, float x, float y) {
    tev::SpriteDrawParams params{};
    params.image = image;
    params.x = x;
    params.y = y;
    params.scaleX = params.scaleY = 1.0f;
    params.srcRight = image->width;
    params.srcBottom = image->height;
    params.color = 0xFFFFFFFFu;
    params.renderMode = 1;
    return params;
  }

  // Pixels of a target (rows top-down, alpha 255 where it has none).
  Pixels Read(const tev::gpu::RenderTarget* target, int32_t x, int32_t y, int32_t width, int32_t height) {
    Pixels pixels(size_t(width) * height, 0);
    EXPECT_TRUE(renderer_->Device()->ReadPixels(target, x, y, width, height, pixels.data(), width));
    return pixels;
  }
  uint32_t TargetPixel(int32_t x, int32_t y) { return Read(renderer_->renderTarget, x, y, 1, 1)[0] & 0xFFFFFF; }
  // The virtual screen's pixel (x, y) as drawn.
  uint32_t At(int32_t x, int32_t y) {
    const int32_t left = (renderer_->targetWidth - renderer_->geometry.virtualWidth) / 2;
    const int32_t top = (renderer_->targetHeight - renderer_->geometry.virtualHeight) / 2;
    return TargetPixel(left + x, top + y);
  }

  sys::Window* window_ = nullptr;
  tev::Direct3DRenderer* renderer_ = nullptr;
  std::vector<tev::SpriteImage*> images_;
};

TEST_F(GpuRendererTest, TheRenderTargetIsASquareWithTheVirtualScreenInItsCentre) {
  struct Case {
    bool pow2;
    int32_t side, left, top;
  };
  for (const Case& c : {Case{false, 1280, 0, 280}, Case{true, 2048, 384, 664}}) {
    ASSERT_NE(Make(1280, 720, 64, 36), nullptr);
    if (c.pow2) {
      // The game's flag takes effect for the targets at the next reset.
      TevSetPow(1);
      testing_support::DebugOutputCapture capture;
      EXPECT_EQ(renderer_->ResetDevice(), 4);
    }
    EXPECT_EQ(renderer_->targetWidth, c.side);
    EXPECT_EQ(renderer_->targetHeight, c.side);
    tev::SpriteImage* dot = Image(1, 1, {0xFFFFFFFFu});
    renderer_->FrameClear(0xFF000000u);
    ASSERT_GE(renderer_->FrameBegin(), 0);
    renderer_->DrawSprite(Sprite(dot, 0, 0));
    EXPECT_EQ(TargetPixel(c.left, c.top), 0xFFFFFFu) << c.side;
    EXPECT_EQ(TargetPixel(c.left, c.top - 1), 0u);
    if (c.left > 0) {
      EXPECT_EQ(TargetPixel(c.left - 1, c.top), 0u);
    }
    renderer_->FrameEnd();
  }
}

// The object TevGetCore gives begins with the device's limits as GL states
// them; the renderer behind it is the one every render callback reaches.
TEST_F(GpuRendererTest, ItsObjectBeginsWithTheTextureLimitsGlGives) {
  ASSERT_NE(Make(16, 12), nullptr);
  void* core = TevGetCore();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(tev::AsRenderDevice(core), renderer_);
  const auto* limits = static_cast<const TevDeviceLimits*>(core);
  using GetIntegerv = void (*)(uint32_t, int32_t*);
  using GetStringi = const unsigned char* (*)(uint32_t, uint32_t);
  auto getIntegerv = reinterpret_cast<GetIntegerv>(sys::glGetProcAddress("glGetIntegerv"));
  auto getStringi = reinterpret_cast<GetStringi>(sys::glGetProcAddress("glGetStringi"));
  ASSERT_TRUE(getIntegerv && getStringi);
  constexpr uint32_t MaxTextureSize = 0x0D33, NumExtensions = 0x821D, Extensions = 0x1F03;
  int32_t maxTexture = 0, extensionCount = 0;
  getIntegerv(MaxTextureSize, &maxTexture);
  EXPECT_GT(maxTexture, 0);
  EXPECT_EQ(limits->maxTextureWidth, maxTexture);
  EXPECT_EQ(limits->maxTextureHeight, maxTexture);
  EXPECT_EQ(limits->textureCaps, 0u) << "GL 3.3 takes textures of any side";
  EXPECT_EQ(limits->reserved, 0u);
  getIntegerv(NumExtensions, &extensionCount);
  bool memoryKnown = false;
  for (int32_t i = 0; i < extensionCount; ++i) {
    const std::string name = reinterpret_cast<const char*>(getStringi(Extensions, uint32_t(i)));
    memoryKnown = memoryKnown || name == "GL_NVX_gpu_memory_info" || name == "GL_ATI_meminfo";
  }
  if (memoryKnown)
    EXPECT_GT(limits->availableTextureMemory, 0u);
  else
    EXPECT_EQ(limits->availableTextureMemory, 0u) << "no driver figure: 0, not a guess";
  // A side past the limit is refused.
  EXPECT_EQ(renderer_->ImageCreate(maxTexture + 1, 1), nullptr);
}

// The renderer names that count as no graphics device: Mesa's rasterisers
// that draw with the processor; a hardware driver built with LLVM does not.
TEST(GpuDeviceNames, SoftwareRasterisersAreToldFromHardwareDrivers) {
  struct Case {
    const char* renderer;
    bool software;
  };
  for (const Case& c : {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, Case{"softpipe", true},
                        Case{"Mesa X11 SWRAST", true}, Case{"Software Rasterizer", true},
                        Case{"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-9-amd64)", false},
                        Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                        Case{"NVIDIA GeForce RTX 3060/PCIe/SSE2", false}, Case{"", false}})
    EXPECT_EQ(tev::gpu::IsSoftwareRasteriser(c.renderer), c.software) << c.renderer;
}

TEST_F(GpuRendererTest, ASmallClientKeepsAVirtualSizedBackBufferAndAQuadOfItsOwnSize) {
  ASSERT_NE(Make(1280, 720, 640, 360), nullptr);
  EXPECT_EQ(renderer_->presentParams.backBufferWidth, 1280);
  EXPECT_EQ(renderer_->presentParams.backBufferHeight, 720);
  EXPECT_EQ(renderer_->backBuffer->Width(), 1280);
  const float corners[4][2] = {{-0.5f, -0.5f}, {639.5f, -0.5f}, {639.5f, 359.5f}, {-0.5f, 359.5f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(renderer_->finalQuad[i].x, corners[i][0]) << i;
    EXPECT_EQ(renderer_->finalQuad[i].y, corners[i][1]) << i;
  }
  // The picture fills the client-sized corner; the rest stays black.
  renderer_->FrameClear(0xFF3060C0u);
  ASSERT_GE(renderer_->FrameBegin(), 0);
  renderer_->FrameEnd();
  EXPECT_EQ(Read(renderer_->backBuffer, 639, 359, 1, 1)[0], 0xFF3060C0u);
  EXPECT_EQ(Read(renderer_->backBuffer, 640, 100, 1, 1)[0], 0xFF000000u);
  EXPECT_EQ(Read(renderer_->backBuffer, 100, 360, 1, 1)[0], 0xFF000000u);
  EXPECT_EQ(renderer_->Present(nullptr), tev::PresentResult::Ok);
}

TEST_F(GpuRendererTest, FullScreenShowsThePictureByThePresentFilterAndBlackForUnknownFilters) {
  for (int32_t filter : {0, 1, 2, 3, 4, 7}) {
    ASSERT_NE(Make(32, 24, 32, 24, tev::RendererBitShaderEffects, filter), nullptr);
    renderer_->geometry.windowed = 0;
    renderer_->FrameClear(0xFFFFFFFFu);
    ASSERT_GE(renderer_->FrameBegin(), 0);
    renderer_->FrameEnd();
    const uint32_t expected = filter <= 3 ? 0xFFFFFFFFu : 0xFF000000u;
    EXPECT_EQ(Read(renderer_->backBuffer, 16, 12, 1, 1)[0], expected) << "filter " << filter;
  }
}

TEST_F(GpuRendererTest, AnInjectedLossDrawsNothingUntilTheResetRestoresTheDevice) {
  ASSERT_NE(Make(32, 24), nullptr);
  tev::SpriteImage* white = Image(4, 4, Pixels(16, 0xFFFFFFFFu));
  renderer_->Device()->InjectLoss();
  EXPECT_EQ(renderer_->Present(nullptr), tev::PresentResult::DeviceLost);
  EXPECT_EQ(renderer_->lost, 1);
  EXPECT_EQ(renderer_->CheckDevice(), 4);
  EXPECT_EQ(renderer_->FrameBegin(), 0);
  renderer_->FrameClear(0xFFFFFFFFu);
  EXPECT_EQ(renderer_->DrawSprite(Sprite(white, 2, 2)), 1);
  Pixels captured(32 * 24, 7u);
  EXPECT_EQ(renderer_->CaptureBackBuffer(captured.data(), 32, 24), 0);
  EXPECT_EQ(captured[0], 7u);

  // Failed resets: lost (2) and not repairable (5), each with its line.
  struct Case {
    tev::gpu::ResetFailure failure;
    int32_t result;
    const char* line;
  };
  for (const Case& c : {Case{tev::gpu::ResetFailure::DeviceLost, 2, "デバイスが消失していて、リセットできない。\n"},
                        Case{tev::gpu::ResetFailure::Other, 5, "デバイスの修復に失敗。\n"}}) {
    renderer_->Device()->InjectResetFailures(1, c.failure);
    testing_support::DebugOutputCapture capture;
    EXPECT_EQ(renderer_->ResetDevice(), c.result);
    EXPECT_EQ(renderer_->lost, 1);
    EXPECT_NE(sys::lastError(), 0u);
    EXPECT_NE(capture.text().find(sys::cp932(c.line)), std::string::npos) << capture.text();
  }

  testing_support::DebugOutputCapture capture;
  EXPECT_EQ(renderer_->ResetDevice(), 4);
  EXPECT_EQ(capture.text(), "Reset -> start : Tev3DDeviceReset\nReset -> end : Tev3DDeviceReset\n");
  EXPECT_EQ(renderer_->lost, 0);
  EXPECT_EQ(sys::lastError(), 0u);
  EXPECT_EQ(renderer_->CheckDevice(), 0);
  renderer_->FrameClear(0xFF000000u);
  ASSERT_GE(renderer_->FrameBegin(), 0);
  renderer_->DrawSprite(Sprite(white, 2, 2));
  EXPECT_EQ(At(3, 3), 0xFFFFFFu);
  EXPECT_EQ(renderer_->Present(nullptr), tev::PresentResult::Ok);
}

TEST_F(GpuRendererTest, TheWindowRestoresALostDeviceAndRetriesWhileItStaysLost) {
  ASSERT_NE(Make(32, 24), nullptr);
  renderer_->Device()->InjectLoss();
  renderer_->Device()->InjectResetFailures(1, tev::gpu::ResetFailure::DeviceLost);
  {
    // The first reset fails with the device lost: the restore gives up for now.
    testing_support::DebugOutputCapture capture;
    EXPECT_EQ(tev::EngineWindowProc(window_, tev::EngineMsgDeviceRestore, 0, 0), 1);
    EXPECT_NE(capture.text().find("Reset : D3DERR_DEVICELOST\n"), std::string::npos) << capture.text();
  }
  // The restore gave the device back; a later request succeeds.
  EXPECT_FALSE(renderer_->Device()->IsCurrent());
  renderer_->Device()->InjectLoss();
  testing_support::DebugOutputCapture capture;
  EXPECT_EQ(tev::EngineWindowProc(window_, tev::EngineMsgDeviceRestore, 0, 0), 0);
  EXPECT_NE(capture.text().find("Resset -> ok\n"), std::string::npos) << capture.text();
  EXPECT_NE(capture.text().find("Reset -> not lost\n"), std::string::npos) << capture.text();
  ASSERT_TRUE(renderer_->AcquireOnThread());
  EXPECT_EQ(renderer_->lost, 0);

  // The retry: up to ten resets until one succeeds.
  renderer_->Device()->InjectLoss();
  renderer_->Device()->InjectResetFailures(3, tev::gpu::ResetFailure::Other);
  EXPECT_EQ(renderer_->WaitResettable(), 0);
  renderer_->Device()->InjectLoss();
  renderer_->Device()->InjectResetFailures(10, tev::gpu::ResetFailure::Other);
  EXPECT_NE(renderer_->WaitResettable(), 0);
}

TEST_F(GpuRendererTest, TexturesAreRoundedToPowersOfTwoWhenAskedAndLimitedInSize) {
  ASSERT_NE(Make(32, 24), nullptr);
  for (bool pow2 : {false, true}) {
    TevSetPow(pow2 ? 1 : 0);
    tev::SpriteImage* image = renderer_->ImageCreate(800, 600);
    ASSERT_NE(image, nullptr);
    images_.push_back(image);
    const tev::TextureSlot* slot = renderer_->SlotOf(image);
    EXPECT_EQ(slot->textureWidth, pow2 ? 1024 : 800);
    EXPECT_EQ(slot->textureHeight, pow2 ? 1024 : 600);
    EXPECT_EQ(image->width, 800);
    int32_t pitch = 0;
    EXPECT_NE(renderer_->LockPixels(image, &pitch), nullptr);
    EXPECT_EQ(pitch, slot->textureWidth);
    renderer_->UnlockPixels(image);
  }
  TevSetPow(0);
  EXPECT_EQ(renderer_->ImageCreate(renderer_->caps.maxTextureWidth + 1, 4), nullptr);
  EXPECT_EQ(renderer_->ImageCreate(0, 4), nullptr);
}

// Past the image, addressing 1 repeats the image; clamping (any other value)
// repeats its edge texels. Either way the sprite keeps the size of its
// source rectangle.
TEST_F(GpuRendererTest, AddressingOneRepeatsTheImageAndClampRepeatsItsEdge) {
  ASSERT_NE(Make(16, 8), nullptr);
  tev::SpriteImage* pair = Image(2, 1, {0xFFFF0000u, 0xFF0000FFu});
  for (int32_t addressing : {0, 1}) {
    renderer_->FrameClear(0xFF000000u);
    ASSERT_GE(renderer_->FrameBegin(), 0);
    tev::SpriteDrawParams sprite = Sprite(pair, 2, 3);
    sprite.srcRight = 6;
    sprite.addressing = addressing;
    renderer_->DrawSprite(sprite);
    for (int32_t column = 0; column < 7; ++column) {
      const uint32_t expected = column == 6                        ? 0u
                                : addressing == 1 || column < 2 ? (column % 2 ? 0x0000FFu : 0xFF0000u)
                                                                 : 0x0000FFu;
      EXPECT_EQ(At(2 + column, 3), expected) << "addressing " << addressing << " column " << column;
    }
    renderer_->FrameEnd();
  }
}

// A source rectangle wider than the image is scaled and turned about its own
// centre, as the software renderer does: the image does not move toward the
// rectangle's middle.
TEST_F(GpuRendererTest, AScaledOrTurnedRectangleWiderThanItsImageKeepsItsCentre) {
  ASSERT_NE(Make(32, 16, 0, 0, tev::RendererBitShaderEffects, 2, 1), nullptr);
  tev::SpriteImage* pair = Image(2, 2, {0xFFFF0000u, 0xFF0000FFu, 0xFFFF0000u, 0xFF0000FFu});
  struct Case {
    float scale;
    float rotation;
    const char* row;  // x 4 to 17 of row 4: r red, b blue, . black
  };
  const Case cases[] = {
      {2.0f, 0.0f, ".rrbbbbbbbbbb."},
      {1.0f, 256.0f, "....bbbbbr...."},
      {2.0f, 256.0f, ".bbbbbbbbbbrr."},
  };
  for (const Case& c : cases) {
    renderer_->FrameClear(0xFF000000u);
    ASSERT_GE(renderer_->FrameBegin(), 0);
    // A 6 x 2 rectangle centred on (11, 5).
    tev::SpriteDrawParams sprite = Sprite(pair, 8, 4);
    sprite.srcRight = 6;
    sprite.scaleX = sprite.scaleY = c.scale;
    sprite.rotateZ = c.rotation;
    renderer_->DrawSprite(sprite);
    std::string row;
    for (int32_t x = 4; x < 18; ++x) {
      const uint32_t pixel = At(x, 4);
      row += pixel == 0xFF0000u ? 'r' : pixel == 0x0000FFu ? 'b' : pixel == 0 ? '.' : '?';
    }
    EXPECT_EQ(row, c.row) << "scale " << c.scale << " rotation " << c.rotation;
    renderer_->FrameEnd();
  }
}

TEST_F(GpuRendererTest, AnUnscaledSpriteIsPointSampledUnderTheLinearSpriteFilter) {
  ASSERT_NE(Make(16, 8), nullptr);
  EXPECT_EQ(renderer_->spriteFilter, 2);
  tev::SpriteImage* pair = Image(2, 1, {0xFF000000u, 0xFFFFFFFFu});
  // At x = 3.75 pixel 4 samples the first texel a quarter texel from the
  // second: point sampling gives black, linear sampling a grey.
  for (float scale : {1.0f, 1.001f}) {
    renderer_->FrameClear(0xFF000000u);
    ASSERT_GE(renderer_->FrameBegin(), 0);
    tev::SpriteDrawParams sprite = Sprite(pair, 3.75f, 2);
    sprite.scaleX = scale;
    renderer_->DrawSprite(sprite);
    const uint32_t pixel = At(4, 2);
    if (scale == 1.0f) {
      EXPECT_EQ(pixel, 0u);
      EXPECT_EQ(At(5, 2), 0xFFFFFFu);
    } else {
      EXPECT_GT(pixel & 0xFF, 0x20u) << std::hex << pixel;
      EXPECT_LT(pixel & 0xFF, 0xE0u) << std::hex << pixel;
    }
    renderer_->FrameEnd();
  }
}

TEST_F(GpuRendererTest, TheLastCrossFadeFrameShowsOnlyTheAppearingSprite) {
  ASSERT_NE(Make(16, 8), nullptr);
  tev::SpriteImage* green = Image(2, 2, Pixels(4, 0xFF00FF00u));
  tev::SpriteImage* blue = Image(2, 2, Pixels(4, 0xFF0000FFu));
  renderer_->FrameClear(0xFFFF0000u);
  ASSERT_GE(renderer_->FrameBegin(), 0);
  tev::SpriteDrawParams appearing = Sprite(green, 4, 3);
  tev::SpriteDrawParams disappearing = Sprite(blue, 4, 3);
  disappearing.color = 0x00FFFFFFu;
  EXPECT_EQ(renderer_->DrawTransition({appearing, disappearing, 1.0f}), 1);
  EXPECT_EQ(At(4, 3), 0x00FF00u);
  EXPECT_EQ(At(5, 4), 0x00FF00u);
  EXPECT_EQ(At(3, 3), 0xFF0000u);
  EXPECT_EQ(At(6, 3), 0xFF0000u);
  // Halfway, the two blend.
  appearing.color = 0x7FFFFFFFu;
  disappearing.color = 0x80FFFFFFu;
  renderer_->FrameClear(0xFFFF0000u);
  renderer_->DrawTransition({appearing, disappearing, 0.5f});
  const uint32_t half = At(4, 3);
  EXPECT_NEAR(int(half >> 8 & 0xFF), 127, 2);
  EXPECT_NEAR(int(half & 0xFF), 128, 2);
  EXPECT_EQ(half >> 16, 0u);
  renderer_->FrameEnd();
}

// The effect targets are made by the first draw that needs them, not with
// the device: a frame of plain sprites leaves them unmade; the first
// cross-fade makes them, and after a reset the next one makes them again.
TEST_F(GpuRendererTest, TheEffectTargetsAreMadeByTheFirstDrawThatNeedsThem) {
  ASSERT_NE(Make(16, 8), nullptr);
  tev::SpriteImage* green = Image(2, 2, Pixels(4, 0xFF00FF00u));
  tev::SpriteImage* blue = Image(2, 2, Pixels(4, 0xFF0000FFu));
  for (int round = 0; round < 2; ++round) {
    renderer_->FrameClear(0xFFFF0000u);
    ASSERT_GE(renderer_->FrameBegin(), 0);
    EXPECT_EQ(renderer_->DrawSprite(Sprite(green, 1, 1)), 1);
    EXPECT_EQ(renderer_->effectTargets[0], nullptr) << round;
    EXPECT_EQ(renderer_->effectTargets[1], nullptr) << round;
    tev::SpriteDrawParams disappearing = Sprite(blue, 4, 3);
    disappearing.color = 0x00FFFFFFu;
    EXPECT_EQ(renderer_->DrawTransition({Sprite(green, 4, 3), disappearing, 1.0f}), 1);
    EXPECT_NE(renderer_->effectTargets[0], nullptr) << round;
    EXPECT_NE(renderer_->effectTargets[1], nullptr) << round;
    EXPECT_EQ(At(4, 3), 0x00FF00u) << round;
    renderer_->FrameEnd();
    ASSERT_EQ(renderer_->ResetDevice(), 4);
  }
}

TEST_F(GpuRendererTest, ACaptureNeedsADestinationOfTheVirtualSize) {
  ASSERT_NE(Make(16, 8), nullptr);
  renderer_->FrameClear(0xFF102030u);
  Pixels exact(16 * 8, 0);
  EXPECT_EQ(renderer_->CaptureBackBuffer(exact.data(), 16, 8), 1);
  EXPECT_EQ(exact[0], 0xFF102030u);
  EXPECT_EQ(exact.back(), 0xFF102030u);
  Pixels small(15 * 8, 0);
  EXPECT_EQ(renderer_->CaptureBackBuffer(small.data(), 15, 8), 0);
  EXPECT_EQ(renderer_->CaptureBackBuffer(small.data(), 16, 7), 0);
  EXPECT_EQ(small[0], 0u);
}

TEST_F(GpuRendererTest, ARenderTargetOf1280HasAGridOf81By81Cells) {
  ASSERT_NE(Make(1280, 720, 64, 36), nullptr);
  ASSERT_NE(renderer_->fxState, nullptr);
  EXPECT_EQ(renderer_->fxState->gridColumns, 82);
  EXPECT_EQ(renderer_->fxState->gridRows, 82);
  EXPECT_EQ(renderer_->fxState->vertexCount, 82 * 82);
  EXPECT_EQ(renderer_->fxState->primitiveCount, 13122);
}

TEST_F(GpuRendererTest, ShaderEffectsAreMadeOnlyWhenAskedFor) {
  ASSERT_NE(Make(32, 24), nullptr);
  EXPECT_EQ(renderer_->fxState->loaded, 7u);
  EXPECT_EQ(renderer_->fxState->vertexShaderLevel, 0x91u);
  EXPECT_EQ(renderer_->fxState->pixelShaderLevel, 0x9Fu);
  ASSERT_NE(Make(32, 24, 0, 0, 0), nullptr);
  ASSERT_NE(renderer_->fxState, nullptr);
  EXPECT_EQ(renderer_->fxState->loaded, 0u);
  EXPECT_EQ(renderer_->fxState->drawEffect, nullptr);
  EXPECT_EQ(renderer_->fxState->rasterEffect, nullptr);
  EXPECT_EQ(renderer_->fxState->radialBlurEffect, nullptr);
  EXPECT_NE(renderer_->fxState->grid, nullptr);
}

// A wave strong enough to move most pixels of a small picture.
constexpr tev::RasterValues StrongWave{0.2f, 1.5f, 1.5f};

TEST_F(GpuRendererTest, WithoutTheRasterEffectTheWaveShowsThroughTheGrid) {
  ASSERT_NE(Make(32, 24, 0, 0, 0), nullptr);
  Pixels stripes(16 * 16);
  for (size_t i = 0; i < stripes.size(); ++i) stripes[i] = (i / 16) % 2 ? 0xFFFFFFFFu : 0xFF0000FFu;
  tev::SpriteImage* image = Image(16, 16, stripes);
  auto draw = [&](const tev::RasterValues* values) {
    renderer_->FrameClear(0xFF000000u);
    EXPECT_GE(renderer_->FrameBegin(), 0);
    tev::SpriteDrawParams sprite = Sprite(image, 8, 4);
    tev::FxEvaluation fx{tev::FxEffectIdRaster, values};
    if (values) sprite.fx = &fx;
    renderer_->DrawSprite(sprite);
    Pixels picture(32 * 24);
    renderer_->CaptureBackBuffer(picture.data(), 32, 24);
    renderer_->FrameEnd();
    return picture;
  };
  const Pixels plain = draw(nullptr);
  // A still wave through the grid leaves the sprite where it is: the grid
  // spans the target and takes no second world matrix.
  const tev::RasterValues still{0.3f, 0, 0};
  const Pixels stillWave = draw(&still);
  size_t differing = 0;
  for (size_t i = 0; i < plain.size(); ++i) differing += (plain[i] != stillWave[i]);
  EXPECT_LE(differing, 24u);
  const Pixels waved = draw(&StrongWave);
  differing = 0;
  for (size_t i = 0; i < plain.size(); ++i) differing += (plain[i] != waved[i]);
  EXPECT_GT(differing, 40u);

  // The whole-screen wave goes through the grid as well.
  renderer_->FrameClear(0xFF000000u);
  ASSERT_GE(renderer_->FrameBegin(), 0);
  renderer_->DrawSprite(Sprite(image, 8, 4));
  renderer_->DrawScreenFx(tev::FxEffectIdRaster, &StrongWave);
  Pixels screen(32 * 24);
  renderer_->CaptureBackBuffer(screen.data(), 32, 24);
  renderer_->FrameEnd();
  EXPECT_NE(screen, plain);
}

TEST_F(GpuRendererTest, TheGridReachesTheBottomOfATargetOf4096) {
  // A tall virtual screen makes a 4096-square target: 258 x 258 grid
  // vertices, so the cells below row 4064 need indices past 16 bits.
  ASSERT_NE(Make(16, 4096, 16, 64, 0), nullptr);
  ASSERT_EQ(renderer_->targetHeight, 4096);
  ASSERT_NE(renderer_->fxState, nullptr);
  ASSERT_NE(renderer_->fxState->grid, nullptr);
  EXPECT_GT(renderer_->fxState->vertexCount, 65536);
  tev::SpriteImage* white = Image(8, 16, Pixels(8 * 16, 0xFFFFFFFFu));
  // A still wave through the grid draws the sprite where it stands.
  const tev::RasterValues still{0.3f, 0, 0};
  tev::FxEvaluation fx{tev::FxEffectIdRaster, &still};
  for (float y : {8.0f, 4072.0f}) {
    renderer_->FrameClear(0xFF000000u);
    ASSERT_GE(renderer_->FrameBegin(), 0);
    tev::SpriteDrawParams sprite = Sprite(white, 4, y);
    sprite.fx = &fx;
    EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
    EXPECT_EQ(At(8, int32_t(y) + 8), 0xFFFFFFu) << "sprite at row " << y;
    EXPECT_EQ(At(1, int32_t(y) + 8), 0u);
    renderer_->FrameEnd();
  }
}

TEST_F(GpuRendererTest, WithoutTheModuleEffectsFallBackAndTheWaveDrawsThePlainPicture) {
  tev::Direct3DRenderer::SetModuleFolder("/nonexistent-folder");
  testing_support::DebugOutputCapture capture;
  ASSERT_NE(Make(32, 24, 32, 24, tev::RendererBitShaderEffects, 3), nullptr);
  EXPECT_NE(capture.text().find("Load Library Error : FX.dll \n"), std::string::npos) << capture.text();
  // No bicubic effect: the final draw falls back to unfiltered.
  EXPECT_EQ(renderer_->presentFilter, 0);
  EXPECT_EQ(renderer_->bicubicEffect, nullptr);
  ASSERT_NE(renderer_->fxState, nullptr);
  EXPECT_EQ(renderer_->fxState->grid, nullptr);
  EXPECT_EQ(renderer_->fxState->loaded, 0u);

  tev::SpriteImage* image = Image(4, 4, Pixels(16, 0xFF20C040u));
  renderer_->FrameClear(0xFF000000u);
  ASSERT_GE(renderer_->FrameBegin(), 0);
  tev::SpriteDrawParams sprite = Sprite(image, 5, 6);
  tev::FxEvaluation fx{tev::FxEffectIdRaster, &StrongWave};
  sprite.fx = &fx;
  EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
  EXPECT_EQ(At(5, 6), 0x20C040u);
  EXPECT_EQ(At(8, 9), 0x20C040u);
  EXPECT_EQ(At(9, 9), 0u);
  // The whole-screen wave leaves the picture as it is.
  EXPECT_EQ(renderer_->DrawScreenFx(tev::FxEffectIdRaster, &StrongWave), 1);
  EXPECT_EQ(At(5, 6), 0x20C040u);
  EXPECT_EQ(At(4, 6), 0u);
  renderer_->FrameEnd();
  // Effects 0 and 2 cannot be drawn: the sprite is not drawn at all.
  renderer_->FrameClear(0xFF000000u);
  fx.effectId = 2;
  renderer_->DrawSprite(sprite);
  EXPECT_EQ(At(5, 6), 0u);
}

// A back buffer of the window's size is the window's own framebuffer: the
// final draw lands in it the right way up (GL keeps the window's rows
// bottom-up) and presenting it is a swap without a copy. A back buffer of
// another size is a target of its own.
TEST_F(GpuRendererTest, ABackBufferOfTheWindowsSizeIsTheWindowsFramebuffer) {
  ASSERT_NE(Make(16, 12), nullptr);
  ASSERT_NE(renderer_->backBuffer, nullptr);
  tev::SpriteImage* image = Image(2, 2, Pixels(4, 0xFF20C040u));
  renderer_->FrameClear(0xFF000000u);
  ASSERT_GE(renderer_->FrameBegin(), 0);
  EXPECT_EQ(renderer_->DrawSprite(Sprite(image, 1, 2)), 1);
  renderer_->FrameEnd();
  EXPECT_EQ(Read(renderer_->backBuffer, 1, 2, 1, 1)[0], 0xFF20C040u);
  EXPECT_EQ(Read(renderer_->backBuffer, 2, 3, 1, 1)[0], 0xFF20C040u);
  EXPECT_EQ(Read(renderer_->backBuffer, 1, 9, 1, 1)[0], 0xFF000000u);
  EXPECT_EQ(Read(renderer_->backBuffer, 3, 2, 1, 1)[0], 0xFF000000u);
  // The window's framebuffer itself, read as GL keeps it: row 2 from the top
  // is row 9 from the bottom.
  using BindFramebuffer = void (*)(uint32_t, uint32_t);
  using ReadPixels = void (*)(int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, void*);
  auto bindFramebuffer = reinterpret_cast<BindFramebuffer>(sys::glGetProcAddress("glBindFramebuffer"));
  auto readPixels = reinterpret_cast<ReadPixels>(sys::glGetProcAddress("glReadPixels"));
  ASSERT_TRUE(bindFramebuffer && readPixels);
  constexpr uint32_t ReadFramebuffer = 0x8CA8, Bgra = 0x80E1, Rev8888 = 0x8367;
  bindFramebuffer(ReadFramebuffer, 0);
  uint32_t pixel = 0;
  readPixels(1, 9, 1, 1, Bgra, Rev8888, &pixel);
  EXPECT_EQ(pixel, 0xFF20C040u);
  EXPECT_EQ(renderer_->PresentFrame(), tev::PresentResult::Ok);
  // A client smaller than the virtual screen keeps a back buffer of the
  // virtual size, drawn apart and copied.
  ASSERT_NE(Make(32, 24, 16, 12), nullptr);
  ASSERT_NE(renderer_->backBuffer, nullptr);
  EXPECT_EQ(renderer_->backBuffer->Width(), 32);
  renderer_->FrameClear(0xFF4080C0u);
  ASSERT_GE(renderer_->FrameBegin(), 0);
  renderer_->FrameEnd();
  EXPECT_EQ(Read(renderer_->backBuffer, 3, 2, 1, 1)[0], 0xFF4080C0u);
  EXPECT_EQ(renderer_->PresentFrame(), tev::PresentResult::Ok);
}

TEST_F(GpuRendererTest, TheBicubicFinalDrawFillsTheOutput) {
  ASSERT_NE(Make(32, 24, 32, 24, tev::RendererBitShaderEffects, 3), nullptr);
  ASSERT_NE(renderer_->bicubicEffect, nullptr);
  EXPECT_EQ(renderer_->presentFilter, 3);
  renderer_->geometry.windowed = 0;
  renderer_->FrameClear(0xFF4080C0u);
  ASSERT_GE(renderer_->FrameBegin(), 0);
  renderer_->FrameEnd();
  EXPECT_EQ(Read(renderer_->backBuffer, 16, 12, 1, 1)[0], 0xFF4080C0u);
  EXPECT_EQ(Read(renderer_->backBuffer, 0, 0, 1, 1)[0], 0xFF4080C0u);
}

// The camera tool edits the renderer's camera by keys and puts it back when it
// ends, whatever the dialog's reset buttons did meanwhile.
TEST_F(GpuRendererTest, EndingTheCameraToolRestoresTheCameraEvenAfterAllReset) {
  ASSERT_NE(Make(64, 64), nullptr);
  const float eye[3] = {0.5f, 0.25f, -2.0f};
  const float at[3] = {0.5f, 0.25f, 0.0f};
  const float up[3] = {0.0f, 1.0f, 0.0f};
  renderer_->D3DSetCamera(eye, at, up);
  tev::InputState& input = tev::g_system->input;
  input = tev::InputState{};
  tev::CameraToolData tool{};
  tev::CameraCtrlTaskStart(&tool);

  // RIGHT steps the angle index and places the look-at point around the orbit centre.
  input.keyOn = 1u << 10;
  tev::CameraCtrlTaskStep(&tool);
  EXPECT_EQ(tool.angle, 1);
  EXPECT_FLOAT_EQ(renderer_->cameraAt[0], tev::EngineSineFloat(129) + 0.5f);
  EXPECT_FLOAT_EQ(renderer_->cameraAt[2], 0.0f - tev::EngineSineFloat(1));
  EXPECT_EQ(input.keyOn, 0u);  // the game sees none of the tool's input
  input.keyOn = 1u << 9;
  tev::CameraCtrlTaskStep(&tool);
  input.keyOn = 1u << 9;
  tev::CameraCtrlTaskStep(&tool);
  EXPECT_EQ(tool.angle, 511);

  tev::DebugToolCameraReset(tev::CameraResetEye | tev::CameraResetAt | tev::CameraResetUp);
  input.keyOn = tev::KeyShift | (1u << 7);  // SHIFT + UP: eye y up by one step
  tev::CameraCtrlTaskStep(&tool);
  EXPECT_FLOAT_EQ(renderer_->cameraEye[1], 1.0f / 600.0f);
  EXPECT_EQ(renderer_->cameraAt[0], 0.0f);
  EXPECT_EQ(renderer_->cameraUp[1], 0.0f);

  tev::CameraCtrlTaskEnd(&tool);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(renderer_->cameraEye[i], eye[i]);
    EXPECT_EQ(renderer_->cameraAt[i], at[i]);
    EXPECT_EQ(renderer_->cameraUp[i], up[i]);
  }
}

}  // namespace
