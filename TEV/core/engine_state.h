// TevSystem: the one engine state record, created by engine initialisation and
// freed by TevUninit. Each subsystem's block is declared in a header of its
// own folder; TevSystem composes them in the order the engine state keeps
// them. A field shared between threads says who writes it and what guards it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "TEV.h"
#include "core/debug_window.h"
#include "core/input.h"
#include "core/main_window.h"
#include "core/random_table.h"
#include "core/task.h"
#include "media/font/font.h"
#include "media/sound/sound.h"
#include "media/transition/screen_transition.h"
#include "media/video/video.h"
#include "sys/event.h"
#include "sys/file.h"
#include "sys/thread.h"

namespace sys {
class Window;
}

namespace tev {

class RenderDevice;

// An engine thread (game or work) with the event it sets once it is ready,
// and the signs of its progress that the shut-down's stop reads (the thread
// writes them, the UI thread reads them).
struct EngineThread {
  sys::Thread thread;
  sys::Event started{true};
  // Counts the steps the thread has completed: the game thread's task passes
  // and frames, the work thread's jobs.
  std::atomic<uint32_t> steps{0};
  // Set while the thread is inside a step that can take long (the work
  // thread's job); a thread outside one takes its quit message as soon as it
  // runs. The game thread is always inside its frame.
  std::atomic<bool> inStep{false};
};

struct TevSystem {
  // The renderers: engine initialisation creates exactly one. Set on the UI
  // thread before the engine threads start and cleared after they end.
  RenderDevice* direct3dRenderer = nullptr;
  RenderDevice* dibRenderer = nullptr;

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
  // Engine threads the shut-down's stop left running because they were stuck
  // or did not end within its longest wait (UI thread). They may still use
  // the engine and the game's state, so TevUninit ends the process instead
  // of releasing them.
  int32_t threadsLeftRunning = 0;

  // Live-block count of TevMemoryAlloc. Changed by the UI, game and work
  // threads; atomic.
  std::atomic<int32_t> liveBlocks{0};
  // Names this engine state in the blocks it counts (nonzero, different for
  // every engine state of the process); set at creation.
  uint32_t memoryCounter = 0;
  // Size of the shared load buffer, recorded when it is created.
  uint32_t loadBufferSize = 0;

  FontState fonts{};
  RandomTable random{};

  // The input block (see InputState in input.h for who writes it and why no
  // lock guards it).
  InputState input{};
  // The cursor block (input.h).
  CursorState cursor{};

  // The engine's copy of the start-up record. Written by TevInit and the
  // window changes (UI thread); frameRate also by TevFrameRateSet from any
  // thread (atomic access). The game thread reads it every frame.
  TevSystemParameters params{};

  // Task scheduler. Used by one thread at a time, without a lock: the game
  // thread inside its task pass (under RenderLock), the UI thread at
  // initialisation and shut-down while no engine thread runs.
  TaskScheduler scheduler{};

  // The full-screen transition (screen_transition.h). Game thread under
  // RenderLock; engine start-up and shut-down on the UI thread.
  ScreenEffectState screenEffect{};

  DebugWindowState debugWindows{};

  WindowGeometry geometry{};

  SoundMixerState sound{};

  // The error log "log.txt" (debug mode); opened and closed on the UI thread,
  // written by any thread one line per write.
  sys::FileHandle errorLog = sys::InvalidFile;
  // The close question is open (UI thread).
  int32_t closing = 0;
  // The full-window video (video.h): its player (made by the first
  // TevVideoPlay, kept until shut-down), skip state and volume type.
  VideoState video{};
  VideoPlayer* videoPlayer = nullptr;

  // Frame clock (milliseconds): written by the game thread at the start of
  // every frame and by TevUpdateTime on any thread; read by every thread.
  std::atomic<uint32_t> frameClock{0};

  // The render object drawn each frame (render_list.h). Set by the game
  // program (game thread, or the UI thread at shut-down); read by any thread.
  std::atomic<TevRender*> activeRender{nullptr};
  // The target list of TevTargetRenderListDraw: object values in order. Game
  // thread (inside the task pass, under RenderLock).
  std::vector<intptr_t> targetList;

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
