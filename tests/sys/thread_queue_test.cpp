#include "sys/thread_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "sys/event.h"
#include "sys/thread.h"

namespace {

// Runs a thread with a queue that handles messages until MsgQuit and records
// the message numbers it saw.
struct LoopThread {
  sys::Thread thread;
  sys::Event ready{true};
  std::vector<uint32_t> seen;

  void start() {
    ASSERT_TRUE(thread.start([this] {
      sys::threadQueueCreate();
      ready.set();
      for (;;) {
        sys::Message message;
        if (!sys::peekMessage(&message)) {
          sys::waitMessage(sys::WaitInfinite);
          continue;
        }
        if (message.message == sys::MsgQuit) return;
        seen.push_back(message.message);
      }
    }));
    ASSERT_TRUE(ready.wait(5000));
  }
};

TEST(ThreadQueueTest, PostedMessagesArriveInOrder) {
  LoopThread loop;
  loop.start();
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
  EXPECT_FALSE(sys::threadHasQueue(id));
  EXPECT_FALSE(sys::postThreadMessage(id, 0x8000, 0, 0));
}

TEST(ThreadQueueTest, SentCallRunsOnTargetInsideItsWait) {
  LoopThread loop;
  loop.start();
  std::atomic<sys::ThreadId> ranOn{0};
  intptr_t result = 0;
  ASSERT_TRUE(sys::sendCall(loop.thread.id(), [&] {
    ranOn = sys::currentThreadId();
    return intptr_t{42};
  }, &result));
  EXPECT_EQ(result, 42);
  EXPECT_EQ(ranOn.load(), loop.thread.id());
  sys::postThreadMessage(loop.thread.id(), sys::MsgQuit, 0, 0);
  ASSERT_TRUE(loop.thread.wait(5000));
}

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
  EXPECT_FALSE(sender.wait(50));  // blocked while the target lives
  release.set();
  ASSERT_TRUE(thread.wait(5000));
  ASSERT_TRUE(sender.wait(5000));
  EXPECT_EQ(sendResult.load(), 0);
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
      if (++readyCount == 2) bothReady.set();
      bothReady.wait(sys::WaitInfinite);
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
  EXPECT_TRUE(sys::sendCall(sys::currentThreadId(), [] { return intptr_t{7}; }, &result));
  EXPECT_EQ(result, 7);
}

TEST(ThreadQueueTest, WaitMessageTimesOutOnAnEmptyQueue) {
  sys::Thread thread;
  std::atomic<int> waited{-1};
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
  sys::Thread::failNextStarts(1);
  sys::Thread failing;
  EXPECT_FALSE(failing.start([] {}));
  EXPECT_FALSE(failing.started());
  sys::Thread working;
  EXPECT_TRUE(working.start([] {}));
  EXPECT_TRUE(working.wait(5000));
}

TEST(EventTest, ManualResetReleasesEveryWaiterUntilReset) {
  sys::Event event(true);
  EXPECT_FALSE(event.wait(0));
  event.set();
  EXPECT_TRUE(event.wait(0));
  EXPECT_TRUE(event.wait(0));
  event.reset();
  EXPECT_FALSE(event.wait(1));
}

TEST(EventTest, AutoResetReleasesOneWaiter) {
  sys::Event event(false, true);
  EXPECT_TRUE(event.wait(0));
  EXPECT_FALSE(event.wait(0));
}

}  // namespace
