/*
 * Tests the per-thread message queues, synchronous cross-thread calls, thread ids, start-failure
 * injection, run-queue wait reporting and events. Each thread that receives messages first calls
 * threadQueueCreate; posts then arrive in order through peekMessage and waitMessage, and sendCall
 * blocks its caller until the target runs the function while waiting for messages, or until the
 * target ends. Tests that need a serving thread use LoopThread, whose start returns only once the
 * queue exists. Cross-thread results are read through atomics or only after thread.wait shows the
 * thread has ended.
 */
#include "sys/thread_queue.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sys/event.h"
#include "sys/thread.h"

namespace {

// Runs a thread with a queue that handles messages until MsgQuit and records
// the message numbers it saw.
struct LoopThread {
  sys::Thread thread;
  // Manual-reset and initially unset; the loop thread sets it once its queue exists.
  sys::Event ready{true};
  // Written only by the loop thread and read by the test only after thread.wait succeeds.
  std::vector<uint32_t> seen;

  // Returns only after the queue exists, so the test's first post or send always finds it.
  void start() {
    ASSERT_TRUE(thread.start([this] {
      sys::threadQueueCreate();
      ready.set();
      for (;;) {
        sys::Message message;
        // On an empty queue, waitMessage blocks until something arrives (and can run sent calls),
        // then the loop peeks again.
        if (!sys::peekMessage(&message)) {
          sys::waitMessage(sys::WaitInfinite);
          continue;
        }
        // MsgQuit ends the thread without being recorded, so seen holds only the numbered
        // messages.
        if (message.message == sys::MsgQuit) return;
        seen.push_back(message.message);
      }
    }));
    // ASSERT in a void function only returns from start; the calling test still sees the failure.
    ASSERT_TRUE(ready.wait(5000));
  }
};

TEST(ThreadQueueTest, PostedMessagesArriveInOrder) {
  LoopThread loop;
  loop.start();
  // Numbers 0x8000 to 0x8063 are all distinct, so their order in seen can be checked one by one.
  for (uint32_t i = 0; i < 100; ++i) ASSERT_TRUE(sys::postThreadMessage(loop.thread.id(), 0x8000 + i, 0, 0));
  ASSERT_TRUE(sys::postThreadMessage(loop.thread.id(), sys::MsgQuit, 0, 0));
  ASSERT_TRUE(loop.thread.wait(5000));
  ASSERT_EQ(loop.seen.size(), 100u);
  for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(loop.seen[i], 0x8000 + i);
}

TEST(ThreadQueueTest, PostToThreadThatEndedFails) {
  LoopThread loop;
  loop.start();
  sys::ThreadId id = loop.thread.id();
  EXPECT_TRUE(sys::threadHasQueue(id));
  ASSERT_TRUE(sys::postThreadMessage(id, sys::MsgQuit, 0, 0));
  ASSERT_TRUE(loop.thread.wait(5000));
  EXPECT_TRUE(loop.thread.hasEnded());
  // Once the thread has ended its queue is gone, and a later post reports failure instead of
  // queuing into nothing.
  EXPECT_FALSE(sys::threadHasQueue(id));
  EXPECT_FALSE(sys::postThreadMessage(id, 0x8000, 0, 0));
}

TEST(ThreadQueueTest, SentCallRunsOnTargetInsideItsWait) {
  LoopThread loop;
  loop.start();
  // Atomic because it is written on the loop thread and read here.
  std::atomic<sys::ThreadId> ranOn{0};
  intptr_t result = 0;
  // sendCall returns only after the function has run on the loop thread, so result already holds
  // 42 when checked.
  ASSERT_TRUE(sys::sendCall(loop.thread.id(), [&] {
    ranOn = sys::currentThreadId();
    return intptr_t{42};
  }, &result));
  EXPECT_EQ(result, 42);
  EXPECT_EQ(ranOn.load(), loop.thread.id());
  sys::postThreadMessage(loop.thread.id(), sys::MsgQuit, 0, 0);
  ASSERT_TRUE(loop.thread.wait(5000));
}

// The target makes a queue but never waits for messages, so a call sent to it can only be answered
// by the target ending, with 0.
TEST(ThreadQueueTest, SendToThreadThatEndsBeforeServingIsAnswered) {
  sys::Event holding(true);
  sys::Event release(true);
  sys::Thread thread;
  ASSERT_TRUE(thread.start([&] {
    sys::threadQueueCreate();
    holding.set();
    release.wait(sys::WaitInfinite);  // never serves the call
  }));
  ASSERT_TRUE(holding.wait(5000));
  sys::Thread sender;
  std::atomic<int> sendResult{-1};
  ASSERT_TRUE(sender.start([&] { sendResult = sys::sendCall(thread.id(), [] { return intptr_t{1}; }, nullptr); }));
  // Still running after 50 ms means sendCall is blocked on the live target.
  EXPECT_FALSE(sender.wait(50));  // blocked while the target lives
  release.set();
  ASSERT_TRUE(thread.wait(5000));
  ASSERT_TRUE(sender.wait(5000));
  EXPECT_EQ(sendResult.load(), 0);
  // Sending to an ended thread fails at once rather than blocking.
  EXPECT_FALSE(sys::sendCall(thread.id(), [] { return intptr_t{1}; }, nullptr));
}

TEST(ThreadQueueTest, SendersThatSendToEachOtherDoNotDeadlock) {
  // Each thread sends to the other while the other is waiting for its own send.
  sys::Event bothReady(true);
  std::atomic<int> readyCount{0};
  std::atomic<sys::ThreadId> ids[2] = {0, 0};
  intptr_t results[2] = {0, 0};
  sys::Thread threads[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(threads[i].start([&, i] {
      sys::threadQueueCreate();
      ids[i] = sys::currentThreadId();
      // Whichever thread arrives second sets the event, so both send at about the same moment.
      if (++readyCount == 2) bothReady.set();
      bothReady.wait(sys::WaitInfinite);
      // While blocked on its own send, each thread must run the other's call; results[i] gets 10 +
      // i from its own function run on the other thread.
      sys::sendCall(ids[1 - i], [i] { return intptr_t{10 + i}; }, &results[i]);
      // Keep serving until the other side is answered too.
      for (int round = 0; round < 200; ++round) sys::waitMessage(1);
    }));
  }
  ASSERT_TRUE(threads[0].wait(10000));
  ASSERT_TRUE(threads[1].wait(10000));
  EXPECT_EQ(results[0], 10);
  EXPECT_EQ(results[1], 11);
}

TEST(ThreadQueueTest, SendToOwnThreadRunsAtOnce) {
  intptr_t result = 0;
  // Sending to the calling thread runs the function directly and returns its result, 7.
  EXPECT_TRUE(sys::sendCall(sys::currentThreadId(), [] { return intptr_t{7}; }, &result));
  EXPECT_EQ(result, 7);
}

TEST(ThreadQueueTest, WaitMessageTimesOutOnAnEmptyQueue) {
  sys::Thread thread;
  std::atomic<int> waited{-1};
  // This thread never creates a queue; waitMessage(5) must return false once 5 ms pass. -1 would
  // mean the thread never ran.
  ASSERT_TRUE(thread.start([&] { waited = sys::waitMessage(5) ? 1 : 0; }));
  ASSERT_TRUE(thread.wait(5000));
  EXPECT_EQ(waited.load(), 0);
}

TEST(ThreadTest, IdsAreDistinctAndKnownBeforeTheThreadRuns) {
  sys::Thread first;
  sys::Thread second;
  std::atomic<sys::ThreadId> seen{0};
  sys::Event go(true);
  ASSERT_TRUE(first.start([&] {
    // The thread blocks on go, so first.id() below is read before it has run its body.
    go.wait(sys::WaitInfinite);
    seen = sys::currentThreadId();
  }));
  ASSERT_TRUE(second.start([] {}));
  EXPECT_NE(first.id(), 0u);
  EXPECT_NE(first.id(), second.id());
  EXPECT_NE(first.id(), sys::currentThreadId());
  go.set();
  ASSERT_TRUE(first.wait(5000));
  EXPECT_EQ(seen.load(), first.id());
}

TEST(ThreadTest, InjectedStartFailure) {
  // Only the next single start fails; the start after it succeeds.
  sys::Thread::failNextStarts(1);
  sys::Thread failing;
  EXPECT_FALSE(failing.start([] {}));
  EXPECT_FALSE(failing.started());
  sys::Thread working;
  EXPECT_TRUE(working.start([] {}));
  EXPECT_TRUE(working.wait(5000));
}

// Two threads that keep one processor busy each wait for it while the other
// runs; each is told so. Before it starts and after it ends a thread tells
// nothing.
TEST(ThreadTest, TheTimeAThreadWaitsForAProcessorIsTold) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  // Picks the lowest-numbered processor this process is allowed on, for both spinning threads to
  // share.
  int processor = 0;
  while (processor < CPU_SETSIZE && !CPU_ISSET(processor, &allowed)) ++processor;
  ASSERT_LT(processor, CPU_SETSIZE);
  std::atomic<bool> stop{false};
  std::atomic<int> tried{0};
  std::atomic<int> pinned{0};
  // Each thread pins itself to that one processor and counts the attempt in tried and any success
  // in pinned, then spins until stop.
  auto spin = [&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    if (sched_setaffinity(0, sizeof(one), &one) == 0) ++pinned;
    ++tried;
    while (!stop.load()) {
    }
  };
  sys::Thread first;
  sys::Thread second;
  uint64_t waited = 0;
  // Before its start a thread reports nothing.
  EXPECT_FALSE(first.runQueueWait(&waited));
  ASSERT_TRUE(first.start(spin));
  ASSERT_TRUE(second.start(spin));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits up to 60 seconds until both threads have tried to pin themselves.
  while (tried.load() < 2 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Both share the one processor: each waits about half the time.
  bool told = false;
  bool kept = true;
  // Polls only while both are pinned; a lost pin leaves told false and fails at the assertion
  // below.
  while (pinned.load() == 2 && std::chrono::steady_clock::now() < limit) {
    uint64_t firstWaited = 0;
    uint64_t secondWaited = 0;
    kept = first.runQueueWait(&firstWaited) && second.runQueueWait(&secondWaited);
    if (!kept) break;
    // Both totals must reach 100'000'000 of the units runQueueWait reports before the wait counts
    // as told.
    told = firstWaited >= 100'000'000 && secondWaited >= 100'000'000;
    if (told) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop = true;
  ASSERT_TRUE(first.wait(60000));
  ASSERT_TRUE(second.wait(60000));
  // A failing runQueueWait on running threads means no statistics exist, so the test is skipped
  // rather than failed.
  if (!kept) GTEST_SKIP() << "the system keeps no scheduler statistics of threads";
  ASSERT_EQ(pinned.load(), 2) << "the threads could not be kept to one processor";
  EXPECT_TRUE(told);
  // After the thread has ended it reports nothing again.
  EXPECT_FALSE(first.runQueueWait(&waited));
}

TEST(EventTest, ManualResetReleasesEveryWaiterUntilReset) {
  // The first argument true makes a manual-reset event, initially unset: once set, each wait
  // returns at once until reset.
  sys::Event event(true);
  EXPECT_FALSE(event.wait(0));
  event.set();
  EXPECT_TRUE(event.wait(0));
  EXPECT_TRUE(event.wait(0));
  event.reset();
  EXPECT_FALSE(event.wait(1));
}

TEST(EventTest, AutoResetReleasesOneWaiter) {
  // Auto-reset and initially set: the first wait takes the signal and the next one finds it
  // cleared.
  sys::Event event(false, true);
  EXPECT_TRUE(event.wait(0));
  EXPECT_FALSE(event.wait(0));
}

}  // namespace
