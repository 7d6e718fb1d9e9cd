// Render object, render lists, their locks, the target list and the frame
// render (game thread, after the frame pacing).
//
// The render object is created, installed and released by the game program.
// Nodes are inserted from the game thread and from image loads on the work
// thread, so linking and unlinking always holds RenderListLock; the walks of
// the frame render hold it as well. RenderLock is held by the game thread for
// the task pass and the frame render, by window changes and by the
// work-thread interpreter; the frame render skips its frame rather than wait
// for it.
#include "core/render_list.h"

#include <cstddef>
#include <type_traits>
#include <vector>

#include "core/engine_state.h"
#include "core/error_report.h"
#include "core/engine_messages.h"
#include "media/effect/fx_effect.h"
#include "media/render/render_device.h"
#include "media/transition/screen_transition.h"
#include "sys/clock.h"
#include "sys/debug_output.h"
#include "sys/error.h"
#include "sys/thread_queue.h"
#include "core/task.h"

namespace tev {
namespace {

// How often the device-lost message is offered to the game thread's queue.
constexpr int DeviceLostPostTries = 1000;

sys::Lock g_renderListLock;

int32_t NoActiveRender() {
  sys::setLastError(sys::ErrorInvalidHandle);
  return 0;
}

// A head given by a caller: a render object's node part or a node. The
// render object starts with its node part, so either address is the node.
static_assert(std::is_standard_layout_v<TevRender> && offsetof(TevRender, head) == 0);
TevRenderNode* HeadOf(void* head) { return static_cast<TevRenderNode*>(head); }

void LinkAfter(TevRenderNode* after, TevRenderNode* node) {
  node->prev = after;
  node->next = after->next;
  if (after->next) after->next->prev = node;
  after->next = node;
}

void Unlink(TevRenderNode* node) {
  if (node->prev) node->prev->next = node->next;
  if (node->next) node->next->prev = node->prev;
  node->next = nullptr;
  node->prev = nullptr;
}

TevRenderNode* NewNode(void* object, RenderCallback callback, int32_t value) {
  auto* node = static_cast<TevRenderNode*>(TevMemoryAlloc(sizeof(TevRenderNode), 0));
  if (!node) return nullptr;
  node->object = object;
  node->callback = callback;
  node->value = value;
  node->next = nullptr;
  node->prev = nullptr;
  return node;
}

// Calls a node's callback with the active renderer; on 0 the node goes.
// Returns the node that follows (read after the call, which may have changed
// the list behind the node).
TevRenderNode* DrawNode(TevRenderNode* node) {
  const int32_t keep = node->callback ? node->callback(TevGetCore(), node->object) : 0;
  TevRenderNode* next = node->next;
  if (!keep) {
    Unlink(node);
    TevMemoryFree(node);
  }
  return next;
}

void WalkList(TevRender* render) {
  sys::LockGuard lock(g_renderListLock);
  for (TevRenderNode* node = render->head.next; node;) node = DrawNode(node);
}

void WalkTargets(TevRender* render) {
  sys::LockGuard lock(g_renderListLock);
  for (intptr_t target : g_system->targetList) {
    for (TevRenderNode* node = render->head.next; node;) {
      node = node->object == reinterpret_cast<void*>(target) ? DrawNode(node) : node->next;
    }
  }
}

// The screen transition's share of a frame: its step while one is left; the
// frame after the last step ends the transition and the wait for it.
void ScreenTransitionStep() {
  ScreenEffectState& state = g_system->screenEffect;
  if (!state.running) return;
  if (state.step) {
    if (state.step(&state)) state.step = nullptr;
    return;
  }
  ScreenEffectReset();
  if (state.waitTask) {
    TevTaskFree(state.waitTask);
    state.waitTask = nullptr;
  }
}

void PostDeviceLost() {
  sys::threadQueueCreate();
  for (int tries = 0; tries < DeviceLostPostTries; ++tries) {
    if (sys::postThreadMessage(sys::currentThreadId(), EngineMsgDeviceLost, 0, 0)) return;
    sys::sleepMs(1);
  }
  LogError("frame render: the device-lost message could not be posted");
}

// Draws and presents one frame with the renderer; 0 when the frame was
// skipped (the software renderer's window must not be drawn), else 1. A
// renderer's own present failures stay with it; device loss goes to the game
// thread as a message.
int32_t RenderDeviceFrame(TevRender* render, RenderDevice* renderer) {
  if (renderer->DrawingStopped()) return 0;
  renderer->FrameClear(g_system->clearColor);
  if (renderer->FrameBegin() < 0) return 1;
  WalkList(render);
  ScreenTransitionStep();
  renderer->FrameEnd();
  switch (renderer->PresentFrame()) {
    case PresentResult::DeviceLost:
      sys::debugOutput("Present : D3DERR_DEVICELOST");
      PostDeviceLost();
      break;
    case PresentResult::DriverInternalError:
      sys::debugOutput("Present : D3DERR_DRIVERINTERNALERROR");
      PostDeviceLost();
      break;
    case PresentResult::InvalidCall: sys::debugOutput("Present : D3DERR_INVALIDCALL"); break;
    default: break;
  }
  return 1;
}

// Render objects whose release waits for the calling thread to leave their
// RenderLock, latest last.
thread_local std::vector<TevRender*> t_releaseOnLeave;

// Frees every node of the object's list, then the object; waits for a thread
// still drawing with it (inside its RenderLock) to finish first.
void ReleaseRender(TevRender* render) {
  {
    sys::LockGuard renderLock(render->renderLock);
    sys::LockGuard listLock(g_renderListLock);
    for (TevRenderNode* node = render->head.next; node;) {
      TevRenderNode* next = node->next;
      TevMemoryFree(node);
      node = next;
    }
    render->head.next = nullptr;
    // The whole picture's fx effect was drawn by a node freed just now.
    ScreenFxForgetRender(render);
  }
  render->~TevRender();
  TevMemoryFree(render);
}

void LockEnter(TevRender* render) {
  render->renderLock.enter();
  render->owner.store(sys::currentThreadId());
  ++render->depth;
}

// Leaves a RenderLock the calling thread holds; false (nothing changed) when
// it does not hold it. The last leave carries out a release that waited for it.
bool LockLeave(TevRender* render) {
  if (render->owner.load() != sys::currentThreadId()) return false;
  const bool release = render->depth == 1 && render->releasePending;
  if (--render->depth == 0) render->owner.store(0);
  render->renderLock.leave();
  if (release) {
    std::erase(t_releaseOnLeave, render);
    ReleaseRender(render);
  }
  return true;
}

}  // namespace

sys::Lock& RenderListLock() { return g_renderListLock; }

TevRender* ActiveRender() { return g_system ? g_system->activeRender.load() : nullptr; }

void RenderListResort(TevRenderNode* node, int32_t priority) {
  if (!node || node->value == priority) return;
  sys::LockGuard lock(g_renderListLock);
  TevRenderNode* before = node->prev;
  if (!before) {
    // Not on a list: only the value changes.
    node->value = priority;
    return;
  }
  const bool rose = priority > node->value;
  Unlink(node);
  node->value = priority;
  if (rose) {
    // Back to just after the nearest earlier node of a greater value (the
    // head has no prev).
    while (before->prev && before->value <= priority) before = before->prev;
  } else {
    // Forward to just before the first later node of a smaller value.
    while (before->next && before->next->value >= priority) before = before->next;
  }
  LinkAfter(before, node);
}

int32_t RenderListRemove(void* head, void* object) {
  if (!head) return 0;
  for (TevRenderNode* node = HeadOf(head)->next; node; node = node->next) {
    if (node->object != object) continue;
    Unlink(node);
    TevMemoryFree(node);
    return 1;
  }
  return 0;
}

int32_t RenderListRemoveLocked(void* head, void* object) {
  sys::LockGuard lock(g_renderListLock);
  return RenderListRemove(head, object);
}

void RenderLockEnterObject(TevRender* render) {
  LockEnter(render);
  render->busy.store(1);
}

bool RenderLockLeaveObject(TevRender* render) {
  if (render->owner.load() != sys::currentThreadId()) return false;
  render->busy.store(0);
  return LockLeave(render);
}

int32_t RenderFrame() {
  if (!g_system) return NoActiveRender();
  // The full-window movie draws itself.
  if (g_system->moviePlaying.load()) return 1;
  TevRender* render = ActiveRender();
  if (!render) return NoActiveRender();
  // Another thread inside RenderLock skips the frame; the game thread never
  // waits for a long load or a window change here.
  if (!render->renderLock.tryEnter()) return 0;
  render->owner.store(sys::currentThreadId());
  ++render->depth;
  render->busy.store(1);
  RenderDevice* renderer = ActiveRenderer();
  const int32_t result = renderer ? RenderDeviceFrame(render, renderer) : 1;
  render->busy.store(0);
  LockLeave(render);
  return result;
}

}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI TevRender* TevRenderInit(void) {
  auto* render = static_cast<TevRender*>(TevMemoryAlloc(sizeof(TevRender), 1));
  if (!render) return nullptr;
  new (render) TevRender{};
  return render;
}

TEVAPI int32_t TevRenderUninit(TevRender* render) {
  if (!render) return 1;
  // A released object can no longer be the one drawn.
  if (g_system) {
    TevRender* expected = render;
    g_system->activeRender.compare_exchange_strong(expected, nullptr);
  }
  // Called inside its own RenderLock (the start task's release callback in
  // the task pass): its lock cannot be destroyed while held, so the release
  // waits for this thread's last leave.
  if (render->owner.load() == sys::currentThreadId()) {
    if (!render->releasePending) t_releaseOnLeave.push_back(render);
    render->releasePending = true;
    return 1;
  }
  ReleaseRender(render);
  return 1;
}

TEVAPI void TevRenderSetActive(TevRender* render) {
  if (g_system) g_system->activeRender.store(render);
}

TEVAPI TevRender* TevRenderGetActive(void) { return ActiveRender(); }
TEVAPI TevRender* TevGetRender(void) { return ActiveRender(); }

TEVAPI TevRenderNode* TevRenderInsert(void* head, void* object, RenderCallback callback, int32_t priority) {
  if (!head) {
    sys::setLastError(sys::ErrorInvalidHandle);
    return nullptr;
  }
  TevRenderNode* node = NewNode(object, callback, priority);
  if (!node) return nullptr;
  sys::LockGuard lock(g_renderListLock);
  TevRenderNode* after = HeadOf(head);
  while (after->next && after->next->value >= priority) after = after->next;
  LinkAfter(after, node);
  return node;
}

TEVAPI TevRenderNode* TevRenderInsertNext(void* head, void* object, RenderCallback callback, int32_t value,
                                          void* anchor) {
  if (!head) {
    sys::setLastError(sys::ErrorInvalidHandle);
    return nullptr;
  }
  TevRenderNode* node = NewNode(object, callback, value);
  if (!node) return nullptr;
  sys::LockGuard lock(g_renderListLock);
  TevRenderNode* after = HeadOf(head);
  while (after->next && after->next->object != anchor) after = after->next;
  LinkAfter(after, node);
  return node;
}

TEVAPI void TevTargetRenderListClear(void) {
  if (g_system) g_system->targetList.clear();
}

TEVAPI void TevTargetRenderListAdd(intptr_t value) {
  if (g_system) g_system->targetList.push_back(value);
}

TEVAPI int32_t TevTargetRenderListDraw(void) {
  if (g_system && g_system->moviePlaying.load()) return 1;
  TevRender* render = ActiveRender();
  if (!render) return NoActiveRender();
  RenderDevice* renderer = ActiveRenderer();
  if (!renderer) return 1;
  // Its caller runs in the task pass, which holds RenderLock; nothing is presented.
  renderer->FrameClear(g_system->clearColor);
  if (renderer->FrameBegin() < 0) return 1;
  WalkTargets(render);
  renderer->FrameEnd();
  return 1;
}

TEVAPI int32_t TevRenderLockEnter(void) {
  TevRender* render = ActiveRender();
  if (!render) return NoActiveRender();
  RenderLockEnterObject(render);
  return 1;
}

TEVAPI int32_t TevRenderLockLeave(void) {
  TevRender* render = ActiveRender();
  // An object released while this thread held its lock is no longer active;
  // its lock is still left here, and the release completes with the last leave.
  if ((!render || render->owner.load() != sys::currentThreadId()) && !t_releaseOnLeave.empty())
    render = t_releaseOnLeave.back();
  if (!render) return NoActiveRender();
  // Leaving a lock this thread does not hold would break it for its owner.
  if (!RenderLockLeaveObject(render)) {
    LogError("TevRenderLockLeave: the calling thread does not hold RenderLock");
    return 0;
  }
  return 1;
}

TEVAPI int32_t TevRenderLockIsBusy(void) {
  TevRender* render = ActiveRender();
  if (!render) return 1;
  return render->owner.load() != 0 ? 1 : 0;
}

TEVAPI int32_t TevRenderLockWait(void) {
  TevRender* render = ActiveRender();
  if (!render) return NoActiveRender();
  while (render->busy.load()) sys::sleepMs(1);
  return 1;
}

TEVAPI int32_t TevRenderLock(void) { return TevRenderMainLock(1); }
TEVAPI int32_t TevRenderUnlock(void) { return TevRenderMainLock(0); }

TEVAPI int32_t TevRenderMainLock(int32_t value) {
  TevRender* render = ActiveRender();
  if (!render) return NoActiveRender();
  render->busy.store(value);
  return 1;
}

TEVAPI int32_t TevRenderGetState(void) {
  TevRender* render = ActiveRender();
  return render ? render->busy.load() : -1;
}

}  // extern "C"
