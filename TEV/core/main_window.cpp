// The main window's procedure and the window changes, UI thread: window
// input passed on to the game thread, activation, the close question, the
// cursor's showing and hiding, the keep-aspect sizing drag, touch, and the
// mode, size, aspect and device changes that the game thread asks for from
// inside its change bracket (RenderLock held, work thread held still), with
// the fit of the full-screen picture to a size the window was given from
// outside.
//
// Stand-ins for what the window system does not have: full screen is a
// borderless window on top over the monitor (the display mode never
// changes); a maximise is undone at once and asks the game for the mode
// toggle; the tracking sizes become the window's minimum and maximum sizes.
// The system-menu item that restores the start-up size and desktop
// composition have no counterpart; the procedure still handles their
// messages.
//
// The exported requests may come from any thread: they only post to the
// game thread.
#include "core/main_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "TEV.h"
#include "core/debug_tool.h"
#include "core/debug_window.h"
#include "core/debug_window_view.h"
#include "core/engine_init.h"
#include "core/engine_messages.h"
#include "core/engine_state.h"
#include "core/engine_threads.h"
#include "core/error_report.h"
#include "core/input.h"
#include "core/task.h"
#include "media/render/dib_renderer.h"
#include "media/render/render_device.h"
#include "media/video/video.h"
#include "sys/clock.h"
#include "sys/debug_output.h"
#include "sys/display.h"
#include "sys/error.h"
#include "sys/input_source.h"
#include "sys/message_box.h"
#include "sys/not_available.h"
#include "sys/process.h"
#include "sys/text_codec.h"
#include "sys/thread_queue.h"
#include "sys/window.h"

namespace tev {
namespace {

std::atomic<uint32_t> g_windowModeTime{0};
// TevDisableChangeWindowMode: Alt+Enter does nothing and closing asks nothing.
std::atomic<int32_t> g_disableChangeWindowMode{0};

// How long the requests keep trying to post to the game thread.
constexpr uint32_t RequestPostLimitMs = 3000;

// The windowStyle bit that makes a window resizable.
constexpr uint32_t StyleThickFrame = 0x00040000u;
// windowFlags bit 2: the window mode never changes.
constexpr uint32_t WindowFlagFixedMode = 0x4;
// engineFlags bit 2: the screen saver may run.
constexpr uint32_t EngineFlagScreenSaver = 0x4;
// The system-menu item that gives the window its start-up size back.
constexpr uintptr_t SystemMenuRestoreSize = 1;

// Results of the GPU device calls.
constexpr int32_t DeviceUsable = 0;
constexpr int32_t DeviceLost = 1;
constexpr int32_t DeviceNotReset = 4;
constexpr int32_t ResetDone = 4;
constexpr int32_t ResetUnrepairable = 5;
constexpr int32_t ModeResetTries = 10;
constexpr uint32_t ModeResetPauseMs = 100;
constexpr uint32_t D3dErrorDeviceLost = 0x88760868u;
constexpr uint32_t D3dErrorDeviceNotReset = 0x88760869u;

// The debug tool running (game thread): its task and its number.
TaskRecord* g_debugToolTask = nullptr;
int32_t g_debugTool = 0;

RenderDevice* GpuRenderer() { return g_system ? g_system->direct3dRenderer : nullptr; }
DibRenderer* SoftwareRenderer() { return g_system ? static_cast<DibRenderer*>(g_system->dibRenderer) : nullptr; }
// The renderer in use: the GPU one when it was made, else the software one.
RenderDevice* WindowRenderer() {
  if (RenderDevice* gpu = GpuRenderer()) return gpu;
  return SoftwareRenderer();
}

// The GPU device (its GL context) for the changes that use it: the game
// thread's change bracket has let go of it, this thread makes it current for
// the change and lets go again, so the bracket takes it back.
class GpuOnThisThread {
 public:
  GpuOnThisThread() : gpu_(GpuRenderer()) {
    if (gpu_ && !(held_ = gpu_->AcquireOnThread()))
      LogError("window change: the GPU device could not be had on the UI thread");
  }
  ~GpuOnThisThread() {
    if (held_) gpu_->ReleaseFromThread();
  }
  GpuOnThisThread(const GpuOnThisThread&) = delete;
  GpuOnThisThread& operator=(const GpuOnThisThread&) = delete;
  // False when there is a GPU renderer that this thread could not have.
  bool Usable() const { return !gpu_ || held_; }

 private:
  RenderDevice* gpu_;
  bool held_ = false;
};

// The window is shown, restored or activated again: the software renderer
// draws again if a failed present had stopped it.
void WindowBack() {
  if (DibRenderer* dib = SoftwareRenderer()) dib->OnWindowBack();
}

// Window input for the game thread (EngineMsgInput). When the post fails the
// UI thread's own messages keep flowing between tries; a game thread that
// has ended (or never started) gets nothing.
void PostInput(uintptr_t kind, intptr_t value = 0) {
  for (;;) {
    if (!g_system || !g_system->gameThread) return;
    const sys::Thread& game = g_system->gameThread->thread;
    if (sys::postThreadMessage(game.id(), EngineMsgInput, kind, value)) return;
    if (game.hasEnded()) return;
    sys::Message pending;
    if (sys::peekMessage(&pending)) {
      if (pending.message == sys::MsgQuit) {
        sys::postQuitMessage(static_cast<int>(pending.wParam));
      } else {
        sys::dispatchMessage(pending);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Posts a request to the game thread, trying for RequestPostLimitMs while the
// caller's own messages keep flowing; 1 when posted.
int32_t PostRequest(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Real time, not the frame clock: the limit is about the game thread's queue.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(RequestPostLimitMs);
  for (;;) {
    // Looked at again every round: the messages dispatched below may be the
    // shut-down, which ends the game thread.
    if (!g_system || !g_system->running.load() || g_shutdown.load() || !g_system->gameThread) return 0;
    const sys::Thread& game = g_system->gameThread->thread;
    if (sys::postThreadMessage(game.id(), message, wParam, lParam)) return 1;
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

// A full-window movie is closed before a window change and rebuilt where it
// was afterwards.
void MovieStopForRestart() {
  if (g_system->moviePlaying.load()) VideoGraphRelease(g_system->videoPlayer);
}
void MovieRestart() {
  if (g_system->moviePlaying.load()) VideoRestoreGraph(g_system->videoPlayer);
}

// The outer size of a window whose client is width x height.
sys::Rect OuterRect(int32_t width, int32_t height) {
  sys::Rect rect{0, 0, width, height};
  sys::windowAdjustRect(&rect, g_system->params.windowStyle);
  return rect;
}

// The minimum and maximum tracking sizes become the window's limits; full
// screen has none.
void ApplyTrackingSizes() {
  const TevSystemParameters& params = g_system->params;
  if (params.fullScreen || params.virtualWidth <= 0 || params.virtualHeight <= 0) {
    sys::windowSetTrackingSizes(g_system->mainWindow, 1, 1, 1 << 15, 1 << 15);
    return;
  }
  const sys::Rect smallest = OuterRect(params.virtualWidth / 4, params.virtualHeight / 4);
  const sys::Rect frame = OuterRect(0, 0);
  sys::windowSetTrackingSizes(g_system->mainWindow, smallest.right - smallest.left, smallest.bottom - smallest.top,
                              2 * params.virtualWidth + (frame.right - frame.left),
                              2 * params.virtualHeight + (frame.bottom - frame.top));
}

// Places the window for the renderer's geometry: borderless on top over the
// monitor in full screen, framed at the window rectangle otherwise, its
// title bar on the screen.
void PlaceWindow(const RendererGeometry& geometry) {
  sys::Window* window = g_system->mainWindow;
  if (!geometry.windowed) {
    const TevRect& m = geometry.monitorRect;
    sys::windowPlaceBorderless(window, {m.left, m.top, m.right, m.bottom});
    return;
  }
  const WindowPlacement& w = geometry.windowRect;
  const TevPoint corner = CornerOnScreen({w.x, w.y, w.x + w.width, w.y + w.height});
  sys::windowPlaceFramed(window, {corner.x, corner.y, corner.x + w.width, corner.y + w.height},
                         (g_system->params.windowStyle & StyleThickFrame) != 0);
}

// Going to full screen: where window mode will put the window back (the
// player's window as the engine keeps it: a maximised window, or one the
// window manager has not put back yet, is not it), and the monitor it is on.
void KeepWindowPlace(RendererGeometry& geometry, int32_t* monitorIndex) {
  const TevSystemParameters& params = g_system->params;
  geometry.windowRect = {params.windowX, params.windowY, params.clientWidth, params.clientHeight};
  const sys::Rect rect{params.windowX, params.windowY, params.windowX + params.clientWidth,
                       params.windowY + params.clientHeight};
  const int32_t index = MonitorAt(rect, &geometry.monitorRect);
  if (monitorIndex) *monitorIndex = index;
}

// Full screen after the monitors changed: the window covers its monitor as
// it is now, and the picture follows the window's new size (MsgSize).
void FollowMonitor() {
  if (!g_system->params.fullScreen || g_system->minimised.load()) return;
  sys::Rect client{};
  if (!sys::windowGetRect(g_system->mainWindow, &client)) return;
  TevRect monitor{};
  MonitorAt(client, &monitor);
  if (monitor.left == client.left && monitor.top == client.top && monitor.right == client.right &&
      monitor.bottom == client.bottom)
    return;
  sys::windowPlaceBorderless(g_system->mainWindow, {monitor.left, monitor.top, monitor.right, monitor.bottom});
}

void ShowBox(const char* utf8Format, uint32_t code) {
  char text[256];
  std::snprintf(text, sizeof(text), sys::cp932(utf8Format), code);
  const char* title = g_system->params.windowTitle ? g_system->params.windowTitle : "";
  sys::messageBox(g_system->mainWindow, text, title, sys::MbTopmost);
}

void SizeChange(int32_t width, int32_t height) {
  MovieStopForRestart();
  TevSystemParameters& params = g_system->params;
  if (!g_system->minimised.load()) {
    if ((width != params.clientWidth || height != params.clientHeight) && params.virtualWidth > 0) {
      height = static_cast<int32_t>(static_cast<float>(params.virtualHeight) / static_cast<float>(params.virtualWidth) *
                                    static_cast<float>(width));
      sys::Rect rect{params.windowX, params.windowY, params.windowX + width, params.windowY + height};
      sys::windowAdjustRect(&rect, params.windowStyle);
      g_system->geometry.windowRect = {rect.left, rect.top, rect.right, rect.bottom};
      params.clientWidth = width;
      params.clientHeight = height;
    }
    bool resize = true;
    if (RenderDevice* gpu = GpuRenderer()) {
      gpu->geometry.clientWidth = params.clientWidth;
      gpu->geometry.clientHeight = params.clientHeight;
      gpu->SetAspectRect();
      gpu->SelectDevice();
      if (const int32_t result = gpu->WaitResettable()) {
        ShowBox("ウインドウサイズの変更に失敗しました。\n[%08X]", static_cast<uint32_t>(result));
        resize = false;
      }
      g_system->geometry.outputRect = gpu->geometry.outputRect;
    } else if (DibRenderer* dib = SoftwareRenderer()) {
      dib->geometry.clientWidth = params.clientWidth;
      dib->geometry.clientHeight = params.clientHeight;
      dib->SetAspectRect();
      g_system->geometry.outputRect = dib->geometry.outputRect;
    }
    if (resize && !params.fullScreen)
      sys::windowSetClientSize(g_system->mainWindow, params.clientWidth, params.clientHeight);
  }
  JoystickAcquire();
  MovieRestart();
}

// True when a client area of width x height is full screen's area as the
// renderer has it. UI thread: the renderer's geometry changes only there.
bool IsFullScreenArea(int32_t width, int32_t height) {
  const RenderDevice* renderer = WindowRenderer();
  if (!renderer) return true;
  const TevRect& area = renderer->geometry.monitorRect;
  return width == area.right - area.left && height == area.bottom - area.top;
}

// Full screen, after something outside the engine (the window manager, the
// player, a display change) gave the window another size: the picture fills
// the window's client area as it is now, with the letterbox it has on a
// monitor. The window keeps the size it was given; the engine's own size
// requests still change nothing in full screen, and the next switch to full
// screen covers the monitor again.
void FullScreenFit() {
  sys::Rect client{};
  RenderDevice* renderer = WindowRenderer();
  // The size the fit was asked for may have changed again since: the
  // window's size now is the one to fit.
  if (!renderer || !g_system->params.fullScreen || g_system->minimised.load() ||
      !sys::windowGetRect(g_system->mainWindow, &client) || client.right <= client.left ||
      client.bottom <= client.top || IsFullScreenArea(client.right - client.left, client.bottom - client.top))
    return;
  MovieStopForRestart();
  if (const int32_t result = renderer->FitFullScreen({client.left, client.top, client.right, client.bottom}))
    LogError("full screen: the picture could not be fitted to the window's new size (%08X)",
             static_cast<uint32_t>(result));
  g_system->geometry.outputRect = renderer->geometry.outputRect;
  MovieRestart();
}

void AspectChange(int32_t mode) {
  MovieStopForRestart();
  g_system->params.aspectMode = mode;
  if (RenderDevice* gpu = GpuRenderer()) {
    gpu->geometry.aspectValue = mode;
    gpu->SetAspectRect();
    if (g_system->params.fullScreen) {
      if (const int32_t result = gpu->WaitResettable()) {
        ShowBox("アスペクト処理の変更に失敗しました。\n[%08X]", static_cast<uint32_t>(result));
        // The shut-down runs after the change bracket: it waits for the game
        // thread, which is blocked in the bracket until this returns.
        sys::postMessage(g_system->mainWindow, EngineMsgShutdown, 0, 0);
        return;
      }
    }
    g_system->geometry.outputRect = gpu->geometry.outputRect;
  } else if (DibRenderer* dib = SoftwareRenderer()) {
    dib->geometry.aspectValue = mode;
    dib->SetAspectRect();
    dib->OnActivate();
    g_system->geometry.outputRect = dib->geometry.outputRect;
  }
  JoystickAcquire();
  MovieRestart();
}

intptr_t DeviceRestore() {
  if (RenderDevice* gpu = GpuRenderer()) {
    if (gpu->CheckDevice() == DeviceUsable) return 0;
    MovieStopForRestart();
    for (bool done = false; !done;) {
      sys::debugOutput("Reset -> start : Tev3DDeviceRestore\n");
      const int32_t state = gpu->CheckDevice();
      if (state == DeviceUsable) {
        sys::debugOutput("Reset -> not lost\n");
        done = true;
      } else if (state == DeviceLost) {
        sys::debugOutput("Reset : D3DERR_DEVICELOST\n");
        sys::setLastError(D3dErrorDeviceLost);
        return 1;
      } else if (state == DeviceNotReset) {
        if (gpu->ResetDevice() == ResetUnrepairable) {
          sys::debugOutput(sys::cp932("デバイスのロストの修復を出来ませんでした\n"));
          sys::setLastError(D3dErrorDeviceNotReset);
          return 1;
        }
        sys::debugOutput("Resset -> ok\n");
      } else {
        sys::setLastError(static_cast<uint32_t>(state));
        return 1;
      }
      sys::debugOutput("Reset -> end : Tev3DDeviceRestore\n");
    }
    sys::setLastError(0);
    JoystickAcquire();
    MovieRestart();
    return 0;
  }
  DibRenderer* dib = SoftwareRenderer();
  if (!dib) return 0;
  const bool minimised = sys::windowIsMinimized(g_system->mainWindow);
  dib->hidden.store(minimised ? 1 : 0);
  if (!minimised) return 0;
  MovieStopForRestart();
  dib->hidden.store(dib->OnActivate());
  if (dib->hidden.load()) return 1;
  JoystickAcquire();
  MovieRestart();
  return 0;
}

intptr_t DeviceQuery() {
  if (RenderDevice* gpu = GpuRenderer()) return gpu->CheckDevice() == DeviceNotReset ? 0 : 1;
  DibRenderer* dib = SoftwareRenderer();
  if (!dib) return 0;
  const bool minimised = sys::windowIsMinimized(g_system->mainWindow);
  dib->hidden.store(minimised ? 1 : 0);
  return minimised ? 1 : 0;
}

void CloseQuestion() {
  SetCursorVisible(true);
  RearmCursorAutoHide();
  g_system->closing = 1;
  if (g_disableChangeWindowMode.load()) {
    TevEnd();
  } else {
    const char* title = g_system->params.windowTitle ? g_system->params.windowTitle : "";
    const int answer = sys::messageBox(g_system->mainWindow, sys::cp932("本当に終了しますか？"), title,
                                       sys::MbTopmost | sys::MbIconQuestion | sys::MbYesNo);
    // A termination signal that closed the question closes the game, whatever
    // the question gave.
    if (answer == sys::IdYes || sys::terminationRequested()) TevEnd();
  }
  g_system->closing = 0;
  if (g_system->moviePlaying.load() && IsCursorInView()) SetCursorVisible(false);
}

void Touch(intptr_t handle, uintptr_t count) {
  TouchState& touch = g_system->geometry.touch;
  sys::TouchInput inputs[sys::TouchInputLimit];
  const int used = static_cast<int>(count < uintptr_t(sys::TouchInputLimit) ? count : sys::TouchInputLimit);
  if (touch.enabled.load() && touch.functions.load() && used > 0 && sys::touchInputTake(handle, inputs, used)) {
    const int32_t x = inputs[0].x / 100;
    const int32_t y = inputs[0].y / 100;
    touch.x.store(x);
    touch.y.store(y);
    touch.flags.fetch_or(TouchFlagPosition);
    sys::Rect client{};
    if (sys::windowGetRect(g_system->mainWindow, &client))
      sys::inputWarpMouse(g_system->mainWindow, x - client.left, y - client.top);
    char line[64];
    std::snprintf(line, sizeof(line), "TOUCH x=%d y=%d\n", x, y);
    sys::debugOutput(line);
    for (int i = 0; i < 2 && i < used; ++i) {
      if (inputs[i].flags & sys::TouchUp) {
        sys::debugOutput(i == 0 ? "TOUCHEVENTF_UP_0\n" : "TOUCHEVENTF_UP_1\n");
        touch.flags.store(0);
      } else if (inputs[i].flags & sys::TouchDown) {
        sys::debugOutput(i == 0 ? "TOUCHEVENTF_DOWN_0\n" : "TOUCHEVENTF_DOWN_1\n");
        touch.flags.fetch_or(i == 0 ? TouchFlagFirstDown : TouchFlagSecondDown);
      }
    }
  }
  sys::touchInputClose(handle);
}

// Right button with touch handling on: only a pen or touch press counts.
void TouchRightButton(uintptr_t extraInfo, bool down) {
  if ((extraInfo & sys::MouseExtraSignatureMask) != sys::MouseExtraSignature) return;
  const bool isTouch = (extraInfo & 0x80) != 0;
  if (down) {
    sys::debugOutput(isTouch ? "TOUCH:RB_DOWN\n" : "TOUCH:RPEN_DOWN\n");
    g_system->geometry.touch.flags.fetch_or(TouchFlagRightButton);
  } else {
    sys::debugOutput(isTouch ? "TOUCH:RB_UP\n" : "TOUCH:RPEN_UP\n");
  }
}

intptr_t SysCommand(uintptr_t item) {
  switch (item & 0xFFF0) {
    case sys::ScMaximize: PostInput(8); return 0;
    case sys::ScKeyMenu:
    case sys::ScMonitorPower: return 0;
    case sys::ScScreenSave:
      // The window system's own handling lets the screen saver start.
      if (g_system->params.engineFlags & EngineFlagScreenSaver) sys::screenSaverAllow(true);
      return 0;
    default: break;
  }
  if (item == SystemMenuRestoreSize) TevChangeWindowSize(g_system->params.virtualWidth, g_system->params.virtualHeight);
  return 0;
}

void Size(sys::Window* window, uintptr_t kind, intptr_t lParam) {
  if (kind == sys::SizeMinimized) g_system->minimised.store(1);
  if (kind == sys::SizeRestored) g_system->minimised.store(0);
  if (kind != sys::SizeMinimized) WindowBack();
  if (kind == sys::SizeMaximized) {
    // A maximise asks the game for the mode toggle; the window stays as it was.
    sys::windowUnmaximize(window);
    PostInput(8);
    return;
  }
  if (kind != sys::SizeRestored || g_system->geometry.sizing.load()) return;
  const int32_t width = static_cast<int16_t>(lParam & 0xFFFF);
  const int32_t height = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  if (g_system->params.fullScreen) {
    // The engine puts the full-screen window over its monitor; another size
    // came from outside, and the picture is fitted to it.
    if (!IsFullScreenArea(width, height)) PostRequest(EngineMsgFullScreenResized, 0, 0);
    return;
  }
  if (width != g_system->params.clientWidth || height != g_system->params.clientHeight)
    TevChangeWindowSize(width, height);
}

}  // namespace

TevPoint CornerOnScreen(const TevRect& rect) {
  sys::Rect area{};
  const int index = sys::displayNearestPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  if (!sys::displayUsableBounds(index < 0 ? 0 : index, &area) || area.right <= area.left || area.bottom <= area.top)
    return {rect.left, rect.top};
  // The frame's top-left corner inside the work area, so that the title bar
  // can be reached; a place the player chose inside it stays as it is.
  return {std::clamp(rect.left, area.left, area.right - 1), std::clamp(rect.top, area.top, area.bottom - 1)};
}

int32_t MonitorAt(const sys::Rect& rect, TevRect* monitor) {
  int index = sys::displayNearestPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  if (index < 0) index = 0;
  sys::Rect bounds{};
  if (!sys::displayBounds(index, &bounds)) sys::desktopBounds(&bounds);
  *monitor = {bounds.left, bounds.top, bounds.right, bounds.bottom};
  return index;
}

uint32_t WindowModeTime() { return g_windowModeTime.load(std::memory_order_relaxed); }
void WindowModeTimeSet(uint32_t time) { g_windowModeTime.store(time, std::memory_order_relaxed); }

int32_t ChangeWindowMode(int32_t target) {
  if (!g_system || !g_system->running.load() || target == g_system->params.fullScreen ||
      (g_system->params.windowFlags & WindowFlagFixedMode))
    return 1;
  TevSystemParameters& params = g_system->params;
  sys::Window* window = g_system->mainWindow;
  sys::windowRestore(window);
  const int32_t previous = params.fullScreen;
  params.fullScreen = target;
  // Full screen has no tracking limits; window mode gets them back below.
  if (target) ApplyTrackingSizes();

  if (RenderDevice* gpu = GpuRenderer()) {
    const RendererGeometry kept = gpu->geometry;
    gpu->geometry.windowed = target ? 0 : 1;
    if (target) KeepWindowPlace(gpu->geometry, nullptr);
    if (gpu->SelectDevice() != 0) {
      gpu->geometry = kept;
      sys::debugOutput("error SelectD3DDevice");
      params.fullScreen = previous;
      ApplyTrackingSizes();
      return 0;
    }
    int32_t tries = 0;
    while (gpu->ResetDevice() != ResetDone) {
      if (++tries == ModeResetTries) {
        sys::debugOutput("ChangeWindowMode Error\n");
        gpu->geometry = kept;
        params.fullScreen = previous;
        ApplyTrackingSizes();
        return 0;
      }
      sys::sleepMs(ModeResetPauseMs);
    }
    PlaceWindow(gpu->geometry);
    sys::debugOutput(target ? "change fullscreen mode\n" : "change window mode\n");
    gpu->SetAspectRect();
    g_system->geometry.outputRect = gpu->geometry.outputRect;
  } else if (DibRenderer* dib = SoftwareRenderer()) {
    dib->geometry.windowed = target ? 0 : 1;
    if (target) {
      int32_t monitor = 0;
      KeepWindowPlace(dib->geometry, &monitor);
      dib->monitorIndex = monitor;
    } else {
      dib->monitorIndex = 0;
    }
    PlaceWindow(dib->geometry);
    dib->SetAspectRect();
    g_system->geometry.outputRect = dib->geometry.outputRect;
  }
  if (!target) ApplyTrackingSizes();
  return 1;
}

void KeepAspectOnSizing(uintptr_t edge, TevRect* rect) {
  if (!g_system || !rect || g_system->params.fullScreen) return;
  const TevSystemParameters& params = g_system->params;
  const int32_t outerWidth = rect->right - rect->left;
  const int32_t outerHeight = rect->bottom - rect->top;
  if (params.virtualWidth <= 0 || params.virtualHeight <= 0 || outerHeight <= 0) return;
  // The frame belongs to the window manager: the client is the rectangle.
  const sys::Rect frame = OuterRect(0, 0);
  const int32_t w = outerWidth - (frame.right - frame.left);
  const int32_t h = outerHeight - (frame.bottom - frame.top);
  const float virtualWidth = static_cast<float>(params.virtualWidth);
  const float virtualHeight = static_cast<float>(params.virtualHeight);
  const sys::Rect fromHeight = OuterRect(static_cast<int32_t>(static_cast<float>(h) * virtualWidth / virtualHeight), 0);
  const sys::Rect fromWidth = OuterRect(0, static_cast<int32_t>(static_cast<float>(w) * virtualHeight / virtualWidth));
  const int32_t widthFromHeight = fromHeight.right - fromHeight.left;
  const int32_t heightFromWidth = fromWidth.bottom - fromWidth.top;
  const float virtualAspect = virtualWidth / virtualHeight;
  const float draggedAspect = static_cast<float>(outerWidth) / static_cast<float>(outerHeight);
  switch (edge) {
    case sys::SizingLeft:
    case sys::SizingRight: rect->bottom = rect->top + heightFromWidth; break;
    case sys::SizingTop:
    case sys::SizingBottom: rect->right = rect->left + widthFromHeight; break;
    default:
      if (virtualAspect > draggedAspect) {
        if (edge == sys::SizingTopLeft || edge == sys::SizingBottomLeft) rect->left = rect->right - widthFromHeight;
        if (edge == sys::SizingTopRight || edge == sys::SizingBottomRight) rect->right = rect->left + widthFromHeight;
      } else if (!(edge == sys::SizingBottomRight && virtualAspect == draggedAspect)) {
        if (edge == sys::SizingTopLeft || edge == sys::SizingTopRight) rect->top = rect->bottom - heightFromWidth;
        if (edge == sys::SizingBottomLeft || edge == sys::SizingBottomRight) rect->bottom = rect->top + heightFromWidth;
      }
      break;
  }
  g_system->geometry.windowRect = *rect;
  g_system->geometry.sizing.store(1);
}

void TouchSetup() {
  if (!g_system) return;
  TouchState& touch = g_system->geometry.touch;
  touch.functions.store(sys::videoIsUp() ? 1 : 0);
  touch.mode.store(0);
  if (touch.functions.load() && sys::touchAvailable()) sys::touchRegister(g_system->mainWindow, true);
}

void TouchRelease() {
  if (!g_system || !g_system->mainWindow) return;
  if (sys::touchIsRegistered(g_system->mainWindow)) sys::touchRegister(g_system->mainWindow, false);
}

void DebugToolToggle(int32_t tool) {
  if (!g_system) return;
  if (g_debugToolTask) {
    TevTaskFree(g_debugToolTask);
    g_debugToolTask = nullptr;
    sys::postMessage(g_system->mainWindow, EngineMsgDebugTool, static_cast<uintptr_t>(g_debugTool), 0);
    g_debugTool = 0;
    return;
  }
  if (tool != DebugToolSprite && tool != DebugToolCamera) return;
  // The camera belongs to the GPU renderer; the software renderer has none.
  if (tool == DebugToolCamera && !g_system->direct3dRenderer) {
    sys::debugOutput("camera tool: the software renderer has no camera; the tool does not start\n");
    return;
  }
  void* data = nullptr;
  const bool sprite = tool == DebugToolSprite;
  g_debugToolTask = TevTaskCreate(sprite ? SpriteCtrlTaskStart : CameraCtrlTaskStart,
                                  sprite ? SpriteCtrlTaskEnd : CameraCtrlTaskEnd,
                                  static_cast<int32_t>(sprite ? sizeof(SpriteInspectorData) : sizeof(CameraToolData)), &data, 0x10001,
                                  TaskRoot(), sprite ? "TevSpriteCtrlTask" : "TevCameraCtrlTask");
  if (!g_debugToolTask) return;
  g_debugTool = tool;
  sys::postMessage(g_system->mainWindow, EngineMsgDebugTool, static_cast<uintptr_t>(tool), 1);
}

int32_t DebugToolRunning() { return g_debugToolTask ? g_debugTool : 0; }

intptr_t EngineWindowProc(sys::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case sys::MsgCreate: {
      WindowModeTimeSet(sys::timeMs());
      // The game reads keys, not text; the screen saver stays off unless the
      // start-up record allows it.
      sys::textInputStop();
      const auto* params = reinterpret_cast<const TevSystemParameters*>(lParam);
      sys::screenSaverAllow(params && (params->engineFlags & EngineFlagScreenSaver));
      return 0;
    }
    case sys::MsgDestroy: sys::postQuitMessage(0); return 0;
    default: break;
  }
  // The rest needs the engine state, which exists from right after creation.
  if (!g_system) return 0;
  TevSystemParameters& params = g_system->params;
  switch (message) {
    case sys::MsgMove: {
      g_system->geometry.clientX = static_cast<int16_t>(lParam & 0xFFFF);
      g_system->geometry.clientY = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
      // The window's place is its frame's corner; full screen's is the
      // monitor's, not the window the player returns to.
      sys::Rect rect{};
      if (!params.fullScreen && !sys::windowIsMinimized(window) && sys::windowGetFrameRect(window, &rect)) {
        params.windowX = rect.left;
        params.windowY = rect.top;
      }
      return 0;
    }
    case sys::MsgSize: Size(window, wParam, lParam); return 0;
    case sys::MsgActivate: {
      const bool activated = (wParam & 0xFFFF) != sys::WaInactive;
      g_system->active.store(static_cast<int32_t>(wParam & 0xFFFF));
      if (!activated) InputClear();
      g_system->minimised.store(activated ? sys::windowIsMinimized(window) : 1);
      if (activated) {
        WindowBack();
        if (g_system->running.load()) ApplyTrackingSizes();
      }
      return 0;
    }
    case sys::MsgShowWindow:
      if (wParam) WindowBack();
      return 0;
    case sys::MsgActivateApp:
      if (wParam == 0) g_system->active.store(0);
      return 0;
    case sys::MsgClose: CloseQuestion(); return 0;
    case sys::MsgEraseBackground: return 0;  // nothing to erase: the picture covers the client
    case sys::MsgGetMinMaxInfo:
      if (g_system->running.load() && !params.fullScreen) ApplyTrackingSizes();
      return 0;
    case sys::MsgNcMouseMove: SetCursorVisible(true); return 0;
    case sys::MsgNcLButtonDblClk: PostInput(8); return 0;
    case sys::MsgSysKeyDown:
      if (lParam & sys::KeyAltDown) {
        if (wParam == sys::VkReturn) {
          if (!g_disableChangeWindowMode.load()) PostInput(8);
        } else if (wParam == sys::VkF4) {
          sys::sendMessage(window, sys::MsgClose, 0, 0);
        }
      }
      // A system key without Alt is swallowed alone.
      return 0;
    case sys::MsgSysCommand: return SysCommand(wParam);
    case sys::MsgTimer:
      if (wParam == CursorAutoHideTimer && IsCursorInView() && !g_system->closing) SetCursorVisible(false);
      if (wParam == DebugStatusTimer) DebugWindowTimerTick();
      return 0;
    case sys::MsgMouseMove:
      if (g_system->moviePlaying.load()) {
        SetCursorVisible(false);
      } else {
        SetCursorVisible(true);
        RearmCursorAutoHide();
      }
      return 0;
    case sys::MsgLButtonDown: PostInput(0x800000); return 0;
    case sys::MsgMButtonDown: PostInput(0x2000000); return 0;
    case sys::MsgLButtonDblClk: PostInput(1); return 0;
    case sys::MsgRButtonDblClk: PostInput(2); return 0;
    case sys::MsgMButtonDblClk: PostInput(4); return 0;
    case sys::MsgRButtonDown:
      if (!g_system->geometry.touch.enabled.load()) {
        PostInput(0x1000000);
      } else {
        TouchRightButton(wParam, true);
      }
      return 0;
    case sys::MsgRButtonUp:
      if (g_system->geometry.touch.enabled.load()) TouchRightButton(wParam, false);
      return 0;
    case sys::MsgMouseWheel: {
      const int16_t delta = static_cast<int16_t>((wParam >> 16) & 0xFFFF);
      PostInput(16, delta < 0 ? 1 : -1);
      return 0;
    }
    case sys::MsgSizing: KeepAspectOnSizing(wParam, reinterpret_cast<TevRect*>(lParam)); return 1;
    case sys::MsgEnterSizeMove: return 0;
    case sys::MsgExitSizeMove:
      if (!params.fullScreen && g_system->geometry.sizing.load()) {
        sys::Rect client{};
        if (sys::windowGetRect(window, &client) && client.right > client.left && client.bottom > client.top) {
          params.clientWidth = client.right - client.left;
          params.clientHeight = client.bottom - client.top;
          TevChangeWindowSize(params.clientWidth, params.clientHeight);
        }
      }
      g_system->geometry.sizing.store(0);
      return 0;
    case sys::MsgTouch: Touch(lParam, wParam); return 0;
    case sys::MsgDisplayChange:
      if (g_system->running.load()) FollowMonitor();
      return 0;
    case sys::MsgSystemMenuRequest:
      if (params.fullScreen) sys::windowRestore(window);
      return 0;
    case EngineMsgDeviceQuery: return DeviceQuery();  // the device's state needs no GL
    case EngineMsgVideoEvent: VideoGraphEvents(g_system->videoPlayer); return 0;
    case EngineMsgDeviceRestore: {
      const GpuOnThisThread device;
      // Without the device nothing is restored; a later request tries again.
      return device.Usable() ? DeviceRestore() : 1;
    }
    case EngineMsgModeChange: {
      const GpuOnThisThread device;
      MovieStopForRestart();
      ChangeWindowMode(static_cast<int32_t>(wParam));
      // A transition in progress ends with the next frame.
      if (g_system->screenEffect.running) g_system->screenEffect.duration = 1;
      MovieRestart();
      return 0;
    }
    case EngineMsgDebugTool:
      // The tool's task is the game thread's (DebugToolToggle); here its
      // dialog opens or closes.
      DebugToolDialogSet(lParam ? static_cast<int32_t>(wParam) : 0);
      DebugViewSync();
      return 0;
    case EngineMsgShutdown: EngineShutdown(); return 0;
    case EngineMsgCall:
      if (wParam) reinterpret_cast<ProcessCallback>(wParam)(lParam);
      return 0;
    case EngineMsgSizeChange: {
      const GpuOnThisThread device;
      SizeChange(static_cast<int32_t>(wParam), static_cast<int32_t>(lParam));
      return 0;
    }
    case EngineMsgAspectChange: {
      const GpuOnThisThread device;
      AspectChange(static_cast<int32_t>(wParam));
      return 0;
    }
    case EngineMsgFullScreenFit: {
      const GpuOnThisThread device;
      if (device.Usable()) FullScreenFit();
      return 0;
    }
    case EngineMsgSetCursor: CursorApply(); return 0;
    case EngineMsgShowCursor: SetCursorVisible(wParam != 0); return 0;
    default: return 0;
  }
}

}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI int32_t TevDisableChangeWindowMode(int32_t flag) {
  g_disableChangeWindowMode.store(flag);
  return flag;
}

TEVAPI int32_t TevWindowChangeMode(int32_t target) {
  return PostRequest(EngineMsgModeRequest, static_cast<uintptr_t>(target), 0);
}

TEVAPI int32_t TevChangeWindowSize(int32_t width, int32_t height) {
  // A side of 0 or less would leave the mouse mapping dividing by nothing.
  if (width <= 0 || height <= 0) return 0;
  if (g_system && g_system->params.fullScreen) return 1;
  return PostRequest(EngineMsgSizeRequest, static_cast<uintptr_t>(width), height);
}

TEVAPI int32_t TevChangeAspectMode(int32_t mode) {
  return PostRequest(EngineMsgAspectRequest, static_cast<uintptr_t>(mode), 0);
}

TEVAPI int32_t TevWindowChangeEnable(int32_t flag) {
  if (g_system) g_system->geometry.windowChangeEnable.store(flag);
  return 1;
}

TEVAPI int32_t TevWindowChangeEnableIs(void) { return g_system ? g_system->geometry.windowChangeEnable.load() : 0; }

TEVAPI uint32_t TevGetChangeWindowModeTime(void) { return WindowModeTime(); }

TEVAPI uint32_t TevSetChangeWindowModeTime(void) {
  const uint32_t now = sys::timeMs();
  WindowModeTimeSet(now);
  return now;
}

TEVAPI int32_t TevGetWindowSize(int32_t* width, int32_t* height) {
  if (!g_system || (!width && !height)) return 0;
  const TevSystemParameters& params = g_system->params;
  const TevRect& output = g_system->geometry.outputRect;
  if (width) *width = params.fullScreen ? output.right - output.left : params.clientWidth;
  if (height) *height = params.fullScreen ? output.bottom - output.top : params.clientHeight;
  return 1;
}

TEVAPI void TevWindowGetPos(int32_t* x, int32_t* y) {
  if (!g_system) return;
  const TevSystemParameters& params = g_system->params;
  const TevRect& output = g_system->geometry.outputRect;
  if (x) *x = params.fullScreen ? output.left : params.windowX;
  if (y) *y = params.fullScreen ? output.top : params.windowY;
}

TEVAPI int32_t TevWindowSetPos(int32_t x, int32_t y) {
  if (!g_system) return 0;
  g_system->params.windowX = x;
  g_system->params.windowY = y;
  sys::Window* window = g_system->mainWindow;
  // Moving belongs to the window's thread.
  if (sys::windowThread(window) == sys::currentThreadId()) return sys::windowMove(window, x, y) ? 1 : 0;
  intptr_t moved = 0;
  const sys::ThreadId owner = sys::windowThread(window);
  if (owner == 0 || !sys::sendCall(owner, [=] { return intptr_t{sys::windowMove(window, x, y)}; }, &moved)) return 0;
  return moved ? 1 : 0;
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

TEVAPI void GetMinWindowSize(int32_t* width, int32_t* height) {
  if (!g_system) return;
  const TevSystemParameters& params = g_system->params;
  sys::Rect rect{0, 0, params.virtualWidth / 4, params.virtualHeight / 4};
  sys::windowAdjustRect(&rect, params.windowStyle);
  if (width) *width = rect.right - rect.left;
  if (height) *height = rect.bottom - rect.top;
}

TEVAPI void TevTouchMode(uint8_t mode) {
  if (!g_system) return;
  TouchState& touch = g_system->geometry.touch;
  if (!touch.functions.load()) return;
  sys::Window* window = g_system->mainWindow;
  const bool registered = sys::touchIsRegistered(window);
  if (mode && registered) sys::touchRegister(window, false);
  if (!mode && !registered) sys::touchRegister(window, true);
  touch.mode.store(mode);
}

TEVAPI int32_t TevIsTouchMode(void) { return g_system ? g_system->geometry.touch.mode.load() : 0; }

TEVAPI void TevTouchEnable(uint8_t flag) {
  if (g_system) g_system->geometry.touch.enabled.store(flag);
}

TEVAPI int32_t TevIsTouch(void) {
  if (!g_system || !g_system->geometry.touch.functions.load()) return 0;
  return sys::touchIsRegistered(g_system->mainWindow) ? 1 : 0;
}

TEVAPI void TevSetGesture(intptr_t value) {
  if (g_system) g_system->geometry.touch.gesture[0] = value;
}

TEVAPI void TevGetGesture(void* buffer) {
  if (g_system && buffer) std::memcpy(buffer, g_system->geometry.touch.gesture, GestureRecordSize);
}

TEVAPI int32_t TevGestureCheck(void) {
  if (!g_system) return 0;
  for (const auto& slot : g_system->geometry.touch.gestureSlots)
    if (slot[0] >= 3 && slot[0] <= 7) return 1;
  return 0;
}

TEVAPI void TevSetPow(uint8_t flag) {
  if (RenderDevice* gpu = GpuRenderer()) gpu->SetPowerOfTwo(flag != 0);
}

}  // extern "C"
