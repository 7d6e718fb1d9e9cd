// The render object, its list and locks, the target list and the frame
// render with the software renderer: walk order, removal by a callback,
// re-sorting, skipped frames, the screen-transition step, presenting, the
// frame steps as any renderer sees them, and a whole engine run that draws
// through its game thread.
#include "core/render_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "TEV.h"
#include "core/engine_messages.h"
#include "support/engine_host.h"
#include "core/main_window.h"
#include "core/task.h"
#include "gl/gpu_factory.h"
#include "media/render/renderer_fixture.h"
#include "support/capture.h"
#include "sys/error.h"
#include "sys/message_box.h"
#include "sys/text_codec.h"
#include "sys/thread.h"
#include "sys/thread_queue.h"
#include "sys/window.h"
#include "sys/window_present.h"
#include "support/stub_gpu_device.h"

namespace {

using renderer_testing::Pixels;

// What a node draws: its name goes into the walk log; keep is its callback's result.
struct Drawable {
  std::string name;
  int32_t keep = 1;
  tev::SpriteImage* image = nullptr;  // drawn at (x, y) when set
  float x = 0;
  float y = 0;
};

std::vector<std::string>& WalkLog() {
  static std::vector<std::string> log;
  return log;
}
std::atomic<void*> g_rendererSeen{nullptr};

int32_t DrawCallback(void* renderer, void* object) {
  auto* drawable = static_cast<Drawable*>(object);
  WalkLog().push_back(drawable->name);
  g_rendererSeen = renderer;
  if (drawable->image) {
    tev::SpriteDrawParams params{};
    params.image = drawable->image;
    params.x = drawable->x;
    params.y = drawable->y;
    params.scaleX = params.scaleY = 1.0f;
    params.srcRight = drawable->image->width;
    params.srcBottom = drawable->image->height;
    params.color = 0xFFFFFFFFu;
    params.renderMode = 1;
    tev::AsRenderDevice(renderer)->DrawSprite(params);
  }
  return drawable->keep;
}

// A software renderer drawing into a hidden window, and an active render object.
class RenderListTest : public renderer_testing::RendererTest {
 protected:
  void SetUp() override {
    CreateWindowedRender();
    WalkLog().clear();
  }

  TevRenderNode* Insert(Drawable& drawable, int32_t priority) {
    return TevRenderInsert(render_, &drawable, DrawCallback, priority);
  }
  std::vector<std::string> Frame() {
    WalkLog().clear();
    tev::RenderFrame();
    return WalkLog();
  }
};

using Names = std::vector<std::string>;

TEST_F(RenderListTest, NodesAreWalkedByDescendingPriorityInArrivalOrder) {
  Drawable first{"5 first"}, high{"9"}, second{"5 second"}, low{"-3"};
  Insert(first, 5);
  Insert(high, 9);
  Insert(second, 5);
  Insert(low, -3);
  EXPECT_EQ(tev::RenderFrame(), 1);
  EXPECT_EQ(WalkLog(), (Names{"9", "5 first", "5 second", "-3"}));
  EXPECT_EQ(g_rendererSeen.load(), TevGetCore());
}

TEST_F(RenderListTest, ACallbackReturningZeroRemovesItsNodeAndTheWalkGoesOn) {
  Drawable first{"a", 0}, second{"b"}, third{"c", 0};
  Insert(first, 3);
  Insert(second, 2);
  Insert(third, 1);
  const int32_t blocks = TevGetAllocCount();
  EXPECT_EQ(Frame(), (Names{"a", "b", "c"}));
  EXPECT_EQ(TevGetAllocCount(), blocks - 2);  // both nodes freed
  EXPECT_EQ(Frame(), (Names{"b"}));
}

TEST_F(RenderListTest, ResortMovesANodeAmongItsNewEquals) {
  struct Case {
    const char* what;
    int moved;  // index of the node to move (priorities 9, 7, 5, 3)
    int32_t priority;
    Names expected;
  };
  const Case cases[] = {
      {"raised to an equal goes before it", 2, 7, {"9", "5", "7", "3"}},
      {"lowered to an equal goes after it", 1, 5, {"9", "5", "7", "3"}},
      {"raised above all goes first", 3, 10, {"3", "9", "7", "5"}},
      {"lowered below all goes last", 0, 1, {"7", "5", "3", "9"}},
      {"the last node lowered stays last", 3, -100, {"9", "7", "5", "3"}},
      {"an unchanged priority changes nothing", 1, 7, {"9", "7", "5", "3"}},
      {"raised between two", 3, 6, {"9", "7", "3", "5"}},
  };
  for (const Case& c : cases) {
    Drawable drawables[4] = {{"9"}, {"7"}, {"5"}, {"3"}};
    TevRenderNode* nodes[4];
    const int32_t priorities[4] = {9, 7, 5, 3};
    for (int i = 0; i < 4; ++i) nodes[i] = Insert(drawables[i], priorities[i]);
    tev::RenderListResort(nodes[c.moved], c.priority);
    EXPECT_EQ(Frame(), c.expected) << c.what;
    // Inserting by priority afterwards still finds the order consistent.
    for (Drawable& drawable : drawables) tev::RenderListRemoveLocked(render_, &drawable);
  }
  tev::RenderListResort(nullptr, 3);  // nothing
}

TEST_F(RenderListTest, InsertNextGoesBeforeItsAnchorOrAtTheEnd) {
  Drawable a{"a"}, b{"b"}, c{"c"}, beforeB{"before b"}, orphan{"orphan"};
  Insert(a, 9);
  Insert(b, 5);
  Insert(c, 1);
  ASSERT_NE(TevRenderInsertNext(render_, &beforeB, DrawCallback, 100, &b), nullptr);
  int32_t notOnTheList = 0;
  ASSERT_NE(TevRenderInsertNext(render_, &orphan, DrawCallback, 100, &notOnTheList), nullptr);
  EXPECT_EQ(Frame(), (Names{"a", "before b", "b", "c", "orphan"}));
  EXPECT_EQ(TevRenderInsertNext(nullptr, &a, DrawCallback, 0, &b), nullptr);
  EXPECT_EQ(TevRenderInsert(nullptr, &a, DrawCallback, 0), nullptr);
  EXPECT_EQ(sys::lastError(), sys::ErrorInvalidHandle);
}

TEST_F(RenderListTest, ANodeCanBeTheHeadOfAnInsert) {
  Drawable a{"a"}, b{"b"}, c{"c"}, late{"late"};
  TevRenderNode* first = Insert(a, 9);
  Insert(b, 5);
  Insert(c, 5);
  // From the first node on: after every following node of value 5 or more.
  TevRenderInsert(first, &late, DrawCallback, 5);
  EXPECT_EQ(Frame(), (Names{"a", "b", "c", "late"}));
}

TEST_F(RenderListTest, RemoveTakesTheFirstNodeOfTheObject) {
  Drawable a{"a"}, b{"b"};
  Insert(a, 3);
  Insert(b, 2);
  Insert(a, 1);
  EXPECT_EQ(tev::RenderListRemoveLocked(render_, &a), 1);
  EXPECT_EQ(Frame(), (Names{"b", "a"}));
  {
    sys::LockGuard lock(tev::RenderListLock());
    EXPECT_EQ(tev::RenderListRemove(render_, &a), 1);
    EXPECT_EQ(tev::RenderListRemove(render_, &a), 0);
  }
  EXPECT_EQ(tev::RenderListRemove(nullptr, &a), 0);
  EXPECT_EQ(Frame(), (Names{"b"}));
}

TEST_F(RenderListTest, TheTargetListDrawsChosenObjectsInItsOrderWithoutPresenting) {
  Drawable a{"a"}, b{"b"}, c{"c", 0};
  Insert(a, 3);
  Insert(b, 2);
  Insert(c, 1);
  int presents = 0;
  renderer_->SetFrameHook([&](const tev::PixelBuffer&) { ++presents; });
  renderer_->FrameClear(0x12345678u);
  TevTargetRenderListAdd(reinterpret_cast<intptr_t>(&c));
  TevTargetRenderListAdd(reinterpret_cast<intptr_t>(&a));
  TevTargetRenderListAdd(reinterpret_cast<intptr_t>(&c));
  WalkLog().clear();
  EXPECT_EQ(TevTargetRenderListDraw(), 1);
  // c returned 0 the first time: its node went, so the second c finds nothing.
  EXPECT_EQ(WalkLog(), (Names{"c", "a"}));
  EXPECT_EQ(At(0, 0), 0xFF000000u);  // cleared with the clear colour
  EXPECT_EQ(presents, 0);

  c.keep = 1;
  Insert(c, 1);
  WalkLog().clear();
  TevTargetRenderListDraw();
  EXPECT_EQ(WalkLog(), (Names{"c", "a", "c"}));  // the same object twice draws twice
  TevTargetRenderListClear();
  WalkLog().clear();
  TevTargetRenderListDraw();
  EXPECT_TRUE(WalkLog().empty());

  // While a full-window movie plays nothing is drawn.
  TevTargetRenderListAdd(reinterpret_cast<intptr_t>(&a));
  tev::g_system->moviePlaying = 1;
  WalkLog().clear();
  EXPECT_EQ(TevTargetRenderListDraw(), 1);
  EXPECT_EQ(tev::RenderFrame(), 1);
  EXPECT_TRUE(WalkLog().empty());
  tev::g_system->moviePlaying = 0;
}

TEST_F(RenderListTest, WithoutAnActiveRenderObjectEverythingReportsIt) {
  TevRenderSetActive(nullptr);
  EXPECT_EQ(TevRenderGetActive(), nullptr);
  EXPECT_EQ(TevGetRender(), nullptr);
  using Call = int32_t (*)();
  const std::pair<const char*, Call> calls[] = {
      {"RenderFrame", [] { return tev::RenderFrame(); }},
      {"TevRenderLockEnter", [] { return TevRenderLockEnter(); }},
      {"TevRenderLockLeave", [] { return TevRenderLockLeave(); }},
      {"TevRenderLockWait", [] { return TevRenderLockWait(); }},
      {"TevRenderLock", [] { return TevRenderLock(); }},
      {"TevRenderUnlock", [] { return TevRenderUnlock(); }},
      {"TevRenderMainLock", [] { return TevRenderMainLock(1); }},
      {"TevTargetRenderListDraw", [] { return TevTargetRenderListDraw(); }},
  };
  for (const auto& [name, call] : calls) {
    sys::setLastError(0);
    EXPECT_EQ(call(), 0) << name;
    EXPECT_EQ(sys::lastError(), sys::ErrorInvalidHandle) << name;
  }
  sys::setLastError(0);
  EXPECT_EQ(TevRenderLockIsBusy(), 1);
  EXPECT_EQ(TevRenderGetState(), -1);
  EXPECT_EQ(sys::lastError(), 0u);
  TevRenderSetActive(render_);
  EXPECT_EQ(TevRenderGetActive(), render_);
}

TEST_F(RenderListTest, AFrameIsSkippedWhileAnotherThreadHoldsRenderLock) {
  Drawable a{"a"};
  Insert(a, 1);
  renderer_->FrameClear(0x11111111u);
  std::atomic<bool> holding{false}, release{false};
  std::thread holder([&] {
    TevRenderLockEnter();
    holding = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TevRenderLockLeave();
  });
  while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(TevRenderLockIsBusy(), 1);
  EXPECT_EQ(tev::RenderFrame(), 0);
  EXPECT_TRUE(WalkLog().empty());
  EXPECT_EQ(At(0, 0), 0x11111111u);  // not even cleared
  release = true;
  holder.join();
  EXPECT_EQ(TevRenderLockIsBusy(), 0);
  EXPECT_EQ(Frame(), (Names{"a"}));
}

TEST_F(RenderListTest, LockExportsAndTheBusyFlag) {
  EXPECT_EQ(TevRenderGetState(), 0);
  EXPECT_EQ(TevRenderLockEnter(), 1);
  EXPECT_EQ(TevRenderLockEnter(), 1);  // nested entries by the owner
  EXPECT_EQ(TevRenderGetState(), 1);
  EXPECT_EQ(TevRenderLockIsBusy(), 1);
  EXPECT_EQ(TevRenderLockLeave(), 1);
  EXPECT_EQ(TevRenderGetState(), 0);    // the flag follows the last call ...
  EXPECT_EQ(TevRenderLockIsBusy(), 1);  // ... the lock the entries
  EXPECT_EQ(TevRenderLockLeave(), 1);
  EXPECT_EQ(TevRenderLockIsBusy(), 0);

  // Leaving a lock the thread does not hold is refused and breaks nothing.
  testing_support::DebugOutputCapture capture;
  EXPECT_EQ(TevRenderLockLeave(), 0);
  EXPECT_NE(capture.text().find("does not hold RenderLock"), std::string::npos);
  EXPECT_EQ(TevRenderLockIsBusy(), 0);

  EXPECT_EQ(TevRenderMainLock(5), 1);
  EXPECT_EQ(TevRenderGetState(), 5);
  EXPECT_EQ(TevRenderUnlock(), 1);
  EXPECT_EQ(TevRenderGetState(), 0);
  EXPECT_EQ(TevRenderLock(), 1);
  EXPECT_EQ(TevRenderGetState(), 1);
  EXPECT_EQ(TevRenderLockIsBusy(), 0);  // the flag alone is no lock
  std::thread clearer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    TevRenderUnlock();
  });
  EXPECT_EQ(TevRenderLockWait(), 1);
  EXPECT_EQ(TevRenderGetState(), 0);
  clearer.join();
}

TEST_F(RenderListTest, ReleasingTheRenderObjectFreesItsNodesWithoutCallbacks) {
  Drawable a{"a"}, b{"b"};
  Insert(a, 1);
  Insert(b, 2);
  TevRender* other = TevRenderInit();
  ASSERT_NE(other, nullptr);
  TevRenderInsert(other, &a, DrawCallback, 0);
  EXPECT_EQ(TevRenderUninit(other), 1);  // not the active one: the active one stays
  EXPECT_EQ(TevRenderGetActive(), render_);
  const int32_t blocks = TevGetAllocCount();
  EXPECT_EQ(TevRenderUninit(render_), 1);
  render_ = nullptr;
  EXPECT_TRUE(WalkLog().empty());
  EXPECT_EQ(TevGetAllocCount(), blocks - 3);  // two nodes and the object
  // A released object is no longer the active one.
  EXPECT_EQ(TevRenderGetActive(), nullptr);
  EXPECT_EQ(TevRenderLockEnter(), 0);
  EXPECT_EQ(TevRenderUninit(nullptr), 1);
}

// Releasing a render object from inside its own RenderLock (the game
// program's start task releases it from a release callback, inside the task
// pass) cannot destroy the held lock: the release waits for the last leave.
TevRender* g_ownRender = nullptr;
int32_t g_blocksInside = -1;

void ReleaseOwnRender() {
  TevRenderSetActive(nullptr);  // as the game program does before releasing
  EXPECT_EQ(TevRenderUninit(g_ownRender), 1);
  g_blocksInside = TevGetAllocCount();
}

TEST_F(RenderListTest, ReleaseInsideItsOwnLockWaitsForTheLastLeave) {
  enum class Holder { NestedExports, TaskPass };
  Drawable a{"a"};
  for (Holder holder : {Holder::NestedExports, Holder::TaskPass}) {
    SCOPED_TRACE(holder == Holder::TaskPass ? "task pass" : "nested exports");
    g_ownRender = TevRenderInit();
    ASSERT_NE(g_ownRender, nullptr);
    ASSERT_NE(TevRenderInsert(g_ownRender, &a, DrawCallback, 0), nullptr);
    TevRenderSetActive(g_ownRender);
    ASSERT_TRUE(tev::TaskSystemCreate());
    TaskRecord* task = nullptr;
    if (holder == Holder::TaskPass) {
      void* data = nullptr;
      task = TevTaskCreate([](void*) { return 0; },
                           [](void*) {
                             ReleaseOwnRender();
                             return 0;
                           },
                           4, &data, 1, tev::TaskRoot(), "StartFunc");
      ASSERT_NE(task, nullptr);
    }
    const int32_t blocks = TevGetAllocCount();
    g_blocksInside = -1;
    if (holder == Holder::NestedExports) {
      ASSERT_EQ(TevRenderLockEnter(), 1);
      ASSERT_EQ(TevRenderLockEnter(), 1);
      ReleaseOwnRender();
      EXPECT_EQ(TevRenderLockLeave(), 1);
      EXPECT_EQ(TevGetAllocCount(), blocks) << "still held once";
      EXPECT_EQ(TevRenderLockLeave(), 1);
    } else {
      TevTaskFree(task);
      tev::TaskRunFrame();
    }
    EXPECT_EQ(g_blocksInside, blocks) << "nothing of the object is freed while its lock is held";
    // The node and the object go with the last leave (and the task's data block).
    EXPECT_EQ(TevGetAllocCount(), blocks - 2 - (task ? 1 : 0));
    EXPECT_EQ(TevRenderGetActive(), nullptr);
    EXPECT_EQ(TevRenderLockLeave(), 0) << "nothing is left held";
    tev::TaskSystemRelease();
  }
  TevRenderSetActive(render_);
  WalkLog().clear();
}

int32_t g_stepCalls = 0;
int32_t StepDoneOnSecondCall(tev::ScreenEffectState*) { return ++g_stepCalls == 2 ? 1 : 0; }

TEST_F(RenderListTest, TheWaitForATransitionEndsOneFrameAfterItsLastStep) {
  ASSERT_TRUE(tev::TaskSystemCreate());
  void* data = nullptr;
  TaskRecord* wait = TevTaskCreate([](void*) { return 0; }, nullptr, 4, &data, 1, nullptr, "wait");
  ASSERT_NE(wait, nullptr);
  tev::ScreenEffectState& state = tev::g_system->screenEffect;
  state.running = 1;
  state.type = 1;
  state.color = 0x00FFFFFFu;
  state.step = StepDoneOnSecondCall;
  state.waitTask = wait;
  g_stepCalls = 0;

  tev::RenderFrame();  // frame n - 1: the step draws
  EXPECT_EQ(g_stepCalls, 1);
  EXPECT_NE(state.step, nullptr);
  tev::RenderFrame();  // frame n: the step reports its last frame
  EXPECT_EQ(g_stepCalls, 2);
  EXPECT_EQ(state.step, nullptr);
  EXPECT_EQ(state.running, 1);
  EXPECT_NE(TevTaskGetState(wait), 2);
  tev::RenderFrame();  // frame n + 1: the transition resets and the wait ends
  EXPECT_EQ(g_stepCalls, 2);
  EXPECT_EQ(state.running, 0);
  EXPECT_EQ(state.type, -1);
  EXPECT_EQ(state.color, 0xFFFFFFFFu);
  EXPECT_EQ(state.waitTask, nullptr);
  EXPECT_EQ(TevTaskGetState(wait), 2);
  EXPECT_EQ(state.captureWidth, tev::g_system->params.virtualWidth);
  tev::TaskSystemRelease();
}

TEST_F(RenderListTest, AFrameClearsDrawsAndPresentsTheBackBuffer) {
  Drawable white{"white", 1, MakeFilled(2, 2, 0xFFFFFFFFu), 3, 4};
  Insert(white, 0);
  Pixels presented;
  renderer_->SetFrameHook([&](const tev::PixelBuffer& back) {
    presented.assign(back.pixels, back.pixels + size_t(back.width) * back.height);
  });
  renderer_->FrameClear(0xFF777777u);
  EXPECT_EQ(tev::RenderFrame(), 1);
  ASSERT_EQ(presented.size(), size_t(Width) * Height);
  Pixels expected(presented.size(), 0xFF000000u);
  for (int y : {4, 5})
    for (int x : {3, 4}) expected[size_t(y) * Width + size_t(x)] = 0xFFFCFCFCu;  // opaque white on black
  EXPECT_EQ(presented, expected);
  EXPECT_EQ(renderer_->hidden.load(), 0);

  // The UI thread (this test's thread) shows it in the window's client area.
  ASSERT_TRUE(sys::presentPending(window_));
  std::vector<uint32_t> shown;
  int32_t width = 0, height = 0;
  ASSERT_TRUE(sys::presentReadBack(window_, &shown, &width, &height));
  ASSERT_EQ(width, Width);
  ASSERT_EQ(height, Height);
  EXPECT_EQ(shown[size_t(4) * Width + 3] & 0xFFFFFF, 0xFCFCFCu);
  EXPECT_EQ(shown[0] & 0xFFFFFF, 0u);
}

TEST_F(RenderListTest, SmoothScalingHalftonesOnlyWhilePresenting) {
  renderer_->rendererBits |= tev::RendererBitSmoothScaling;
  int32_t upDuring = 0, downDuring = 0;
  renderer_->SetFrameHook([&](const tev::PixelBuffer&) {
    upDuring = renderer_->surface.stretchUp;
    downDuring = renderer_->surface.stretchDown;
  });
  EXPECT_EQ(tev::RenderFrame(), 1);
  EXPECT_EQ(upDuring, 2);
  EXPECT_EQ(downDuring, 2);
  EXPECT_EQ(renderer_->surface.stretchUp, 1);
  EXPECT_EQ(renderer_->surface.stretchDown, 1);
}

// A present that fails for good (here: no window to present to) stops the
// drawing until the window is shown, restored or activated again; the window
// going away, being minimised or losing the focus keeps it stopped.
TEST_F(RenderListTest, AFailedPresentHidesTheWindowUntilItIsBack) {
  Drawable a{"a"};
  Insert(a, 0);
  struct Case {
    const char* name;
    uint32_t message;
    uintptr_t wParam;
    bool back;
  };
  const Case cases[] = {
      {"activated", sys::MsgActivate, sys::WaActive, true},
      {"restored", sys::MsgSize, sys::SizeRestored, true},
      {"shown", sys::MsgShowWindow, 1, true},
      {"deactivated", sys::MsgActivate, sys::WaInactive, false},
      {"minimised", sys::MsgSize, sys::SizeMinimized, false},
      {"hidden", sys::MsgShowWindow, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renderer_->rendererBits |= tev::RendererBitSmoothScaling;
    testing_support::DebugOutputCapture capture;
    renderer_->hwnd = nullptr;  // nowhere to present
    EXPECT_EQ(Frame(), (Names{"a"}));
    EXPECT_EQ(renderer_->hidden.load(), 1);
    EXPECT_EQ(capture.text(), "Present : Error");
    EXPECT_EQ(renderer_->surface.stretchUp, 2);  // reset only after a good present
    // While hidden nothing is drawn.
    WalkLog().clear();
    EXPECT_EQ(tev::RenderFrame(), 0);
    EXPECT_TRUE(WalkLog().empty());
    renderer_->hwnd = window_;
    tev::EngineWindowProc(window_, c.message, c.wParam, 0);
    EXPECT_EQ(renderer_->hidden.load(), c.back ? 0 : 1);
    WalkLog().clear();
    EXPECT_EQ(tev::RenderFrame(), c.back ? 1 : 0);
    EXPECT_EQ(WalkLog(), c.back ? Names{"a"} : Names{});
    renderer_->hidden = 0;
  }
}

// A present that fails for a passing reason (the window could not draw the
// last picture) does not stop the drawing: the next frames present again and
// the picture goes on. The failure is logged once for a run of them.
TEST_F(RenderListTest, APassingPresentFailureDoesNotFreezeThePicture) {
  Drawable a{"a"};
  Insert(a, 0);
  testing_support::DebugOutputCapture capture;
  auto frameAndDraw = [&] {
    EXPECT_EQ(Frame(), (Names{"a"}));
    sys::presentPending(window_);  // the UI thread (this test's thread) draws
  };
  sys::presentFailDraws(window_, 2);
  frameAndDraw();  // handed over; the UI thread's draw fails
  frameAndDraw();  // reports that failure; its own draw fails too
  frameAndDraw();  // reports the second failure; drawn
  EXPECT_EQ(renderer_->hidden.load(), 0);
  EXPECT_EQ(capture.text(), "Present : Error");
  frameAndDraw();
  EXPECT_EQ(capture.text(), "Present : Error");
  // A later failure is a new run, logged again.
  sys::presentFailDraws(window_, 1);
  frameAndDraw();
  frameAndDraw();
  EXPECT_EQ(renderer_->hidden.load(), 0);
  EXPECT_EQ(capture.text(), "Present : ErrorPresent : Error");
  // The picture is on screen.
  std::vector<uint32_t> shown;
  int32_t width = 0, height = 0;
  EXPECT_TRUE(sys::presentReadBack(window_, &shown, &width, &height));
}

TEST_F(RenderListTest, FullScreenPresentsIntoTheOutputRectangle) {
  renderer_->geometry.windowed = 0;
  renderer_->geometry.outputRect = {2, 3, 2 + Width / 2, 3 + Height / 2};
  Drawable white{"white", 1, MakeFilled(Width, Height, 0xFFFFFFFFu), 0, 0};
  Insert(white, 0);
  EXPECT_EQ(tev::RenderFrame(), 1);
  ASSERT_TRUE(sys::presentPending(window_));
  std::vector<uint32_t> shown;
  int32_t width = 0, height = 0;
  ASSERT_TRUE(sys::presentReadBack(window_, &shown, &width, &height));
  ASSERT_EQ(width, Width);
  EXPECT_EQ(shown[size_t(3) * Width + 2] & 0xFFFFFF, 0xFCFCFCu);
  EXPECT_EQ(shown[size_t(2) * Width + 2] & 0xFFFFFF, 0u);  // above the rectangle: black
  EXPECT_EQ(shown[size_t(3) * Width + 2 + Width / 2] & 0xFFFFFF, 0u);
}

// A renderer of the other kind as far as the frame render sees it: it records
// the frame steps and presents with a chosen result.
class FrameStepDevice final : public testing_support::StubGpuDevice {
 public:
  bool DrawingStopped() const override { return stopped; }
  void FrameClear(uint32_t) override { WalkLog().push_back("clear"); }
  int32_t FrameBegin() override {
    WalkLog().push_back("begin");
    return beginResult;
  }
  void FrameEnd() override { WalkLog().push_back("end"); }
  tev::PresentResult Present(const TevRect* destination) override {
    WalkLog().push_back(destination ? "present " + std::to_string(destination->right) + "x" +
                                          std::to_string(destination->bottom)
                                    : "present whole");
    return presentResult;
  }

  bool stopped = false;
  int32_t beginResult = 0;
  tev::PresentResult presentResult = tev::PresentResult::Ok;
};

// The frame render reaches any renderer through RenderDevice alone: the
// steps in their order, a failed scene start, the present's place by the
// window mode, the device-loss results that go to the game thread as a
// message, and a renderer that must not draw now.
TEST_F(RenderListTest, TheFrameStepsReachAnyRendererThroughTheInterface) {
  Drawable a{"a"};
  Insert(a, 0);
  FrameStepDevice device;
  device.geometry.clientWidth = 40;
  device.geometry.clientHeight = 30;
  tev::g_system->direct3dRenderer = &device;
  struct Case {
    const char* name;
    int32_t beginResult;
    int32_t windowed;
    tev::PresentResult present;
    Names steps;
    std::string logged;
    bool deviceLost;
  };
  const Names all{"clear", "begin", "a", "end", "present 40x30"};
  const Case cases[] = {
      {"ok", 0, 1, tev::PresentResult::Ok, all, "", false},
      {"full screen", 0, 0, tev::PresentResult::Ok, {"clear", "begin", "a", "end", "present whole"}, "", false},
      {"no scene", -1, 1, tev::PresentResult::Ok, {"clear", "begin"}, "", false},
      {"passing failure", 0, 1, tev::PresentResult::Retry, all, "", false},
      {"lost", 0, 1, tev::PresentResult::DeviceLost, all, "Present : D3DERR_DEVICELOST", true},
      {"driver", 0, 1, tev::PresentResult::DriverInternalError, all, "Present : D3DERR_DRIVERINTERNALERROR", true},
      {"invalid call", 0, 1, tev::PresentResult::InvalidCall, all, "Present : D3DERR_INVALIDCALL", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.beginResult = c.beginResult;
    device.geometry.windowed = c.windowed;
    device.presentResult = c.present;
    testing_support::DebugOutputCapture capture;
    WalkLog().clear();
    EXPECT_EQ(tev::RenderFrame(), 1);
    EXPECT_EQ(WalkLog(), c.steps);
    EXPECT_EQ(capture.text(), c.logged);
    bool lost = false;
    sys::Message message;
    while (sys::peekMessage(&message)) lost |= message.message == tev::EngineMsgDeviceLost;
    EXPECT_EQ(lost, c.deviceLost);
  }
  device.stopped = true;
  EXPECT_EQ(Frame(), Names{});
  EXPECT_EQ(tev::RenderFrame(), 0);
  tev::g_system->direct3dRenderer = nullptr;
}

// A whole engine: the first function installs a render object whose node
// draws a sprite; each frame reaches the frame hook on the game thread.

// Runs the engine with the renderer asked for until three frames reached the
// frame hook; the white sprite's pixel and the drawing thread as seen there.
struct DrawnFrames {
  int frames;
  uint32_t pixel;
  sys::ThreadId drawingThread;
};

class EngineRenderTest : public engine_host::EngineHostTest {
 protected:
  // A 64x48 virtual screen; the first function makes the render object with
  // one white 4x4 sprite at (10, 20), the exit function releases both.
  void InstallWhiteSprite() {
    static Drawable sprite{"sprite"};
    static TevRender* render = nullptr;
    engine_host::g_first = [] {
      render = TevRenderInit();
      TevRenderSetActive(render);
      sprite.image = tev::ActiveRenderer()->ImageCreate(4, 4);
      int32_t pitch = 0;
      uint32_t* pixels = tev::ActiveRenderer()->LockPixels(sprite.image, &pitch);
      for (int32_t row = 0; row < 4; ++row) std::fill_n(pixels + size_t(row) * size_t(pitch), 4, 0xFFFFFFFFu);
      tev::ActiveRenderer()->UnlockPixels(sprite.image);
      sprite.x = 10;
      sprite.y = 20;
      TevRenderInsert(render, &sprite, DrawCallback, 0);
      return 1;
    };
    engine_host::g_exit = [](void*) {
      TevRenderUninit(render);
      tev::ActiveRenderer()->ImageRelease(sprite.image->slot);
      TevMemoryFree(sprite.image);
    };
    params_.virtualWidth = 64;
    params_.virtualHeight = 48;
  }

  DrawnFrames DrawThreeFrames(bool gpu) {
    static std::atomic<int> frames{0};
    static std::atomic<uint32_t> pixel{0};
    static std::atomic<sys::ThreadId> drawingThread{0};
    frames = 0;
    InstallWhiteSprite();
    if (gpu) {
      params_.engineFlags |= tev::EngineFlagDirect3D;
      params_.commandLine = "/DX";  // even where GL draws with the processor
    }
    EXPECT_EQ(TevInit(&params_), 1);
    EXPECT_EQ(Tev3DIs() != 0, gpu);
    const auto hook = [](const tev::PixelBuffer& back) {
      drawingThread = sys::currentThreadId();
      pixel = back.pixels[size_t(21) * back.width + 11];
      if (++frames == 3) TevEnd();
    };
    if (gpu) {
      auto* renderer = dynamic_cast<tev::Direct3DRenderer*>(tev::ActiveRenderer());
      if (!renderer) return {0, 0, 0};
      renderer->SetFrameHook(hook);
    } else {
      auto* renderer = dynamic_cast<tev::DibRenderer*>(tev::ActiveRenderer());
      if (!renderer) return {0, 0, 0};
      renderer->SetFrameHook(hook);
    }
    EXPECT_EQ(TevRun(), 0);
    EXPECT_EQ(TevUninit(), 1);
    return {frames.load(), pixel.load(), drawingThread.load()};
  }
};

TEST_F(EngineRenderTest, FramesAreDrawnOnTheGameThreadOnceTheRenderObjectExists) {
  const DrawnFrames drawn = DrawThreeFrames(false);
  EXPECT_GE(drawn.frames, 3);
  EXPECT_EQ(drawn.pixel, 0xFFFCFCFCu);
  EXPECT_NE(drawn.drawingThread, sys::currentThreadId());
}

TEST_F(EngineRenderTest, TheGpuRendererDrawsOnTheGameThreadWhenAskedFor) {
  if (const char* why = gl_testing::GlUnavailable()) GTEST_SKIP() << why;
  // Made on the UI thread in TevInit, handed to the game thread by TevRun.
  const DrawnFrames drawn = DrawThreeFrames(true);
  EXPECT_GE(drawn.frames, 3);
  EXPECT_EQ(drawn.pixel, 0xFFFFFFFFu);  // the GPU blends exactly
  EXPECT_NE(drawn.drawingThread, sys::currentThreadId());
}

// Started in full screen, the GPU device is made for full screen at once (its
// back buffer of the monitor's size) and draws from the first frame, with no
// mode change to reset it.
TEST_F(EngineRenderTest, TheGpuRendererStartedInFullScreenIsMadeForItOnce) {
  if (const char* why = gl_testing::GlUnavailable()) GTEST_SKIP() << why;
  static std::atomic<int> frames{0};
  static std::atomic<uint32_t> pixel{0};
  frames = 0;
  InstallWhiteSprite();
  params_.engineFlags |= tev::EngineFlagDirect3D;
  params_.commandLine = "/DX";
  params_.fullScreen = 1;
  ASSERT_EQ(TevInit(&params_), 1);
  auto* renderer = dynamic_cast<tev::Direct3DRenderer*>(tev::ActiveRenderer());
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(renderer->geometry.windowed, 0);
  const TevRect& monitor = renderer->geometry.monitorRect;
  EXPECT_EQ(renderer->presentParams.backBufferWidth, monitor.right - monitor.left);
  EXPECT_EQ(renderer->presentParams.backBufferHeight, monitor.bottom - monitor.top);
  tev::WindowModeTimeSet(0);
  renderer->SetFrameHook([](const tev::PixelBuffer& back) {
    pixel = back.pixels[size_t(21) * back.width + 11];
    if (++frames == 3) TevEnd();
  });
  EXPECT_EQ(TevRun(), 0);
  EXPECT_EQ(tev::WindowModeTime(), 0u) << "a mode change was carried out";
  EXPECT_EQ(TevUninit(), 1);
  EXPECT_GE(frames.load(), 3);
  EXPECT_EQ(pixel.load(), 0xFFFFFFFFu);
}

// A window-mode change on the GPU renderer: the game thread's change bracket
// lends the device to the UI thread, which resets it for full screen, and
// the game thread draws on with it afterwards.
TEST_F(EngineRenderTest, TheGpuRendererDrawsOnAfterAWindowModeChange) {
  if (const char* why = gl_testing::GlUnavailable()) GTEST_SKIP() << why;
  static std::atomic<int> framesBefore{0};
  static std::atomic<int> framesAfter{0};
  static std::atomic<uint32_t> pixelAfter{0};
  static std::chrono::steady_clock::time_point asked;
  framesBefore = framesAfter = 0;
  InstallWhiteSprite();
  params_.engineFlags |= tev::EngineFlagDirect3D;
  params_.commandLine = "/DX";
  ASSERT_EQ(TevInit(&params_), 1);
  auto* renderer = dynamic_cast<tev::Direct3DRenderer*>(tev::ActiveRenderer());
  ASSERT_NE(renderer, nullptr);
  renderer->SetFrameHook([](const tev::PixelBuffer& back) {
    if (TevCheckWindowMode() == 0) {
      // Asked once the game runs; a change that never comes ends the run
      // after a generous bound.
      if (++framesBefore == 2) {
        asked = std::chrono::steady_clock::now();
        EXPECT_EQ(TevWindowChangeMode(1), 1);
      } else if (framesBefore > 2 && std::chrono::steady_clock::now() - asked > std::chrono::seconds(60)) {
        TevEnd();
      }
      return;
    }
    pixelAfter = back.pixels[size_t(21) * back.width + 11];
    if (++framesAfter == 3) TevEnd();
  });
  EXPECT_EQ(TevRun(), 0);
  EXPECT_EQ(renderer->geometry.windowed, 0);
  EXPECT_EQ(TevUninit(), 1);
  EXPECT_GE(framesAfter.load(), 3) << "no frames in full screen";
  EXPECT_EQ(pixelAfter.load(), 0xFFFFFFFFu);
}

TEST_F(EngineRenderTest, WithoutTheGpuRendererTheSoftwareRendererTakesOver) {
  testing_support::MessageBoxAnswerer answerer(sys::IdOk);
  // No GL context can be had: the GL back end is one that does not exist.
  ::setenv("TEV_GL_BACKEND", "none", 1);
  struct Restore {
    ~Restore() { ::unsetenv("TEV_GL_BACKEND"); }
  } restore;
  params_.engineFlags |= 0x8;  // ask for the GPU renderer
  engine_host::g_first = [] { return 0; };
  ASSERT_EQ(TevInit(&params_), 1);
  EXPECT_EQ(Tev3DIs(), 0);
  ASSERT_NE(TevGetCore(), nullptr);
  EXPECT_FALSE(tev::ActiveRenderer()->IsGpu());
  const auto boxes = answerer.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, sys::toUtf8(sys::cp932("警告")));
  EXPECT_NE(boxes[0].text.find("DIB"), std::string::npos);
  // The capture image of the screen transition exists in the renderer's store.
  ASSERT_NE(tev::g_system->screenEffect.captureDib, nullptr);
  EXPECT_EQ(tev::g_system->screenEffect.captureDib->width, params_.virtualWidth);
  EXPECT_EQ(TevRun(), 0);
}

// A GL context that draws with the processor is no graphics device: asked
// for by the engine flags alone, the GPU renderer is not made there and the
// software renderer takes over after the warning box, as without GL; "/DX" on
// the command line keeps the GPU renderer even there. With graphics hardware
// both starts keep it.
TEST_F(EngineRenderTest, ASoftwareRasteriserGivesTheSoftwareRendererUnlessDxIsGiven) {
  if (const char* why = gl_testing::GlUnavailable()) GTEST_SKIP() << why;
  const bool software = gl_testing::GlIsSoftwareRasteriser();
  struct Case {
    const char* commandLine;
    bool gpu;
  };
  for (const Case& c : {Case{nullptr, !software}, Case{"-x /VS", !software}, Case{"/DX", true},
                        Case{"/DIB /DX", true}}) {
    testing_support::MessageBoxAnswerer answerer(sys::IdOk);
    params_.engineFlags |= tev::EngineFlagDirect3D;
    params_.commandLine = c.commandLine;
    engine_host::g_first = [] { return 0; };
    ASSERT_EQ(TevInit(&params_), 1);
    EXPECT_EQ(Tev3DIs() != 0, c.gpu) << (c.commandLine ? c.commandLine : "no command line");
    EXPECT_EQ(tev::ActiveRenderer()->IsGpu(), c.gpu);
    const auto boxes = answerer.boxes();
    ASSERT_EQ(boxes.size(), c.gpu ? 0u : 1u);
    if (!c.gpu) {
      EXPECT_NE(boxes[0].text.find("DIB"), std::string::npos);
    }
    EXPECT_EQ(TevRun(), 0);
    EXPECT_EQ(TevUninit(), 1);
  }
}

}  // namespace
