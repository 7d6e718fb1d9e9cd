// Render object, render lists and the frame render: the records behind the
// exported handles and the operations other engine subsystems use.
//
// A render list is a doubly linked chain of nodes behind a head. The render
// object is itself a head (its node part comes first), and any node can be
// the head of an insert that starts after it. Nodes are kept in descending
// order of value; equal values keep their order of arrival. Nodes hold a
// thing to draw and the callback that draws it; a callback returning 0 has
// its node removed by the walk.
//
// Locks: RenderLock (one per render object) keeps game logic, drawing and
// window changes apart; RenderListLock (one for all lists) is held while a
// list is walked and while a node is linked or unlinked. The order is
// RenderLock before RenderListLock.
#pragma once

#include <atomic>
#include <cstdint>

#include "TEV.h"
#include "sys/lock.h"
#include "sys/thread.h"

// A node: the object drawn, its callback and its value (the priority for
// nodes placed by priority). Allocated by TevMemoryAlloc, freed by the walk,
// by RenderListRemove or with its render object.
struct TevRenderNode {
  void* object;
  RenderCallback callback;
  int32_t value;
  TevRenderNode* next;
  TevRenderNode* prev;  // the head for the first node
};

// The render object: the head of its list (next is the first node, prev is
// null), the busy flag and RenderLock.
struct TevRender {
  TevRenderNode head;
  // 1 while RenderLock is entered through the exports (a hint other threads
  // read; not a lock).
  std::atomic<int32_t> busy;
  sys::Lock renderLock;
  // The thread inside RenderLock (0 when none) and its depth of entries;
  // both change only while the lock is held.
  std::atomic<sys::ThreadId> owner;
  int32_t depth;
  // TevRenderUninit was called by the thread inside RenderLock (a release
  // callback in the task pass): the object is released when that thread
  // leaves its last hold, not while its lock is held. Owner thread only.
  bool releasePending;
};

namespace tev {

// The lock every render list is walked and changed under (recursive).
sys::Lock& RenderListLock();
// The active render object, or null.
TevRender* ActiveRender();

// Moves a node after its priority changed: first among the nodes of its new
// value when it rose, last among them when it fell. Takes RenderListLock.
void RenderListResort(TevRenderNode* node, int32_t priority);
// Unlinks and frees the first node holding object; the caller holds
// RenderListLock. 1, or 0 when none.
int32_t RenderListRemove(void* head, void* object);
// RenderListRemove inside RenderListLock.
int32_t RenderListRemoveLocked(void* head, void* object);
// Enters RenderLock of render (recursive for the owning thread) and sets its
// busy flag.
void RenderLockEnterObject(TevRender* render);
// Clears the busy flag and leaves RenderLock of render; a release asked for
// while the calling thread held it is carried out at its last leave. False
// (nothing changed) when the calling thread does not hold the lock.
bool RenderLockLeaveObject(TevRender* render);

// Holds RenderLock of a render object for its scope: entered on
// construction, left at the end (RenderLockEnterObject, RenderLockLeaveObject).
// A null object holds nothing.
class RenderLockGuard {
 public:
  explicit RenderLockGuard(TevRender* render) : render_(render) {
    if (render_) RenderLockEnterObject(render_);
  }
  ~RenderLockGuard() {
    if (render_) RenderLockLeaveObject(render_);
  }
  RenderLockGuard(const RenderLockGuard&) = delete;
  RenderLockGuard& operator=(const RenderLockGuard&) = delete;

 private:
  TevRender* render_;
};
// The game thread's per-frame render: 1 when drawn or handled, 0 when
// skipped (no render object, RenderLock held elsewhere, or hidden).
int32_t RenderFrame();

}  // namespace tev
