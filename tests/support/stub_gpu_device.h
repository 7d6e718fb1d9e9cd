// A render device that says it is the GPU renderer and draws nothing: every
// operation succeeds without effect; its device limits are the ones given. Tests put it in the engine's GPU slot
// and override the operations they watch or make fail.
#pragma once

#include "media/render/render_device.h"

namespace testing_support {

class StubGpuDevice : public tev::RenderDevice {
 public:
  // The device limits the renderer object begins with.
  explicit StubGpuDevice(const TevDeviceLimits& limits = {}) { SetLimits(limits); }
  bool IsGpu() const override { return true; }
  bool ImageStoreCreate(int32_t) override { return true; }
  void ImageStoreRelease() override {}
  tev::SpriteImage* ImageCreate(int32_t, int32_t) override { return nullptr; }
  tev::SpriteImage* LoadMemory(const char*, const uint8_t*, uint32_t) override { return nullptr; }
  int32_t ImageRelease(void*) override { return 0; }
  uint32_t* LockPixels(tev::SpriteImage*, int32_t*) override { return nullptr; }
  int32_t DrawSprite(const tev::SpriteDrawParams&) override { return 0; }
  int32_t DrawTransition(const tev::TransitionDrawParams&) override { return 0; }
  int32_t DrawScreenCapture(const tev::SpriteDrawParams&) override { return 0; }
  int32_t CaptureBackBuffer(uint32_t*, int32_t, int32_t) override { return 0; }
  int32_t DrawScreenFx(int32_t, const void*) override { return 0; }
  int32_t ColorMap(tev::SpriteImage*, const uint8_t*) override { return 0; }
  int32_t SaveJpeg(tev::SpriteImage*, const char*) override { return 0; }
  void FrameClear(uint32_t) override {}
  tev::PresentResult Present(const TevRect*) override { return tev::PresentResult::Ok; }
};

}  // namespace testing_support
