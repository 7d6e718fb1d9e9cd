// The task scheduler: pool limits, pass order, blocking, ending and release,
// messages and task data.
#include <gtest/gtest.h>

#include "core/task_fixture.h"
#include "support/capture.h"
#include "sys/error.h"

namespace {

using namespace task_testing;
using tev::TaskRoot;

// Link modes for Spawn and TevTaskCreate: After puts the new task right after the anchor in the
// anchor's list, FirstChild makes it the first entry of the anchor's child list, and Blocking is a
// flag ORed in that holds back the anchor list's later siblings while the task lives.
constexpr uint32_t After = 1;
constexpr uint32_t FirstChild = 2;
constexpr uint32_t Blocking = 0x10000;

// Each task takes two pool records, a task record and its child-list head, so 256 tasks fill the
// pool and the 257th is refused.
TEST_F(TaskTest, PoolHoldsTwoHundredFiftySixTasks) {
  for (int i = 0; i < 255; ++i) ASSERT_NE(Spawn("t", After, TaskRoot()), nullptr) << i;
  TaskRecord* last = Spawn("last", After, TaskRoot());
  ASSERT_NE(last, nullptr) << "the 256th task takes the last two records";

  // The pointer starts non-null so the test can see the failed call write null into it.
  void* data = reinterpret_cast<void*>(1);
  EXPECT_EQ(TevTaskCreate(RecordStep, nullptr, 8, &data, After, TaskRoot(), "t257"), nullptr);
  EXPECT_EQ(data, nullptr) << "the data pointer is cleared on failure";
  EXPECT_EQ(LiveTasks(), 256);
  // One data block per live task: 256 blocks, none for the refused one.
  EXPECT_EQ(TevGetAllocCount(), 256) << "the failed creation allocated nothing";

  // Freeing only marks the task ending; its two records come back when a pass releases it, so
  // creation fails until Pass() runs.
  TevTaskFree(last);
  EXPECT_EQ(Spawn("t", After, TaskRoot()), nullptr) << "an ending task holds its records until a pass";
  Pass();
  EXPECT_NE(Spawn("again", After, TaskRoot()), nullptr);
}

TEST_F(TaskTest, SingleFreeRecordIsNotTakenTwice) {
  // A record taken by another user of the pool leaves an odd number free.
  TaskRecord* single = tev::TaskPoolAlloc();
  ASSERT_NE(single, nullptr);
  single->state = tev::TaskStateChildHead;
  for (int i = 0; i < 255; ++i) ASSERT_NE(Spawn("t", After, TaskRoot()), nullptr);
  EXPECT_EQ(Spawn("one record left", After, TaskRoot()), nullptr)
      << "a task and its child-list head never share the last free record";
  // This record is still free afterwards because the refused Spawn did not take it.
  TaskRecord* left = tev::TaskPoolAlloc();
  ASSERT_NE(left, nullptr) << "the record stays free";
  EXPECT_EQ(left->state, tev::TaskStateFree);
  // Marks the borrowed record free again, which puts it back in the pool.
  single->state = tev::TaskStateFree;
}

// Tree: A holds A1 (which holds A1a) and A2; B holds B1. A pass runs each child list before its
// parent's step, deepest first, giving A1a, A1, A2, A, B1, B.
TEST_F(TaskTest, ChildrenRunBeforeParentInListOrder) {
  TaskRecord* a = Spawn("A", After, TaskRoot());
  TaskRecord* b = Spawn("B", After, a);
  TaskRecord* a1 = Spawn("A1", FirstChild, a);
  Spawn("A2", After, a1);
  Spawn("A1a", FirstChild, a1);
  Spawn("B1", FirstChild, b);
  EXPECT_EQ(Pass(), (Lines{"A1a", "A1", "A2", "A", "B1", "B"}));
  EXPECT_EQ(tev::g_system->scheduler.currentTask, b) << "after a pass the last task visited is current";
}

// A step that creates one task with its own link mode and a null anchor.
uint32_t g_spawnMode = 0;
// With a null anchor the new task is placed relative to the current task, which is P while its
// step runs.
int32_t SpawnOnceStep(void* data) {
  RecordStep(data);
  if (g_spawnMode) {
    Spawn("new", g_spawnMode, nullptr);
    g_spawnMode = 0;
  }
  return 0;
}

TEST_F(TaskTest, TaskCreatedDuringPassRunsByLinkMode) {
  struct Case {
    uint32_t mode;
    Lines firstPass;
    Lines secondPass;
  };
  // After puts "new" between P and Q, so it runs in the same pass; FirstChild makes it P's child,
  // and P's child list was already visited before P's step, so it first runs in the next pass.
  const Case cases[] = {
      {After, {"P", "new", "Q"}, {"P", "new", "Q"}},
      {FirstChild, {"P", "Q"}, {"new", "P", "Q"}},
  };
  for (const Case& c : cases) {
    TaskRecord* p = Spawn("P", After, TaskRoot(), SpawnOnceStep);
    TaskRecord* q = Spawn("Q", After, p);
    g_spawnMode = c.mode;
    EXPECT_EQ(Pass(), c.firstPass) << "mode " << c.mode;
    EXPECT_EQ(Pass(), c.secondPass) << "mode " << c.mode;
    // Marking the root ending makes the next pass release every task, while the root itself stays
    // for the next case.
    tev::TaskMarkEnding(TaskRoot());
    Pass();
    EXPECT_EQ(LiveTasks(), 0);
    (void)q;
  }
}

// Top level: E, W (blocking), L with child L1, M with M1 and M1a below it, then N; M is already
// ending before the pass.
TEST_F(TaskTest, BlockingTaskHoldsBackLaterSiblingsButReleasesEndingOnes) {
  Spawn("E", After, TaskRoot());
  TaskRecord* e = TaskRoot()->next;
  TaskRecord* w = Spawn("W", After | Blocking, e);
  TaskRecord* l = Spawn("L", After, w);
  Spawn("L1", FirstChild, l);
  TaskRecord* m = Spawn("M", After, l);
  TaskRecord* m1 = Spawn("M1", FirstChild, m);
  Spawn("M1a", FirstChild, m1);
  Spawn("N", After, m);
  TevTaskFree(m);
  int32_t blocksBefore = TevGetAllocCount();

  EXPECT_EQ(Pass(), (Lines{"E", "W", "~M1a", "~M1", "~M"}))
      << "earlier siblings run; later ones wait; the ending one goes with its descendants";
  // Eight tasks minus the three released ones (M, M1, M1a) leave five.
  EXPECT_EQ(LiveTasks(), 5);
  EXPECT_EQ(TevGetAllocCount(), blocksBefore - 3);

  // Once W is freed it is released in the pass, and the siblings after it run in that same pass.
  TevTaskFree(w);
  EXPECT_EQ(Pass(), (Lines{"E", "~W", "L1", "L", "N"})) << "the pass that frees the blocking task goes on";
}

// T holds C (which holds G) and D; U follows T. Freeing T returns 1 and marks its whole subtree,
// which the pass releases deepest first before it reaches U.
TEST_F(TaskTest, FreedTaskReleasesDeepestFirstInOnePass) {
  TaskRecord* t = Spawn("T", After, TaskRoot());
  TaskRecord* c = Spawn("C", FirstChild, t);
  Spawn("G", FirstChild, c);
  Spawn("D", After, c);
  Spawn("U", After, t);
  EXPECT_EQ(TevTaskFree(t), 1);
  EXPECT_EQ(TevTaskGetState(c), 2) << "descendants are marked with the task";
  EXPECT_EQ(Pass(), (Lines{"~G", "~C", "~D", "~T", "U"}));
  EXPECT_EQ(LiveTasks(), 1);
  // The record was released in the pass, so a second free finds nothing to end and returns 0.
  EXPECT_EQ(TevTaskFree(t), 0) << "a released record is free";
}

TEST_F(TaskTest, TaskMarkedEndingAfterCurrentIsReleasedInSamePass) {
  TaskRecord* a = Spawn("A", After, TaskRoot());
  Spawn("B", After, a);
  // A frees B (which lies after it) during its step.
  static TaskRecord* target;
  // B was linked After A, so it is A's next.
  target = a->next;
  // The lambda has no captures so it converts to TaskCallback, which is why target is static.
  a->step = [](void* data) {
    RecordStep(data);
    TevTaskFree(target);
    return 0;
  };
  EXPECT_EQ(Pass(), (Lines{"A", "~B"}));
  EXPECT_EQ(LiveTasks(), 1);
}

// A release callback that tries to create a task while the pool is full.
TaskRecord* g_createdInRelease = reinterpret_cast<TaskRecord*>(1);
// The sentinel 1 tells apart a release that never ran from a Spawn that returned null.
int32_t CreateInRelease(void* data) {
  RecordRelease(data);
  g_createdInRelease = Spawn("late", After, TaskRoot());
  return 0;
}

TEST_F(TaskTest, RecordsOfATaskAreNotReusedWhileItsReleaseRuns) {
  // The first task takes records 0 and 1; after 256 tasks the cursor is back at 0.
  TaskRecord* first = Spawn("first", After, TaskRoot(), RecordStep, CreateInRelease);
  // The 255 siblings plus "first" fill the pool, so during the release only first's own two
  // records could be handed out.
  for (int i = 0; i < 255; ++i) ASSERT_NE(Spawn("t", After, first), nullptr);
  TevTaskFree(first);
  Pass();
  EXPECT_EQ(g_createdInRelease, nullptr) << "the releasing task's records are still in use";
  EXPECT_EQ(LiveTasks(), 255);
  // Once the release has finished, first's records are free again; a task linked right after the
  // root is the first one a pass visits.
  TaskRecord* again = Spawn("again", After, TaskRoot());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(TevTaskGetState(again), 1);
  EXPECT_EQ(Pass().front(), "again");
}

TEST_F(TaskTest, TasksLinkedNowhereAreCreatedButNeverRun) {
  TaskRecord* a = Spawn("A", After, TaskRoot());
  // None of these is After or FirstChild, so the task is made with its data block and state 1 but
  // is linked into no list.
  const uint32_t modes[] = {0, 3, 0xFFFF | Blocking};
  int created = 0;
  for (uint32_t mode : modes) {
    void* data = nullptr;
    TaskRecord* lost = TevTaskCreate(RecordStep, RecordRelease, sizeof(Probe), &data, mode, a, "lost");
    ASSERT_NE(lost, nullptr) << "mode " << mode;
    ++created;
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(TevTaskGetState(lost), 1);
    EXPECT_EQ(lost->next, nullptr);
    EXPECT_EQ(lost->prev, nullptr);
    // Names the data block like Spawn does, so a release of these tasks would show as "~lost".
    std::strncpy(static_cast<Probe*>(data)->name, "lost", sizeof(Probe::name) - 1);
  }
  EXPECT_EQ(LiveTasks(), 1 + created);
  EXPECT_EQ(Pass(), (Lines{"A"})) << "the tasks linked nowhere never run";
  EXPECT_EQ(Pass(), (Lines{"A"}));
  // Their data blocks stay until shut-down, which frees them; they never
  // ran, so their release callbacks are not called.
  Log().clear();
  // Shut-down frees the blocks of the unlinked tasks as well, so the allocation count drops to 0
  // while only A's release logs.
  tev::TaskSystemRelease();
  EXPECT_EQ(Log(), (Lines{"~A"}));
  EXPECT_EQ(TevGetAllocCount(), 0);
}

TEST_F(TaskTest, TasksWithoutAPlaceAreRefused) {
  testing_support::DebugOutputCapture output;
  int32_t blocks = TevGetAllocCount();
  void* data = reinterpret_cast<void*>(1);
  // Refused without allocating: data is set to null, the count of blocks stays, and the debug
  // output names the task.
  EXPECT_EQ(TevTaskCreate(RecordStep, nullptr, 4, &data, FirstChild, TaskRoot(), "homeless"), nullptr)
      << "the root has no child list";
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(TevGetAllocCount(), blocks);
  EXPECT_EQ(LiveTasks(), 0);
  EXPECT_NE(output.text().find("homeless"), std::string::npos);
  // A null step callback is refused as well.
  EXPECT_EQ(TevTaskCreate(nullptr, nullptr, 4, nullptr, After, TaskRoot(), "no step"), nullptr);
}

TEST_F(TaskTest, TaskDataDefaultsToTheChosenTask) {
  EXPECT_EQ(TevTaskGetTaskData(nullptr), nullptr) << "no default-data task yet";
  void* data = nullptr;
  // The step calls TevTaskSetTaskData(nullptr), which makes the task being stepped the default for
  // TevTaskGetTaskData(nullptr).
  TaskRecord* start = TevTaskCreate(
      [](void*) {
        TevTaskSetTaskData(nullptr);
        return 0;
      },
      nullptr, 64, &data, After, TaskRoot(), "StartFunc");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(TevTaskGetTaskData(start), data);
  Pass();
  EXPECT_EQ(TevTaskGetTaskData(nullptr), data);
  TevTaskFree(start);
  Pass();
  EXPECT_EQ(TevTaskGetTaskData(nullptr), nullptr) << "a released default-data task is forgotten";
}

TEST_F(TaskTest, MessagesStateAndStepChanges) {
  TaskRecord* a = Spawn("A", After, TaskRoot());
  // TevTaskSetMessage returns the value it stored; TevTaskGetMessage returns it and clears it to
  // 0.
  EXPECT_EQ(TevTaskSetMessage(a, 42), 42);
  EXPECT_EQ(TevTaskGetMessage(a), 42);
  EXPECT_EQ(TevTaskGetMessage(a), 0) << "a message is taken once";

  TaskRecord* same = Spawn("same", After, a, RecordStep, RecordStep);
  EXPECT_EQ(TevTaskGetState(same), 2) << "step equal to release reads as ending";
  EXPECT_EQ(TevTaskGetState(a), 1);

  EXPECT_EQ(TevTaskChangeState(a, 7), 7);
  // Both of same's callbacks are RecordStep, so its one "same" line cannot tell a step from a
  // release.
  EXPECT_EQ(Pass(), (Lines{"same"})) << "a task in another state is silent";
  // Passing 0 returns 0 but leaves the state at 7.
  EXPECT_EQ(TevTaskChangeState(a, 0), 0);
  EXPECT_EQ(TevTaskGetState(a), 7) << "state 0 is kept for free records";
  // State 1 is what the pass runs, so the counter steps below run.
  TevTaskChangeState(a, 1);

  // ChangeNextImm calls the new step at once and returns its result;
  // ChangeNext takes effect from the next pass.
  static int32_t calls;
  calls = 0;
  // The step-change calls act on the current task, here A.
  tev::g_system->scheduler.currentTask = a;
  // The new step runs at once: calls becomes 1 and the result is 1 + 100 = 101.
  EXPECT_EQ(TevTaskChangeNextImm([](void*) { return ++calls + 100; }), 101);
  TaskCallback counter = [](void*) { return ++calls; };
  // TevTaskChangeNext returns the callback it installed; the next pass calls it once, taking calls
  // to 2.
  EXPECT_EQ(TevTaskChangeNext(counter), counter);
  Pass();
  EXPECT_EQ(calls, 2);
}

// Reset keeps S and its child list and releases every later top-level task, each after its
// children: X1, X, then Y.
TEST_F(TaskTest, ResetKeepsOnlyTheFirstTopLevelTask) {
  TaskRecord* start = Spawn("S", After, TaskRoot());
  Spawn("S1", FirstChild, start);
  TaskRecord* x = Spawn("X", After, start);
  Spawn("X1", FirstChild, x);
  Spawn("Y", After, x);
  Log().clear();
  TevTaskReset();
  EXPECT_EQ(Log(), (Lines{"~X1", "~X", "~Y"}));
  EXPECT_EQ(LiveTasks(), 2);
  EXPECT_EQ(Pass(), (Lines{"S1", "S"}));
}

// Re-processing B runs B's child B1, then B and its later sibling C, but not A before it, and then
// puts A back as the current task.
TEST_F(TaskTest, ReProcessRunsTaskAndLaterSiblingsThenRestoresCurrent) {
  TaskRecord* a = Spawn("A", After, TaskRoot());
  TaskRecord* b = Spawn("B", After, a);
  Spawn("B1", FirstChild, b);
  Spawn("C", After, b);
  tev::g_system->scheduler.currentTask = a;
  TevTaskReProcess(b);
  EXPECT_EQ(Log(), (Lines{"B1", "B", "C"}));
  EXPECT_EQ(tev::g_system->scheduler.currentTask, a);
}

TEST_F(TaskTest, CreationAfterTheLastTaskWasReleasedStaysInTheTree) {
  TaskRecord* a = Spawn("A", After, TaskRoot());
  TevTaskFree(a);
  Pass();
  // The current task was the released one; a task created now with no anchor
  // must still be reached by the next pass.
  ASSERT_NE(Spawn("B", After, nullptr), nullptr);
  // B is reached by the very next pass.
  EXPECT_EQ(Pass(), (Lines{"B"}));
}

TEST_F(TaskTest, ShutDownReleasesEveryTaskChildrenFirst) {
  TaskRecord* a = Spawn("A", After, TaskRoot());
  Spawn("A1", FirstChild, a);
  Spawn("B", After | Blocking, a);
  // Root's next is A and A's next is B, so C is linked after B.
  Spawn("C", After, TaskRoot()->next->next);
  tev::TaskSystemRelease();
  // Shut-down releases every task, children before their parent, the blocking B included.
  EXPECT_EQ(Log(), (Lines{"~A1", "~A", "~B", "~C"}));
  EXPECT_EQ(tev::TaskRoot(), nullptr);
  EXPECT_EQ(TevTaskGetTaskData(nullptr), nullptr);
  // With the root gone, a creation with no anchor is refused.
  EXPECT_EQ(TevTaskCreate(RecordStep, nullptr, 4, nullptr, After, nullptr, "late"), nullptr);
}

TEST_F(TaskTest, FramePassRunsWithoutRenderObject) {
  Spawn("A", After, TaskRoot());
  // Clears the error so the check below sees only what this frame pass set.
  sys::setLastError(0);
  Log().clear();
  tev::TaskRunFrame();
  EXPECT_EQ(Log(), (Lines{"A"}));
  EXPECT_EQ(sys::lastError(), sys::ErrorInvalidHandle);
}

}  // namespace
