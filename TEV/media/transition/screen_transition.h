// The full-screen transition: its state (a block of TevSystem), the step
// functions of its types and what engine start-up, shut-down, the frame loop
// and the frame render use of it. TevEffectEx captures the last picture and
// picks the type's step; the frame render calls the step once a frame after
// the render list, so the captured picture is drawn over the new one, until
// the step reports its last frame.
//
// Game thread: transitions start in the task pass and step in the frame
// render, both under RenderLock. Engine start-up and shut-down (UI thread)
// create and release the capture image while no engine thread runs.
#pragma once

#include <cstdint>

struct TaskRecord;

namespace tev {

struct SpriteImage;
struct ScreenEffectState;

// A transition type's step, called once a frame with the state; nonzero on
// its last frame.
using ScreenEffectStep = int32_t (*)(ScreenEffectState* state);

struct ScreenEffectState {
  int32_t started = 0;              // the step has run its first frame
  int32_t running = 0;              // a screen transition is active
  int32_t enabled = 1;              // the engine-wide effect switch (1 at engine start)
  int32_t skippable = 0;            // a skip input ends the transition at once
  TaskRecord* waitTask = nullptr;   // the wait task holding the game until the end
  ScreenEffectStep step = nullptr;  // null when none or done
  void* scratch = nullptr;          // the mosaic type's flag block
  uint32_t duration = 0;            // ms
  uint32_t startTime = 0;           // frame clock at the first step
  int32_t type = -1;                // 1 to 49; -1 when reset
  uint32_t color = 0xFFFFFFFFu;     // the capture draw's colour; the steps set its alpha
  int32_t boxLeft = 0;
  int32_t boxTop = 0;
  int32_t captureWidth = 0;
  int32_t captureHeight = 0;
  SpriteImage* captureDib = nullptr;  // the capture image of the software renderer
  SpriteImage* captureD3D = nullptr;  // the capture image of the GPU renderer
  // The rule mask of a running mask wipe, loaded by its first step and
  // released by its last (or by a reset that comes first).
  SpriteImage* maskImage = nullptr;
};

// The number of transition types (the step table's entries): 0 to 49.
inline constexpr int32_t ScreenEffectTypeCount = 50;
// The first rule-mask wipe type; its mask number is the type less this.
inline constexpr int32_t ScreenEffectFirstMaskType = 10;
// The key bits that end a skippable transition at once: space, return and
// the primary mouse button pushed this frame.
inline constexpr uint32_t ScreenEffectSkipKeys = 0x800006u;

// The step of each type (null for a type without one, which ends after one
// frame): 1 fade, 2 softening fade, 3 closing box, 5 flash to white,
// 6 mosaic, 10 to 49 the rule-mask wipe.
extern const ScreenEffectStep ScreenEffectSteps[ScreenEffectTypeCount];
int32_t ScreenEffectFade(ScreenEffectState* state);
int32_t ScreenEffectSoftFade(ScreenEffectState* state);
int32_t ScreenEffectBox(ScreenEffectState* state);
int32_t ScreenEffectFlash(ScreenEffectState* state);
int32_t ScreenEffectMosaic(ScreenEffectState* state);
int32_t ScreenEffectMaskWipe(ScreenEffectState* state);

// The mosaic's cell size at progress t (0 to 1): 1 at the start, 129 at half
// time and 2 at the end (the float sine table's entry 256 is 0.000001).
int32_t ScreenEffectMosaicCell(float t);

// True when this frame's input holds a skip (ScreenEffectSkipKeys).
bool ScreenEffectSkipInput();

// Clears the transition state: not started, not running, not skippable, box
// origin 0, type -1, colour 0xFFFFFFFF, capture size = the virtual size. A
// mosaic flag block or a wipe's mask still held (a transition reset before
// its last frame) is released.
void ScreenEffectReset();
// Creates the capture image of the capture size with the active renderer;
// false on failure.
bool ScreenEffectCaptureCreate();
// Releases the capture image through the renderer and frees its record, and
// whatever a transition cut short still holds (shut-down mid-transition).
void ScreenEffectCaptureRelease();
// True while a screen transition runs.
bool ScreenEffectIsRunning();

}  // namespace tev
