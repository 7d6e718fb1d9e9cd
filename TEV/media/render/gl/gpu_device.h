// The GPU device: a small layer over OpenGL 3.3 core that gives the GPU
// renderer what it uses of a Direct3D 9 device, and the only code that calls
// GL. Its functions are looked up through the system layer's GL context.
//
// What it keeps of Direct3D 9:
// - Every target (the render targets, the back buffer) has its origin at the
//   top left and its pixel centres on whole coordinates: clip-space positions
//   and pre-transformed screen positions are moved by half a pixel on their
//   way to GL, so the renderer's half-pixel offsets stay as Direct3D needs
//   them. Rows are stored top-down in every texture and target.
// - Textures with CPU copies (a managed pool): locking gives the copy's
//   pixels, rows texture-width apart; unlocking marks them for upload, which
//   happens when the texture is next drawn with. Textures are made and
//   released on any thread; their GL objects live on the device's thread.
// - Render targets as framebuffers, a back buffer of the presentation size
//   whose given part Present copies into the window, blend and sampler states
//   of stage 0 and 1, the vertex formats the renderer draws with, shader
//   programs built from GLSL text, and a vertex and index buffer pair.
// - Device loss, which GL does not have: a hook injects it (and failed
//   resets) so that the renderer's recovery paths run.
// - An upload that runs out of GPU memory (GL_OUT_OF_MEMORY) leaves its
//   texture without GL texture for good: draws with it draw nothing. A hook
//   injects such failures.
//
// Threads: the device is made and destroyed on the UI thread (its context is
// made there); it draws on the thread its context is current on (the game
// thread, or the UI thread while the game thread lends it for a window
// change). CreateTexture, ReleaseTexture and the texture's CPU copy may be
// used from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "media/pixels/pixel_buffer.h"
#include "media/render/render_mode.h"

namespace sys {
class Window;
class GlContext;
}  // namespace sys

namespace tev::gpu {

struct GlFunctions;
class Device;

// A row-major 4 x 4 matrix applied to row vectors (v' = v x M), as Direct3D's.
struct Matrix {
  float m[4][4];
  static Matrix Identity();
  Matrix operator*(const Matrix& other) const;
};

// What the device offers, in the words of Direct3D's capabilities.
struct DeviceCaps {
  int32_t maxTextureWidth = 0;
  int32_t maxTextureHeight = 0;
  bool texturePow2 = false;  // textures need power-of-two sides (never on GL 3.3)
  // Bytes free for textures when the device was made, as the driver reports
  // it (GL_NVX_gpu_memory_info or GL_ATI_meminfo); 0 when it does not tell.
  uint64_t availableTextureMemory = 0;
  int32_t maxStreams = 0;
  bool alphaCompareGreaterEqual = false;
  // Shader versions as major x 0x100 + minor (0x300 for 3.0).
  uint32_t vertexShaderVersion = 0;
  uint32_t pixelShaderVersion = 0;
  // The context draws with the processor (Mesa's llvmpipe, softpipe or
  // swrast): no graphics hardware behind it.
  bool softwareRasteriser = false;
  std::string rendererName;  // GL_RENDERER as the driver reports it
};

// True when a GL_RENDERER string names one of Mesa's software rasterisers
// (llvmpipe, softpipe, swrast or "Software Rasterizer"), in any letter case.
bool IsSoftwareRasteriser(std::string_view rendererName);

// A texture: its CPU copy (always there) and the GL texture made from it on
// the device's thread. The copy is width x height pixels, rows width apart.
class Texture {
 public:
  int32_t Width() const { return pixels_.width; }
  int32_t Height() const { return pixels_.height; }
  uint32_t* Pixels() { return pixels_.pixels; }
  // The copy changed: it is uploaded before the next draw with it.
  void MarkChanged() { changed_.store(true); }
  // An upload ran out of GPU memory: the texture draws nothing from then on.
  bool UploadFailed() const { return uploadFailed_.load(); }
  // Such a failure is to be reported to the player (Device::TakeUploadWarnings).
  void WarnWhenOutOfMemory() { warnOutOfMemory_.store(true); }

 private:
  friend class Device;
  Device* device_ = nullptr;
  PixelBuffer pixels_;
  uint32_t name_ = 0;  // GL texture, 0 until first drawn with (device thread)
  std::atomic<bool> changed_{true};
  std::atomic<bool> uploadFailed_{false};  // written on the device's thread
  std::atomic<bool> warnOutOfMemory_{false};
};

// A texture that can be drawn into. Targets without alpha read alpha 1
// everywhere (their alpha is never written).
class RenderTarget {
 public:
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool HasAlpha() const { return alpha_; }

 private:
  friend class Device;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool alpha_ = false;
  // The window's own framebuffer (0), not a texture: its rows run bottom-up
  // in GL, so draws into it are turned upside down to keep row 0 at the top.
  bool window_ = false;
  uint32_t texture_ = 0;
  uint32_t framebuffer_ = 0;
};

// A shader program made from GLSL text; its parameters are set by name.
class Program {
 private:
  friend class Device;
  uint32_t name_ = 0;
};

// A vertex and index buffer pair (the raster grid).
class GridBuffers {
 private:
  friend class Device;
  uint32_t vertexArray_ = 0;
  uint32_t vertices_ = 0;
  uint32_t indices_ = 0;
  int32_t vertexCount_ = 0;
  int32_t indexCount_ = 0;
};

// What a texture stage samples: an image texture or a render target.
struct TextureRef {
  Texture* texture = nullptr;
  const RenderTarget* target = nullptr;
  static TextureRef Of(Texture* texture) { return {texture, nullptr}; }
  static TextureRef Of(const RenderTarget* target) { return {nullptr, target}; }
  bool Empty() const { return !texture && !target; }
};

enum class Filter { Point, Linear };
enum class Addressing { Clamp, Wrap };

// Vertex formats. Colours are Direct3D colours (0xAARRGGBB).
struct SpriteVertex {  // position, colour, one texture pair (24 bytes)
  float x, y, z;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(SpriteVertex) == 24);
struct TwoTextureVertex {  // position, colour, two texture pairs (32 bytes)
  float x, y, z;
  uint32_t color;
  float u0, v0, u1, v1;
};
static_assert(sizeof(TwoTextureVertex) == 32);
struct ScreenVertex {  // pre-transformed: screen x, y (pixels), z, rhw, colour, one pair (28 bytes)
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(ScreenVertex) == 28);
struct BicubicVertex {  // pre-transformed with eight texture pairs (80 bytes)
  float x, y, z, rhw;
  float uv[8][2];
};
static_assert(sizeof(BicubicVertex) == 80);

// How stage 1 combines with stage 0 for a two-texture draw: colour blended by
// stage 1's alpha between it and stage 0, alpha the sum of both.
enum class Combine { Modulate, BlendByStage1Alpha };

// The device's state as Direct3D's TestCooperativeLevel reports it.
enum class CooperativeLevel { Ok, Lost, NotReset, DriverError };
// What an injected reset failure reports.
enum class ResetFailure { None, DeviceLost, Other };
enum class PresentStatus { Ok, DeviceLost, Failed };

class Device {
 public:
  // UI thread: a context on the window (made for OpenGL) with the GL 3.3
  // functions; null, with the reason in why, when the window has no GL, the
  // context cannot be had or lacks a function.
  static std::unique_ptr<Device> Create(sys::Window* window, std::string* why);
  // The context must be current on the calling thread (or current nowhere).
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Deletes the device's GL objects and its context (made current here
  // first when it can be); before the window goes. The device then draws
  // nothing and GL is called no more; releases still free what they free.
  void DropContext();

  // Makes the context current on the calling thread / gives it up there.
  bool MakeCurrent();
  void ReleaseCurrent();
  bool IsCurrent() const;

  const DeviceCaps& Caps() const { return caps_; }
  // Presenting waits for the display's retrace (interval 1) or not (0).
  void SetSwapInterval(int32_t interval);

  // Textures (any thread): a zeroed CPU copy of width x height; null when out
  // of memory or the size is refused. Release frees the copy at once and the
  // GL texture on the device's thread later.
  Texture* CreateTexture(int32_t width, int32_t height);
  void ReleaseTexture(Texture* texture);
  // ReleaseTexture through the texture's own device; null does nothing.
  static void Release(Texture* texture) {
    if (texture) texture->device_->ReleaseTexture(texture);
  }

  // Device thread from here on.
  RenderTarget* CreateRenderTarget(int32_t width, int32_t height, bool alpha);
  // The window's own framebuffer as a target of width x height (the window's
  // size), without alpha, cleared to black; it cannot be sampled. A back
  // buffer of the window's size is this one: presenting it is the swap alone.
  RenderTarget* CreateWindowTarget(int32_t width, int32_t height);
  void ReleaseRenderTarget(RenderTarget* target);
  Program* CreateProgram(const char* vertexSource, const char* fragmentSource, std::string* log);
  void ReleaseProgram(Program* program);
  GridBuffers* CreateGrid(const SpriteVertex* vertices, int32_t vertexCount, const uint32_t* indices,
                          int32_t indexCount);
  void UpdateGridVertices(GridBuffers* grid, const SpriteVertex* vertices, int32_t vertexCount);
  void ReleaseGrid(GridBuffers* grid);

  // Render target 0 (null: none; draws then go nowhere) and its clear.
  void SetRenderTarget(const RenderTarget* target);
  const RenderTarget* CurrentTarget() const { return target_; }
  void Clear(uint32_t color);

  // States.
  void SetBlend(const BlendState& blend);
  // Source factor: the constant colour (r, g, b, a from an ARGB word); destination zero.
  void SetBlendConstantReplace(uint32_t constant);
  void SetAlphaTest(bool on) { alphaTest_ = on; }
  void SetSampler(int stage, Filter filter, Addressing addressing);
  void SetTexture(int stage, TextureRef texture);
  void SetTransforms(const Matrix& world, const Matrix& view, const Matrix& projection);
  void SetCombine(Combine combine) { combine_ = combine; }

  // Draws (nothing while the device is lost or without a target).
  void DrawSpriteStrip(const SpriteVertex (&vertices)[4]);
  void DrawTwoTextureStrip(const TwoTextureVertex (&vertices)[4]);
  void DrawScreenFan(const ScreenVertex (&vertices)[4]);
  void DrawGrid(GridBuffers* grid);
  // Through a program: its parameters set with the Program* calls below; the
  // stage-0 texture of the device is bound to the sampler named textureName.
  void DrawProgramStrip(Program* program, const char* textureName, const SpriteVertex (&vertices)[4]);
  void DrawProgramFan(Program* program, const char* textureName, const BicubicVertex (&vertices)[4]);
  void SetProgramFloat(Program* program, const char* name, float value);
  void SetProgramVector(Program* program, const char* name, float x, float y, float z, float w);
  void SetProgramInts(Program* program, const char* name, const int32_t* values, int32_t count);

  // Reads width x height pixels at (x, y) of a target into out (rows pitch
  // apart, 0xAARRGGBB; alpha 255 for targets without alpha); false when lost.
  bool ReadPixels(const RenderTarget* target, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out,
                  int32_t pitch);
  // Shows the source rectangle of the back buffer in the window (at its top
  // left) and swaps; a window target is already in the window and is only
  // swapped. No window: nothing is shown.
  PresentStatus Present(const RenderTarget* backBuffer, int32_t left, int32_t top, int32_t right, int32_t bottom);
  // Waits until the GPU has finished every command given so far.
  void Finish();

  // Loss. The level and Reset follow the injected state; a real GL context
  // is never lost.
  CooperativeLevel TestCooperativeLevel() const;
  // A device not reset: ResetFailure::None when reset.
  ResetFailure Reset();
  // For tests: the device is lost now (Present reports it, draws do nothing)
  // and can be reset; the next count resets fail the given way.
  void InjectLoss();
  void InjectResetFailures(int32_t count, ResetFailure failure);
  bool IsLost() const { return lostState_ != CooperativeLevel::Ok; }

  // Uploads that ran out of memory since the last call, of textures marked
  // WarnWhenOutOfMemory; the count goes back to 0.
  int32_t TakeUploadWarnings();
  // For tests: the next count uploads run out of memory.
  void InjectUploadOutOfMemory(int32_t count) { uploadFailures_ = count; }

 private:
  Device() = default;
  bool Init(sys::Window* window, std::string* why);
  uint64_t AvailableTextureMemory();
  void DeletePendingTextures();
  // False when the texture has none to give (its upload ran out of memory).
  bool Bind(int stage, const TextureRef& texture);
  bool Upload(Texture* texture, bool create);
  bool UseFixedProgram(bool screenSpace, bool twoTextures);
  void ApplyClipUniforms(uint32_t program, bool screenSpace);
  int32_t Uniform(uint32_t program, const char* name);
  bool Drawable() const { return target_ && !IsLost(); }
  // GL may be called: the context exists and is current on this thread.
  bool GlUsable() const { return gl_ && IsCurrent(); }

  std::unique_ptr<GlFunctions> gl_;
  sys::Window* window_ = nullptr;
  sys::GlContext* context_ = nullptr;
  DeviceCaps caps_;

  // Objects of the device's own drawing.
  uint32_t fixedProgram_ = 0;
  uint32_t vertexArray_ = 0;
  uint32_t streamBuffer_ = 0;
  uint32_t samplers_[2] = {0, 0};

  // State of the device's thread.
  const RenderTarget* target_ = nullptr;
  TextureRef textures_[2];
  Matrix transform_ = Matrix::Identity();
  bool alphaTest_ = false;
  Combine combine_ = Combine::Modulate;

  // GL textures of released textures, deleted on the device's thread.
  std::mutex releasedMutex_;
  std::vector<uint32_t> releasedNames_;

  // Injected loss (device thread).
  CooperativeLevel lostState_ = CooperativeLevel::Ok;
  int32_t resetFailures_ = 0;
  ResetFailure resetFailure_ = ResetFailure::None;
  // Uploads: injected failures to come and warnings not yet taken (device
  // thread).
  int32_t uploadFailures_ = 0;
  int32_t uploadWarnings_ = 0;
};

}  // namespace tev::gpu
