// The GPU renderer: the engine's normal renderer, drawing through the GPU
// device (gpu_device.h). Sprites go into an off-screen square render target
// holding the virtual screen in its centre; at the end of the frame that
// target is drawn onto the back buffer (of the presentation's size) as one
// quad, filtered as the start-up settings ask, and presenting copies the
// back buffer into the window. Textures, sprite drawing and cross-fades are
// in gpu_drawing.cpp and gpu_images.cpp, the effect module's shader effects
// in gpu_effects.cpp.
//
// Threads: made on the UI thread in engine initialisation (its device's
// context is made there), then owned by the game thread, which draws inside
// RenderLock; the game thread lends the device to the UI thread for a window
// change or device restore (AcquireOnThread / ReleaseFromThread). Image
// creation, loading and release run on the work thread as well: they only
// fill CPU copies, which the render step uploads. Calls that need the device
// on a thread where it is not current do nothing and fail.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/render/gl/gpu_device.h"
#include "media/render/image_store.h"
#include "media/render/render_device.h"

namespace tev {

// The effects made from the module, and the raster grid.
struct FxEffectState {
  uint32_t loaded = 0;  // bit 0 draw, bit 1 raster, bit 2 radial blur
  gpu::Program* drawEffect = nullptr;
  gpu::Program* rasterEffect = nullptr;
  gpu::Program* radialBlurEffect = nullptr;
  gpu::GridBuffers* grid = nullptr;  // null without the module
  std::vector<gpu::SpriteVertex> vertices;  // the grid's vertices as last written
  int32_t primitiveCount = 0;
  int32_t vertexCount = 0;
  int32_t gridColumns = 0;
  int32_t gridRows = 0;
  uint32_t vertexShaderLevel = 0;
  uint32_t pixelShaderLevel = 0;
};


// The presentation parameters the device selection fills.
struct PresentParams {
  int32_t backBufferWidth = 0;
  int32_t backBufferHeight = 0;
  int32_t swapEffect = 0;  // 1 discard (full screen), 3 copy (window)
  int32_t interval = 0;    // 0 waits for the retrace, else immediate
};

class Direct3DRenderer final : public RenderDevice {
 public:
  explicit Direct3DRenderer(const RendererCreateParams& params);
  ~Direct3DRenderer() override;

  // RenderDevice.
  bool IsGpu() const override { return true; }
  bool ImageStoreCreate(int32_t capacity) override { return store_.Create(capacity); }
  void ImageStoreRelease() override { store_.Release(); }
  SpriteImage* ImageCreate(int32_t width, int32_t height) override;
  SpriteImage* LoadMemory(const char* name, const uint8_t* file, uint32_t size) override;
  int32_t ImageRelease(void* slot) override { return store_.ReleaseSlot(slot); }
  uint32_t* LockPixels(SpriteImage* image, int32_t* pitch) override;
  void UnlockPixels(SpriteImage* image) override;
  int32_t DrawSprite(const SpriteDrawParams& params) override;
  int32_t DrawTransition(const TransitionDrawParams& params) override;
  int32_t DrawScreenCapture(const SpriteDrawParams& params) override;
  int32_t CaptureBackBuffer(uint32_t* destination, int32_t width, int32_t height) override;
  int32_t DrawScreenFx(int32_t effectId, const void* values) override;
  int32_t ColorMap(SpriteImage* image, const uint8_t* table) override;
  int32_t Blur(SpriteImage* image, int32_t level) override;
  int32_t Soften(SpriteImage* image) override;
  int32_t SaveJpeg(SpriteImage* image, const char* fileName) override;
  int32_t SavePng(SpriteImage* image, const char* fileName) override;
  int32_t SavePng24(SpriteImage* image, const char* fileName) override;
  int32_t LoadPicture(SpriteImage* image, const uint8_t* file, uint32_t size) override;
  void FrameClear(uint32_t colour) override { BackBufferClear(colour); }
  int32_t FrameBegin() override { return D3DBeginScene(); }
  void FrameEnd() override { D3DDrawRenderTarget(); }
  PresentResult Present(const TevRect* source) override;
  int32_t CheckDevice() override { return D3DCheckDevice(); }
  int32_t ResetDevice() override { return Tev3DDeviceReset(); }
  int32_t WaitResettable() override { return D3DResetRetry(); }
  int32_t SelectDevice() override { return SelectD3DDevice(); }
  int32_t FitFullScreen(const TevRect& area) override;
  // The power-of-two flag (TevSetPow, game thread): textures made from now
  // on (also by the work thread's loads) and, from the next reset (a window
  // change), the render targets.
  void SetPowerOfTwo(bool on) override { pow2.store(on ? 1 : 0, std::memory_order_relaxed); }
  bool AcquireOnThread() override;
  void ReleaseFromThread() override;
  void ReleaseWindowResources() override;

  // Creation in order; false (with the debugger line) when the renderer
  // cannot be used.
  bool Create();

  // The device.
  int32_t SelectD3DDevice();
  int32_t SelectBackBufferFormat();
  int32_t CreateRenderTarget();
  int32_t CreateEffectTarget();
  // The device's back buffer of the presentation's size.
  gpu::RenderTarget* CreateBackBuffer();
  // Makes the two effect targets when they are not there yet; true when both
  // are there. Game thread, on the device's thread.
  bool EffectTargetsReady();
  int32_t CreateSystemTexture();
  int32_t SetDeviceState();
  int32_t D3DSetCamera(const float eye[3], const float at[3], const float up[3]);
  void BackBufferClear(uint32_t colour);
  int32_t D3DBeginScene();
  void D3DDrawRenderTarget();
  int32_t D3DCheckDevice();
  int32_t Tev3DDeviceReset();
  int32_t D3DResetRetry();
  void BuildFinalQuad();

  // Effects (gpu_effects.cpp).
  int32_t D3DLoadBicubicEffect();
  int32_t FxEffectsLoad();
  void FxEffectsRelease();
  int32_t FxEffectDraw(gpu::TextureRef texture, int32_t textureWidth, int32_t textureHeight, int32_t effectId,
                       const float* parameters, const gpu::SpriteVertex (&quad)[4]);
  int32_t FxGridWave(float offset, float undulateX, float undulateY);
  int32_t ScreenFxDrawD3D(int32_t effectId, const float* parameters);

  // The slot behind an image of this renderer, or null.
  TextureSlot* SlotOf(const SpriteImage* image) const { return image ? store_.Find(image->slot) : nullptr; }
  gpu::Device* Device() const { return device_.get(); }
  // For tests: called with the virtual screen as drawn (alpha 255), right
  // before the frame's final draw.
  void SetFrameHook(std::function<void(const PixelBuffer&)> hook) { frameHook_ = std::move(hook); }
  // For tests: the folder the effect module is looked for in (its "dll"
  // folder first); the program folder when empty.
  static void SetModuleFolder(const std::string& folder);

  // What the renderer keeps (game thread unless stated).
  gpu::RenderTarget* backBuffer = nullptr;  // the presentation's size
  gpu::RenderTarget* renderTarget = nullptr;
  gpu::RenderTarget* effectTargets[2] = {nullptr, nullptr};
  // The capture's copy of the render target: allocated with the targets
  // (an allocation failure fails the device as before) but left unwritten,
  // so its pages are not touched until a capture reads pixels into it.
  std::unique_ptr<uint32_t[]> systemTexture;
  size_t systemTextureSize = 0;  // pixels
  gpu::Program* bicubicEffect = nullptr;
  int32_t targetWidth = 0;
  int32_t targetHeight = 0;
  gpu::ScreenVertex finalQuad[4] = {};
  int32_t adapter = 0;
  int32_t deviceType = 1;  // the hardware device
  PresentParams presentParams;
  gpu::DeviceCaps caps;
  gpu::Matrix projection = gpu::Matrix::Identity();
  gpu::Matrix view = gpu::Matrix::Identity();
  float cameraEye[3] = {};
  float cameraAt[3] = {};
  float cameraUp[3] = {};
  float fieldOfView = 0;
  float aspect = 0;
  float nearZ = 0;
  float farZ = 0;
  sys::Window* hwnd = nullptr;
  int32_t lost = 0;
  uint32_t windowStyle = 0;
  uint32_t rendererBits = 0;
  int32_t presentFilter = 0;
  int32_t spriteFilter = 0;
  int32_t windowFilter = 0;
  // A software rasteriser counts as a device ("/DX"); else it counts as none.
  int32_t acceptSoftwareRasteriser = 0;
  std::atomic<uint8_t> pow2{0};
  FxEffectState* fxState = nullptr;

 private:
  friend struct GpuImageOps;
  bool DeviceReady() const;
  void ReleaseTargets();
  bool RecreateTargets();
  void DrawSpriteQuad(const SpriteDrawParams& params, TextureSlot& slot, const gpu::Matrix& world,
                      const gpu::Matrix& projectionMatrix, int32_t w, int32_t h);
  void SetSpriteFilter(int stage, float scaleX, float scaleY);
  // Tells the player of each image that ran out of display memory while it
  // was uploaded (the images loaded from BMP and TGA files); they draw
  // nothing from then on.
  void ReportUploadWarnings();
  // The world matrix of a quad of w x h pixels placed by params. A sprite
  // draw skews and stays at depth 0; a cross-fade (crossFade) does not skew
  // and takes the sprite's z as its depth.
  gpu::Matrix WorldOf(const SpriteDrawParams& params, int32_t w, int32_t h, float scaleX, float scaleY,
                      bool crossFade) const;
  // The raster effect over the full virtual screen, reading source.
  void DrawRaster(gpu::TextureRef source, const float* parameters, const gpu::SpriteVertex (&quad)[4]);
  void FullTargetQuad(gpu::SpriteVertex (&quad)[4]) const;
  bool LoadInto(TextureSlot& slot, const uint8_t* file, uint32_t size);
  bool TextureCreate(TextureSlot& slot, int32_t width, int32_t height);

  std::unique_ptr<gpu::Device> device_;
  ImageStore<TextureSlot> store_;
  std::function<void(const PixelBuffer&)> frameHook_;
  bool sceneOpen_ = false;
  // The device refused the effect targets; cleared by a reset.
  bool effectTargetsRefused_ = false;
  // The sampler filter that spriteFilter last chose for each stage.
  gpu::Filter spriteFilterState_[2] = {gpu::Filter::Point, gpu::Filter::Point};
  // The sprite being drawn: its render mode and projection (for its effect).
  int32_t spriteRenderMode_ = 1;
  gpu::Matrix spriteProjection_ = gpu::Matrix::Identity();
};

}  // namespace tev
