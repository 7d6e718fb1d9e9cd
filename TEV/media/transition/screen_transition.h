// The full-screen transition: its state (a block of TevSystem) and what
// engine start-up, shut-down, the frame loop and the frame render use of it.
// The transitions themselves (their start and their step functions) are not
// built yet; the frame render drives whatever step the state holds.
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
};

// Clears the transition state: not started, not running, not skippable, box
// origin 0, type -1, colour 0xFFFFFFFF, capture size = the virtual size.
void ScreenEffectReset();
// Creates the capture image of the capture size with the active renderer;
// false on failure.
bool ScreenEffectCaptureCreate();
// Releases the capture image through the renderer and frees its record.
void ScreenEffectCaptureRelease();
// True while a screen transition runs.
bool ScreenEffectIsRunning();

}  // namespace tev
