// The main window's procedure and the window-mode calls, UI thread.
//
// Built so far: creation and destruction, activation and minimised state (a
// software renderer stopped by a failed present draws again when the window
// is shown, restored or activated), the engine's shut-down and job messages,
// the restore of a lost GPU device, and the window-mode request with its
// centring helper. The window changes themselves (mode, size, aspect), the
// close question and the switch that turns it off
// (TevDisableChangeWindowMode), cursor, touch, debug tools and full-window
// video events are not built yet: they log once and change nothing; closing
// the window shuts the game down as if the question was answered yes.
#include "core/main_window.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "TEV.h"
#include "core/engine_init.h"
#include "core/engine_messages.h"
#include "core/engine_state.h"
#include "core/engine_threads.h"
#include "core/error_report.h"
#include "core/input.h"
#include "media/render/gl/gpu_renderer.h"
#include "media/render/render_device.h"
#include "sys/debug_output.h"
#include "sys/error.h"
#include "sys/text_codec.h"
#include "sys/clock.h"
#include "sys/display.h"
#include "sys/not_available.h"
#include "sys/thread_queue.h"
#include "sys/window.h"

namespace tev {
namespace {

std::atomic<uint32_t> g_windowModeTime{0};

// How long TevWindowChangeMode keeps trying to post to the game thread.
constexpr uint32_t ModeRequestPostLimitMs = 3000;

// The window is shown, restored or activated again: the software renderer
// draws again if a failed present had stopped it (the device restore of the
// window changes is not built yet).
void WindowBack() {
  if (g_system && g_system->dibRenderer) g_system->dibRenderer->OnWindowBack();
}

// Direct3D's results that the restore reports as the last error.
constexpr uint32_t ResultDeviceLost = 0x88760868;
constexpr uint32_t ResultDeviceNotReset = 0x88760869;

// Restores a lost GPU device with the device lent by the game thread's
// change bracket: resets until the device is usable; 1 (with the last error)
// while it stays lost or cannot be repaired, so a later request tries again.
intptr_t RestoreGpuDevice(Direct3DRenderer& renderer) {
  for (;;) {
    sys::debugOutput("Reset -> start : Tev3DDeviceRestore\n");
    switch (renderer.CheckDevice()) {
      case 0:
        renderer.lost = 0;
        sys::debugOutput("Reset -> not lost\n");
        sys::setLastError(0);
        return 0;
      case 1:
        renderer.lost = 1;
        sys::debugOutput("Reset : D3DERR_DEVICELOST\n");
        sys::setLastError(ResultDeviceLost);
        return 1;
      case 4:
        if (renderer.ResetDevice() == 5) {
          sys::debugOutput(sys::cp932("デバイスのロストの修復を出来ませんでした\n"));
          sys::setLastError(ResultDeviceNotReset);
          return 1;
        }
        sys::debugOutput("Resset -> ok\n");
        break;
      default: return 1;
    }
    sys::debugOutput("Reset -> end : Tev3DDeviceRestore\n");
  }
}

intptr_t DeviceRestore() {
  RenderDevice* device = g_system ? ActiveRenderer() : nullptr;
  if (!device || !device->IsGpu()) return 0;
  auto& renderer = static_cast<Direct3DRenderer&>(*device);
  if (!renderer.AcquireOnThread()) {
    LogError("device restore: the GPU device could not be had on the UI thread");
    return 1;
  }
  const intptr_t result = renderer.CheckDevice() == 0 ? 0 : RestoreGpuDevice(renderer);
  renderer.ReleaseFromThread();
  return result;
}

}  // namespace

uint32_t WindowModeTime() { return g_windowModeTime.load(std::memory_order_relaxed); }
void WindowModeTimeSet(uint32_t time) { g_windowModeTime.store(time, std::memory_order_relaxed); }

int32_t ChangeWindowMode(int32_t target) {
  if (!g_system || !g_system->running.load() || target == g_system->params.fullScreen ||
      (g_system->params.windowFlags & 4))
    return 1;
  NOT_AVAILABLE_YET("ChangeWindowMode");
  return 1;
}

void TouchSetup() { NOT_AVAILABLE_YET("TouchSetup"); }
void TouchRelease() { NOT_AVAILABLE_YET("TouchRelease"); }

intptr_t EngineWindowProc(sys::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case sys::MsgCreate:
      WindowModeTimeSet(sys::timeMs());
      return 0;
    case sys::MsgDestroy:
      sys::postQuitMessage(0);
      return 0;
    case sys::MsgActivate:
      if (g_system) {
        const bool activated = (wParam & 0xFFFF) != sys::WaInactive;
        g_system->active.store(static_cast<int32_t>(wParam & 0xFFFF));
        if (!activated) InputClear();
        g_system->minimised.store(activated ? sys::windowIsMinimized(window) : 1);
        if (activated) WindowBack();
      }
      return 0;
    case sys::MsgShowWindow:
      if (wParam) WindowBack();
      return 0;
    case sys::MsgActivateApp:
      if (g_system && wParam == 0) g_system->active.store(0);
      return 0;
    case sys::MsgSize:
      if (g_system) {
        if (wParam == sys::SizeMinimized) g_system->minimised.store(1);
        if (wParam == sys::SizeRestored) g_system->minimised.store(0);
        if (wParam != sys::SizeMinimized) WindowBack();
      }
      return 0;
    case sys::MsgClose:
      NOT_AVAILABLE_YET("close question");
      TevEnd();
      return 0;
    case EngineMsgShutdown:
      EngineShutdown();
      return 0;
    case EngineMsgCall:
      if (wParam) reinterpret_cast<ProcessCallback>(wParam)(lParam);
      return 0;
    case EngineMsgModeChange:
      return ChangeWindowMode(static_cast<int32_t>(wParam)) ? 0 : 1;
    case EngineMsgDeviceRestore: return DeviceRestore();
    case EngineMsgSizeChange: NOT_AVAILABLE_YET("EngineMsgSizeChange"); return 0;
    case EngineMsgAspectChange: NOT_AVAILABLE_YET("EngineMsgAspectChange"); return 0;
    case EngineMsgDebugTool: NOT_AVAILABLE_YET("EngineMsgDebugTool"); return 0;
    case EngineMsgVideoEvent: NOT_AVAILABLE_YET("EngineMsgVideoEvent"); return 0;
    case EngineMsgSetCursor: NOT_AVAILABLE_YET("EngineMsgSetCursor"); return 0;
    case EngineMsgShowCursor: NOT_AVAILABLE_YET("EngineMsgShowCursor"); return 0;
    case EngineMsgDeviceQuery: NOT_AVAILABLE_YET("EngineMsgDeviceQuery"); return 0;
    default: return 0;
  }
}

}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI int32_t TevDisableChangeWindowMode(int32_t flag) {
  NOT_AVAILABLE_YET("TevDisableChangeWindowMode");
  return flag;
}

TEVAPI int32_t TevWindowChangeMode(int32_t target) {
  // Real time, not the frame clock: the limit is about the game thread's queue.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(ModeRequestPostLimitMs);
  for (;;) {
    // Looked at again every round: the messages dispatched below may be the
    // shut-down, which ends the game thread.
    if (!g_system || !g_system->running.load() || g_shutdown.load() || !g_system->gameThread) return 0;
    const sys::Thread& game = g_system->gameThread->thread;
    if (sys::postThreadMessage(game.id(), EngineMsgModeRequest, static_cast<uintptr_t>(target), 0)) return 1;
    if (game.hasEnded()) return 0;
    // Keep the caller's own messages flowing while the game thread's queue is
    // not there yet (a quit message is kept for the caller's loop).
    sys::Message pending;
    if (sys::peekMessage(&pending)) {
      if (pending.message == sys::MsgQuit) {
        sys::postQuitMessage(static_cast<int>(pending.wParam));
      } else {
        sys::dispatchMessage(pending);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (std::chrono::steady_clock::now() >= limit) return 0;
  }
}

TEVAPI int32_t TevWindowGetPosCenter(TevPoint* point, int32_t width, int32_t height) {
  if (!point) return 0;
  sys::Rect desktop;
  sys::desktopBounds(&desktop);
  // Arithmetic halving, as a shift.
  point->x = (desktop.right - width) >> 1;
  point->y = (desktop.bottom - height) >> 1;
  return 1;
}

}  // extern "C"
