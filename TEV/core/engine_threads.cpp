// The engine threads beside the host's UI thread: starting them (TevRun, with
// the UI message loop), the work thread and its jobs, holding the work thread
// still for a window change, and stopping both at shut-down.
//
// Threads are never killed or suspended. The work thread ends when it takes
// EngineMsgQuit from its queue; the game thread at the end of the frame in
// which it takes it. The UI thread keeps its own messages (and the calls sent
// to it, such as the game thread's window changes and message boxes) flowing
// while it waits for either. A thread that is slow is waited for; one that is
// stuck (no step completed in a second of its own time), or that has not
// ended when the stop's longest wait is over, is left running, and the
// process ends in TevUninit instead.
#include "core/engine_threads.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "TEV.h"
#include "core/engine_messages.h"
#include "core/error_report.h"
#include "core/frame_loop.h"
#include "core/render_list.h"
#include "media/render/render_device.h"
#include "media/video/ffmpeg_functions.h"
#include "sys/message_box.h"
#include "sys/process.h"
#include "sys/text_codec.h"
#include "sys/thread_queue.h"
#include "sys/window.h"

namespace tev {

std::atomic<int32_t> g_shutdown{0};
std::atomic<sys::ThreadId> g_workThreadId{0};

namespace {

using StopClock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// A thread that has completed no step (a frame, a job) in this much of its
// own time is stuck: a script in an endless loop, a job that never returns, a
// lock nobody lets go. Its own time is the time waited less the time it was
// ready to run but the machine gave it no processor, so a thread that is only
// slow on a busy machine is not judged by the other programs' work.
constexpr Milliseconds StuckLimit{1000};
// The longest the stop waits for both threads together, however they step
// on: a thread the machine hardly lets run, or a work thread with many jobs
// still queued. Long enough for a frame on a machine so busy that a thread
// gets a fraction of a processor; short enough that a closed window does not
// linger and the process ends well within the grace that session and service
// managers give a program after SIGTERM before they kill it.
constexpr Milliseconds StopWaitCap{5000};

// The work thread's door for jobs: open while it takes jobs, closed (under
// the mutex) as it takes its quit message. A job is posted only through the
// open door, so every job that TevAttachWorkProcess accepts reaches a thread
// that will still run it.
std::mutex g_workDoorMutex;
bool g_workDoorOpen = false;  // guarded by g_workDoorMutex

std::mutex g_holdMutex;
std::condition_variable g_holdEnded;
int g_holdCount = 0;  // guarded by g_holdMutex

// The waits of the UI thread take its messages one at a time between steps.
// A quit message is not dispatched there; it is kept and posted again when
// the wait is over, so the message loop still ends.
class UiPump {
 public:
  ~UiPump() {
    if (quitSeen_) sys::postQuitMessage(quitCode_);
  }
  // Dispatches one message; false when none was waiting.
  bool dispatchOne() {
    sys::Message message;
    if (!sys::peekMessage(&message)) return false;
    if (message.message == sys::MsgQuit) {
      quitSeen_ = true;
      quitCode_ = static_cast<int>(message.wParam);
      return true;
    }
    sys::dispatchMessage(message);
    return true;
  }

 private:
  bool quitSeen_ = false;
  int quitCode_ = 0;
};

void WaitWhileHeld() {
  std::unique_lock lock(g_holdMutex);
  g_holdEnded.wait(lock, [] { return g_holdCount == 0; });
}

bool StartEngineThread(std::unique_ptr<EngineThread>& slot, void (*routine)(EngineThread*)) {
  slot = std::make_unique<EngineThread>();
  EngineThread* thread = slot.get();
  if (!thread->thread.start([thread, routine] { routine(thread); })) {
    slot.reset();
    return false;
  }
  WaitEventPumping(slot);
  return true;
}

// Watches one engine thread's progress while the stop waits for it (UI
// thread): the time since it last completed a step, or since the wait began,
// less the time it spent waiting for a processor meanwhile. A thread outside
// a step, or one whose call this thread has just answered (a box closed, a
// window changed: it was waiting for this thread, not stuck), starts afresh.
class ProgressWatch {
 public:
  explicit ProgressWatch(EngineThread& thread) : thread_(thread) { Restart(StopClock::now()); }

  // Its own time without progress, as of now.
  Milliseconds OwnTimeWithoutProgress() {
    const auto now = StopClock::now();
    if (thread_.steps.load() != steps_ || !thread_.inStep.load() || sys::sentCallsRun() != callsRun_) Restart(now);
    auto waited = std::chrono::duration_cast<Milliseconds>(now - since_);
    uint64_t queued = 0;
    if (queuedKnown_ && thread_.thread.runQueueWait(&queued) && queued > queuedSince_)
      waited -= std::chrono::duration_cast<Milliseconds>(std::chrono::nanoseconds(queued - queuedSince_));
    return std::max(waited, Milliseconds{0});
  }

 private:
  void Restart(StopClock::time_point now) {
    since_ = now;
    steps_ = thread_.steps.load();
    callsRun_ = sys::sentCallsRun();
    queuedKnown_ = thread_.thread.runQueueWait(&queuedSince_);
  }

  EngineThread& thread_;
  StopClock::time_point since_;
  uint32_t steps_ = 0;
  uint64_t callsRun_ = 0;
  bool queuedKnown_ = false;
  uint64_t queuedSince_ = 0;
};

// Asks one engine thread to end and waits for it (UI thread) while it steps
// on, until the deadline. A thread that is stuck, or has not ended by the
// deadline, is left running: it is never killed, since it may hold a lock or
// be half-way through the game's state. Its record stays alive with it (the
// thread object's destructor would wait for it), and the process ends in
// TevUninit instead of releasing what the thread may still use.
// name names the thread and step its steps in the log.
void StopEngineThread(std::unique_ptr<EngineThread>& slot, const char* name, const char* step,
                      StopClock::time_point deadline) {
  if (!slot) return;
  sys::Thread& thread = slot->thread;
  UiPump pump;
  // A thread that has ended already (the game thread after its first function
  // returned 0) has no queue to post to and is skipped.
  while (!thread.hasEnded() && !sys::postThreadMessage(thread.id(), EngineMsgQuit, 0, 0)) {
    pump.dispatchOne();
    std::this_thread::sleep_for(Milliseconds(1));
  }
  const auto begin = StopClock::now();
  ProgressWatch watch(*slot);
  // The messages and the calls sent to this thread are handled as they come,
  // not one per step: the thread may be waiting for one of them (a box being
  // closed, a window change) to finish its frame. Time is measured, not
  // counted in steps, since a dispatched message may take long.
  while (!thread.wait(0)) {
    if (!pump.dispatchOne()) sys::waitMessage(10);
    const Milliseconds own = watch.OwnTimeWithoutProgress();
    const bool stuck = own >= StuckLimit;
    const auto now = StopClock::now();
    // Past the deadline each thread still has its second: the game thread,
    // asked to end only after the work thread, is not cut short by a slow one.
    if (!stuck && (now < deadline || now - begin < StuckLimit)) continue;
    const long long waited = std::chrono::duration_cast<Milliseconds>(now - begin).count();
    if (stuck) {
      LogError("the %s thread has not ended after %lld ms: it completed no %s in %lld ms of its own time; the "
               "process ends once the shut-down is done",
               name, waited, step, static_cast<long long>(own.count()));
    } else {
      LogError("the %s thread has not ended after %lld ms, when the stop waits no longer; the process ends once "
               "the shut-down is done",
               name, waited);
    }
    // Given up: the thread runs on unjoined, its record with it to the
    // process's end (never freed, since its destructor would wait).
    thread.detach();
    (void)slot.release();
    ++g_system->threadsLeftRunning;
    return;
  }
  slot.reset();
}

}  // namespace

void WorkThreadMain(EngineThread* self) {
  sys::setThreadPriority(sys::ThreadPriority::BelowNormal);
  sys::threadQueueCreate();
  {
    std::lock_guard door(g_workDoorMutex);
    g_workThreadId.store(sys::currentThreadId());
    g_workDoorOpen = true;
  }
  self->started.set();
  auto runJob = [self](const sys::Message& message) {
    if (message.message != EngineMsgCall || message.wParam == 0) return;
    WaitWhileHeld();
    self->inStep.store(true);
    reinterpret_cast<ProcessCallback>(message.wParam)(message.lParam);
    self->steps.fetch_add(1);
    self->inStep.store(false);
  };
  for (;;) {
    sys::Message message;
    if (!sys::peekMessage(&message)) {
      sys::waitMessage(sys::WaitInfinite);
      continue;
    }
    if (message.message == EngineMsgQuit) break;
    runJob(message);
  }
  {
    std::lock_guard door(g_workDoorMutex);
    g_workDoorOpen = false;
    g_workThreadId.store(0);
  }
  // Jobs that were accepted before the door closed but queued behind the
  // quit message still run: an accepted job is never dropped.
  sys::Message message;
  while (sys::peekMessage(&message)) runJob(message);
}

void WaitEventPumping(std::unique_ptr<EngineThread>& slot) {
  UiPump pump;
  // A message taken here can shut the engine down and free the thread (a game
  // that ends before this wait has seen it start), so the slot is looked at
  // again after each one.
  while (slot && !slot->started.wait(10)) {
    if (slot->thread.hasEnded()) return;
    pump.dispatchOne();
  }
}

int32_t StopEngineThreads() {
  g_shutdown.store(1);
  if (!g_system) return 1;
  // The movie libraries' load under way gives up first: an engine thread may
  // be waiting for it, or running it.
  FfmpegLoadGiveUp();
  const auto deadline = StopClock::now() + StopWaitCap;
  StopEngineThread(g_system->workThread, "work", "job", deadline);
  StopEngineThread(g_system->gameThread, "game", "frame", deadline);
  // Its worker, given up, ends at its next look; one that does not is left
  // as a stuck engine thread is, and the process ends around it.
  const auto begin = StopClock::now();
  if (!FfmpegLoadEnd(std::max(deadline, begin + StuckLimit))) {
    LogError("the movie libraries' loading thread has not ended after %lld ms, when the stop waits no longer; the "
             "process ends once the shut-down is done",
             static_cast<long long>(std::chrono::duration_cast<Milliseconds>(StopClock::now() - begin).count()));
    ++g_system->threadsLeftRunning;
  }
  return 1;
}

void WorkThreadHold() {
  std::lock_guard lock(g_holdMutex);
  ++g_holdCount;
}

void WorkThreadLetGo() {
  {
    std::lock_guard lock(g_holdMutex);
    if (g_holdCount > 0) --g_holdCount;
  }
  g_holdEnded.notify_all();
}

bool WorkThreadIsHeld() {
  std::lock_guard lock(g_holdMutex);
  return g_holdCount > 0;
}

intptr_t ChangeBracket(uint32_t windowMessage, uintptr_t wParam, intptr_t lParam) {
  const RenderLockGuard renderLock(ActiveRender());
  WorkThreadHold();
  // The GPU device is lent to the UI thread for the change and taken back.
  RenderDevice* renderer = ActiveRenderer();
  if (renderer) renderer->ReleaseFromThread();
  intptr_t result = g_system ? sys::sendMessage(g_system->mainWindow, windowMessage, wParam, lParam) : 0;
  if (renderer && !renderer->AcquireOnThread())
    LogError("change bracket: the GPU device could not be taken back; frames draw nothing");
  WorkThreadLetGo();
  return result;
}

}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI int32_t TevRun(void) {
  if (!g_system || !g_system->mainWindow || g_shutdown.load()) {
    LogError("TevRun: the engine is not initialised, or has shut down");
    return -1;
  }
  // A full-screen start needs no request here: TevInit opened the window in
  // full screen already.
  if (!StartEngineThread(g_system->workThread, WorkThreadMain)) {
    sys::messageBox(g_system->mainWindow, sys::cp932("スレッドの作成に失敗しました。[0x0A]"), sys::cp932("実行エラー"),
                    sys::MbTopmost);
    return -1;
  }
  // The GPU device goes to the game thread, which draws from now on.
  if (RenderDevice* renderer = ActiveRenderer()) renderer->ReleaseFromThread();
  // A shut-down while the work thread started (the window closed at once)
  // leaves nothing to run.
  if (!g_shutdown.load() && !StartEngineThread(g_system->gameThread, GameThreadMain)) {
    if (RenderDevice* renderer = ActiveRenderer()) renderer->AcquireOnThread();
    sys::messageBox(g_system->mainWindow, sys::cp932("スレッドの作成に失敗しました。[0x0B]"), sys::cp932("実行エラー"),
                    sys::MbTopmost);
    return -1;
  }
  g_system->running.store(1);
  int32_t exitCode = 0;
  while (g_system->running.load()) {
    // A termination signal closes the game as the window's close does,
    // without the question; TevEnd asks only once.
    if (sys::terminationRequested() && !g_shutdown.load()) {
      LogError("%s: the game closes as its window's close does", sys::terminationCause().c_str());
      TevEnd();
    }
    sys::Message message;
    if (!sys::peekMessage(&message)) {
      sys::waitMessage(1);
      continue;
    }
    if (message.message == sys::MsgQuit) {
      exitCode = static_cast<int32_t>(message.wParam);
      break;
    }
    sys::dispatchMessage(message);
  }
  return exitCode;
}

TEVAPI int32_t TevAttachWorkProcess(ProcessCallback function, intptr_t argument) {
  for (;;) {
    {
      std::lock_guard door(g_workDoorMutex);
      if (!g_system || g_shutdown.load()) {
        LogError("TevAttachWorkProcess: the engine is shutting down; the job is not run");
        return 0;
      }
      if (!g_workDoorOpen) {
        LogError("TevAttachWorkProcess: the work thread is not running; the job is not run");
        return 0;
      }
      if (sys::postThreadMessage(g_workThreadId.load(), EngineMsgCall, reinterpret_cast<uintptr_t>(function),
                                 argument))
        return 1;
    }
    // The queue did not take the message; look again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEVAPI int32_t TevAttachProcess(ProcessCallback function, intptr_t argument) {
  if (!g_system || g_shutdown.load()) {
    LogError("TevAttachProcess: the engine is shutting down; the job is not run");
    return 0;
  }
  if (!sys::postMessage(g_system->mainWindow, EngineMsgCall, reinterpret_cast<uintptr_t>(function), argument)) {
    LogError("TevAttachProcess: there is no main window; the job is not run");
    return 0;
  }
  return 1;
}

TEVAPI int32_t TevIsWorkThreadId(void) {
  sys::ThreadId work = g_workThreadId.load();
  return work != 0 && work == sys::currentThreadId() ? 1 : 0;
}

}  // extern "C"
