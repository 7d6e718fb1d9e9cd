// The engine threads beside the host's UI thread: starting them (TevRun, with
// the UI message loop), the work thread and its jobs, holding the work thread
// still for a window change, and stopping both at shut-down.
//
// Threads are never killed or suspended. The work thread ends when it takes
// EngineMsgQuit from its queue; the game thread at the end of the frame in
// which it takes it. The UI thread keeps its own messages (and the calls sent
// to it, such as the game thread's window changes and message boxes) flowing
// while it waits for either. One that has not ended after a second is left
// running, and the process ends in TevUninit instead.
#include "core/engine_threads.h"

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
#include "sys/message_box.h"
#include "sys/process.h"
#include "sys/text_codec.h"
#include "sys/thread_queue.h"
#include "sys/window.h"

namespace tev {

std::atomic<int32_t> g_shutdown{0};
std::atomic<sys::ThreadId> g_workThreadId{0};

namespace {

// How long the thread stop waits for a thread: 100 steps of 10 ms.
constexpr int StopWaitLimitMs = 1000;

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
  void dispatchOne() {
    sys::Message message;
    if (!sys::peekMessage(&message)) return;
    if (message.message == sys::MsgQuit) {
      quitSeen_ = true;
      quitCode_ = static_cast<int>(message.wParam);
      return;
    }
    sys::dispatchMessage(message);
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

// Asks one engine thread to end and waits for it (UI thread). A thread that
// has not ended within the wait (a script in an endless loop, a job that never
// returns) is left running: it is never killed, since it may hold a lock or be
// half-way through the game's state. Its record stays alive with it (the
// thread object's destructor would wait for it), and the process ends in
// TevUninit instead of releasing what the thread may still use.
void StopEngineThread(std::unique_ptr<EngineThread>& slot, const char* name) {
  if (!slot) return;
  sys::Thread& thread = slot->thread;
  UiPump pump;
  // A thread that has ended already (the game thread after its first function
  // returned 0) has no queue to post to and is skipped.
  while (!thread.hasEnded() && !sys::postThreadMessage(thread.id(), EngineMsgQuit, 0, 0)) {
    pump.dispatchOne();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The time waited is measured, not counted in steps: the messages
  // dispatched between steps can make each one much longer than 10 ms, and
  // a window the player closed must still go after about a second.
  const auto begin = std::chrono::steady_clock::now();
  while (!thread.wait(10)) {
    pump.dispatchOne();
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    if (waited.count() < StopWaitLimitMs) continue;
    LogError("the %s thread has not ended after %lld ms; the process ends once the shut-down is done", name,
             static_cast<long long>(waited.count()));
    (void)slot.release();  // lives on with the thread, to the process's end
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
  auto runJob = [](const sys::Message& message) {
    if (message.message != EngineMsgCall || message.wParam == 0) return;
    WaitWhileHeld();
    reinterpret_cast<ProcessCallback>(message.wParam)(message.lParam);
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
  StopEngineThread(g_system->workThread, "work");
  StopEngineThread(g_system->gameThread, "game");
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
    // A termination signal, or the display's loss, closes the game as the
    // window's close does, without the question; TevEnd asks only once.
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
