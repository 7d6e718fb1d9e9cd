// The engine's life inside the host: the start-up record's defaults,
// TevInit (main window and engine initialisation, step by step in a fixed
// order), the shut-down protocol, TevUninit and the getters of the engine state.
//
// TevInit, the shut-down handling and TevUninit run on the host's UI thread;
// TevEnd and the getters may be called from any thread.
#include "core/engine_init.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/debug_window.h"
#include "core/engine_messages.h"
#include "core/engine_state.h"
#include "core/engine_threads.h"
#include "core/error_report.h"
#include "core/file_access.h"
#include "core/input.h"
#include "core/main_window.h"
#include "media/font/font.h"
#include "media/render/render_device.h"
#include "media/transition/screen_transition.h"
#include "media/video/movie_sprite.h"
#include "media/sound/sound.h"
#include "core/memory.h"
#include "core/random_table.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/message_box.h"
#include "sys/process.h"
#include "sys/profile.h"
#include "sys/text_codec.h"
#include "sys/thread_queue.h"
#include "sys/window.h"
#include "sys/window_class.h"
#include "core/task.h"

namespace tev {
namespace {

constexpr uint32_t DefaultWindowStyle = 0x02CF0000;  // overlapped window with clip children
constexpr uint32_t DefaultEngineFlags = 0x441B;
constexpr uint32_t WindowStyleThickFrame = 0x00040000;  // the window can be resized
constexpr uint32_t WindowFlagHidden = 0x1;               // do not show the window in TevInit
constexpr uint32_t WindowFlagFixedMode = 0x4;            // window-mode changes do nothing
constexpr size_t ProgramFolderLimit = 260;               // longest program-folder path, with its zero

// The joystick set-up as a job for the UI thread's message loop.
void JoystickSetupJob(intptr_t) { JoystickSetup(); }

// Shows an engine-initialisation failure box; always false.
bool InitFailure(const char* utf8Text) {
  sys::messageBox(nullptr, sys::cp932(utf8Text), "initialize error", sys::MbTopmost);
  return false;
}

std::string ProgramFile(const char* name) { return std::string(g_system->programFolder) + "\\" + name; }

// Makes sure every folder of an absolute path exists, creating them in turn.
bool EnsureFolderPath(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.size() >= ProgramFolderLimit) return false;
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/' && path[at] != '\\') continue;
    std::string prefix = path.substr(0, at);
    if (!sys::folderExists(prefix) && !sys::folderCreate(prefix)) return false;
  }
  return true;
}

// Debug mode: "_TEV_DEBUG_REPORT_" in the program folder and "log.txt" in it,
// made anew. Without a folder or file the engine runs without an error log.
void ErrorLogOpen() {
  std::string folder = ProgramFile("_TEV_DEBUG_REPORT_");
  if (!EnsureFolderPath(folder)) {
    LogError("cannot create the debug report folder %s", folder.c_str());
    return;
  }
  g_system->errorLog = sys::fileOpen(folder + "\\log.txt", sys::GenericRead | sys::GenericWrite,
                                     sys::FileShareRead | sys::FileShareWrite, sys::CreateAlways,
                                     sys::FileFlagWriteThrough);
  if (g_system->errorLog == sys::InvalidFile) LogError("cannot create %s\\log.txt", folder.c_str());
}

bool CreateRenderer(const WindowStart& start) {
  TevSystemParameters& params = g_system->params;
  RendererCreateParams create = RendererCreateParamsFrom(params, g_system->mainWindow);
  if (start.fullScreen) {
    create.fullScreen = 1;
    create.windowRect = {start.windowed.left, start.windowed.top, start.windowed.right - start.windowed.left,
                         start.windowed.bottom - start.windowed.top};
    create.monitorRect = start.monitor;
    create.monitorIndex = start.monitorIndex;
  }
  if (!(params.engineFlags & EngineFlagDirect3D)) {
    g_system->dibRenderer = DibRendererCreate(create);
    return g_system->dibRenderer ? true : InitFailure("システムの初期化に失敗。\n0x02");
  }
  g_system->direct3dRenderer = D3DRendererCreate(create);
  if (g_system->direct3dRenderer) {
    ErrorLogWrite("Direct3D mode -> OK");
    return true;
  }
  ErrorLogWrite("DIB mode");
  params.engineFlags &= ~EngineFlagDirect3D;
  g_system->dibRenderer = DibRendererCreate(create);
  if (!g_system->dibRenderer) return InitFailure("システムの初期化に失敗。\n0x01");
  sys::messageBox(g_system->mainWindow,
                  sys::cp932("お使いのグラフィックカードが DirectX9.0c に対応しておりません。\n"
                             "その為、本ソフトを DIB モードで起動することにいたします。\n"
                             "この場合大変申し訳ありませんが、通常モードと同じ動作を保証する事が出来ません。\n"
                             "ご了承下さい。"),
                  sys::cp932("警告"), sys::MbTopmost | sys::MbIconWarning);
  return true;
}

void SetUpWindowGeometry(const WindowStart& start) {
  const TevSystemParameters& params = g_system->params;
  WindowGeometry& geometry = g_system->geometry;
  geometry.restoreX = params.windowX;
  geometry.restoreY = params.windowY;
  geometry.startClientWidth = params.clientWidth;
  geometry.startClientHeight = params.clientHeight;
  geometry.outputRect = {0, 0, params.clientWidth, params.clientHeight};
  sys::Rect rect{0, 0, params.virtualWidth, params.virtualHeight};
  sys::windowAdjustRect(&rect, params.windowStyle);
  geometry.virtualRect = {rect.left, rect.top, rect.right, rect.bottom};
  if (sys::windowGetRect(g_system->mainWindow, &rect)) {
    geometry.windowRect = {rect.left, rect.top, rect.right, rect.bottom};
    // The client position until the window first moves.
    geometry.clientX = rect.left;
    geometry.clientY = rect.top;
  }
  if (start.fullScreen) {
    // A window opened full screen keeps the windowed rectangle it returns to.
    geometry.windowRect = start.windowed;
    if (const RenderDevice* renderer = ActiveRenderer()) geometry.outputRect = renderer->geometry.outputRect;
  }
  sys::desktopBounds(&rect);
  geometry.desktopRect = {rect.left, rect.top, rect.right, rect.bottom};
  geometry.windowChangeEnable.store(1);
}

// Debug mode: the status window, the main window's position from
// "setting.ini", and the engine's own output window "system".
void SetUpDebugWindows() {
  DebugStatusWindowCreate();
  std::string settings = ProgramFile("setting.ini");
  if (sys::fileExists(settings)) {
    TevSystemParameters& params = g_system->params;
    params.windowX = sys::profileReadInt(settings, "MainWindow", "x", params.windowX);
    params.windowY = sys::profileReadInt(settings, "MainWindow", "y", params.windowY);
    // A full-screen window stays over its monitor; window mode takes the place.
    if (params.fullScreen) {
      WindowGeometry& geometry = g_system->geometry;
      geometry.windowRect = {params.windowX, params.windowY, params.windowX + params.clientWidth,
                             params.windowY + params.clientHeight};
      if (RenderDevice* renderer = ActiveRenderer())
        renderer->geometry.windowRect = {params.windowX, params.windowY, params.clientWidth, params.clientHeight};
    } else {
      sys::windowMove(g_system->mainWindow, params.windowX, params.windowY);
    }
  }
  TevDebugWindowCreate(0, "system", 1);
  TevDebugPrintf(0, "", "%s", sys::cp932("ライブラリ初期化->OK"));
  TevDebugPrintf(0, "", "%s", sys::cp932("ライブラリデバッグモード"));
}

}  // namespace

bool EngineInitialize(const TevSystemParameters& params, sys::Window* window, const WindowStart& start) {
  if (!SystemCreate()) return false;
  // Sleeps already have millisecond resolution here; the period is kept as 1 ms.
  const uint32_t timerPeriod = 1;
  g_system->params = params;
  g_system->params.fullScreen = start.fullScreen ? 1 : 0;
  if (!params.firstFunction) return InitFailure("first func error");

  g_system->mainWindow = window;
  // Boxes asked for without an owner (the engine's own, the game's before it
  // has the window's handle) belong to the game window too.
  sys::windowSetMain(window);
  g_system->clearColor = 0xFF000000u;
  g_system->timerPeriod = timerPeriod;
  FontSettingsSetDefaults();
  std::string folder = sys::gameSpelling(sys::folderOf(sys::executablePath()));
  std::snprintf(g_system->programFolder, sizeof(g_system->programFolder), "%s", folder.c_str());

  if (params.debug) ErrorLogOpen();

  if (!LoadBufferCreate()) return InitFailure("メモリ確保に失敗。\n0x00");
  g_system->liveBlocks.store(0);

  if (!CreateRenderer(start)) return false;
  if (!ImageStoreCreate(params.imageSlots))
    return InitFailure(g_system->direct3dRenderer ? "システムの初期化に失敗。\n0x04" : "システムの初期化に失敗。\n0x05");

  ScreenEffectReset();
  if (!ScreenEffectCaptureCreate()) return InitFailure("エフェクトの初期化に失敗。\n0x07");

  g_system->input = InputState{};
  sys::postMessage(window, EngineMsgCall, reinterpret_cast<uintptr_t>(&JoystickSetupJob), 0);

  if (!TaskSystemCreate()) {
    sys::setLastError(sys::ErrorInvalidHandle);
    return InitFailure("システムの初期化に失敗。\n0x06");
  }

  sys::setLastError(sys::ErrorSuccess);
  if (!SoundInit()) return InitFailure("サウンドの初期化に失敗\nスピーカー等の再生環境を確認してください。\n0x09");

  RandomSeedFromTime();
  if (!RandomTableCreate(params.randomCount)) return InitFailure("システムの初期化に失敗。\n0x0A");

  SetUpWindowGeometry(start);
  TevSystemPathInit();
  if (params.debug) SetUpDebugWindows();
  return true;
}

void EngineShutdown() {
  if (!g_system || g_system->shutdownStarted) return;
  g_system->shutdownStarted = true;
  ++g_system->shutdownsCarriedOut;
  const TevSystemParameters& params = g_system->params;
  if (params.debug) {
    DebugWindowSaveSettings();
    DebugOutputWindowRemoveAll();
    DebugStatusWindowDestroy();
  }
  CursorRelease();
  if (params.debug) {
    std::string settings = ProgramFile("setting.ini");
    sys::profileWriteString(settings, "MainWindow", "x", std::to_string(params.windowX));
    sys::profileWriteString(settings, "MainWindow", "y", std::to_string(params.windowY));
  }
  StopEngineThreads();
  if (g_system->threadsLeftRunning) {
    // A thread left running may still draw: the device and the window stay
    // as they are until the process ends (TevUninit). The window goes out of
    // sight now, and the message loop ends as the window's end would end it.
    sys::windowShow(g_system->mainWindow, false);
    sys::postQuitMessage(0);
    return;
  }
  // A GL context lives on its window: the GPU device lets go of it first.
  if (RenderDevice* renderer = ActiveRenderer()) renderer->ReleaseWindowResources();
  // The input method needs no switching back: SDL keeps it per window.
  sys::Window* window = g_system->mainWindow;
  sys::windowDestroy(window);
  g_system->mainWindow = nullptr;
}

}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI void TevDefaultCreate(TevSystemParameters* params) {
  if (!params) return;
  std::memset(params, 0, sizeof(*params));
  // The default position centres the default client on the desktop, which
  // needs the display system.
  sys::videoInit();
  sys::Rect desktop;
  sys::desktopBounds(&desktop);
  params->windowTitle = "WindowTitle";
  params->className = "CLASS";
  params->windowStyle = DefaultWindowStyle;
  params->frameRate = 60;
  params->windowX = (desktop.right - 1280) / 2;
  params->windowY = (desktop.bottom - 720) / 2;
  params->clientWidth = 1280;
  params->clientHeight = 720;
  params->virtualWidth = 1280;
  params->virtualHeight = 720;
  params->imageSlots = 256;
  params->reservedSlots = 512;
  params->randomCount = 2048;
  params->engineFlags = DefaultEngineFlags;
  params->frameSync = 2;
  params->aspectMode = 1;
  params->movieWmv = 1;
}

TEVAPI int32_t TevInit(TevSystemParameters* params) {
  if (!params || params->clientWidth == 0 || params->clientHeight == 0) return 0;
  if (g_system) {
    LogError("TevInit: the engine is initialised already");
    return 0;
  }
  g_shutdown.store(0);
  // The class of the game's windows: the name desktops know them by and the
  // program's icon (a missing or bad picture is logged, and they have none).
  sys::windowClassRegister(params->className ? params->className : "", params->iconName ? params->iconName : "");
  sys::videoInit();

  // A position off the screens starts centred.
  sys::Rect screens;
  sys::Rect desktop;
  sys::virtualScreenBounds(&screens);
  sys::desktopBounds(&desktop);
  const int32_t desktopWidth = desktop.right - desktop.left;
  const int32_t desktopHeight = desktop.bottom - desktop.top;
  if (params->windowX < screens.left || params->windowX > desktopWidth + screens.left ||
      params->windowY < screens.top || params->windowY > desktopHeight + screens.top) {
    TevPoint centre;
    TevWindowGetPosCenter(&centre, params->clientWidth, params->clientHeight);
    params->windowX = centre.x;
    params->windowY = centre.y;
  }
  // The title bar on the screen: a window larger than the desktop centres
  // with its corner above and left of it.
  const TevPoint corner = CornerOnScreen({params->windowX, params->windowY, params->windowX + params->clientWidth,
                                          params->windowY + params->clientHeight});
  params->windowX = corner.x;
  params->windowY = corner.y;

  // Full screen when the record asks for it or the desktop is no larger than
  // the client, unless window-mode changes do nothing. The window opens in
  // that mode at once, so the renderer (above all the GPU device) is made
  // once for it and no mode switch follows.
  WindowStart start;
  start.windowed = {params->windowX, params->windowY, params->windowX + params->clientWidth,
                    params->windowY + params->clientHeight};
  start.fullScreen = (params->fullScreen != 0 || desktopWidth <= params->clientWidth ||
                      desktopHeight <= params->clientHeight) &&
                     !(params->windowFlags & WindowFlagFixedMode);
  if (start.fullScreen) {
    const sys::Rect windowed{start.windowed.left, start.windowed.top, start.windowed.right, start.windowed.bottom};
    start.monitorIndex = MonitorAt(windowed, &start.monitor);
  }

  sys::WindowDesc desc;
  desc.title = params->windowTitle ? params->windowTitle : "";
  desc.x = params->windowX;
  desc.y = params->windowY;
  desc.clientWidth = params->clientWidth;
  desc.clientHeight = params->clientHeight;
  desc.resizable = (params->windowStyle & WindowStyleThickFrame) != 0;
  if (start.fullScreen) {
    desc.x = start.monitor.left;
    desc.y = start.monitor.top;
    desc.clientWidth = start.monitor.right - start.monitor.left;
    desc.clientHeight = start.monitor.bottom - start.monitor.top;
    desc.resizable = false;
    desc.borderless = true;
  }
  desc.procedure = EngineWindowProc;
  desc.userData = params;
  // The GPU renderer draws through a GL context on the window. A display
  // without GL gives a plain window, on which the software renderer takes over.
  desc.openGl = (params->engineFlags & EngineFlagDirect3D) != 0;
  sys::Window* window = sys::windowCreate(desc);
  if (!window && desc.openGl) {
    desc.openGl = false;
    window = sys::windowCreate(desc);
  }
  if (!window) {
    sys::messageBox(nullptr, sys::cp932("システムの初期化時に問題が生じました。"), sys::cp932("警告"),
                    sys::MbTopmost | sys::MbIconWarning);
    return 0;
  }

  if (!EngineInitialize(*params, window, start)) return 0;

  CursorSetSystem(CursorArrow);
  if (!(params->windowFlags & WindowFlagHidden)) sys::windowShow(window, true);
  TouchSetup();
  return 1;
}

TEVAPI void TevEnd(void) {
  if (!g_system || g_shutdown.load()) return;
  sys::Window* window = g_system->mainWindow;
  // On the UI thread at once; from any other thread posted, without waiting,
  // so that thread finishes its frame or job.
  if (sys::windowThread(window) == sys::currentThreadId()) {
    sys::sendMessage(window, EngineMsgShutdown, 0, 0);
  } else {
    sys::postMessage(window, EngineMsgShutdown, 0, 0);
  }
}

TEVAPI int32_t TevUninit(void) {
  if (!g_system) return 0;
  g_system->running.store(0);
  TouchRelease();
  // Engine threads still running (TevRun failed half-way, or no shut-down
  // happened) are stopped first: their tasks and jobs use what follows. So is
  // the movie libraries' load of a start that ended before TevRun.
  StopEngineThreads();
  if (g_system->threadsLeftRunning) {
    // What the engine would release now (tasks with the game's release
    // callbacks, sound, images, the renderer) may be in the hands of a thread
    // that never ended, half-way through a change. The host's own last steps
    // are done by now (it has written its files from its own copies, see
    // TevThreadsLeftRunning); the process ends here, as a normal end would,
    // and a file such a thread may be writing keeps its old or its new
    // contents (files are replaced atomically).
    LogError("TevUninit: %d engine thread(s) still running; the process ends without the engine's release",
             g_system->threadsLeftRunning);
    sys::processEnd(0);
  }

  TaskSystemRelease();
  CursorRelease();
  FontReleaseAll();
  TevSystemPathUninit();
  RandomTableRelease();
  // Movies still playing stop and give back their sound buffers while the
  // sound device and the renderer are still there.
  MoviesShutdown();
  SoundRelease();
  JoystickRelease();
  ScreenEffectCaptureRelease();
  if (g_system->direct3dRenderer || g_system->dibRenderer) {
    ImageStoreRelease();
    if (g_system->direct3dRenderer) D3DRendererDestroy(g_system->direct3dRenderer);
    if (g_system->dibRenderer) DibRendererDestroy(g_system->dibRenderer);
    g_system->direct3dRenderer = nullptr;
    g_system->dibRenderer = nullptr;
  }

  // The true number of blocks still alive.
  const int32_t leftBlocks = g_system->liveBlocks.load();
  if (leftBlocks > 0 && g_system->params.debug) {
    char line[128];
    std::snprintf(line, sizeof(line), sys::cp932("メモリの解放忘れが %d 個あります"), leftBlocks);
    ErrorLogWrite(line);
  }

  LoadBufferRelease();
  if (g_system->errorLog != sys::InvalidFile) sys::fileClose(g_system->errorLog);
  g_system->errorLog = sys::InvalidFile;
  // A window left by a start-up without TevRun's shut-down goes too; the
  // engine's messages still waiting on this thread go with it.
  if (g_system->mainWindow) sys::windowDestroy(g_system->mainWindow);
  g_system->mainWindow = nullptr;
  SystemDestroy();
  sys::videoQuit();
  sys::Message stale;
  while (sys::peekMessage(&stale)) {
  }
  return 1;
}

TEVAPI int32_t TevThreadsLeftRunning(void) { return g_system ? g_system->threadsLeftRunning : 0; }

TEVAPI void TevGetSystemParameters(TevSystemParameters* params) {
  if (!g_system || !params) return;
  // frameRate is the game thread's to change at any time (TevFrameRateSet),
  // even after the engine stopped waiting for a game thread stuck in its
  // frame: it is read on its own, the words around it as they stand.
  constexpr size_t RateAt = offsetof(TevSystemParameters, frameRate);
  constexpr size_t AfterRate = RateAt + sizeof(int32_t);
  const auto* from = reinterpret_cast<const unsigned char*>(&g_system->params);
  auto* to = reinterpret_cast<unsigned char*>(params);
  std::memcpy(to, from, RateAt);
  std::memcpy(to + AfterRate, from + AfterRate, sizeof(TevSystemParameters) - AfterRate);
  params->frameRate = std::atomic_ref<int32_t>(g_system->params.frameRate).load(std::memory_order_relaxed);
}

TEVAPI void TevFrameRateSet(int32_t framesPerSecond) {
  if (!g_system) return;
  std::atomic_ref<int32_t>(g_system->params.frameRate).store(framesPerSecond, std::memory_order_relaxed);
}

TEVAPI int32_t IsActive(void) {
  if (!g_system || g_system->minimised.load()) return 0;
  return g_system->active.load();
}

TEVAPI int32_t IsMovie(void) { return g_system ? g_system->moviePlaying.load() : 0; }
TEVAPI int32_t IsSystemEnd(void) { return g_shutdown.load(); }
TEVAPI int32_t TevCheckWindowMode(void) { return g_system ? g_system->params.fullScreen : 0; }
TEVAPI int32_t TevCheckAspectMode(void) { return g_system ? g_system->params.aspectMode : 0; }
TEVAPI int32_t Tev3DIs(void) {
  return g_system ? static_cast<int32_t>(g_system->params.engineFlags & EngineFlagDirect3D) : 0;
}
TEVAPI void* TevGetCore(void) {
  if (!g_system) return nullptr;
  RenderDevice* renderer = g_system->direct3dRenderer ? g_system->direct3dRenderer : g_system->dibRenderer;
  return renderer ? static_cast<void*>(renderer->Object()) : nullptr;
}
TEVAPI int32_t TevDebugIs(void) { return g_system ? g_system->params.debug : 0; }
TEVAPI const char* TevGetFilePath(void) { return ProgramFolder(); }
TEVAPI const char* TevGetCmdLine(void) { return g_system ? g_system->params.commandLine : nullptr; }
TEVAPI void* TevGetWindowHandle(void) { return g_system ? g_system->mainWindow : nullptr; }
TEVAPI void* TevGetInstanceHandle(void) { return g_system ? g_system->params.hInstance : nullptr; }

}  // extern "C"
