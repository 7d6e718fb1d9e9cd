// The GPU renderer's device side: creation in order, device selection, the
// render, effect and capture targets, the fixed state, the camera, the frame
// steps with the final quad and its present filters, and loss, reset and
// retry.
#include "media/render/gl/gpu_renderer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/error_report.h"
#include "media/pixels/simd_level.h"
#include "sys/clock.h"
#include "sys/debug_output.h"
#include "sys/display.h"
#include "sys/error.h"
#include "sys/text_codec.h"
#include "sys/window.h"

namespace tev {
namespace {

// Direct3D's results where the Part's callers look at them.
constexpr uint32_t ResultOutOfVideoMemory = 0x8876017C;
constexpr uint32_t ResultDeviceLost = 0x88760868;
constexpr uint32_t ResultDriverInternalError = 0x88760827;
constexpr uint32_t ResultFail = 0x80004005;

constexpr float Pi = 3.14159265358979323846f;
// How often and how far apart a lost device is reset.
constexpr int ResetTries = 10;
// With 10 tries, a fully failed D3DResetRetry waits nine pauses, 900 ms in all, besides the resets
// themselves.
constexpr uint32_t ResetPauseMs = 100;

// The UTF-8 text is converted to cp932 before it goes to the debug output.
void DebugLine(const char* utf8) { sys::debugOutput(sys::cp932(utf8)); }

// The slot store's release callback, set in the constructor: the texture is freed and every size
// zeroed so the slot reads as empty.
void ReleaseSlotTexture(TextureSlot& slot) {
  gpu::Device::Release(slot.texture);
  slot.texture = nullptr;
  slot.textureWidth = slot.textureHeight = 0;
  slot.imageWidth = slot.imageHeight = 0;
}

// Left-handed perspective from a vertical field of view: depth nearZ maps to 0 and farZ to 1, and
// m[2][3] = 1 copies view z into w. With Pi/4 and aspect 1, yScale is 1/tan(Pi/8), about 2.414.
gpu::Matrix PerspectiveFovLH(float fieldOfView, float aspect, float nearZ, float farZ) {
  gpu::Matrix matrix{};
  const float yScale = 1.0f / std::tan(fieldOfView / 2);
  matrix.m[0][0] = yScale / aspect;
  matrix.m[1][1] = yScale;
  matrix.m[2][2] = farZ / (farZ - nearZ);
  matrix.m[2][3] = 1;
  matrix.m[3][2] = -nearZ * farZ / (farZ - nearZ);
  return matrix;
}

void Normalise(float (&v)[3]) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero-length vector is left as it is rather than divided by zero.
  if (length > 0)
    for (float& c : v) c /= length;
}

void Cross(const float (&a)[3], const float (&b)[3], float (&out)[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Left-handed view: z points from eye to at, x is up crossed with z, y is z crossed with x, and
// the bottom row holds the eye dotted with each axis, negated. With the default camera (eye at z
// -5 looking at the origin) the axes stay the identity and m[3][2] is 5.
gpu::Matrix LookAtLH(const float eye[3], const float at[3], const float up[3]) {
  float z[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
  Normalise(z);
  const float u[3] = {up[0], up[1], up[2]};
  float x[3];
  Cross(u, z, x);
  Normalise(x);
  float y[3];
  Cross(z, x, y);
  gpu::Matrix matrix = gpu::Matrix::Identity();
  for (int i = 0; i < 3; ++i) {
    matrix.m[i][0] = x[i];
    matrix.m[i][1] = y[i];
    matrix.m[i][2] = z[i];
  }
  matrix.m[3][0] = -(x[0] * eye[0] + x[1] * eye[1] + x[2] * eye[2]);
  matrix.m[3][1] = -(y[0] * eye[0] + y[1] * eye[1] + y[2] * eye[2]);
  matrix.m[3][2] = -(z[0] * eye[0] + z[1] * eye[1] + z[2] * eye[2]);
  return matrix;
}

// Smallest power of two at or above value, capped at 1 << 30; e.g. 600 gives 1024.
int32_t RoundUpPow2(int32_t value) {
  int32_t result = 1;
  while (result < value && result < (1 << 30)) result <<= 1;
  return result;
}

}  // namespace

// Copies the parameters into the geometry and flags without touching a device. Full screen takes
// the given window and monitor rectangles; windowed reads the window's rectangle as x, y, width
// and height when the window exists.
Direct3DRenderer::Direct3DRenderer(const RendererCreateParams& params) : store_(ReleaseSlotTexture) {
  geometry.windowed = 1;
  geometry.clientWidth = params.clientWidth;
  geometry.clientHeight = params.clientHeight;
  geometry.virtualWidth = params.virtualWidth;
  geometry.virtualHeight = params.virtualHeight;
  geometry.aspectValue = params.aspectValue;
  rendererBits = params.rendererBits;
  adapter = params.adapter;
  presentFilter = params.presentFilter;
  spriteFilter = params.spriteFilter;
  acceptSoftwareRasteriser = params.acceptSoftwareRasteriser;
  hwnd = params.hwnd;
  sys::Rect window;
  if (params.fullScreen) {
    // The device is made for full screen at once (its monitor is found again
    // from the window rectangle when the device is selected).
    geometry.windowed = 0;
    geometry.windowRect = params.windowRect;
    geometry.monitorRect = params.monitorRect;
  } else if (hwnd && sys::windowGetRect(hwnd, &window)) {
    geometry.windowRect = {window.left, window.top, window.right - window.left, window.bottom - window.top};
  }
}

// The steps depend on each other's order: SelectD3DDevice fills caps and presentParams before the
// back buffer is sized from them, CreateRenderTarget sets targetWidth before the system texture
// and final quad use it, and SetDeviceState binds the back buffer last. A false return leaves
// cleanup to the destructor, run by D3DRendererCreate.
bool Direct3DRenderer::Create() {
  if (geometry.virtualWidth <= 0 || geometry.virtualHeight <= 0) {
    LogError("GPU renderer: virtual size %dx%d refused (both sides must be positive)", geometry.virtualWidth,
             geometry.virtualHeight);
    return false;
  }
  SetAspectRect();
  SelectPixelKernels();
  // Loading the graphics library: a GL context on the window.
  std::string why;
  device_ = gpu::Device::Create(hwnd, &why);
  if (!device_) {
    DebugLine("DirectCreate9のインターフェイスの取得に失敗。");
    LogError("GPU renderer: %s", why.c_str());
    return false;
  }
  const gpu::DeviceCaps& caps = device_->Caps();
  TevDeviceLimits limits{};
  limits.maxTextureWidth = caps.maxTextureWidth;
  limits.maxTextureHeight = caps.maxTextureHeight;
  // The device's limits go to the shared device side through SetLimits, with the power-of-two need
  // as TEV_TEXTURECAPS_POW2.
  limits.textureCaps = caps.texturePow2 ? TEV_TEXTURECAPS_POW2 : 0u;
  limits.availableTextureMemory = caps.availableTextureMemory;
  SetLimits(limits);
  if (SelectD3DDevice() != 0) {
    DebugLine("デバイスの設定に失敗。");
    return false;
  }
  // The device is the hardware device: a context that draws with the
  // processor is none, unless the player asked for this renderer.
  if (caps.softwareRasteriser && !acceptSoftwareRasteriser) {
    DebugLine("IDirect3DDevice9のインターフェイスの取得に失敗。");
    LogError("GPU renderer: OpenGL draws with the processor here (%s), which is no graphics device; "
             "the software renderer takes over (\"/DX\" on the command line keeps this renderer)",
             caps.rendererName.c_str());
    return false;
  }
  // The device proper: its back buffer of the presentation's size.
  backBuffer = CreateBackBuffer();
  if (!backBuffer) {
    DebugLine("IDirect3DDevice9のインターフェイスの取得に失敗。");
    return false;
  }
  fieldOfView = Pi / 4;
  aspect = 1.0f;
  nearZ = 0.1f;
  farZ = 100.0f;
  projection = PerspectiveFovLH(fieldOfView, aspect, nearZ, farZ);
  const float eye[3] = {0, 0, -5};
  const float at[3] = {0, 0, 0};
  const float up[3] = {0, 1, 0};
  D3DSetCamera(eye, at, up);
  CreateRenderTarget();
  CreateSystemTexture();
  // The effect targets are made by the first cross-fade or effect that
  // draws through them (EffectTargetsReady): a game may never need them.
  if (!D3DLoadBicubicEffect()) presentFilter = 0;
  FxEffectsLoad();
  BuildFinalQuad();
  return SetDeviceState() == 0;
}

Direct3DRenderer::~Direct3DRenderer() {
  // GPU objects go while the device still exists, then the images' store, then the device itself.
  ReleaseWindowResources();
  // The images' CPU copies; their GL textures went with the context.
  store_.Release();
  device_.reset();
}

void Direct3DRenderer::ReleaseWindowResources() {
  // Frees the effects, the bicubic program, every target and the back buffer, then drops the
  // context; nothing happens without a device.
  if (!device_) return;
  // Where the context cannot be had (its window is gone) the objects are
  // freed without GL calls: the context takes its GL objects with it.
  if (!device_->IsCurrent()) device_->MakeCurrent();
  FxEffectsRelease();
  device_->ReleaseProgram(bicubicEffect);
  bicubicEffect = nullptr;
  ReleaseTargets();
  device_->ReleaseRenderTarget(backBuffer);
  backBuffer = nullptr;
  device_->DropContext();
}

// True only when a device exists and its context is current on this thread; the function-local
// static logs the first refusal once per process.
bool Direct3DRenderer::DeviceReady() const {
  if (!device_) return false;
  if (device_->IsCurrent()) return true;
  static bool reported = false;
  if (!reported) {
    reported = true;
    LogError("GPU renderer: a drawing call came on a thread that does not hold the device; it does nothing");
  }
  return false;
}

// Makes the device's context current on the calling thread; false without a device.
bool Direct3DRenderer::AcquireOnThread() { return device_ && device_->MakeCurrent(); }
void Direct3DRenderer::ReleaseFromThread() {
  if (device_) device_->ReleaseCurrent();
}

// Fills caps and presentParams from the geometry; returns 0 on success, 1 without a device or with
// zero streams, 3 when no back-buffer format is found. Full screen first finds the monitor nearest
// the centre of the virtual screen placed at the window's corner, and at the end sizes the back
// buffer to that monitor.
int32_t Direct3DRenderer::SelectD3DDevice() {
  if (!geometry.windowed) {
    const int display = sys::displayNearestPoint(geometry.windowRect.x + geometry.virtualWidth / 2,
                                                 geometry.windowRect.y + geometry.virtualHeight / 2);
    sys::Rect bounds{};
    if (display >= 0 && sys::displayBounds(display, &bounds))
      geometry.monitorRect = {bounds.left, bounds.top, bounds.right, bounds.bottom};
  }
  deviceType = 1;
  if (!device_) {
    sys::debugOutput("MaxVertexIndex < 0xFFFF");
    return 1;
  }
  caps = device_->Caps();
  if (caps.maxStreams < 3) {
    sys::debugOutput("MaxStreams < 3");
    if (caps.maxStreams == 0) {
      sys::debugOutput("MaxVertexIndex < 0xFFFF");
      return 1;
    }
  }
  presentParams = PresentParams{};
  if (geometry.windowed) {
    presentParams.backBufferWidth = geometry.clientWidth;
    presentParams.backBufferHeight = geometry.clientHeight;
    // A client smaller than the virtual screen on either side gives a back buffer of the virtual
    // size, which CreateBackBuffer then makes as a target separate from the window.
    if (geometry.clientWidth < geometry.virtualWidth || geometry.clientHeight < geometry.virtualHeight) {
      presentParams.backBufferWidth = geometry.virtualWidth;
      presentParams.backBufferHeight = geometry.virtualHeight;
    }
    presentParams.swapEffect = 3;
    // windowFilter becomes 1 when the client matches the virtual size exactly and 2, linear
    // sampling at present, when sizes differ and a present filter above 1 is asked for; otherwise
    // it keeps its earlier value.
    if (geometry.clientWidth == geometry.virtualWidth && geometry.clientHeight == geometry.virtualHeight) {
      windowFilter = 1;
    } else if (presentFilter > 1) {
      windowFilter = 2;
    }
  } else {
    presentParams.backBufferWidth = geometry.virtualWidth;
    presentParams.backBufferHeight = geometry.virtualHeight;
    presentParams.swapEffect = 1;
  }
  // With the wait-retrace bit the interval is 0, which SetDeviceState turns into a swap interval
  // of 1; without it, the nonzero value gives swap interval 0.
  presentParams.interval = (rendererBits & RendererBitWaitRetrace) ? 0 : int32_t(0x80000000u);
  if (SelectBackBufferFormat() != 0) {
    sys::debugOutput("SelectBackBufferFormat");
    return 3;
  }
  if (!geometry.windowed) {
    // monitorRect holds edges here, so the sides are right minus left and bottom minus top; a
    // 1920x1080 monitor gives a 1920x1080 back buffer.
    presentParams.backBufferWidth = std::abs(geometry.monitorRect.right - geometry.monitorRect.left);
    presentParams.backBufferHeight = std::abs(geometry.monitorRect.bottom - geometry.monitorRect.top);
  }
  return 0;
}

int32_t Direct3DRenderer::FitFullScreen(const TevRect& area) {
  RenderDevice::FitFullScreen(area);
  // The back buffer takes the area's size, as it takes the monitor's, so
  // that it is the window's own framebuffer again.
  presentParams.backBufferWidth = std::abs(area.right - area.left);
  // After the back buffer takes the area's size, the device is reset, returning 0 or the last
  // error left when all tries fail.
  presentParams.backBufferHeight = std::abs(area.bottom - area.top);
  return D3DResetRetry();
}

gpu::RenderTarget* Direct3DRenderer::CreateBackBuffer() {
  const int32_t width = presentParams.backBufferWidth;
  const int32_t height = presentParams.backBufferHeight;
  // A back buffer of the window's size is the window's own framebuffer:
  // presenting it needs no copy. One of another size (a client smaller than
  // the virtual screen) is a target of its own, copied into the window.
  sys::Rect client{};
  // The window target is used only when the client rectangle matches the back buffer exactly; any
  // other size, or no window, gives a separate target.
  if (hwnd && sys::windowGetRect(hwnd, &client) && client.right - client.left == width &&
      client.bottom - client.top == height)
    return device_->CreateWindowTarget(width, height);
  return device_->CreateRenderTarget(width, height, false);
}

int32_t Direct3DRenderer::SelectBackBufferFormat() {
  // Every GL context of 3.3 renders into 8-bit RGBA: the first format tried,
  // A8R8G8B8, is taken.
  return device_ ? 0 : int32_t(ResultFail);
}

// One square target whose side is the larger virtual side, after optional power-of-two rounding:
// 800x600 gives 800x800, or 1024x1024 with pow2. The virtual screen sits centred in it; failure
// returns the out-of-video-memory result.
int32_t Direct3DRenderer::CreateRenderTarget() {
  int32_t width = geometry.virtualWidth;
  int32_t height = geometry.virtualHeight;
  if (pow2.load(std::memory_order_relaxed) || caps.texturePow2) {
    width = RoundUpPow2(width);
    height = RoundUpPow2(height);
  }
  targetWidth = targetHeight = std::max(width, height);
  renderTarget = device_->CreateRenderTarget(targetWidth, targetHeight, false);
  if (!renderTarget) {
    char line[64];
    std::snprintf(line, sizeof(line), "CreateRenderTarget : %X", ResultOutOfVideoMemory);
    sys::debugOutput(line);
    return int32_t(ResultOutOfVideoMemory);
  }
  return 0;
}

int32_t Direct3DRenderer::CreateEffectTarget() {
  // Only effect targets still null are made, at the render target's size; the loop stops at the
  // first failure and keeps those already made.
  for (gpu::RenderTarget*& target : effectTargets) {
    if (target) continue;
    target = device_->CreateRenderTarget(targetWidth, targetHeight, true);
    if (!target) {
      char line[64];
      std::snprintf(line, sizeof(line), "CreateEffectTarget : %X", ResultOutOfVideoMemory);
      sys::debugOutput(line);
      return int32_t(ResultOutOfVideoMemory);
    }
  }
  return 0;
}

bool Direct3DRenderer::EffectTargetsReady() {
  // Effect targets are made on first use; effectTargetsRefused_ holds a failure until
  // Tev3DDeviceReset clears it.
  if (effectTargets[0] && effectTargets[1]) return true;
  // A device that could not make them is not asked again every frame; a
  // reset asks again.
  if (effectTargetsRefused_ || !renderTarget) return false;
  if (CreateEffectTarget() == 0) return true;
  effectTargetsRefused_ = true;
  return false;
}

int32_t Direct3DRenderer::CreateSystemTexture() {
  // One uint32_t per render-target pixel, allocated with nothrow new, so failure shows as a null
  // buffer and size 0.
  const size_t size = size_t(targetWidth) * size_t(targetHeight);
  systemTexture.reset(new (std::nothrow) uint32_t[size]);
  if (!systemTexture) {
    systemTextureSize = 0;
    sys::debugOutput("CreateSystemTexture : D3DXCreateTexture");
    return int32_t(ResultOutOfVideoMemory);
  }
  systemTextureSize = size;
  return 0;
}

// Needs device_; effect targets, render target and system buffer all go and their sizes are
// zeroed.
void Direct3DRenderer::ReleaseTargets() {
  for (gpu::RenderTarget*& target : effectTargets) {
    device_->ReleaseRenderTarget(target);
    target = nullptr;
  }
  device_->ReleaseRenderTarget(renderTarget);
  renderTarget = nullptr;
  systemTexture.reset();
  systemTextureSize = 0;
}

int32_t Direct3DRenderer::SetDeviceState() {
  // Blending and alpha test are set only where the caps report the greater-or-equal alpha compare.
  if (caps.alphaCompareGreaterEqual) {
    device_->SetBlend({BlendOp::Add, BlendFactor::SourceAlpha, BlendFactor::InverseSourceAlpha});
    device_->SetAlphaTest(true);
  }
  device_->SetCombine(gpu::Combine::Modulate);
  for (int stage = 0; stage < 2; ++stage) device_->SetSampler(stage, gpu::Filter::Point, gpu::Addressing::Clamp);
  // Both sampler stages start point-sampled and clamped; the state ends with the back buffer bound
  // and cleared to opaque black, or the fail result without a back buffer.
  device_->SetSwapInterval(presentParams.interval == 0 ? 1 : 0);
  if (!backBuffer) {
    sys::debugOutput("SetDeviceState : GetRenderTarget");
    return int32_t(ResultFail);
  }
  device_->SetRenderTarget(backBuffer);
  device_->Clear(0xFF000000u);
  return 0;
}

int32_t Direct3DRenderer::D3DSetCamera(const float eye[3], const float at[3], const float up[3]) {
  for (int i = 0; i < 3; ++i) {
    cameraEye[i] = eye[i];
    cameraAt[i] = at[i];
    cameraUp[i] = up[i];
  }
  // The camera vectors are stored and the view rebuilt; D3DBeginScene passes the view to the
  // device, and the result is always 1.
  view = LookAtLH(eye, at, up);
  return 1;
}

void Direct3DRenderer::BuildFinalQuad() {
  // A screen-space quad over outputRect sampling only the centred virtual screen: a 1024 target
  // holding 800x600 gives u from 112/1024 (0.109) to 0.891 and v from 212/1024 (0.207) to 0.793. A
  // zero target side is taken as 1 so the division holds.
  const TevRect& out = geometry.outputRect;
  const float tw = float(targetWidth ? targetWidth : 1);
  const float th = float(targetHeight ? targetHeight : 1);
  const float uL = float((targetWidth - geometry.virtualWidth) / 2) / tw;
  const float uR = uL + float(geometry.virtualWidth) / tw;
  const float vT = float((targetHeight - geometry.virtualHeight) / 2) / th;
  const float vB = vT + float(geometry.virtualHeight) / th;
  // Positions are moved half a pixel up and left so texel centres meet pixel centres.
  const float left = float(out.left) - 0.5f;
  const float top = float(out.top) - 0.5f;
  const float right = float(out.right) - 0.5f;
  const float bottom = float(out.bottom) - 0.5f;
  finalQuad[0] = {left, top, 0, 1, 0xFFFFFFFFu, uL, vT};
  finalQuad[1] = {right, top, 0, 1, 0xFFFFFFFFu, uR, vT};
  finalQuad[2] = {right, bottom, 0, 1, 0xFFFFFFFFu, uR, vB};
  finalQuad[3] = {left, bottom, 0, 1, 0xFFFFFFFFu, uL, vB};
}

// Clears the render target where the frame is drawn, not the back buffer; nothing happens off the
// device's thread or without a render target.
void Direct3DRenderer::BackBufferClear(uint32_t colour) {
  if (!DeviceReady()) return;
  if (!renderTarget) {
    sys::debugOutput("BackBufferClear : SetRenderTarget");
    return;
  }
  device_->SetRenderTarget(renderTarget);
  device_->Clear(colour);
}

int32_t Direct3DRenderer::D3DBeginScene() {
  // While lost, 0 is returned without opening a scene; otherwise world is set to identity with the
  // stored view and projection.
  if (lost) return 0;
  if (!DeviceReady()) {
    sys::debugOutput("BeginScene");
    return int32_t(ResultFail);
  }
  sceneOpen_ = true;
  device_->SetTransforms(gpu::Matrix::Identity(), view, projection);
  return 0;
}

// Draws the render target onto the back buffer through the final quad. A frame hook first gets the
// centred virtual-screen area read back. Windowed uses windowFilter; full screen clears to black
// and uses presentFilter: 0 and 1 point, 2 linear, 3 bicubic when the program loaded, any other
// value draws nothing.
void Direct3DRenderer::D3DDrawRenderTarget() {
  sceneOpen_ = false;
  if (!DeviceReady() || !backBuffer) return;
  if (frameHook_ && renderTarget && !device_->IsLost()) {
    ScopedPixelBuffer picture;
    if (PixelBufferCreate(picture.get(), geometry.virtualWidth, geometry.virtualHeight) &&
        device_->ReadPixels(renderTarget, (targetWidth - geometry.virtualWidth) / 2,
                            (targetHeight - geometry.virtualHeight) / 2, geometry.virtualWidth,
                            geometry.virtualHeight, picture.get()->pixels, geometry.virtualWidth))
      frameHook_(*picture);
  }
  device_->SetRenderTarget(backBuffer);
  device_->SetTexture(0, gpu::TextureRef::Of(renderTarget));
  gpu::Filter filter = gpu::Filter::Point;
  bool draw = true;
  bool bicubic = false;
  if (geometry.windowed) {
    filter = windowFilter == 2 ? gpu::Filter::Linear : gpu::Filter::Point;
  } else {
    device_->Clear(0xFF000000u);
    switch (presentFilter) {
      case 0:
      case 1: break;
      case 2: filter = gpu::Filter::Linear; break;
      case 3: bicubic = bicubicEffect != nullptr; break;
      default: draw = false; break;
    }
  }
  if (draw && renderTarget) {
    device_->SetBlend({BlendOp::Add, BlendFactor::SourceAlpha, BlendFactor::InverseSourceAlpha});
    if (bicubic) {
      device_->SetSampler(0, gpu::Filter::Point, gpu::Addressing::Clamp);
      const float w = float(targetWidth);
      const float h = float(targetHeight);
      // TexSize is the render target's size; TexDiffU is two texels across in u.
      device_->SetProgramVector(bicubicEffect, "TexSize", w, h, 0, 0);
      device_->SetProgramVector(bicubicEffect, "TexDiffU", 2.0f / w, 0, 0, 0);
      gpu::BicubicVertex corners[4];
      // Each corner gets eight coordinates: two columns at -1.5 and -0.5 texels in u by four rows
      // from -1.5 to 1.5 texels in v, stored at column * 4 + row.
      static constexpr float Columns[2] = {-1.5f, -0.5f};
      static constexpr float Rows[4] = {-1.5f, -0.5f, 0.5f, 1.5f};
      for (int i = 0; i < 4; ++i) {
        corners[i].x = finalQuad[i].x;
        corners[i].y = finalQuad[i].y;
        corners[i].z = finalQuad[i].z;
        corners[i].rhw = finalQuad[i].rhw;
        for (int column = 0; column < 2; ++column)
          for (int row = 0; row < 4; ++row) {
            corners[i].uv[column * 4 + row][0] = finalQuad[i].u + Columns[column] / w;
            corners[i].uv[column * 4 + row][1] = finalQuad[i].v + Rows[row] / h;
          }
      }
      device_->DrawProgramFan(bicubicEffect, "g_Texture", corners);
    } else {
      device_->SetSampler(0, filter, gpu::Addressing::Clamp);
      device_->DrawScreenFan(finalQuad);
    }
  }
  // Stage 0 is unbound so the render target is not left sampled while it is drawn into next frame.
  device_->SetTexture(0, {});
}

// Presents the back buffer's full size or the given rectangle; a lost device sets lost, so
// D3DBeginScene draws nothing until a reset.
PresentResult Direct3DRenderer::Present(const TevRect* source) {
  if (!DeviceReady()) return PresentResult::Failed;
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = presentParams.backBufferWidth;
  int32_t bottom = presentParams.backBufferHeight;
  if (source) {
    left = source->left;
    top = source->top;
    right = source->right;
    bottom = source->bottom;
  }
  switch (device_->Present(backBuffer, left, top, right, bottom)) {
    case gpu::PresentStatus::Ok: return PresentResult::Ok;
    case gpu::PresentStatus::DeviceLost:
      lost = 1;
      return PresentResult::DeviceLost;
    default: return PresentResult::Failed;
  }
}

// The cooperative level maps to 0 ok, 1 lost (also setting lost), 4 not reset, 5 anything else; 0
// without a device.
int32_t Direct3DRenderer::D3DCheckDevice() {
  if (!device_) return 0;
  switch (device_->TestCooperativeLevel()) {
    case gpu::CooperativeLevel::Ok: return 0;
    case gpu::CooperativeLevel::Lost: lost = 1; return 1;
    case gpu::CooperativeLevel::NotReset: return 4;
    default: return 5;
  }
}

// Tears down every device object, resets the device and rebuilds in Create's order. Returns 4 on
// success, 2 while the device stays lost or a rebuild step fails, 5 without a ready device or on
// another reset failure; the reset paths set the last error to match.
int32_t Direct3DRenderer::Tev3DDeviceReset() {
  if (!DeviceReady()) {
    sys::setLastError(ResultFail);
    return 5;
  }
  FxEffectsRelease();
  device_->ReleaseProgram(bicubicEffect);
  bicubicEffect = nullptr;
  ReleaseTargets();
  device_->ReleaseRenderTarget(backBuffer);
  backBuffer = nullptr;
  sys::debugOutput("Reset -> start : Tev3DDeviceReset\n");
  const gpu::ResetFailure failure = device_->Reset();
  if (failure != gpu::ResetFailure::None) {
    lost = 1;
    if (failure == gpu::ResetFailure::DeviceLost) {
      sys::setLastError(ResultDeviceLost);
      DebugLine("デバイスが消失していて、リセットできない。\n");
      return 2;
    }
    sys::setLastError(ResultDriverInternalError);
    DebugLine("デバイスの修復に失敗。\n");
    return 5;
  }
  // The device's back buffer comes back with the presentation parameters.
  backBuffer = CreateBackBuffer();
  sys::debugOutput("Reset -> end : Tev3DDeviceReset\n");
  lost = 0;
  if (SetDeviceState() != 0 || CreateRenderTarget() != 0) return 2;
  if (CreateSystemTexture() != 0) return 2;
  // The effect targets come back with their next use.
  effectTargetsRefused_ = false;
  SetAspectRect();
  BuildFinalQuad();
  if (!D3DLoadBicubicEffect()) presentFilter = 0;
  FxEffectsLoad();
  sys::setLastError(0);
  return 4;
}

// Up to ResetTries resets, pausing ResetPauseMs before each retry; 0 on the first success,
// otherwise the last error left by the final try.
int32_t Direct3DRenderer::D3DResetRetry() {
  for (int attempt = 0; attempt < ResetTries; ++attempt) {
    if (attempt > 0) sys::sleepMs(ResetPauseMs);
    if (Tev3DDeviceReset() == 4) return 0;
  }
  return int32_t(sys::lastError());
}

// Null on allocation or creation failure, so the caller can fall back to the software renderer.
RenderDevice* D3DRendererCreate(const RendererCreateParams& params) {
  auto* renderer = new (std::nothrow) Direct3DRenderer(params);
  if (!renderer) return nullptr;
  if (!renderer->Create()) {
    // What was made goes at once; the software renderer takes over.
    delete renderer;
    return nullptr;
  }
  return renderer;
}

void D3DRendererDestroy(RenderDevice* renderer) { delete renderer; }

}  // namespace tev
