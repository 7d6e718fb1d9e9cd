// TevSystem: the one engine state record, created by engine initialisation and
// freed by TevUninit. Each subsystem keeps its part here; a field shared
// between threads says who writes it and what guards it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "TEV.h"
#include "core/input.h"
#include "media/transition/screen_transition.h"
#include "sys/event.h"
#include "sys/file.h"
#include "sys/thread.h"

namespace sys {
class Window;
}

struct TaskRecord;

namespace tev {

struct VideoPlayer;
class RenderDevice;

// An engine thread (game or work) with the event it sets once it is ready.
struct EngineThread {
  sys::Thread thread;
  sys::Event started{true};
};

// The main window's geometry. Set by engine initialisation; afterwards changed
// only by the window procedure and the window changes on the UI thread (while
// the game thread holds RenderLock for them).
struct WindowGeometry {
  int32_t restoreX;            // window-mode position to come back to
  int32_t restoreY;
  int32_t startClientWidth;    // the client size at start-up
  int32_t startClientHeight;
  int32_t maximised;
  int32_t sizing;              // a keep-aspect sizing drag runs
  int32_t clientX;             // last client-area position on the screen
  int32_t clientY;
  TevRect desktopRect;
  TevRect outputRect;          // where the picture is shown in the client area
  TevRect virtualRect;         // the virtual size widened to a window of windowStyle
  TevRect windowRect;          // the outer rectangle wanted in window mode
  // 0: the game thread ignores window-mode requests. Any thread.
  std::atomic<int32_t> windowChangeEnable{0};
};

struct TevSystem {
  // The renderers: engine initialisation creates exactly one. Set on the UI
  // thread before the engine threads start and cleared after they end.
  RenderDevice* direct3dRenderer = nullptr;
  RenderDevice* dibRenderer = nullptr;

  // The render object drawn each frame (render_list.h). Set by the game
  // program (game thread, or the UI thread at shut-down); read by any thread.
  std::atomic<TevRender*> activeRender{nullptr};
  // The target list of TevTargetRenderListDraw: object values in order. Game
  // thread (inside the task pass, under RenderLock).
  std::vector<intptr_t> targetList;
  // The full-screen transition (screen_transition.h). Game thread under
  // RenderLock; engine start-up and shut-down on the UI thread.
  ScreenEffectState screenEffect{};

  // The main window: created and destroyed on the UI thread; other threads
  // only post or send to it (sys/window.h keeps a destroyed pointer harmless).
  sys::Window* mainWindow = nullptr;
  // The UI loop runs (UI thread).
  std::atomic<int32_t> running{0};
  // Window activation, movie and minimised state: written by the window
  // procedure (UI thread) and the full-window video, read by any thread.
  std::atomic<int32_t> active{0};
  std::atomic<int32_t> moviePlaying{0};
  std::atomic<int32_t> minimised{0};
  uint32_t clearColor = 0;
  // Frames counted in the last full second (debug mode); game thread writes.
  std::atomic<int32_t> framesPerSecond{0};
  // The timer period begun at start-up (milliseconds).
  uint32_t timerPeriod = 0;
  // The program folder (system bytes), copied at initialisation.
  char programFolder[260] = {};

  // The engine threads: started by TevRun and ended by the shut-down, both on
  // the UI thread.
  std::unique_ptr<EngineThread> workThread;
  std::unique_ptr<EngineThread> gameThread;

  // Live-block count of TevMemoryAlloc. Changed by the UI, game and work
  // threads; atomic.
  std::atomic<int32_t> liveBlocks{0};
  // Names this engine state in the blocks it counts (nonzero, different for
  // every engine state of the process); set at creation.
  uint32_t memoryCounter = 0;
  // Size of the shared load buffer, recorded when it is created.
  uint32_t loadBufferSize = 0;

  // Random table: values, size and the index of the next value. Used by the
  // game thread (and the interpreter on the work thread under RenderLock).
  int32_t* randomValues = nullptr;
  int32_t randomSize = 0;
  int32_t randomIndex = 0;

  // The input block (see InputState in input.h for who writes it and why no
  // lock guards it).
  InputState input{};

  // The engine's copy of the start-up record. Written by TevInit and the
  // window changes (UI thread); frameRate also by TevFrameRateSet from any
  // thread (atomic access). The game thread reads it every frame.
  TevSystemParameters params{};

  // Task scheduler. Used by one thread at a time, without a lock: the game
  // thread inside its task pass (under RenderLock), the UI thread at
  // initialisation and shut-down while no engine thread runs.
  TaskRecord* taskRoot = nullptr;         // not from the pool
  TaskRecord* currentTask = nullptr;      // whose callback runs, or the last one visited
  TaskRecord* defaultDataTask = nullptr;  // read by TevTaskGetTaskData(NULL)
  int32_t liveTasks = 0;
  int32_t taskPoolSize = 0;
  int32_t taskPoolCursor = 0;  // next pool record to try

  // Frame clock (milliseconds): written by the game thread at the start of
  // every frame and by TevUpdateTime on any thread; read by every thread.
  std::atomic<uint32_t> frameClock{0};

  WindowGeometry geometry{};

  // The error log "log.txt" (debug mode); opened and closed on the UI thread,
  // written by any thread one line per write.
  sys::FileHandle errorLog = sys::InvalidFile;
  // The close question is open (UI thread).
  int32_t closing = 0;
  // The full-window video player while a movie plays.
  VideoPlayer* videoPlayer = nullptr;
  // The shut-down handling has begun (UI thread); later requests are ignored.
  bool shutdownStarted = false;
  // Times the shut-down handling was carried out (UI thread): 1 at most.
  int32_t shutdownsCarriedOut = 0;
};

// The engine state, or null before initialisation and after TevUninit. Set
// and cleared on the UI thread while no engine thread runs.
extern TevSystem* g_system;

// Creates the engine state zeroed and makes it current; null when out of memory.
TevSystem* SystemCreate();
// Frees the engine state and forgets it.
void SystemDestroy();

}  // namespace tev
