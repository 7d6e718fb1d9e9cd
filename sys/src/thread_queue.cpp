// Per-thread message queues and synchronous calls.
//
// Each queue lives in a registry keyed by thread id while its thread runs; the
// thread holds it in a thread-local holder whose destructor (or the thread
// wrapper of sys::Thread) closes it. A closed queue refuses posts and answers
// the calls still waiting on it, so no sender waits for a thread that is gone.
#include "sys/thread_queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "sys/event.h"
#include "thread_internal.h"

namespace sys {
namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting thread that owns windows wakes to take the window
// system's events, and how often a sender with a queue of its own runs the
// calls sent to it while it waits.
constexpr auto PumpInterval = std::chrono::milliseconds(2);

struct SentCall {
  std::function<intptr_t()> call;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;  // guarded by mutex
  bool ran = false;
  intptr_t result = 0;
};

// One thread's inbox. The single condition variable is notified both for posts and for sent calls,
// so one wait covers both kinds of arrival. Once closed is set, later posts and sends are refused.
struct Queue {
  std::mutex mutex;
  std::condition_variable wake;                 // posts and sent calls arrive
  std::deque<Message> posted;                   // guarded by mutex
  std::deque<std::shared_ptr<SentCall>> sent;   // guarded by mutex
  bool closed = false;                          // guarded by mutex
};

std::mutex g_registryMutex;
std::unordered_map<ThreadId, std::shared_ptr<Queue>> g_queues;  // guarded by g_registryMutex

// All three fields are set under the call's mutex before the notify, so a sender that sees done
// also sees ran and result.
void finishCall(SentCall& call, bool ran, intptr_t result) {
  std::lock_guard lock(call.mutex);
  call.done = true;
  call.ran = ran;
  call.result = result;
  call.finished.notify_all();
}

// The registry entry is erased only while it still maps to this very queue, so a later queue
// registered under the same thread id is left in place.
void closeQueue(ThreadId id, const std::shared_ptr<Queue>& queue) {
  {
    std::lock_guard lock(g_registryMutex);
    auto found = g_queues.find(id);
    if (found != g_queues.end() && found->second == queue) g_queues.erase(found);
  }
  // Pending sent calls are swapped out under the queue lock but answered after it is released,
  // with ran false and result 0, so each of their senders stops waiting. Posted messages are
  // dropped.
  std::deque<std::shared_ptr<SentCall>> unanswered;
  {
    std::lock_guard lock(queue->mutex);
    queue->closed = true;
    queue->posted.clear();
    unanswered.swap(queue->sent);
  }
  for (auto& call : unanswered) finishCall(*call, false, 0);
}

// The thread-local destructor closes the queue when its thread ends, if nothing closed it before.
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  ThreadId id = 0;
  ~QueueHolder() {
    if (queue) closeQueue(id, queue);
  }
};
thread_local QueueHolder t_queue;
// Counts the sent calls this thread has run; sentCallsRun reads it.
thread_local uint64_t t_sentCallsRun = 0;

// Returns a shared_ptr copy, so the queue outlives the registry lock even if it is closed and
// erased meanwhile.
std::shared_ptr<Queue> findQueue(ThreadId id) {
  std::lock_guard lock(g_registryMutex);
  auto found = g_queues.find(id);
  return found == g_queues.end() ? nullptr : found->second;
}

// The first call on a thread creates and registers the queue; later calls return the same one.
// After closeCurrentThreadQueue has reset the holder, the next call makes a fresh queue.
Queue& ownQueue() {
  if (!t_queue.queue) {
    t_queue.queue = std::make_shared<Queue>();
    t_queue.id = currentThreadId();
    std::lock_guard lock(g_registryMutex);
    g_queues[t_queue.id] = t_queue.queue;
  }
  return *t_queue.queue;
}

}  // namespace

namespace detail {

// Resetting after the close keeps a later ownQueue from handing back the closed queue, and keeps
// the holder's destructor from closing it twice.
void closeCurrentThreadQueue() {
  if (!t_queue.queue) return;
  closeQueue(t_queue.id, t_queue.queue);
  t_queue.queue.reset();
}

// Returns false when the thread has no registered queue, or when its queue was closed between the
// lookup and the lock. The notify comes after the lock is released.
bool postToThread(ThreadId thread, const Message& message) {
  std::shared_ptr<Queue> queue = findQueue(thread);
  if (!queue) return false;
  {
    std::lock_guard lock(queue->mutex);
    if (queue->closed) return false;
    queue->posted.push_back(message);
  }
  queue->wake.notify_all();
  return true;
}

// Only posted messages are filtered; calls already sent to the thread stay queued.
void dropWindowMessages(ThreadId thread, Window* window) {
  std::shared_ptr<Queue> queue = findQueue(thread);
  if (!queue) return;
  std::lock_guard lock(queue->mutex);
  std::erase_if(queue->posted, [window](const Message& message) { return message.window == window; });
}

// Removes only the first posted message equal to this one.
void dropPostedMessage(ThreadId thread, const Message& message) {
  std::shared_ptr<Queue> queue = findQueue(thread);
  if (!queue) return;
  std::lock_guard lock(queue->mutex);
  const auto at = std::find(queue->posted.begin(), queue->posted.end(), message);
  if (at != queue->posted.end()) queue->posted.erase(at);
}

}  // namespace detail

void threadQueueCreate() { ownQueue(); }

bool threadHasQueue(ThreadId thread) { return findQueue(thread) != nullptr; }

bool postThreadMessage(ThreadId thread, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return detail::postToThread(thread, Message{nullptr, message, wParam, lParam});
}

// Makes sure this thread has a queue first, so the post below cannot fail for lack of one.
void postQuitMessage(int exitCode) {
  ownQueue();
  detail::postToThread(currentThreadId(), Message{nullptr, MsgQuit, static_cast<uintptr_t>(exitCode), 0});
}

// Takes one call at a time and runs it without the queue lock held. A call may therefore post to
// or send on this thread without blocking on the non-recursive mutex. Calls queued while another
// runs are taken by the same loop.
void serviceSentCalls() {
  if (!t_queue.queue) return;
  Queue& queue = *t_queue.queue;
  for (;;) {
    std::shared_ptr<SentCall> call;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.sent.empty()) return;
      call = std::move(queue.sent.front());
      queue.sent.pop_front();
    }
    intptr_t result = call->call();
    finishCall(*call, true, result);
    ++t_sentCallsRun;
  }
}

uint64_t sentCallsRun() { return t_sentCallsRun; }

// Sent calls and window events run before the posted queue is checked, so a message they post can
// be returned by this same call.
bool peekMessage(Message* out) {
  Queue& queue = ownQueue();
  serviceSentCalls();
  if (detail::currentThreadOwnsWindows()) detail::pumpWindowEvents();
  std::lock_guard lock(queue.mutex);
  if (queue.posted.empty()) return false;
  *out = queue.posted.front();
  queue.posted.pop_front();
  return true;
}

// Returns true once a posted message is waiting, without taking it, and false at the deadline. A
// thread that pumps window events waits in slices of at most PumpInterval. For example, timeoutMs
// 5 gives waits of about 2, 2 and 1 ms before it returns false. A sent call also ends the wait, so
// it is run at the top of the loop.
bool waitMessage(uint32_t timeoutMs) {
  Queue& queue = ownQueue();
  const bool infinite = timeoutMs == WaitInfinite;
  const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
  for (;;) {
    serviceSentCalls();
    const bool pumping = detail::currentThreadOwnsWindows();
    if (pumping) detail::pumpWindowEvents();
    std::unique_lock lock(queue.mutex);
    if (!queue.posted.empty()) return true;
    auto now = Clock::now();
    if (!infinite && now >= deadline) return false;
    auto ready = [&queue] { return !queue.posted.empty() || !queue.sent.empty(); };
    if (pumping) {
      auto until = infinite ? now + PumpInterval : std::min(deadline, now + PumpInterval);
      queue.wake.wait_until(lock, until, ready);
    } else if (infinite) {
      queue.wake.wait(lock, ready);
    } else {
      queue.wake.wait_until(lock, deadline, ready);
    }
  }
}

// Thread messages, which have no window, yield 0.
intptr_t dispatchMessage(const Message& message) {
  if (!message.window) return 0;
  return detail::callWindowProcedure(message.window, message.message, message.wParam, message.lParam);
}

// A call to the current thread runs at once and reports true. Otherwise the result is ran: false
// when the target has no queue, has closed it, or closes it before running the call, in which case
// *result gets 0.
bool sendCall(ThreadId target, std::function<intptr_t()> call, intptr_t* result) {
  if (target == currentThreadId()) {
    intptr_t value = call();
    if (result) *result = value;
    return true;
  }
  std::shared_ptr<Queue> queue = findQueue(target);
  if (!queue) return false;
  auto sent = std::make_shared<SentCall>();
  sent->call = std::move(call);
  {
    std::lock_guard lock(queue->mutex);
    if (queue->closed) return false;
    queue->sent.push_back(sent);
  }
  queue->wake.notify_all();

  // A sender with a queue of its own wakes every PumpInterval to run calls sent to it. Two threads
  // that send to each other at once therefore both finish. A sender without a queue waits without
  // a timeout.
  const bool servesOwnCalls = t_queue.queue != nullptr;
  for (;;) {
    if (servesOwnCalls) serviceSentCalls();
    std::unique_lock lock(sent->mutex);
    if (servesOwnCalls) {
      sent->finished.wait_for(lock, PumpInterval, [&sent] { return sent->done; });
    } else {
      sent->finished.wait(lock, [&sent] { return sent->done; });
    }
    if (sent->done) {
      if (result) *result = sent->result;
      return sent->ran;
    }
  }
}

}  // namespace sys
