// Per-thread message queues: the engine's threads talk to each other with
// posted messages (a number and two words) and with synchronous calls.
//
// - A thread's queue is created by threadQueueCreate or by its first peek or
//   wait, and is gone once the thread's routine has returned; posting to a
//   thread without a queue fails, so a thread that has ended is easy to skip.
// - peekMessage takes the oldest posted message. Messages posted to a window
//   (sys/window.h) wait in the queue of the window's thread and are handed to
//   the window procedure by dispatchMessage.
// - sendCall runs a function on another thread and waits for its result. The
//   target runs it inside its own peekMessage, waitMessage and
//   serviceSentCalls, i.e. inside every wait of its message loop, so a thread
//   that waits for the target's messages never deadlocks with it. A sender
//   that has a queue of its own keeps running calls sent to it while it waits.
//
// All waits are real time; none uses the fake clock.
#pragma once

#include <cstdint>
#include <functional>

#include "sys/thread.h"

namespace sys {

class Window;

struct Message {
  Window* window;  // null for a thread message
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  bool operator==(const Message&) const = default;
};

// The message that ends a message loop; wParam is the exit code.
inline constexpr uint32_t MsgQuit = 0x0012;
// The first message number free for the program's own use.
inline constexpr uint32_t MsgUser = 0x0400;

// Creates the calling thread's queue (nothing when it exists).
void threadQueueCreate();
// True while the thread has a queue.
bool threadHasQueue(ThreadId thread);
// Appends a thread message to the thread's queue; false when it has none.
bool postThreadMessage(ThreadId thread, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Posts MsgQuit with the exit code to the calling thread's own queue.
void postQuitMessage(int exitCode);

// Runs the calls sent to this thread, then removes the oldest posted message
// into out; false when there is none. On the thread that owns windows, the
// window system's pending events are translated into window messages first.
bool peekMessage(Message* out);
// Waits until a message or a sent call is waiting, or timeoutMs passes
// (WaitInfinite from sys/event.h: no limit); runs sent calls that arrive
// meanwhile. True when a posted message is waiting.
bool waitMessage(uint32_t timeoutMs);
// Hands a window message to its window's procedure and returns its result; a
// thread message, or a message for a window that is gone, gives 0.
intptr_t dispatchMessage(const Message& message);

// Runs call on the thread target and waits for it; stores its result. The
// caller's own thread runs call at once. False (nothing run) when target has
// no queue or ends before running it.
bool sendCall(ThreadId target, std::function<intptr_t()> call, intptr_t* result);
// Runs every call waiting for the calling thread.
void serviceSentCalls();
// How many calls sent to the calling thread it has run so far.
uint64_t sentCallsRun();

}  // namespace sys
