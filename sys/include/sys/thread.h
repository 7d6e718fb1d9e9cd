// Threads. Every thread of the process has a small nonzero id of our own
// (assigned on first use, never reused), which names its message queue
// (sys/thread_queue.h).
//
// A thread is never killed or suspended from outside: it ends when its routine
// returns, so stopping one is always a request it answers (a message, a flag).
// Waiting for the end uses real time, never the fake clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace sys {

using ThreadId = uint32_t;

// The calling thread's id (nonzero).
ThreadId currentThreadId();

enum class ThreadPriority { Lowest, BelowNormal, Normal };

// Sets the calling thread's scheduling priority; best effort (raising it back
// may be refused by the system, which is ignored).
void setThreadPriority(ThreadPriority priority);

class Thread {
 public:
  Thread();
  // Waits for a started thread to end (it is never killed).
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts routine on a new thread. False when the thread cannot be created
  // (or this object was started before). The new thread's id is known at once.
  bool start(std::function<void()> routine);
  ThreadId id() const;
  bool started() const;
  // True once the routine has returned (and the thread's message queue is gone).
  bool hasEnded() const;
  // Waits up to timeoutMs for the end; true when the thread has ended.
  bool wait(uint32_t timeoutMs);
  // Gives the thread up: nobody joins it any more, and it may run on to the
  // end of the process. This object must then live as long as the process
  // (its destructor would wait for the end).
  void detach();
  // How long, in nanoseconds, the thread has been ready to run but waited for
  // a processor that other work held: the machine's load, not the thread's
  // own doing. False where the system does not tell (the thread has not
  // begun or has ended, or the kernel keeps no such count).
  bool runQueueWait(uint64_t* nanoseconds) const;

  // Test hook: after skip more successful calls, the next count calls of
  // start fail as if the system had no thread to give.
  static void failNextStarts(int count, int skip = 0);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace sys
