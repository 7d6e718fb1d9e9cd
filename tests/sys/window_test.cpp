/*
 * Checks the window layer's message handling on the UI thread, which is the test's own thread. One
 * procedure records every message it gets, with its word parameter and the thread it ran on, into
 * a shared list. It answers each message with that message plus one, so the result of a send can
 * be checked. Each test makes one 320 x 240 window in SetUp, and Pump stands in for the UI
 * thread's loop. Other threads post, send and ask for message boxes, and the tests check that the
 * procedure ran on the UI thread, in order, and never after the window was destroyed.
 */
#include "sys/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/capture.h"
#include "sys/message_box.h"
#include "sys/thread.h"
#include "sys/thread_queue.h"

namespace {

// One record per call of RecordingProcedure: the message, its word parameter and the calling
// thread.
struct Seen {
  uint32_t message;
  uintptr_t wParam;
  sys::ThreadId thread;
};
std::vector<Seen> g_seen;  // written by the window procedure (UI thread)

intptr_t RecordingProcedure(sys::Window*, uint32_t message, uintptr_t wParam, intptr_t) {
  g_seen.push_back({message, wParam, sys::currentThreadId()});
  // A send of 0x8066 therefore returns 0x8067, as the cross-thread send test expects.
  return static_cast<intptr_t>(message) + 1;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list is cleared before the window is made, so its first entry is the creation message.
    g_seen.clear();
    ASSERT_TRUE(sys::videoInit());
    sys::WindowDesc desc;
    desc.title = "test";
    desc.clientWidth = 320;
    desc.clientHeight = 240;
    desc.procedure = RecordingProcedure;
    window_ = sys::windowCreate(desc);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override { sys::videoQuit(); }

  // The UI thread's loop, for a number of rounds.
  void Pump(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      sys::Message message;
      while (sys::peekMessage(&message)) sys::dispatchMessage(message);
      sys::waitMessage(1);
    }
  }

  sys::Window* window_ = nullptr;
};

TEST_F(WindowTest, CreateAndDestroyReachTheProcedure) {
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen.front().message, sys::MsgCreate);
  EXPECT_TRUE(sys::uiThreadHasWindows());
  sys::windowDestroy(window_);
  EXPECT_EQ(g_seen.back().message, sys::MsgDestroy);
  EXPECT_FALSE(sys::windowIsAlive(window_));
  // Once the window is gone, a post reports failure and a send returns 0 rather than the
  // procedure's message plus one.
  EXPECT_FALSE(sys::postMessage(window_, 0x8000, 0, 0));
  EXPECT_EQ(sys::sendMessage(window_, 0x8000, 0, 0), 0);
}

TEST_F(WindowTest, PostedMessagesAreDispatchedOnTheUiThread) {
  sys::Thread poster;
  ASSERT_TRUE(poster.start([this] { sys::postMessage(window_, 0x806A, 5, 0); }));
  ASSERT_TRUE(poster.wait(5000));
  // The posted message was only queued on the poster's thread, so after clearing, the one entry
  // Pump records shows where it was dispatched.
  g_seen.clear();
  Pump(3);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].message, 0x806Au);
  EXPECT_EQ(g_seen[0].wParam, 5u);
  EXPECT_EQ(g_seen[0].thread, sys::currentThreadId());
}

TEST_F(WindowTest, MessagesPostedBeforeDestroyAreDropped) {
  ASSERT_TRUE(sys::postMessage(window_, 0x8001, 0, 0));
  sys::windowDestroy(window_);
  g_seen.clear();
  Pump(2);
  // The message queued before destroy never reaches the procedure.
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(WindowTest, ShowingAndHidingReachTheProcedure) {
  for (bool show : {true, false, true}) {
    g_seen.clear();
    sys::windowShow(window_, show);
    // The event arrives when the window system is pumped; wait for it with a
    // generous bound.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto seen = [&] {
      for (const Seen& s : g_seen)
        if (s.message == sys::MsgShowWindow) return true;
      return false;
    };
    while (!seen() && std::chrono::steady_clock::now() < limit) Pump(1);
    ASSERT_TRUE(seen()) << "show " << show;
    for (const Seen& s : g_seen) {
      if (s.message == sys::MsgShowWindow) {
        // The word parameter is 1 for shown and 0 for hidden.
        EXPECT_EQ(s.wParam, show ? 1u : 0u);
      }
    }
  }
}

TEST_F(WindowTest, TypedTextComesAsOneCharacterMessagePerCodePoint) {
  const uint32_t id = SDL_GetWindowID(static_cast<SDL_Window*>(sys::windowNativeHandle(window_)));
  SDL_Event typed{};
  typed.text.type = SDL_TEXTINPUT;
  typed.text.windowID = id;
  std::snprintf(typed.text.text, sizeof(typed.text.text), "%s", "4\xC3\xA9\xE3\x81\x82\xFF");  // 4 é あ, one bad byte
  SDL_Event back{};
  back.key.type = SDL_KEYDOWN;
  back.key.windowID = id;
  back.key.keysym.sym = SDLK_BACKSPACE;
  // Without this call the pushed text event would be lost and no MsgChar would arrive.
  sys::textInputStart();  // SDL drops typed text while text input is off
  ASSERT_EQ(SDL_PushEvent(&typed), 1);
  ASSERT_EQ(SDL_PushEvent(&back), 1);
  g_seen.clear();
  Pump(3);
  std::vector<std::pair<uint32_t, uintptr_t>> seen;
  for (const Seen& s : g_seen)
    if (s.message == sys::MsgChar || s.message == sys::MsgKeyDown) seen.push_back({s.message, s.wParam});
  // Each code point is one MsgChar in the pushed order, the bad byte becomes U+FFFD, and the
  // backspace key-down follows all four.
  const std::vector<std::pair<uint32_t, uintptr_t>> expected = {
      {sys::MsgChar, U'4'}, {sys::MsgChar, 0xE9}, {sys::MsgChar, 0x3042}, {sys::MsgChar, 0xFFFD},
      {sys::MsgKeyDown, sys::VkBack}};
  EXPECT_EQ(seen, expected);
  sys::textInputStop();
}

TEST_F(WindowTest, SendFromAnotherThreadIsServedWhileTheUiThreadWaits) {
  std::atomic<intptr_t> result{0};
  sys::Thread sender;
  ASSERT_TRUE(sender.start([&] { result = sys::sendMessage(window_, 0x8066, 1, 0); }));
  while (!sender.hasEnded()) Pump(1);
  ASSERT_TRUE(sender.wait(5000));
  EXPECT_EQ(result.load(), 0x8067);
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen.back().message, 0x8066u);
  EXPECT_EQ(g_seen.back().thread, sys::currentThreadId());
}

TEST_F(WindowTest, MessageBoxOfAnotherThreadIsShownByTheUiThread) {
  std::atomic<sys::ThreadId> answeredOn{0};
  // The responder stands in for the box and records which thread answered.
  sys::setMessageBoxResponder([&](std::string_view, std::string_view, uint32_t) {
    answeredOn = sys::currentThreadId();
    return sys::IdNo;
  });
  std::atomic<int> result{0};
  sys::Thread asker;
  ASSERT_TRUE(asker.start([&] { result = sys::messageBox(nullptr, "text", "caption", sys::MbYesNo); }));
  while (!asker.hasEnded()) Pump(1);
  ASSERT_TRUE(asker.wait(5000));
  sys::setMessageBoxResponder({});
  EXPECT_EQ(result.load(), sys::IdNo);
  EXPECT_EQ(answeredOn.load(), sys::currentThreadId());
}

TEST_F(WindowTest, UiThreadKeepsServingSendsWhileItsOwnBoxIsOpen) {
  // The box stays open until another thread's send has been carried out by
  // the UI thread (or twenty seconds pass).
  std::atomic<bool> served{false};
  sys::Thread sender;
  sys::setMessageBoxResponder([&](std::string_view, std::string_view, uint32_t) {
    // The responder runs inside the UI thread's messageBox and only sleeps, so the send can end
    // only if it is served while the box is open.
    sender.start([this] { sys::sendMessage(window_, 0x8066, 0, 0); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!sender.hasEnded() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    served = sender.hasEnded();
    return sys::IdYes;
  });
  g_seen.clear();
  EXPECT_EQ(sys::messageBox(nullptr, "text", "caption", sys::MbYesNo), sys::IdYes);
  sys::setMessageBoxResponder({});
  ASSERT_TRUE(sender.wait(5000));
  EXPECT_TRUE(served.load());
  // Exactly one message reached the procedure: the send, carried out on the UI thread.
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].message, 0x8066u);
  EXPECT_EQ(g_seen[0].thread, sys::currentThreadId());
}

TEST_F(WindowTest, DesktopAndVirtualScreenAreKnown) {
  sys::Rect desktop;
  sys::Rect all;
  ASSERT_TRUE(sys::desktopBounds(&desktop));
  ASSERT_TRUE(sys::virtualScreenBounds(&all));
  EXPECT_GT(desktop.right - desktop.left, 0);
  // The virtual screen spans at least the desktop's left and right edges.
  EXPECT_LE(all.left, desktop.left);
  EXPECT_GE(all.right, desktop.right);
}

}  // namespace
