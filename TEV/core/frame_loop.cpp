// The game thread: it calls the host's first function, then runs one frame
// after another (frame clock, input, debug keys, full-window movie step, task
// pass, pacing, frames-per-second count, render, its messages) until it takes
// EngineMsgQuit, and then calls the host's exit function.
//
// Pacing sleeps through sys::sleepMs and reads sys::timeMs, so a test's fake
// clock drives it. The pacing and counting state below belongs to the game
// thread alone.
#include "core/frame_loop.h"

#include <atomic>

#include "TEV.h"
#include "core/render_list.h"
#include "core/engine_messages.h"
#include "core/engine_threads.h"
#include "core/debug_window.h"
#include "core/error_report.h"
#include "core/input.h"
#include "core/main_window.h"
#include "media/render/render_device.h"
#include "media/transition/screen_transition.h"
#include "media/video/video.h"
#include "sys/clock.h"
#include "sys/message_box.h"
#include "sys/process.h"
#include "sys/window.h"
#include "core/task.h"

namespace tev {
namespace {

// engineFlags bit 0: tasks keep running while the window is inactive.
constexpr uint32_t EngineFlagRunInactive = 0x1;

struct PacingState {
  uint32_t lastSleepEnd = 0;
  bool firstFrame = true;
  bool zeroRateReported = false;  // the zero-rate box was shown for the current zero rate
  uint32_t fpsFrames = 0;
  uint32_t fpsStart = 0;
};
PacingState g_pacing;  // game thread
// Clear while the game thread sleeps out a frame (and before it runs or once
// it has ended); written by the game thread, read by any.
std::atomic<bool> g_frameWork{false};

void DebugKeys() {
  const InputState& input = g_system->input;
  if (!(input.keyPush & KeyF11)) return;
  if (input.keyCurrent & KeyControl) {
    DebugToolToggle(2);
  } else if (input.keyCurrent & KeyShift) {
    DebugToolToggle(1);
  }
}

void FramePace() {
  uint32_t now = sys::timeMs();
  if (g_pacing.firstFrame) {
    g_pacing.lastSleepEnd = now;
    g_pacing.firstFrame = false;
  }
  int32_t frameRate = std::atomic_ref<int32_t>(g_system->params.frameRate).load(std::memory_order_relaxed);
  if (frameRate != 0) {
    g_pacing.zeroRateReported = false;
  } else if (!g_pacing.zeroRateReported) {
    // Once per zero rate, not every frame: the frame goes on unpaced.
    g_pacing.zeroRateReported = true;
    LogError("TevFrameSkip zero div: a frame rate of 0 runs unpaced");
    sys::messageBox(nullptr, "TevFrameSkip zero div", "", sys::MbOk);
  }
  sys::sleepMs(FramePaceSleepLength(now - g_pacing.lastSleepEnd, frameRate, g_system->params.frameSync));
  g_pacing.lastSleepEnd = sys::timeMs();
}

void CountFrame() {
  ++g_pacing.fpsFrames;
  uint32_t now = sys::timeMs();
  if (now - g_pacing.fpsStart >= 1000) {
    g_system->framesPerSecond.store(static_cast<int32_t>(g_pacing.fpsFrames));
    g_pacing.fpsFrames = 0;
    g_pacing.fpsStart = now;
  }
}

void InputMessage(uintptr_t kind, intptr_t value) {
  InputState& input = g_system->input;
  // A clear asked for before this input came goes first, not over it.
  InputClearPendingApply();
  switch (kind) {
    case 1:
    case 2:
    case 4:
    case 8: input.eventMask |= static_cast<uint32_t>(kind); break;
    case 16: input.wheel = static_cast<int16_t>(value & 0xFFFF); break;
    case 0x20: input.keyPush |= 0x40800000u; break;
    case 0x40:
    case 0x1000000: input.keyPush |= 0x1000000u; break;
    case 0x800000:
    case 0x2000000: input.keyPush |= static_cast<uint32_t>(kind); break;
    default: break;
  }
}

// Handles every message waiting in the game thread's queue; true when
// EngineMsgQuit was among them.
bool HandleMessages() {
  bool quit = false;
  sys::Message message;
  while (sys::peekMessage(&message)) quit |= GameThreadMessage(message);
  return quit;
}

// self counts the frames, and each frame's task pass, as the thread's steps.
void FrameLoop(EngineThread* self) {
  for (;;) {
    // An end at once holds the game where it stands: no further frame.
    sys::holdWhenEndingAtOnce();
    TevUpdateTime();
    InputUpdate();
    const bool debug = g_system->params.debug != 0;
    if (debug && !ScreenEffectIsRunning()) DebugKeys();
    if (g_system->moviePlaying.load()) VideoUpdate(g_system->videoPlayer);
    if ((g_system->active.load() && !g_system->minimised.load()) ||
        (g_system->params.engineFlags & EngineFlagRunInactive))
      TaskRunFrame();
    self->steps.fetch_add(1);
    VideoFrameIdle();
    g_frameWork.store(false, std::memory_order_relaxed);
    FramePace();
    g_frameWork.store(true, std::memory_order_relaxed);
    if (debug) {
      CountFrame();
      DebugWindowsFrame();
    }
    RenderFrame();
    g_system->input.wheel = 0;
    g_system->input.eventMask = 0;
    const bool quit = HandleMessages();
    self->steps.fetch_add(1);
    if (quit) return;
  }
}

}  // namespace

uint32_t FramePaceSleepLength(uint32_t elapsed, int32_t frameRate, int32_t frameSync) {
  if (frameRate == 0) frameRate = -1;
  // Unsigned division: -1 gives a period of 0, 60 gives 16 ms.
  const uint32_t period = 1000u / static_cast<uint32_t>(frameRate);
  if (elapsed <= period && frameSync == 2 && frameRate != -1) return period - elapsed;
  return 1;
}

bool GameThreadMessage(const sys::Message& message) {
  if (message.window) return false;
  switch (message.message) {
    case EngineMsgQuit: return true;
    case EngineMsgModeRequest:
      if (!g_system->geometry.windowChangeEnable.load()) break;
      WindowModeTimeSet(sys::timeMs());
      ChangeBracket(EngineMsgModeChange, message.wParam, 0);
      break;
    case EngineMsgDeviceLost: ChangeBracket(EngineMsgDeviceRestore, message.wParam, message.lParam); break;
    case EngineMsgSizeRequest: ChangeBracket(EngineMsgSizeChange, message.wParam, message.lParam); break;
    case EngineMsgAspectRequest: ChangeBracket(EngineMsgAspectChange, message.wParam, message.lParam); break;
    case EngineMsgFullScreenResized: ChangeBracket(EngineMsgFullScreenFit, 0, 0); break;
    case EngineMsgInputEvent8:
      if (message.wParam == 8) g_system->input.eventMask |= 8;
      break;
    case EngineMsgInput: InputMessage(message.wParam, message.lParam); break;
    default: break;
  }
  return false;
}

void GameThreadMain(EngineThread* self) {
  sys::threadQueueCreate();
  g_pacing = PacingState{};
  g_pacing.fpsStart = sys::timeMs();
  // The GPU device is this thread's while it runs (TevRun gave it up on the
  // UI thread), and is given back when it ends.
  RenderDevice* renderer = ActiveRenderer();
  if (renderer && !renderer->AcquireOnThread())
    LogError("game thread: the GPU device could not be made current; frames draw nothing");
  // The game thread is always inside a frame (or its first function), never
  // waiting for its next message as the work thread does.
  self->inStep.store(true);
  self->started.set();
  g_frameWork.store(true, std::memory_order_relaxed);
  // A first function that returns 0 ends the program before any frame.
  if (g_system->params.firstFunction() == 0) {
    g_frameWork.store(false, std::memory_order_relaxed);
    if (renderer) renderer->ReleaseFromThread();
    TevEnd();
    return;
  }
  FrameLoop(self);
  if (TevExitFunction exitFunction = g_system->params.exitFunction) exitFunction(TaskFirstTopLevelData());
  g_frameWork.store(false, std::memory_order_relaxed);
  if (renderer) renderer->ReleaseFromThread();
}

bool FrameWorkRunning() { return g_frameWork.load(std::memory_order_relaxed); }

}  // namespace tev
