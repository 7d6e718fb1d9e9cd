// The software renderer: draws the game's picture with the processor into a
// 32-bit back buffer of the virtual size and hands each finished frame to the
// window (sys/window_present.h), stretched into the output rectangle.
//
// Owns, for its whole life (so no draw allocates): the back buffer, the
// resampler's 128 MiB work buffer, the cross-fade's 4096 x 4096 effect
// buffer, the two effect surfaces of fx sprites, a 64 MiB unpack block for
// image decoding, the image store, and the focus watchdog thread.
//
// Composition: a clear and the unscaled, unrotated sprite draws after it
// wait in a queue until the picture is needed (the frame's end, a capture, a
// present, any other draw, an image locked, changed or released) and are
// then composed in bands of rows, each band taking every queued draw in turn,
// so the band stays in the processor's cache from one sprite to the next. A
// first draw that covers the whole picture onto a clear colour whose colour
// channels are 0 is written without reading the back buffer (and without
// filling it first). Each pixel goes through the same blends in the same
// order as when every draw is made as it comes, so the picture is the same
// bit for bit.
//
// Threads: drawing, capturing and presenting run on the game thread inside
// RenderLock; image creation, loading and release also run on the work thread
// outside it (the store and the unpack block have their own locks); the
// display-mode switch and activation run on the UI thread; the watchdog reads
// the display-mode words, which are atomic. Only the drawing thread queues
// draws; another thread that locks or releases an image composes what waits
// first, under the queue's lock.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "media/render/dib_blit.h"
#include "media/render/image_store.h"
#include "media/render/render_device.h"
#include "sys/event.h"
#include "sys/thread.h"

namespace tev {

inline constexpr int32_t EffectBufferSide = 4096;
inline constexpr size_t DecodeScratchBytes = size_t{64} << 20;

class DibRenderer final : public RenderDevice {
 public:
  // The renderer for params, or null when its surface cannot be made (a
  // virtual size that is not positive is refused with a log line).
  static DibRenderer* Create(const RendererCreateParams& params);
  ~DibRenderer() override;

  bool IsGpu() const override { return false; }
  bool ImageStoreCreate(int32_t capacity) override;
  void ImageStoreRelease() override;
  SpriteImage* ImageCreate(int32_t width, int32_t height) override;
  SpriteImage* LoadMemory(const char* name, const uint8_t* file, uint32_t size) override;
  int32_t ImageRelease(void* slot) override;
  uint32_t* LockPixels(SpriteImage* image, int32_t* pitch) override;
  int32_t DrawSprite(const SpriteDrawParams& params) override;
  int32_t DrawTransition(const TransitionDrawParams& params) override;
  int32_t DrawScreenCapture(const SpriteDrawParams& params) override { return DrawSprite(params); }
  int32_t CaptureBackBuffer(uint32_t* destination, int32_t width, int32_t height) override;
  int32_t DrawScreenFx(int32_t effectId, const void* values) override;
  int32_t ColorMap(SpriteImage* image, const uint8_t* table) override;
  int32_t SaveJpeg(SpriteImage* image, const char* fileName) override;
  bool DrawingStopped() const override { return hidden.load() != 0; }
  void FrameClear(uint32_t colour) override;
  void FrameEnd() override;
  PresentResult Present(const TevRect* destination) override;
  // The picture goes into the output rectangle in full screen and fills the
  // client area in window mode, halftoned while presenting with smooth
  // scaling. A passing failure is logged once for its run and the next frame
  // presents again; any other failure stops drawing (hidden) until the
  // window is back.
  PresentResult PresentFrame() override;
  int32_t OnActivate() override;
  // UI thread: the window was shown, restored or activated again. A picture
  // stopped by a failed present is drawn again; only a window the watchdog
  // minimised stays hidden until it is back in front (OnActivate).
  void OnWindowBack() override;

  // Switches the display into the mode of that size at the display's bits per
  // pixel (enter) or back to the desktop (leave); 1 when switched, 0 when no
  // mode fits or the switch fails. UI thread or watchdog.
  int32_t SetDisplayMode(int32_t width, int32_t height, bool enter);

  // The slot behind an image of this renderer, or null.
  ImageSlot* SlotOf(const SpriteImage* image) const;
  // The picture drawn so far (what waits in the queue is composed first).
  const PixelBuffer& BackBuffer();
  // For tests and benchmarks: false draws every sprite and clear onto the
  // back buffer as it comes (the plain composition), true (the default)
  // queues them as described above.
  void SetQueuedComposition(bool on);
  // For tests: called with the finished back buffer right before each present.
  void SetFrameHook(std::function<void(const PixelBuffer&)> hook) { frameHook_ = std::move(hook); }

  sys::Window* hwnd = nullptr;
  uint32_t rendererBits = 0;
  // The monitor chosen at the last switch to full screen (UI thread).
  int32_t monitorIndex = 0;
  // Set while the window must not be drawn: a present failed for good (the
  // window is gone), or the watchdog minimised the window. The game thread
  // sets it; the window procedure (UI thread) clears it when the window is
  // shown, restored or activated again (OnWindowBack).
  std::atomic<int32_t> hidden{0};
  // A run of passing present failures is under way; it was logged once.
  // Game thread, inside RenderLock.
  bool presentRetrying = false;

  DibSurface surface;
  // The cross-fade's composite, 4096 x 4096; empty when it could not be made.
  PixelBuffer effectBuffer;
  // Surface-sized: a sprite with an fx effect, and the wave's result. Either
  // may be empty when it could not be made.
  PixelBuffer effectSurfaces[2];

  // Display mode and watchdog. displayBits is set at creation; the rest are
  // read by the watchdog thread and written by the UI thread and the watchdog.
  int32_t displayBits = 0;
  std::atomic<int32_t> displayModeSet{0};  // the display was switched for full screen
  std::atomic<int32_t> minimised{0};       // the watchdog minimised the window
  std::atomic<int32_t> desktopWidth{0};    // the desktop's size at the last switch
  std::atomic<int32_t> desktopHeight{0};

 private:
  explicit DibRenderer(const RendererCreateParams& params);
  bool CreateSurface();
  void CreateEffectSurfaces();
  void Watchdog();
  bool LoadInto(ImageSlot& slot, const uint8_t* file, uint32_t size);
  bool EffectSurfacesReady() const;
  // Composes the clear and the draws that wait, if any, and empties the
  // queue; ComposeLocked is called with composeMutex_ held.
  void Compose();
  void ComposeLocked();

  // A sprite draw waiting to be composed.
  struct QueuedDraw {
    DibPlacement placement;
    int32_t blendMode;  // DibBlend*
    uint32_t colour;
  };

  ImageStore<ImageSlot> store_;
  std::mutex composeMutex_;  // guards the queue, the waiting clear and queued_
  std::vector<QueuedDraw> queue_;  // its capacity is reserved at creation
  bool clearWaiting_ = false;      // the back buffer is to be filled with clearColour_ first
  uint32_t clearColour_ = 0;
  bool queued_ = true;  // draws are queued (SetQueuedComposition)
  std::mutex scratchMutex_;  // guards scratch_ (game and work thread decode)
  uint8_t* scratch_ = nullptr;
  sys::Event watchdogStop_{true};
  sys::Thread watchdog_;
  std::function<void(const PixelBuffer&)> frameHook_;
};

}  // namespace tev
