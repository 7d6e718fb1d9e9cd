// The render device: the operation set both renderers provide (the GPU
// renderer and the software renderer), the records a renderer is made from
// and draws with, the output-rectangle computation and source-rectangle
// clipping they share, and the creation of the one renderer the engine uses.
//
// Engine initialisation (UI thread) creates exactly one renderer and keeps it
// in TevSystem; bit 3 of engineFlags in the engine's copy of the start-up
// record tells which one exists (it is cleared when the GPU renderer cannot be
// created). Every caller reaches the renderer through the RenderDevice
// interface; an operation that only one renderer has does nothing in the
// other and returns 0, and callers skip it in that mode. The renderer is used
// on the game thread inside RenderLock and by image loads on the work thread
// outside it (image creation, loading and release only; those are locked).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "TEV.h"

namespace sys {
class Window;
}

namespace tev {

// engineFlags bits read here.
inline constexpr uint32_t EngineFlagSmoothScaling = 0x2;
inline constexpr uint32_t EngineFlagDirect3D = 0x8;
inline constexpr uint32_t EngineFlagShaderEffects = 0x10;

// rendererBits of RendererCreateParams.
inline constexpr uint32_t RendererBitSmoothScaling = 0x1;
inline constexpr uint32_t RendererBitWaitRetrace = 0x2;
inline constexpr uint32_t RendererBitShaderEffects = 0x4;

// A window placement: position and size.
struct WindowPlacement {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// What engine initialisation hands to a renderer's constructor.
struct RendererCreateParams {
  sys::Window* hwnd;  // the main window
  int32_t clientWidth;
  int32_t clientHeight;
  int32_t virtualWidth;  // the game's picture: the coordinate space of all sprites
  int32_t virtualHeight;
  uint32_t rendererBits;  // 1 smooth scaling, 2 present waits for the retrace, 4 shader effects
  int32_t adapter;        // display adapter (GPU renderer only)
  int32_t aspectValue;    // aspectMode through the identity table 0..3
  int32_t presentFilter;  // GPU only: 0 none, 1 point, 2 linear, 3 bicubic
  int32_t spriteFilter;   // GPU only: 0 none, 1 point, 2 linear when scaled
  // GPU only: 1 takes a software rasteriser (a GL context that draws with the
  // processor) as a device; 0 refuses it as no hardware device, so the
  // software renderer takes over. Set by "/DX" on the command line.
  int32_t acceptSoftwareRasteriser;
  // 1 when the window opened in full screen (a borderless window over
  // monitorRect, the display monitorIndex); windowRect is then where window
  // mode puts the window. 0: the renderer starts in window mode and takes the
  // window's own rectangle. Set by engine initialisation.
  int32_t fullScreen;
  WindowPlacement windowRect;
  TevRect monitorRect;
  int32_t monitorIndex;
};

// The creation words for a start-up record and a window.
RendererCreateParams RendererCreateParamsFrom(const TevSystemParameters& params, sys::Window* window);

// True when the command line holds the switch "/DX" (every "/" starts a
// switch, compared case-sensitively with the text right after it): the
// player asked for the GPU renderer explicitly.
bool CommandLineAsksForGpu(const char* commandLine);

// Float to int32 as the processor's truncating conversion does it: toward
// zero, and -2147483648 for a value outside the int32 range or not a number.
inline int32_t TruncToInt32(double value) {
  if (value >= -2147483648.0 && value < 2147483648.0) return static_cast<int32_t>(value);
  return INT32_MIN;
}

// A sprite's image: its size and its slot in the active renderer's image
// store. Made by ImageCreate and LoadMemory (a counted block); the sprite
// release frees it with TevMemoryFree after ImageRelease.
struct SpriteImage {
  int32_t width;
  int32_t height;
  void* slot;  // ImageSlot (software) or TextureSlot (GPU), image_store.h
};

// The values a running raster effect hands to a draw (phase 0 to 1 and the
// two undulations scaled by the effect's strength).
struct RasterValues {
  float phase;
  float undulateX;
  float undulateY;
};

// What the evaluation of a running fx effect gives a draw: the renderer's
// effect id (1: the raster wave) and that effect's values.
struct FxEvaluation {
  int32_t effectId;
  const void* values;  // RasterValues for effect id 1
};
inline constexpr int32_t FxEffectIdRaster = 1;

// What a sprite draw hands to DrawSprite.
struct SpriteDrawParams {
  SpriteImage* image;  // null draws nothing
  float x;             // position plus offset (the software renderer truncates)
  float y;
  float z;        // not used by a sprite draw; the GPU cross-fade's depth
  float rotateX;  // unit 1/512 turn; the software renderer uses rotateZ only
  float rotateY;
  float rotateZ;
  float scaleX;  // 1.0 unscaled
  float scaleY;
  int32_t srcLeft;  // source rectangle in the image
  int32_t srcTop;
  int32_t srcRight;
  int32_t srcBottom;
  uint32_t color;      // ARGB colour multiplier; its alpha is the opacity
  int32_t renderMode;  // blend mode (render-mode table in render_device.cpp)
  int32_t centerX;     // rotation and scaling centre offset, negated (GPU only)
  int32_t centerY;
  const FxEvaluation* fx;  // a running fx effect, or null
  int32_t addressing;      // 1 repeats the texture outside the image (GPU only)
  float skewX;             // GPU only
  float skewY;
  int32_t perspective;  // nonzero: perspective projection (GPU only)
};

// A sprite cross-fade's frame: the appearing and the disappearing sprite,
// each with its own placement (image null when that sprite is absent), and
// the appearing sprite's weight from 0 to 1.
struct TransitionDrawParams {
  SpriteDrawParams appearing;
  SpriteDrawParams disappearing;
  float progress;
};

// The geometry both renderers keep, in the same meaning. Set at creation
// (UI thread) and changed by the window-mode, size and aspect changes on the
// UI thread while the game thread holds RenderLock for them; the frame render
// reads it under RenderLock.
struct RendererGeometry {
  int32_t windowed = 1;  // the window starts in window mode
  int32_t clientWidth = 0;
  int32_t clientHeight = 0;
  int32_t virtualWidth = 0;
  int32_t virtualHeight = 0;
  int32_t aspectValue = 0;
  // Full screen's area: the monitor the window is on, or the window's own
  // client area once something outside the engine gave it another size.
  TevRect monitorRect{};
  WindowPlacement windowRect{};  // where window mode puts the window back
  TevRect outputRect{};          // where the picture is shown
};

// The output rectangle for a geometry: the client area in window mode, else
// placed on the monitor by the aspect value (0 stretch, 1 fit with bars,
// 2 centred unscaled, 3 fill and cut). False, with out unchanged, for another
// aspect value or (full screen) a virtual size that is not positive.
bool ComputeAspectRect(const RendererGeometry& geometry, TevRect* out);

// A sprite's source rectangle clipped to its image, and where the clipped
// rectangle's top-left pixel lands.
struct ClippedSource {
  TevRect rect;  // inside the image
  int64_t x;
  int64_t y;
};

// Clips a source rectangle to a width x height image, for both renderers:
// the right and bottom edges stop at the image, and a left or top edge before
// the image moves the destination (x, y) with it, so what remains lands where
// it would have. False when nothing of the rectangle lies in the image.
bool ClipSourceRect(const TevRect& source, int32_t imageWidth, int32_t imageHeight, int64_t x, int64_t y,
                    ClippedSource* out);

// The outcome of presenting a frame.
enum class PresentResult {
  Ok,
  Retry,                // not shown for a passing reason; the next frame presents again
  Failed,               // any other failure
  DeviceLost,           // GPU: the device must be restored
  DriverInternalError,  // GPU: the device must be restored
  InvalidCall,          // GPU: logged only
};

class RenderDevice;

// The renderer object TevGetCore hands out and every RenderCallback
// receives: the device limits first, as plain C, so the game program reads
// them without knowing the renderer's class; then the renderer itself. Each
// renderer owns its own; the limits are set while the renderer is made (UI
// thread, before the engine threads run) and only read afterwards.
struct RendererObject {
  TevDeviceLimits limits;
  RenderDevice* device;
};
static_assert(std::is_standard_layout_v<RendererObject> && offsetof(RendererObject, limits) == 0,
              "the device limits begin the renderer object");

// The operation set of a renderer, in the order of its life.
class RenderDevice {
 public:
  RenderDevice() = default;
  RenderDevice(const RenderDevice&) = delete;
  RenderDevice& operator=(const RenderDevice&) = delete;
  virtual ~RenderDevice() = default;

  // The object that stands for this renderer outside the renderers.
  RendererObject* Object() { return &object_; }
  const TevDeviceLimits& Limits() const { return object_.limits; }

  // True for the GPU renderer.
  virtual bool IsGpu() const = 0;

  // The image store: created right after the renderer with capacity slots
  // (false when out of memory), released before the renderer is destroyed.
  virtual bool ImageStoreCreate(int32_t capacity) = 0;
  virtual void ImageStoreRelease() = 0;

  // Computes geometry.outputRect (ComputeAspectRect); an invalid aspect value
  // writes "SetAspectRect : Invalid Prameter" to the debugger output and
  // leaves the rectangle as it was.
  void SetAspectRect();

  // An empty (zeroed) image of width x height in a slot of its own; null when
  // no slot is free or the size is refused.
  virtual SpriteImage* ImageCreate(int32_t width, int32_t height) = 0;
  // An image decoded from a file image in memory by its first bytes (GE, PNG,
  // JPEG, else BMP or TGA) into a slot named name; null on failure.
  virtual SpriteImage* LoadMemory(const char* name, const uint8_t* file, uint32_t size) = 0;
  // Drops a reference of the slot; 1, or 0 when slot is not in the store.
  virtual int32_t ImageRelease(void* slot) = 0;
  // The image's 32-bit pixels (pitch pixels apart); null when it has none.
  virtual uint32_t* LockPixels(SpriteImage* image, int32_t* pitch) = 0;
  // Ends LockPixels (GPU only).
  virtual void UnlockPixels(SpriteImage*) {}

  // Draws a sprite; 1, or 0 for a null image.
  virtual int32_t DrawSprite(const SpriteDrawParams& params) = 0;
  // Draws a sprite cross-fade; 1, or 0 when nothing could be drawn.
  virtual int32_t DrawTransition(const TransitionDrawParams& params) = 0;
  // Draws the screen transition's capture image; 1.
  virtual int32_t DrawScreenCapture(const SpriteDrawParams& params) = 0;
  // Copies the back buffer into destination (width x height pixels, rows
  // width apart) as far as both reach; 1 or 0.
  virtual int32_t CaptureBackBuffer(uint32_t* destination, int32_t width, int32_t height) = 0;
  // Distorts the whole picture drawn so far with a whole-picture fx effect.
  virtual int32_t DrawScreenFx(int32_t effectId, const void* values) = 0;
  // Replaces each pixel's colour through a 256-entry table (R, G, B, x) of
  // its luminance; 1.
  virtual int32_t ColorMap(SpriteImage* image, const uint8_t* table) = 0;
  // GPU only: blur at a level, and soften.
  virtual int32_t Blur(SpriteImage*, int32_t) { return 0; }
  virtual int32_t Soften(SpriteImage*) { return 0; }
  // Saves the image as a JPEG file; 1.
  virtual int32_t SaveJpeg(SpriteImage* image, const char* fileName) = 0;
  // GPU only: PNG with alpha, 24-bit PNG, and loading a picture into an image.
  virtual int32_t SavePng(SpriteImage*, const char*) { return 0; }
  virtual int32_t SavePng24(SpriteImage*, const char*) { return 0; }
  virtual int32_t LoadPicture(SpriteImage*, const uint8_t*, uint32_t) { return 0; }

  // True while the window must not be drawn (the frame render skips its
  // frame): the software renderer's while its window is hidden.
  virtual bool DrawingStopped() const { return false; }
  // Fills the whole back buffer with a colour.
  virtual void FrameClear(uint32_t colour) = 0;
  // GPU only: the scene bracket; FrameBegin is negative on failure.
  virtual int32_t FrameBegin() { return 0; }
  virtual void FrameEnd() {}
  // Shows the back buffer in the destination rectangle (client coordinates),
  // or in the whole client area for null.
  virtual PresentResult Present(const TevRect* destination) = 0;
  // The frame render's present: shows the finished frame where the geometry
  // puts it and deals with the renderer's own passing failures; the frame
  // render acts on the device-loss results. This form suits a back buffer of
  // the presentation's size (the GPU renderer): the client area in window
  // mode, the whole back buffer in full screen.
  virtual PresentResult PresentFrame() {
    const TevRect client{0, 0, geometry.clientWidth, geometry.clientHeight};
    return Present(geometry.windowed ? &client : nullptr);
  }

  // GPU only: the device state, its reset (4 when done), the wait until it
  // can be reset, and the choice of device.
  virtual int32_t CheckDevice() { return 0; }
  virtual int32_t ResetDevice() { return 0; }
  virtual int32_t WaitResettable() { return 0; }
  virtual int32_t SelectDevice() { return 0; }
  // Full screen, UI thread inside the change bracket: the window was given
  // another size from outside the engine; its client area (screen
  // coordinates) becomes full screen's area, which the picture fills with
  // the letterbox it has on a monitor. 0 when done, else the failure of the
  // GPU device's reset (the device is then lost, and restored as usual).
  virtual int32_t FitFullScreen(const TevRect& area) {
    geometry.monitorRect = area;
    SetAspectRect();
    return 0;
  }
  // GPU only: round texture and render-target sizes up to powers of two.
  virtual void SetPowerOfTwo(bool) {}
  // Software only: the window was activated or repainted; 1 while it must
  // stay hidden.
  virtual int32_t OnActivate() { return 0; }
  // Software only, UI thread: the window was shown, restored or activated
  // again; drawing stopped by a failed present goes on.
  virtual void OnWindowBack() {}
  // GPU only: the device (its GL context) becomes the calling thread's, or
  // is given up by it. The game thread holds it while it runs; it lends it
  // to the UI thread for a window change or device restore. Acquiring fails
  // while another thread holds it.
  virtual bool AcquireOnThread() { return true; }
  virtual void ReleaseFromThread() {}
  // GPU only, UI thread, once the engine threads have stopped: the window is
  // about to go, so the device's GL side (targets, effects, uploaded
  // textures, the context) goes first. Images keep their CPU copies; the
  // renderer draws nothing afterwards and is destroyed as usual.
  virtual void ReleaseWindowResources() {}

  RendererGeometry geometry;

 protected:
  // The GPU renderer's device limits (zero for the software renderer).
  void SetLimits(const TevDeviceLimits& limits) { object_.limits = limits; }

 private:
  RendererObject object_{{}, this};
};

// The GPU renderer; null when it cannot be created (the software renderer
// takes over).
RenderDevice* D3DRendererCreate(const RendererCreateParams& params);
void D3DRendererDestroy(RenderDevice* renderer);
// The software renderer (dib_renderer.cpp); null when it cannot be created.
RenderDevice* DibRendererCreate(const RendererCreateParams& params);
void DibRendererDestroy(RenderDevice* renderer);

// The renderer in use (TevGetCore), or null before initialisation.
RenderDevice* ActiveRenderer();
// The renderer behind the object a RenderCallback receives as its first
// argument (TevGetCore's); null for null.
inline RenderDevice* AsRenderDevice(void* renderer) {
  return renderer ? static_cast<RendererObject*>(renderer)->device : nullptr;
}

// The active renderer's image store with capacity zeroed slots; false when
// out of memory (or there is no renderer).
bool ImageStoreCreate(int32_t capacity);
// Releases every slot's pixels and the slot table.
void ImageStoreRelease();

}  // namespace tev
